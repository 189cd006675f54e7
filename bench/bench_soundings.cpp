// lotvel-map soundings against lotvel-nmea reading the same raw record: a
// survey day's record of a receiver (GGA, RMC) and a sounder (DPT) on two
// ports, each line behind its tag block, of a million sentences. Both read
// and convert every position; soundings also places every depth and writes
// the soundings into a map. Prints the time of each, by the clock and by
// processor time, and the ratio (target: soundings at most 1.5x).
//
//   bench_soundings [sentences (1000000)]
#include "benchkit.h"
#include "nmealogs.h"
#include "rawrecord.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The n-th second of a lawn-mower survey in Patrokl Bay: lines 600 s long,
// 20 m apart, at 3 m/s.
std::string Gga(int n, const char* tag)
{
    const int line = n / 600, step = n % 600;
    const double lonMinutes = 56.0 + (line % 2 ? 600 - step : step) * 0.00123;
    const double latMinutes = 4.2 + line * 0.0108;
    const int s = n % 86400;
    char body[160];
    std::snprintf(body, sizeof body, "$GP%s,%02d%02d%02d.00,43%07.4f,N,131%07.4f,E,1,09,0.9,3.0,M,10.6,M,,", tag,
                  s / 3600, s / 60 % 60, s % 60, latMinutes, lonMinutes);
    return WithChecksum(body);
}

std::string MakeRecord(const std::string& folder, long sentences)
{
    const std::string path = folder + "/record.nmea";
    std::ofstream out(path, std::ios::binary);
    const auto t0 = TRawClock::time_point(std::chrono::seconds(1781000000));
    long written = 0;
    for (int n = 0; written < sentences; ++n) {
        const auto t = t0 + std::chrono::seconds(n);
        char dpt[64];
        std::snprintf(dpt, sizeof dpt, "$SDDPT,%.2f,0.4,100", 5.0 + 3.0 * std::sin(n / 300.0));
        out << RawTagBlock(t + std::chrono::milliseconds(150), "COM2") << WithChecksum(dpt) << "\r\n";
        out << RawTagBlock(t + std::chrono::milliseconds(420), "COM1") << Gga(n, "GGA") << "\r\n";
        std::string rmc = Gga(n, "RMC");  // a sentence of another kind, read and dropped
        out << RawTagBlock(t + std::chrono::milliseconds(440), "COM1") << rmc << "\r\n";
        std::snprintf(dpt, sizeof dpt, "$SDDPT,%.2f,0.4,100", 5.0 + 3.0 * std::sin((n + 0.5) / 300.0));
        out << RawTagBlock(t + std::chrono::milliseconds(650), "COM2") << WithChecksum(dpt) << "\r\n";
        written += 4;
    }
    return path;
}

}  // namespace

int main(int argc, char** argv)
{
    const long sentences = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string bin = LOTVEL_BIN_DIR;
    std::printf("raw record of %ld sentences (GGA, RMC, DPT on two ports) ...\n", sentences);
    // A folder of its own: two runs side by side never share their files.
    std::string folder = (std::filesystem::temp_directory_path() / "bench_soundings.XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return 1;
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder() { std::filesystem::remove_all(path); }
    } removeFolder{folder};
    const std::string record = MakeRecord(folder, sentences);
    const std::string map = folder + "/soundings.sit";
    if (!benchkit::RunChild({bin + "/lotvel-map", "create-site", map, benchkit::Rsc(), "--zone", "22", "--scale", "2000"})
             .ok)
        return 1;
    const benchkit::ChildRun nmea = benchkit::RunChild({bin + "/lotvel-nmea", record});
    const benchkit::ChildRun soundings = benchkit::RunChild({bin + "/lotvel-map", "soundings", record, map});
    if (!nmea.ok || !soundings.ok) {
        std::printf("a tool failed\n");
        return 1;
    }
    std::printf("lotvel-nmea: %.2f s (processor %.2f s); lotvel-map soundings: %.2f s (processor %.2f s)\n",
                nmea.seconds, nmea.cpuSeconds, soundings.seconds, soundings.cpuSeconds);
    std::printf("soundings against lotvel-nmea: clock %.2f, processor %.2f (target <= 1.5)\n",
                soundings.seconds / nmea.seconds, soundings.cpuSeconds / nmea.cpuSeconds);
#ifndef NDEBUG
    // Unoptimised, the map library's templates (spatial index, JSON) cost
    // several times what they do in the program as shipped; lotvel-nmea has
    // none of them.
    std::printf("(built without optimisation: the target holds for a Release build)\n");
#endif
    return 0;
}

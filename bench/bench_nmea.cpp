// lotvel-nmea's memory on long logs: the real captures repeated into a small
// and a big log, each run from a file and from standard input; prints the
// peak resident memory of every run and the ratio big/small, which stays
// near 1 when the tool streams.
//
//   bench_nmea [small MB (1)] [big MB (71)] [lotvel-nmea to measure]
#include "benchkit.h"
#include "nmealogs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The captures as they are on disk, "#" lines and all, repeated to the size.
std::string MakeLog(size_t megabytes)
{
    std::string one;
    for (const std::string& name : CaptureNames()) {
        std::ifstream in(CapturePath(name), std::ios::binary);
        one.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!one.empty() && one.back() != '\n')
            one += '\n';
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_nmea_" + std::to_string(megabytes) + ".log")).string();
    std::ofstream out(path, std::ios::binary);
    for (size_t written = 0; written < megabytes << 20; written += one.size())
        out << one;
    return path;
}

// Runs the tool on the log, from the file or from standard input, output to
// /dev/null.
benchkit::ChildRun Measure(const std::string& tool, const std::string& log, bool fromStdin)
{
    return fromStdin ? benchkit::RunChild({tool}, log) : benchkit::RunChild({tool, log});
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t small = argc > 1 ? size_t(std::atol(argv[1])) : 1;
    const size_t big = argc > 2 ? size_t(std::atol(argv[2])) : 71;
    const std::string tool = argc > 3 ? argv[3] : std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea";
    const std::string smallLog = MakeLog(small), bigLog = MakeLog(big);
    for (const bool fromStdin : {false, true}) {
        const char* how = fromStdin ? "standard input" : "file";
        const benchkit::ChildRun a = Measure(tool, smallLog, fromStdin), b = Measure(tool, bigLog, fromStdin);
        if (!a.ok || !b.ok) {
            std::printf("%s: the tool failed\n", how);
            return 1;
        }
        std::printf("from %s: %zu MB log peak %.1f MB (%.2f s), %zu MB log peak %.1f MB (%.2f s, %.1f MB/s)\n", how,
                    small, a.peakKb / 1024.0, a.seconds, big, b.peakKb / 1024.0, b.seconds,
                    double(big) / b.seconds);
        std::printf("  goal: the peak does not grow with the log, ratio big/small <= 1.1: ratio %.3f\n",
                    double(b.peakKb) / double(a.peakKb));
    }
    std::filesystem::remove(smallLog);
    std::filesystem::remove(bigLog);
    return 0;
}

// The raw record's cost: a survey day's traffic (86 400 s, 10 sentences a
// second) appended as the survey form appends it, line by line as data
// events bring them. Two measures:
// - at the day's pace for a while (10 sentences a second, the record's
//   thread writing and syncing once a second): the processor time of the
//   whole process over that time, as a share of one core;
// - the day's 864 000 sentences appended at full speed: the processor time
//   per sentence (queueing and writing), with the once-a-second sync's cost
//   from the first measure, gives the share of a core for the day.
// Target: at most 1 % of one core.
//
//   bench_rawrecord [seconds at pace (20)] [folder (temporary)]
#include "benchkit.h"
#include "rawrecord.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

const char* const kSentences[] = {
    "$GPGGA,101010.00,4304.2298,N,13156.6696,E,1,09,0.9,3.0,M,10.6,M,,*67\r\n",
    "$GPRMC,101010.00,A,4304.2298,N,13156.6696,E,5.8,90.0,150626,,,A*63\r\n",
    "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n",
    "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n",
    "$GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00*74\r\n",
    "$GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,244,00,,,,*4D\r\n",
    "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25\r\n",
    "$GPZDA,101010.00,15,06,2026,00,00*6A\r\n",
    "$SDDPT,6.92,0.4,100*73\r\n",
    "$SDDBT,22.7,f,6.92,M,3.8,F*0B\r\n",
};

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "bench_rawrecord";
    std::filesystem::create_directories(dir);
    const std::string paced = (dir / "paced.nmea").string(), day = (dir / "day.nmea").string();
    std::filesystem::remove(paced);
    std::filesystem::remove(day);

    // At the pace of a receiver and a sounder.
    double pacedCpu = 0, pacedWall = 0;
    {
        TRawRecord record(paced, [](const std::string& why) { std::fprintf(stderr, "failed: %s\n", why.c_str()); });
        const double cpu0 = benchkit::ProcessorMs();
        const auto start = benchkit::Clock::now();
        for (int s = 0; s < seconds; ++s) {
            for (int i = 0; i < 10; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(s * 1000 + i * 100));
                const char* line = kSentences[i];
                record.Append(i < 8 ? "COM1" : "COM2", line, TRawClock::now());
            }
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
        pacedCpu = benchkit::ProcessorMs() - cpu0;
        pacedWall = std::chrono::duration<double, std::milli>(benchkit::Clock::now() - start).count();
    }
    const double pacedShare = pacedCpu / pacedWall * 100;
    std::printf("at the pace of a survey (10 sentences a second, %d s): processor %.1f ms of %.0f ms = %.3f %% of a core\n",
                seconds, pacedCpu, pacedWall, pacedShare);

    // A day's sentences at full speed.
    double dayCpu = 0;
    constexpr long kDay = 864000;
    {
        TRawRecord record(day, nullptr);
        const auto t0 = TRawClock::now();
        const double cpu0 = benchkit::ProcessorMs();
        for (long n = 0; n < kDay; ++n)
            record.Append(n % 10 < 8 ? "COM1" : "COM2", kSentences[n % 10], t0 + std::chrono::milliseconds(n * 100));
        record.Flush();
        dayCpu = benchkit::ProcessorMs() - cpu0;
    }
    const double size = double(std::filesystem::file_size(day)) / (1 << 20);
    // The syncs once a second over the day: what the paced run spent beyond
    // its sentences, per second.
    const double perSentence = dayCpu / kDay;
    const double syncPerSecond = std::max(0.0, pacedCpu - perSentence * seconds * 10) / seconds;
    const double dayShare = (dayCpu + syncPerSecond * 86400) / (86400 * 1000.0) * 100;
    std::printf("a day's 864000 sentences (%.0f MB) appended at full speed: processor %.0f ms, %.2f us a sentence;\n"
                "  with a sync a second (%.3f ms of processor each): %.4f %% of a core over the day (target <= 1 %%)\n",
                size, dayCpu, perSentence * 1000, syncPerSecond, dayShare);
    std::filesystem::remove_all(dir);
    return 0;
}

// lotvel-nmea's memory on long logs: the real captures repeated into a small
// and a big log, each run from a file and from standard input; prints the
// peak resident memory of every run and the ratio big/small, which stays
// near 1 when the tool streams.
//
//   bench_nmea [small MB (1)] [big MB (71)] [lotvel-nmea to measure]
#include "nmealogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Run {
    long peakKiB = -1;
    double seconds = 0;
    bool ok = false;
};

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
// /dev/null; the peak memory comes from the kernel's accounting of the child.
Run Measure(const std::string& tool, const std::string& log, bool fromStdin)
{
    Run run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (fromStdin)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, log.c_str(), O_RDONLY, 0);
    std::string arg = log;
    char* argv[] = {const_cast<char*>(tool.c_str()), fromStdin ? nullptr : arg.data(), nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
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
        const Run a = Measure(tool, smallLog, fromStdin), b = Measure(tool, bigLog, fromStdin);
        if (!a.ok || !b.ok) {
            std::printf("%s: the tool failed\n", how);
            return 1;
        }
        std::printf("from %s: %zu MB log peak %.1f MB (%.2f s), %zu MB log peak %.1f MB (%.2f s, %.1f MB/s)\n", how,
                    small, a.peakKiB / 1024.0, a.seconds, big, b.peakKiB / 1024.0, b.seconds,
                    double(big) / b.seconds);
        std::printf("  goal: the peak does not grow with the log, ratio big/small <= 1.1: ratio %.3f\n",
                    double(b.peakKiB) / double(a.peakKiB));
    }
    std::filesystem::remove(smallLog);
    std::filesystem::remove(bigLog);
    return 0;
}

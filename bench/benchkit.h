// What the benchmarks share: the time a job takes, the processor time the
// process has used, the median of times, and a program run to its end.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace benchkit {

using Clock = std::chrono::steady_clock;

inline double TimeMs(const std::function<void()>& job)
{
    const auto t = Clock::now();
    job();
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Processor time of the whole process so far (all its threads), ms. On a
// machine shared with other work the clock mostly measures the others; this
// measures the work.
inline double ProcessorMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The program's classifier as the build makes it.
inline std::string Rsc() { return std::string(LOTVEL_BIN_DIR) + "/plan501.rsc"; }

struct ChildRun {
    bool ok = false;     // exited with status 0
    double seconds = 0;  // wall time
    double cpuSeconds = 0;  // user and system time of the child: steadier than wall time on a busy machine
    long peakKb = 0;     // peak resident set, from the kernel's accounting of the child
};

// Runs a program (found on PATH unless a path is given) with its output
// dropped, its errors too when `quiet`, and its standard input from `input`
// when one is named.
inline ChildRun RunChild(const std::vector<std::string>& words, const std::string& input = {}, bool quiet = false)
{
    std::vector<char*> argv;
    for (const auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace benchkit

// What the benchmarks share: the time a job takes, the processor time the
// process has used, and the median of times.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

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

}  // namespace benchkit

// What the benchmarks share: the time a job takes and the median of times.
#pragma once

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

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace benchkit

#include "utctime.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool Digits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

}  // namespace

std::string UtcTimeOfGga(std::string_view ggaTime, std::chrono::system_clock::time_point clock)
{
    using namespace std::chrono;
    if (ggaTime.size() < 6 || !Digits(ggaTime.substr(0, 6)))
        return {};
    const int h = std::atoi(std::string(ggaTime.substr(0, 2)).c_str());
    const int m = std::atoi(std::string(ggaTime.substr(2, 2)).c_str());
    const int s = std::atoi(std::string(ggaTime.substr(4, 2)).c_str());
    int centis = 0;
    if (ggaTime.size() > 6) {
        const std::string_view decimals = ggaTime.substr(7);
        if (ggaTime[6] != '.' || (!decimals.empty() && !Digits(decimals)))
            return {};
        const std::string two = (std::string(decimals) + "00").substr(0, 2);  // hundredths, cut
        centis = std::atoi(two.c_str());
    }
    if (h > 23 || m > 59 || s > 60)
        return {};

    const auto ofDay = hours(h) + minutes(m) + seconds(s) + milliseconds(centis * 10);
    const sys_days today = floor<days>(clock);
    sys_time<milliseconds> best{};
    for (int shift : {-1, 0, 1}) {
        const sys_time<milliseconds> candidate = today + days(shift) + ofDay;
        if (shift == -1 || abs(candidate - clock) < abs(best - clock))
            best = candidate;
    }
    const year_month_day date{floor<days>(best)};
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%02dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), h, m, s, centis);
    return out;
}

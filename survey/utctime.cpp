/*
 * Turns an NMEA time field into a UTC instant and text. TimeOfDay parses the field, NearestInstant
 * places it on the day before, of or after a reference, whichever lies nearest, and FormatUtc
 * writes the result. UtcTimeOfGga chains the three with the clock as reference, while InstantOf
 * takes a known calendar date instead.
 */
#include "utctime.h"

#include <cstdio>

namespace {

bool Digits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    // Empty input counts as not digits.
    return !s.empty();
}

int Number(std::string_view s)
{
    int n = 0;
    for (char c : s)
        n = n * 10 + (c - '0');
    return n;
}

}  // namespace

std::optional<std::chrono::milliseconds> TimeOfDay(std::string_view field)
{
    using namespace std::chrono;
    if (field.size() < 6 || !Digits(field.substr(0, 6)))
        return std::nullopt;
    const int h = Number(field.substr(0, 2));
    const int m = Number(field.substr(2, 2));
    const int s = Number(field.substr(4, 2));
    int centis = 0;
    if (field.size() > 6) {
        // With a bare "101010." the decimals are empty and count as zero hundredths.
        const std::string_view decimals = field.substr(7);
        if (field[6] != '.' || (!decimals.empty() && !Digits(decimals)))
            return std::nullopt;
        // "5" pads to "50" (500 ms), and "123" cuts to "12" (120 ms).
        const std::string two = (std::string(decimals) + "00").substr(0, 2);  // hundredths, cut
        centis = Number(two);
    }
    // Second 60 is accepted.
    if (h > 23 || m > 59 || s > 60)
        return std::nullopt;
    return hours(h) + minutes(m) + seconds(s) + milliseconds(centis * 10);
}

TUtcInstant NearestInstant(std::chrono::milliseconds ofDay, TUtcInstant reference)
{
    using namespace std::chrono;
    const sys_days today = floor<days>(reference);
    TUtcInstant best{};
    for (int shift : {-1, 0, 1}) {
        const TUtcInstant candidate = today + days(shift) + ofDay;
        // Shift -1 always seeds best, since best starts at the epoch. The strict less-than keeps
        // the earlier day on a tie. For "235959.50" against a clock at 00:00:01, yesterday's
        // candidate is 1.5 s away and wins.
        if (shift == -1 || abs(candidate - reference) < abs(best - reference))
            best = candidate;
    }
    return best;
}

std::optional<TUtcInstant> InstantOf(int year, int month, int day, std::chrono::milliseconds ofDay)
{
    using namespace std::chrono;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    // The checks above keep the unsigned casts in range, and ok() then rejects dates such as 30
    // February.
    if (!date.ok())
        return std::nullopt;
    return sys_days(date) + ofDay;
}

std::string FormatUtc(TUtcInstant instant)
{
    using namespace std::chrono;
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    // Hundredths come from the milliseconds divided by 10, cut rather than rounded.
    const hh_mm_ss<milliseconds> t{instant - day};
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%02dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(t.hours().count()), int(t.minutes().count()), int(t.seconds().count()),
                  int(t.subseconds().count() / 10));
    return out;
}

std::string UtcTimeOfGga(std::string_view ggaTime, std::chrono::system_clock::time_point clock)
{
    using namespace std::chrono;
    const std::optional<milliseconds> ofDay = TimeOfDay(ggaTime);
    if (!ofDay)
        return {};
    return FormatUtc(NearestInstant(*ofDay, floor<milliseconds>(clock)));
}

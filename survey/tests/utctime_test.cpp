#include "utctime.h"

#include <gtest/gtest.h>

namespace {

std::chrono::system_clock::time_point At(int y, unsigned mo, unsigned d, int h, int mi, int s)
{
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours(h) + minutes(mi) + seconds(s);
}

}  // namespace

// The date is the one nearest the clock: a receiver a little ahead of or
// behind the clock across midnight keeps the track in order.
TEST(UtcTime, TakesTheDateThatPutsTheTimeNearestTheClock)
{
    const struct {
        const char* gga;
        std::chrono::system_clock::time_point clock;
        const char* expected;
    } cases[] = {
        {"101010.00", At(2026, 6, 15, 10, 10, 11), "2026-06-15T10:10:10.00Z"},
        {"235959.50", At(2026, 6, 16, 0, 0, 1), "2026-06-15T23:59:59.50Z"},   // clock past midnight
        {"000001.00", At(2026, 12, 31, 23, 59, 59), "2027-01-01T00:00:01.00Z"},  // receiver past it
        {"120000", At(2024, 2, 29, 11, 0, 0), "2024-02-29T12:00:00.00Z"},
        {"083015.123", At(2026, 6, 15, 8, 30, 15), "2026-06-15T08:30:15.12Z"},
        {"083015.5", At(2026, 6, 15, 8, 30, 15), "2026-06-15T08:30:15.50Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtcTimeOfGga(c.gga, c.clock), c.expected) << c.gga;
}

TEST(UtcTime, NoTimeOfDayGivesNothing)
{
    for (const char* bad : {"", "1010", "2461xx", "250000.00", "106000", "101010,", "101010.a"})
        EXPECT_EQ(UtcTimeOfGga(bad, At(2026, 6, 15, 10, 0, 0)), "") << bad;
}

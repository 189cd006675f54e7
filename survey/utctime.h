// The UTC time of a position. GGA carries the time of day only; the date is
// the system clock's UTC date at reception, the one (yesterday, today or
// tomorrow) that puts the result nearest the clock, so a track over
// midnight stays in order even when the clock and the receiver differ a
// little.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

// "YYYY-MM-DDTHH:MM:SS.ssZ" from a GGA time field ("hhmmss" with any
// decimals) and the clock at reception; empty when the field is no time of
// day.
std::string UtcTimeOfGga(std::string_view ggaTime, std::chrono::system_clock::time_point clock);

// The UTC time of a position. GGA carries the time of day only; the date
// comes from the receiver's RMC or ZDA sentences when it sends them, else
// from the system clock. Either way it is the date (the day before, of or
// after a reference instant) that puts the time of day nearest the
// reference, so a track over midnight stays in order even when the
// reference and the receiver differ a little.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// An instant in UTC, to the millisecond (the receivers give hundredths).
using TUtcInstant = std::chrono::sys_time<std::chrono::milliseconds>;

// The time of day of an NMEA time field "hhmmss" with any decimals
// (hundredths kept, the rest cut); nullopt when the field is no time of day.
std::optional<std::chrono::milliseconds> TimeOfDay(std::string_view field);

// That time of day on the day before, of or after the reference's, whichever
// lies nearest the reference.
TUtcInstant NearestInstant(std::chrono::milliseconds ofDay, TUtcInstant reference);

// The instant of a calendar date and a time of day; nullopt when the date is
// no real date (month 13, 30 February, year 0).
std::optional<TUtcInstant> InstantOf(int year, int month, int day, std::chrono::milliseconds ofDay);

// "YYYY-MM-DDTHH:MM:SS.ssZ".
std::string FormatUtc(TUtcInstant instant);

// The same from a GGA time field and the clock at reception; empty when the
// field is no time of day.
std::string UtcTimeOfGga(std::string_view ggaTime, std::chrono::system_clock::time_point clock);

/*
 * Parses the recorder's TIME text, either a dated UTC instant or a bare time of day, and orders
 * track points by it. TrackOrder parses each point's text, puts each time of day on a day relative
 * to the point recorded before it, then sorts by group, time and key.
 */
#include "surveytime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <tuple>

namespace mapcli {

double SurveyTime::Seconds() const {
  if (!dated) return hour * 3600.0 + minute * 60.0 + second;
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = hour, tm.tm_min = minute;
  // timegm reads the fields as UTC, not local time; the fractional seconds are added after it.
  return static_cast<double>(timegm(&tm)) + second;
}

std::optional<SurveyTime> ParseSurveyTime(const std::string& text) {
  SurveyTime t;
  int used = 0;
  const char* s = text.c_str();
  // A dated text must end in exactly "Z"; a time of day must use up the whole text.
  if (std::sscanf(s, "%4d-%2d-%2dT%2d:%2d:%lf%n", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second, &used) ==
          6 &&
      text.compare(static_cast<std::size_t>(used), std::string::npos, "Z") == 0) {
    t.dated = true;
  } else if (!(std::sscanf(s, "%2d:%2d:%lf%n", &t.hour, &t.minute, &t.second, &used) == 3 &&
               static_cast<std::size_t>(used) == text.size())) {
    return std::nullopt;
  }
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || !(t.second >= 0 && t.second < 61)) return std::nullopt;
  if (t.dated && (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)) return std::nullopt;
  return t;
}

std::vector<int> TrackOrder(std::vector<std::pair<int, std::string>> points) {
  constexpr double kDay = 86400;
  // The times of day must be visited in key order, because each one is placed relative to the one
  // before it.
  std::sort(points.begin(), points.end());  // recording order
  struct Stamp {
    int group;  // 0 dated, 1 time of day, 2 none
    double seconds;
    int key;
  };
  std::vector<Stamp> stamps;
  std::optional<double> last;  // the previous time of day, on its day
  for (const auto& [key, text] : points) {
    const auto t = ParseSurveyTime(text);
    if (!t) {
      stamps.push_back({2, 0, key});
    } else if (t->dated) {
      stamps.push_back({0, t->Seconds(), key});
    } else {
      double s = t->Seconds();
      // Adds whole days to land nearest the previous time. For 23:59:59 (86399), then 00:00:00.50,
      // round(86398.5/86400) is 1, so 0.5 becomes 86400.5. A late 23:59:58.50 after that stays at
      // 86398.5.
      if (last) s += std::round((*last - s) / kDay) * kDay;
      last = s;
      stamps.push_back({1, s, key});
    }
  }
  std::sort(stamps.begin(), stamps.end(), [](const Stamp& a, const Stamp& b) {
    // Undated texts sort after dated ones, unreadable texts come last, and equal times fall back
    // to key order.
    return std::tie(a.group, a.seconds, a.key) < std::tie(b.group, b.seconds, b.key);
  });
  std::vector<int> keys;
  for (const Stamp& s : stamps) keys.push_back(s.key);
  return keys;
}

}  // namespace mapcli

// The survey's UTC time as the recorder writes it into semantic TIME:
// "YYYY-MM-DDTHH:MM:SS.sssZ" when the date is known, else the receiver's
// time of day "HH:MM:SS.ss".
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mapcli {

struct SurveyTime {
  bool dated = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  // Since the epoch when dated, else since midnight.
  double Seconds() const;
};

// nullopt for anything else.
std::optional<SurveyTime> ParseSurveyTime(const std::string& text);

// Keys of track points (key, TIME text) in time order: dated points by
// their instant; times of day each on the day that puts it nearest the
// point recorded before it (a survey across midnight); points without a
// readable time last; equal times by key.
std::vector<int> TrackOrder(std::vector<std::pair<int, std::string>> points);

}  // namespace mapcli

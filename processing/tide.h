// Tide reduction: the survey's depths, measured from the water surface of
// the moment, brought down to a chart datum by the water level above that
// datum at the sounding's time (a tide gauge's readings or a prediction).
//
// A sounding reduced keeps what it was measured as (MEASURED_DEPTH) and the
// level used (TIDE_LEVEL); its depth (DEPTH) becomes the reduced depth, so
// whatever shows or exports a depth shows the reduced one; its datum
// (VDATUM) names the datum. Reducing again starts from the measured depths,
// so other levels replace the first ones and the same levels change
// nothing. A sounding outside the levels' time span goes back to its
// measured depth at «мгновенный уровень».
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zuvedoza.h"

namespace processing {

// Water levels in time: linear between readings.
class LevelCurve {
 public:
  struct Reading {
    double time;   // IsoSeconds
    double level;  // metres above the datum
  };
  // Readings in any order; two at one time are refused (Failure).
  explicit LevelCurve(std::vector<Reading> readings);

  // The level at a time within the readings' span (ends included).
  std::optional<double> At(double time) const;
  double First() const { return readings_.front().time; }
  double Last() const { return readings_.back().time; }
  std::size_t Size() const { return readings_.size(); }

 private:
  std::vector<Reading> readings_;  // in time order
};

// Levels as a table "time,level": a header naming the two columns (in any
// order, others ignored) or none (then time, level), commas, semicolons or
// tabs between fields, the level with a point or a comma when the fields
// are not comma-separated, blank lines and lines starting with # skipped.
// Times are ISO 8601 (UTC unless an offset says otherwise). Throws Failure
// naming the line of the first fault; at least two readings are needed.
LevelCurve ParseLevels(const std::string& text);

struct TideReport {
  std::string datum;
  long long reduced = 0;    // soundings at the datum now
  long long changed = 0;    // soundings written (the others already stood so)
  long long untimed = 0;    // soundings without a survey time: not the survey's, left alone
  long long noDepth = 0;    // the survey's soundings without a depth to reduce
  long long otherDatum = 0; // at a datum of their own, without a measured depth: left alone
  // Left unreduced, outside the levels' span: each one's key and time.
  struct Outside {
    int32_t key;
    double time;
  };
  std::vector<Outside> outside;
  double first = 0, last = 0;  // the levels' span
};

// Reduces the survey's soundings of the map to `datum` (UTF-8) by `levels`,
// in one batch. Throws Failure (the map as it was) when the classifier
// lacks the semantics or the map refuses.
TideReport Reduce(HMAP map, const LevelCurve& levels, const std::string& datum);

}  // namespace processing

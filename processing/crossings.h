// The crossline check: where the survey's runs cross, the depths each run
// gives there (interpolated along it) are compared against the total
// vertical uncertainty an IHO S-44 order allows, √(a² + (b·d)²)
// (edition 6: special a 0.25 b 0.0075; 1a and 1b a 0.5 b 0.013; 2 a 1.0
// b 0.023).
//
// A run is soundings consecutive in time with no gap over 10 s and no turn
// over 60° from the course it began on. Crossings of a run with itself, or
// of passes less than 60 s apart, are not comparisons of two passes and do
// not count.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "soundings.h"

namespace processing {

struct Order {
  const char* name;     // as typed: special, 1a, 1b, 2
  const char* russian;  // as shown and stored: «особый разряд» …
  double a, b;          // metres, and a share of the depth
  double Allowed(double depth) const;
};
// The four orders, or nullopt for a name that is none of them.
std::optional<Order> OrderNamed(const std::string& name);
// Every order, in the order of their strictness.
const std::vector<Order>& Orders();

// A run: soundings[first .. last] of the time-ordered list.
struct Run {
  std::size_t first, last;
};
inline constexpr double kRunGapSeconds = 10;
inline constexpr double kRunTurnDegrees = 60;
inline constexpr double kPassSeconds = 60;
std::vector<Run> SplitRuns(const std::vector<Sounding>& soundings);

struct Crossing {
  double x = 0, y = 0;            // plane metres, X north, Y east
  double timeA = 0, timeB = 0;    // the earlier pass first
  double depthA = 0, depthB = 0;  // metres, to the centimetre
  double difference = 0;          // depthA - depthB
  double allowed = 0;             // to the centimetre, at the two depths' mean
  bool within = false;            // |difference| <= allowed, as printed
};

struct Crosscheck {
  Crosscheck(const Order& o, std::string d) : order(o), datum(std::move(d)) {}
  Order order;
  std::string datum;
  long long soundings = 0, runs = 0;
  long long otherDatum = 0;  // soundings left out for being at another datum
  std::vector<Crossing> crossings;  // in the earlier pass's time order

  struct Summary {
    long long count = 0, within = 0;
    double mean = 0, deviation = 0;  // of the differences; the sample's standard deviation
    double Share() const { return count ? double(within) / double(count) : 0; }
  };
  Summary Sum() const;
};

// Compares the crossings of the survey's soundings at one datum.
Crosscheck Compare(const SoundingSet& set, const Order& order);

// The crossings written into the map as objects (a kind for the passing
// ones, another for the failing ones), in one batch replacing those an
// earlier check wrote. Throws Failure (the map as it was) when refused.
void WriteCrossings(HMAP map, const Crosscheck& check);

// The report as CSV: X,Y,time_a,time_b,depth_a,depth_b,difference,allowed,within.
std::string ReportCsv(const Crosscheck& check);

// The summary in a line of the program's language, for the sheet's margin
// and the dialog: «Сравнение на пересечениях (особый разряд): 105, …».
std::string SummaryText(const Crosscheck::Summary& s, const std::string& orderRussian);

// The summary of the crossings a check wrote into the map, with their
// order's name; nullopt when none are there.
struct MapCrossings {
  Crosscheck::Summary summary;
  std::string order;
};
std::optional<MapCrossings> CrossingsOnMap(HMAP map);

}  // namespace processing

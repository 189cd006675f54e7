// A survey made up here whose truth is known: a seabed with a slope, a swell
// and a shoal, a semi-diurnal tide, main lines sailed to and fro with
// U-turns, then cross lines across them, an RTK receiver's GGA and RMC at
// 1 Hz on COM1 and a sounder's DBT at 5 Hz on COM2 with its noise, one main
// line's sounder reading deep. It is written as the raw record the survey
// keeps (tag blocks with receive times), so that `lotvel-map soundings`
// rebuilds it as it would a real one.
//
// Positions go from the plane to WGS-84 through PROJ with the GOST shift
// typed here (the oracle's own definition, not the program's).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace synth {

struct Layout {
  int mainLines = 21, crossLines = 5;
  double spacing = 20;        // metres between main lines
  double length = 600;        // of a main line
  double crossExtend = 20;    // cross lines run this far beyond the outer main lines
  double speed = 2.5;         // metres a second
  double x0 = 4930000, y0 = 6540000;  // south-west end of the first main line, zone 6
  int faultyLine = 7;         // its sounder reads deep (0: none)
  double faultyOffset = 0.6;
  double draft = 0.5;
  double noise = 0.03;        // the sounder's, metres (standard deviation)
  double start = 1781000000;  // UTC seconds of the first position (2026-06-09T10:13:20Z)
  unsigned seed = 1;
  // The seabed, depth below the datum: a slope along the lines, a swell of
  // `swellHeight` metres and `swellLength` metres' wavelength, and a shoal
  // rising `shoalHeight` metres in the middle of the area.
  double baseDepth = 12, slope = 0.004, swellHeight = 0.3, swellLength = 150, shoalHeight = 3, shoalRadius = 50;
  // The tide: the water above the datum.
  double meanLevel = 1.2, tideRange = 0.8, tidePeriod = 12.42 * 3600;
};

// A survey small enough for the tests: 7 main lines of 240 m and 3 cross
// lines, the third main line faulty, the first cross line's crossing with
// the last main line more than a minute's way from it.
Layout Small();

class Survey {
 public:
  explicit Survey(const Layout& layout);

  // Writes the raw record; its first receive time is the first position's.
  void WriteRecord(const std::string& path) const;
  // Levels every `every` seconds from before the first to after the last
  // position, as a gauge's table "time,level".
  std::string LevelsCsv(double every) const;

  // The truth at a plane point (X north, Y east) and a time.
  double Seabed(double x, double y) const;
  double Tide(double seconds) const;
  // Whether the sounder read deep at that time (the vessel on the faulty
  // line).
  bool FaultyAt(double seconds) const;
  // Whether a plane point lies nearer the faulty main line than half the
  // line spacing (where its soundings make the depths).
  bool NearFaultyLine(double x, double y, double margin = 0) const;
  // Whether it lies inside the surveyed rectangle, `inset` metres in.
  bool Inside(double x, double y, double inset = 0) const;
  // WGS-84 longitude and latitude of a plane point, by the oracle.
  std::pair<double, double> LonLat(double x, double y) const;

  double End() const { return end_; }
  const Layout& Lay() const { return l_; }

 private:
  struct Leg {
    std::vector<std::pair<double, double>> points;  // plane X, Y
    bool sounding;  // the sounder on
    bool faulty;
  };
  std::vector<Leg> legs_;
  std::vector<std::pair<double, double>> faultyTimes_;  // from, to
  Layout l_;
  double end_ = 0;
};

}  // namespace synth

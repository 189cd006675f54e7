// Runs and their crossings: where runs split, which crossings count, and
// the depths compared there, computed here by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "crossings.h"
#include "mapkit.h"

namespace {

using namespace processing;

constexpr double kT0 = 1780999200;

// Soundings along a straight leg from (x1, y1) to (x2, y2), `count` of them,
// starting at time t every `step` seconds, depth by position.
void Leg(std::vector<Sounding>& s, double x1, double y1, double x2, double y2, int count, double t, double step,
         double (*depth)(double, double)) {
  for (int i = 0; i < count; ++i) {
    const double f = count > 1 ? double(i) / (count - 1) : 0;
    Sounding d;
    d.key = static_cast<int32_t>(s.size() + 1);
    d.x = x1 + f * (x2 - x1);
    d.y = y1 + f * (y2 - y1);
    d.time = t + i * step;
    d.depth = depth(d.x, d.y);
    s.push_back(d);
  }
}

double Sloping(double x, double y) { return 10 + 0.01 * x + 0.002 * y; }
// The same seabed about a map's origin in zone 6.
constexpr double kX0 = 4930000, kY0 = 6540000;
double Placed(double x, double y) { return Sloping(x - kX0, y - kY0); }
double PlacedDeeper(double x, double y) { return Placed(x, y) + 0.3; }

SoundingSet SetOf(std::vector<Sounding> s) {
  SoundingSet set;
  set.datums = {kDefaultDatum};
  set.soundings = std::move(s);
  return set;
}

TEST(Runs, SplitAtGapsAndTurns) {
  const struct {
    const char* name;
    double gap;       // seconds between the two legs
    double turn;      // degrees the second leg turns from the first
    std::size_t runs;
  } cases[] = {
      {"straight on", 1, 0, 1},          {"a gap of 10 s", 10, 0, 1}, {"a gap of 10.5 s", 10.5, 0, 2},
      {"a turn of 59 degrees", 1, 59, 1}, {"a turn of 61 degrees", 1, 61, 2}, {"turned back", 1, 180, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sounding> s;
    Leg(s, 0, 0, 100, 0, 21, kT0, 2, Sloping);  // north, 5 m apart
    const double a = c.turn * std::numbers::pi / 180;
    const Sounding& end = s.back();
    Leg(s, end.x + 5 * std::cos(a), end.y + 5 * std::sin(a), end.x + 100 * std::cos(a), end.y + 100 * std::sin(a), 20,
        end.time + c.gap, 2, Sloping);
    EXPECT_EQ(SplitRuns(s).size(), c.runs);
  }
}

// A vessel nearly stopped: positions a few centimetres apart every way make
// no turn of the run.
TEST(Runs, ANearlyStoppedVesselMakesNoTurn) {
  std::vector<Sounding> s;
  Leg(s, 0, 0, 50, 0, 11, kT0, 2, Sloping);
  for (int i = 0; i < 30; ++i) {
    Sounding d = s.back();
    d.x += 0.03 * std::cos(i * 2.3), d.y += 0.03 * std::sin(i * 2.3), d.time += 1;
    s.push_back(d);
  }
  Leg(s, s.back().x + 5, 0, s.back().x + 50, 0, 10, s.back().time + 2, 2, Sloping);
  EXPECT_EQ(SplitRuns(s).size(), 1u);
}

TEST(Crossings, DepthsOfBothPassesInterpolatedAtTheCrossing) {
  std::vector<Sounding> s;
  Leg(s, 0, 0, 100, 0, 11, kT0, 4, Sloping);  // north along Y = 0, soundings every 10 m
  // East along X = 47 a quarter of an hour later, 6 m apart from Y = -27:
  // the crossing lies 4.5 of its 6 m from the fifth sounding.
  Leg(s, 47, -27, 47, 27, 10, kT0 + 900, 2.4, [](double x, double y) { return Sloping(x, y) + 0.3; });
  const Crosscheck check = Compare(SetOf(s), *OrderNamed("special"));
  EXPECT_EQ(check.runs, 2);
  ASSERT_EQ(check.crossings.size(), 1u);
  const Crossing& c = check.crossings[0];
  EXPECT_NEAR(c.x, 47, 1e-9);
  EXPECT_NEAR(c.y, 0, 1e-9);
  EXPECT_NEAR(c.timeA, kT0 + 4 * 4.7, 1e-9);            // 4.7 of the 10 m steps
  EXPECT_NEAR(c.timeB, kT0 + 900 + 2.4 * 4.5, 1e-9);    // 4.5 of the 6 m steps
  EXPECT_DOUBLE_EQ(c.depthA, 10.47);
  EXPECT_DOUBLE_EQ(c.depthB, 10.77);
  EXPECT_DOUBLE_EQ(c.difference, -0.30);
  // √(0.25² + (0.0075 · 10.62)²) = 0.2624
  EXPECT_DOUBLE_EQ(c.allowed, 0.26);
  EXPECT_FALSE(c.within);
  EXPECT_TRUE(Compare(SetOf(s), *OrderNamed("1a")).crossings[0].within);  // 0.5 allowed
}

TEST(Crossings, OrdersOfS44Edition6) {
  const struct {
    const char* name;
    double depth, allowed;
  } cases[] = {{"special", 10, std::hypot(0.25, 0.075)},
               {"1a", 10, std::hypot(0.5, 0.13)},
               {"1b", 40, std::hypot(0.5, 0.52)},
               {"2", 100, std::hypot(1.0, 2.3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OrderNamed(c.name));
    EXPECT_NEAR(OrderNamed(c.name)->Allowed(c.depth), c.allowed, 1e-12);
  }
  EXPECT_FALSE(OrderNamed("3"));
  EXPECT_EQ(OrderNamed("особый разряд")->name, std::string("special"));
}

TEST(Crossings, PassesLessThanAMinuteApartAndARunWithItselfDoNotCount) {
  // A loop: north, east, south, west and north again across its start,
  // turned at each corner: four runs, the last crossing the first 50 s on.
  std::vector<Sounding> s;
  Leg(s, -10, 0, 20, 0, 7, kT0, 2, Sloping);
  Leg(s, 20, 2, 20, 20, 4, kT0 + 14, 2, Sloping);
  Leg(s, 18, 20, 0, 20, 4, kT0 + 22, 2, Sloping);
  Leg(s, 0, 18, 0, -10, 8, kT0 + 30, 2, Sloping);
  const Crosscheck loop = Compare(SetOf(s), *OrderNamed("special"));
  EXPECT_EQ(loop.runs, 4);
  EXPECT_TRUE(loop.crossings.empty());
  // The same loop sailed slowly: the crossing is a comparison of two passes.
  for (std::size_t i = 0; i < s.size(); ++i) s[i].time = kT0 + 10.0 * i;
  EXPECT_EQ(Compare(SetOf(s), *OrderNamed("special")).crossings.size(), 1u);
}

// A crossing right at a sounding of each run, shared by two of its
// segments, is one crossing.
TEST(Crossings, ACrossingAtSoundingsIsCountedOnce) {
  std::vector<Sounding> s;
  Leg(s, 0, 0, 100, 0, 11, kT0, 4, Sloping);
  Leg(s, 50, -50, 50, 50, 11, kT0 + 600, 4, Sloping);
  const Crosscheck check = Compare(SetOf(s), *OrderNamed("special"));
  ASSERT_EQ(check.crossings.size(), 1u);
  EXPECT_DOUBLE_EQ(check.crossings[0].depthA, 10.5);
  EXPECT_DOUBLE_EQ(check.crossings[0].difference, 0);
  EXPECT_TRUE(check.crossings[0].within);
}

TEST(Crossings, SummaryOfTheDifferences) {
  Crosscheck check{*OrderNamed("special"), kDefaultDatum};
  for (const double d : {0.10, -0.10, 0.30, 0.50}) {
    Crossing c;
    c.difference = d;
    c.within = std::abs(d) <= 0.26;
    check.crossings.push_back(c);
  }
  const Crosscheck::Summary s = check.Sum();
  EXPECT_EQ(s.count, 4);
  EXPECT_EQ(s.within, 2);
  EXPECT_DOUBLE_EQ(s.mean, 0.2);
  EXPECT_NEAR(s.deviation, std::sqrt((0.01 + 0.09 + 0.01 + 0.09) / 3), 1e-12);
  EXPECT_EQ(SummaryText(s, "особый разряд"),
            "Сравнение на пересечениях (особый разряд): 4, разность средняя 0.20 м, СКО 0.26 м, в допуске 50 %");
}

class CrossingsOnTheMap : public mapkit::MapTest {};

// Written twice: the second replaces the first; the failing ones are of
// their own kind; the sheet's summary reads them back.
TEST_F(CrossingsOnTheMap, ReplacedWhenWrittenAgain) {
  Create();
  std::vector<Sounding> s;
  Leg(s, kX0, kY0, kX0 + 100, kY0, 11, kT0, 4, Placed);
  Leg(s, kX0 + 47, kY0 - 27, kX0 + 47, kY0 + 27, 10, kT0 + 900, 2.4, PlacedDeeper);
  Leg(s, kX0 + 80, kY0 - 27, kX0 + 80, kY0 + 27, 10, kT0 + 1900, 2.4, Placed);
  const Crosscheck check = Compare(SetOf(s), *OrderNamed("special"));
  ASSERT_EQ(check.crossings.size(), 2u);
  for (int round = 0; round < 2; ++round) WriteCrossings(map, check);
  EXPECT_EQ(KeysOfKinds(map, {kCrossingCode}).size(), 1u);
  const std::vector<int32_t> failed = KeysOfKinds(map, {kFailedCrossingCode});
  ASSERT_EQ(failed.size(), 1u);
  const auto values = Semantics(failed[0]);
  EXPECT_EQ(values.at(116), "-0.30");
  EXPECT_EQ(values.at(117), "0.26");
  EXPECT_EQ(values.at(118), "особый разряд");
  EXPECT_EQ(values.at(120), "10.47");
  EXPECT_EQ(values.at(121), "10.77");
  EXPECT_EQ(values.at(102), "2026-06-09T10:00:18.80Z");
  EXPECT_EQ(values.at(8), "наинизший теоретический уровень");
  const auto onMap = CrossingsOnMap(map);
  ASSERT_TRUE(onMap);
  EXPECT_EQ(onMap->summary.count, 2);
  EXPECT_EQ(onMap->summary.within, 1);
  EXPECT_EQ(onMap->order, "особый разряд");
  const std::string csv = ReportCsv(check);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "X,Y,time_a,time_b,depth_a,depth_b,difference,allowed,within");
}

}  // namespace

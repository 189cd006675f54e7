// Tide reduction on a map: what each sounding holds after a reduction, a
// second one with the same or other levels, and what is left alone.
#include "mapkit.h"
#include "soundings.h"
#include "tide.h"

namespace {

using namespace processing;

constexpr int kDepth = 4, kDatum = 8, kTime = 102, kDraft = 108, kMeasured = 114, kLevel = 115;

class Tide : public mapkit::MapTest {
 protected:
  void SetUp() override { Create(); }
  // A sounding as the survey writes it: at the water surface of the moment.
  int Sounding(const std::string& time, const std::string& depth) {
    return Add(22100000, LOCAL_MARK, {{4930000, 6540000}},
               {{kDepth, depth}, {kDatum, "мгновенный уровень"}, {kTime, time}, {kDraft, "0.50"}});
  }
};

// Levels 1.20 m at 10:00 and 0.60 m at 11:00: 0.90 m at 10:30.
const char* const kLevels = "time,level\n2026-06-09T10:00:00Z,1.20\n2026-06-09T11:00:00Z,0.60\n";

TEST_F(Tide, ASoundingKeepsWhatWasMeasuredAndTheLevelUsed) {
  const int inside = Sounding("2026-06-09T10:30:00.00Z", "9.93");
  const int shallow = Sounding("2026-06-09T10:00:00.00Z", "0.80");  // dries at the datum: a negative depth
  const int outside = Sounding("2026-06-09T11:00:00.50Z", "7.00");
  const int untimed = Add(22100000, LOCAL_MARK, {{4930010, 6540000}}, {{kDepth, "5.00"}, {kDatum, "мгновенный уровень"}});
  const int chart = Add(22100000, LOCAL_MARK, {{4930020, 6540000}},
                        {{kDepth, "6.10"}, {kDatum, "Lowest astronomical tide"}, {kTime, "2026-06-09T10:30:00Z"}});
  const int track = Add(12120000, LOCAL_MARK, {{4930030, 6540000}}, {{kDepth, "8.00"}, {kTime, "2026-06-09T10:30:00Z"}});

  const TideReport r = Reduce(map, ParseLevels(kLevels), kDefaultDatum);
  EXPECT_EQ(r.reduced, 2);
  EXPECT_EQ(r.changed, 3);  // the outside one gets its measured depth kept
  EXPECT_EQ(r.untimed, 1);
  EXPECT_EQ(r.otherDatum, 1);
  ASSERT_EQ(r.outside.size(), 1u);
  EXPECT_EQ(r.outside[0].key, outside);
  EXPECT_EQ(IsoText(r.outside[0].time), "2026-06-09T11:00:00.50Z");

  using S = std::map<int, std::string>;
  EXPECT_EQ(Semantics(inside), (S{{kDepth, "9.03"}, {kMeasured, "9.93"}, {kLevel, "0.90"},
                                  {kDatum, "наинизший теоретический уровень"}, {kTime, "2026-06-09T10:30:00.00Z"},
                                  {kDraft, "0.50"}}));
  EXPECT_EQ(Semantics(shallow)[kDepth], "-0.40");
  EXPECT_EQ(Semantics(outside), (S{{kDepth, "7.00"}, {kMeasured, "7.00"}, {kDatum, "мгновенный уровень"},
                                   {kTime, "2026-06-09T11:00:00.50Z"}, {kDraft, "0.50"}}));
  EXPECT_EQ(Semantics(untimed)[kDepth], "5.00");
  EXPECT_EQ(Semantics(chart)[kDepth], "6.10");
  EXPECT_FALSE(Semantics(chart).count(kMeasured));
  EXPECT_EQ(Semantics(track)[kDepth], "8.00");  // the track keeps what the sounder said
}

TEST_F(Tide, AgainChangesNothingAndOtherLevelsStartFromTheMeasuredDepth) {
  const int a = Sounding("2026-06-09T10:30:00.00Z", "9.93");
  const int b = Sounding("2026-06-09T10:45:00.00Z", "9.50");
  const TideReport first = Reduce(map, ParseLevels(kLevels), kDefaultDatum);
  EXPECT_EQ(first.changed, 2);
  const auto after = Semantics(a);
  const TideReport again = Reduce(map, ParseLevels(kLevels), kDefaultDatum);
  EXPECT_EQ(again.reduced, 2);
  EXPECT_EQ(again.changed, 0);
  EXPECT_EQ(Semantics(a), after);

  // Other levels and another datum: from 9.93 measured, never from 9.03.
  const TideReport other = Reduce(map, ParseLevels("time,level\n2026-06-09T10:00:00Z,2.00\n2026-06-09T10:40:00Z,2.40\n"),
                                  "средний уровень моря");
  EXPECT_EQ(other.reduced, 1);
  EXPECT_EQ(Semantics(a)[kDepth], "7.63");
  EXPECT_EQ(Semantics(a)[kLevel], "2.30");
  EXPECT_EQ(Semantics(a)[kDatum], "средний уровень моря");
  // Outside the new levels: back to what was measured, with no level.
  ASSERT_EQ(other.outside.size(), 1u);
  EXPECT_EQ(Semantics(b)[kDepth], "9.50");
  EXPECT_EQ(Semantics(b)[kDatum], "мгновенный уровень");
  EXPECT_FALSE(Semantics(b).count(kLevel));
}

// A datum the map cannot hold is refused before anything is written.
TEST_F(Tide, ADatumTheMapCannotHoldWritesNothing) {
  const int a = Sounding("2026-06-09T10:30:00.00Z", "9.93");
  const auto before = Semantics(a);
  EXPECT_THROW(Reduce(map, ParseLevels(kLevels), "уровень \xF0\x9F\x8C\x8A"), Failure);  // no code page 1251 for it
  EXPECT_EQ(Semantics(a), before);
}

}  // namespace

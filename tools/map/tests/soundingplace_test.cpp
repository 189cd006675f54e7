// Where lotvel-map soundings places a depth between the positions around it.
#include <gtest/gtest.h>

#include "mapsoundings.h"

// The placing itself, on a table of times.
TEST(SoundingPlace, TableOfTimes) {
  using K = mapcli::DepthPlace::Kind;
  // The positions are 4000 ms apart from 4000 to 7000, which the cases treat as a gap; 7000
  // appears twice. At 7250 the depth lies a quarter of the way from 7000 to 8000: x 60 + 2.5, y 20
  // − 5.
  const std::vector<mapcli::TimedPosition> positions = {
      {1000, 0, 0}, {2000, 10, 20}, {4000, 30, 20}, {7000, 60, 20}, {7000, 60, 20}, {8000, 70, 0}};
  const struct {
    int64_t ms;
    K kind;
    double x, y;
  } cases[] = {
      {999, K::BeforeFirst, 0, 0}, {1000, K::Placed, 0, 0},      {1500, K::Placed, 5, 10},
      {2000, K::Placed, 10, 20},   {3000, K::Placed, 20, 20},    {4000, K::Placed, 30, 20},
      {4001, K::Gap, 0, 0},        {6999, K::Gap, 0, 0},         {7000, K::Placed, 60, 20},
      {7250, K::Placed, 62.5, 15}, {8000, K::Placed, 70, 0},     {8001, K::AfterLast, 0, 0},
  };
  for (const auto& c : cases) {
    // Tags each failure with the time being placed.
    SCOPED_TRACE(c.ms);
    const mapcli::DepthPlace p = mapcli::PlaceDepth(positions, c.ms);
    EXPECT_EQ(p.kind, c.kind);
    // Only a placed depth has coordinates to compare.
    if (c.kind == K::Placed) {
      EXPECT_DOUBLE_EQ(p.x, c.x);
      EXPECT_DOUBLE_EQ(p.y, c.y);
    }
  }
}


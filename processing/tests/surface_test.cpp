// The surface and its isobaths on seabeds whose answer is known exactly: a
// plane is what a TIN gives back wherever it has triangles, and its
// isobaths are straight lines at their depth.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include "isobaths.h"
#include "surface.h"

namespace {

using namespace processing;

constexpr double kX0 = 4930000, kY0 = 6540000;

double Plane(double x, double y) { return 8 + 0.02 * (x - kX0) - 0.01 * (y - kY0); }

// Soundings scattered over a 200 m square whose corner lies off the cells'
// edges, on the plane's seabed.
std::vector<Sounding> Scattered(int count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(0, 200);
  std::vector<Sounding> s(static_cast<std::size_t>(count));
  for (Sounding& d : s) {
    d.x = kX0 + 3.3 + u(random);
    d.y = kY0 + 1.7 + u(random);
    d.depth = Plane(d.x, d.y);
  }
  return s;
}

TEST(Surface, ATinGivesThePlaneBackInsideTheHullAndNothingOutside) {
  const std::vector<Sounding> s = Scattered(400);
  const Surface surface = MakeSurface(s, 5, Method::Tin);
  // The grid's edges on whole cells around the soundings.
  EXPECT_DOUBLE_EQ(surface.west, kY0);
  EXPECT_DOUBLE_EQ(surface.north, kX0 + 205);
  EXPECT_EQ(surface.columns, 41);
  EXPECT_EQ(surface.rows, 41);
  int inside = 0, outside = 0;
  for (int row = 0; row < surface.rows; ++row)
    for (int column = 0; column < surface.columns; ++column) {
      const double x = surface.north - (row + 0.5) * 5, y = surface.west + (column + 0.5) * 5;
      const float d = surface.At(column, row);
      if (d == Surface::kNoDepth) {
        ++outside;
        continue;
      }
      ++inside;
      EXPECT_NEAR(d, Plane(x, y), 1e-4) << row << ' ' << column;
    }
  EXPECT_GT(inside, 1300);
  // The grid's outer ring of cells lies partly beyond the soundings: the
  // corners at least have none.
  EXPECT_GT(outside, 4);
  EXPECT_EQ(surface.At(0, 0), Surface::kNoDepth);
  EXPECT_FALSE(surface.DepthAt(kX0 + 204.9, kY0 + 0.1));
  EXPECT_NEAR(*surface.DepthAt(kX0 + 100.2, kY0 + 100.2), Plane(kX0 + 102.5, kY0 + 102.5), 1e-4);
}

TEST(Surface, InverseDistanceKeepsASoundingsDepthAndNothingOutsideTheHull) {
  std::vector<Sounding> s;
  // Soundings on the cells' centres of a 20 x 20 m square, and one far
  // out east making a long thin hull.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) s.push_back({0, kX0 + 2.5 + 5 * i, kY0 + 2.5 + 5 * j, 1.0 + i + 0.1 * j, 0, 0});
  s.push_back({0, kX0 + 12.5, kY0 + 97.5, 3, 0, 0});
  const Surface surface = MakeSurface(s, 5, Method::Idw);
  ASSERT_EQ(surface.columns, 20);
  ASSERT_EQ(surface.rows, 5);  // from kX0 + 25 down to kX0, whole cells
  ASSERT_EQ(surface.north, kX0 + 25);
  for (const Sounding& d : s) EXPECT_NEAR(*surface.DepthAt(d.x, d.y), d.depth, 1e-5);
  // North-east of the square, outside the hull: nothing, though soundings
  // lie within the search radius.
  EXPECT_FALSE(surface.DepthAt(kX0 + 22.5, kY0 + 42.5));
  // Along the thin hull, inside it: a depth.
  EXPECT_TRUE(surface.DepthAt(kX0 + 12.5, kY0 + 62.5));
}

TEST(Surface, RefusesWhatCannotBeGridded) {
  const std::vector<Sounding> few = Scattered(2);
  EXPECT_THROW(MakeSurface(few, 5, Method::Tin), Failure);
  const std::vector<Sounding> s = Scattered(10);
  EXPECT_THROW(MakeSurface(s, 0, Method::Tin), Failure);
  EXPECT_THROW(MakeSurface(s, 0.001, Method::Tin), Failure);  // 40 000 million cells
}

TEST(Isobaths, OnAPlaneTheyLieAtTheirDepth) {
  const Surface surface = MakeSurface(Scattered(400), 5, Method::Tin);
  const std::vector<Isobath> lines = Contours(surface, 1);
  ASSERT_FALSE(lines.empty());
  std::set<std::string> levels;
  std::size_t vertices = 0;
  for (const Isobath& iso : lines) {
    levels.insert(LevelText(iso.depth));
    for (const auto& [x, y] : iso.points) {
      // Between four cells with depths: GDAL carries a line on past the
      // last cells' centres as if the edge cells went on flat, so only
      // there is the plane's answer exact.
      const int row = static_cast<int>(std::floor((surface.north - x) / 5 - 0.5));
      const int column = static_cast<int>(std::floor((y - surface.west) / 5 - 0.5));
      if (row < 0 || column < 0 || row + 1 >= surface.rows || column + 1 >= surface.columns) continue;
      if (surface.At(column, row) == Surface::kNoDepth || surface.At(column + 1, row) == Surface::kNoDepth ||
          surface.At(column, row + 1) == Surface::kNoDepth || surface.At(column + 1, row + 1) == Surface::kNoDepth)
        continue;
      EXPECT_NEAR(Plane(x, y), iso.depth, 1e-3) << LevelText(iso.depth) << " at " << x << ' ' << y;
      ++vertices;
    }
  }
  // Every whole metre between the shallowest and the deepest cell.
  float low = 1e9, high = -1e9;
  for (const float d : surface.depths)
    if (d != Surface::kNoDepth) low = std::min(low, d), high = std::max(high, d);
  std::set<std::string> expected;
  for (double level = std::ceil(low); level <= high; ++level) expected.insert(LevelText(level));
  EXPECT_EQ(levels, expected);
  EXPECT_GE(expected.size(), 4u);
  EXPECT_GT(vertices, 100u);
  EXPECT_THROW(Contours(surface, 0), Failure);
  EXPECT_THROW(Contours(surface, 1e-5), Failure);
}

TEST(Isobaths, LevelsAsTheyAreLabelled) {
  EXPECT_EQ(LevelText(5), "5");
  EXPECT_EQ(LevelText(2.5), "2.5");
  EXPECT_EQ(LevelText(0.25), "0.25");
  EXPECT_EQ(LevelText(-1), "-1");
  EXPECT_EQ(LevelText(-0.001), "0");
  EXPECT_EQ(LevelText(12.000000001), "12");
}

class GeoTiff : public ::testing::Test {
 protected:
  GeoTiff() {
    char pattern[] = "/tmp/lotvel-surface-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  ~GeoTiff() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(GeoTiff, ReadBackAsWrittenNeverOverwrittenNeverFromAnotherZone) {
  Surface surface = MakeSurface(Scattered(100), 5, Method::Tin);
  surface.datum = "наинизший теоретический уровень";
  const std::string file = dir + "/surface.tif";
  WriteGeoTiff(surface, 6, file, "depth");
  const Surface back = ReadGeoTiff(file, 6);
  EXPECT_EQ(back.columns, surface.columns);
  EXPECT_EQ(back.rows, surface.rows);
  EXPECT_DOUBLE_EQ(back.west, surface.west);
  EXPECT_DOUBLE_EQ(back.north, surface.north);
  EXPECT_DOUBLE_EQ(back.cell, 5);
  EXPECT_EQ(back.depths, surface.depths);
  EXPECT_EQ(back.datum, surface.datum);
  EXPECT_THROW(WriteGeoTiff(surface, 6, file, "depth"), Failure);
  EXPECT_THROW(ReadGeoTiff(file, 7), Failure);
  EXPECT_THROW(ReadGeoTiff(file, 0), Failure);
  EXPECT_THROW(ReadGeoTiff(dir + "/none.tif", 6), Failure);
}

}  // namespace

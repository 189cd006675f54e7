// Coordinate frames, show scale and picture geometry.
#include <cmath>
#include <sstream>

#include "testkit.h"

using namespace testkit;

namespace {

// The plan of the form's defaults: 1000 m square at 1:2000, seen at 96 dpi.
using Frames = PlanTest;

TEST_F(Frames, PictureGeometryAtTheBaseScale) {
  EXPECT_EQ(mapGetShowScale(map), 2000);
  // At 1:2000 and 96 dpi one pixel is 2000 × 0.0254 / 96 ≈ 0.5292 m, so the 1000 m plan needs
  // ceil(1889.76) = 1890 pixels each way.
  const double pixel = 2000 * 0.0254 / 96;  // metres a pixel
  EXPECT_EQ(mapGetPictureWidth(map), static_cast<int>(std::ceil(1000 / pixel)));
  EXPECT_EQ(mapGetPictureHeight(map), static_cast<int>(std::ceil(1000 / pixel)));
  int32_t w = 0, h = 0;
  EXPECT_EQ(mapGetPictureSize(map, &w, &h), 1);
  EXPECT_EQ(w, mapGetPictureWidth(map));
  // The picture origin is the north-west corner; y grows south, x east.
  double x = 0, y = 0;
  // Picture point (0, 0) maps to plane X 1000, Y 0: plane X grows north and Y east, so the
  // top-left is the largest X and the smallest Y.
  EXPECT_EQ(mapPictureToPlane(map, &x, &y), 1);
  EXPECT_DOUBLE_EQ(x, 1000);
  EXPECT_DOUBLE_EQ(y, 0);
  // Plane X 0, Y 1000 is the south-east corner; both picture coordinates become 1000 / pixel ≈
  // 1889.76, not the rounded 1890.
  x = 0, y = 1000;  // south-east corner
  mapPlaneToPicture(map, &x, &y);
  EXPECT_NEAR(x, 1000 / pixel, 1e-6);
  EXPECT_NEAR(y, 1000 / pixel, 1e-6);
}

TEST_F(Frames, RoundTripsBetweenEveryPair) {
  using Conv = int (*)(HMAP, double*, double*);
  struct Pair {
    const char* name;
    Conv out, in;
    double tolerance;
  };
  // The picture pair may lose some precision through the pixel size; the map pair must round trip
  // exactly, with tolerance 0.
  const Pair pairs[] = {
      {"picture", mapPlaneToPicture, mapPictureToPlane, 1e-9},
      {"map", mapPlaneToMap, mapMapToPlane, 0},
  };
  // Points reach well outside the 0..1000 plan, to negative and to millions, so the conversions
  // are checked beyond the frame.
  const double points[][2] = {{0, 0}, {1000, 1000}, {123.456, 789.012}, {-5000.5, 2e6}, {4.8e6, 5.4e6}};
  for (const auto& p : pairs)
    for (const auto& pt : points) {
      double x = pt[0], y = pt[1];
      ASSERT_EQ(p.out(map, &x, &y), 1);
      ASSERT_EQ(p.in(map, &x, &y), 1);
      // Tolerance is relative for values above 1 in size, so 4.8e6 may drift by 4.8e-3 and 0 by
      // 1e-9.
      EXPECT_NEAR(x, pt[0], p.tolerance * std::max(1.0, std::fabs(pt[0]))) << p.name;
      EXPECT_NEAR(y, pt[1], p.tolerance * std::max(1.0, std::fabs(pt[1]))) << p.name;
    }
  // Picture to map through the plane frame, and back.
  double x = 17.5, y = 230.25;
  mapPictureToPlane(map, &x, &y);
  mapPlaneToMap(map, &x, &y);
  mapMapToPlane(map, &x, &y);
  mapPlaneToPicture(map, &x, &y);
  EXPECT_NEAR(x, 17.5, 1e-9);
  EXPECT_NEAR(y, 230.25, 1e-9);
  // Plane (1, 2) becomes map (1024, 2048): map units are 1024 to a plane metre in this document.
  double u = 1, v = 2;
  EXPECT_EQ(mapPlaneToMap(map, &u, &v), 1);
  EXPECT_EQ(u, 1024);
  EXPECT_EQ(v, 2048);
}

TEST_F(Frames, SetViewScaleKeepsThePointUnderThePicturePoint) {
  // cx and cy are both input and output: they give the picture point to keep fixed and come back
  // as where that point is after the change.
  int32_t cx = 200, cy = 100;
  double px = cx, py = cy;
  mapPictureToPlane(map, &px, &py);
  // Halving the scale number doubles the picture, so the point first at (200, 100) ends near (400,
  // 200), while its plane position stays within one new pixel.
  EXPECT_EQ(mapSetViewScale(map, &cx, &cy, 1000.0f), 1000);
  EXPECT_EQ(mapGetShowScale(map), 1000);
  double qx = cx, qy = cy;
  mapPictureToPlane(map, &qx, &qy);
  const double pixel = 1000 * 0.0254 / 96;
  EXPECT_NEAR(qx, px, pixel);
  EXPECT_NEAR(qy, py, pixel);
  EXPECT_NEAR(cx, 400, 1);
  EXPECT_NEAR(cy, 200, 1);
  // The factor 2.0 divides the zoom back to 1:2000 and cx returns near 200; a factor of 1.0 leaves
  // the scale as it was.
  EXPECT_EQ(mapChangeViewScale(map, &cx, &cy, 2.0f), 2000);
  EXPECT_NEAR(cx, 200, 1);
  EXPECT_EQ(mapChangeViewScale(map, &cx, &cy, 1.0f), 2000);
}

TEST_F(Frames, ScaleRange) {
  int32_t x = 0, y = 0;
  // Scales outside the range are clamped to its ends rather than refused.
  EXPECT_EQ(mapSetViewScale(map, &x, &y, 0.2f), MAPSCALE_MIN);
  EXPECT_EQ(mapSetViewScale(map, &x, &y, 5e9f), MAPSCALE_MAX);
  // A negative or NaN scale, or a null point, gives 0 and leaves the scale at MAPSCALE_MAX from
  // the previous call.
  EXPECT_EQ(mapSetViewScale(map, &x, &y, -5.0f), 0);
  EXPECT_EQ(mapSetViewScale(map, &x, &y, std::nanf("")), 0);
  EXPECT_EQ(mapSetViewScale(map, nullptr, &y, 100), 0);
  EXPECT_EQ(mapGetShowScale(map), MAPSCALE_MAX);
  // Even at the largest scale the picture keeps at least one pixel.
  EXPECT_GE(mapGetPictureWidth(map), 1);
}

TEST_F(Frames, HugeExtentKeepsThePictureWithinRange) {
  // A frame 1e9 m across; at 1:1 it would need about 1e9 / (0.0254 / 96) ≈ 3.78e12 pixels.
  const MAPPLANREC rec = PlanRecord(2000, -5e8, 5e8);
  const HMAP big = mapCreatePlane((dir / "big.map").c_str(), Rsc().c_str(), &rec);
  ASSERT_NE(big, 0);
  int32_t x = 0, y = 0;
  // The requested scale 1 is raised until the picture fits MAPPICTURE_MAX, so the scale returned
  // is above 1.
  const int scale = mapSetViewScale(big, &x, &y, 1);
  EXPECT_GT(scale, 1);
  EXPECT_LE(mapGetPictureWidth(big), MAPPICTURE_MAX);
  EXPECT_GT(mapGetPictureWidth(big), 0);
  mapCloseData(big);
}

TEST_F(Frames, DisplaySettings) {
  EXPECT_EQ(mapGetViewType(map), 1);
  EXPECT_EQ(mapSetViewType(map, 4), 4);
  // A refused type returns 0 and leaves the current type at 4.
  EXPECT_EQ(mapSetViewType(map, 9), 0);  // 1..4 on screen, 3..8 when printing
  EXPECT_EQ(mapSetViewType(map, 0), 0);
  EXPECT_EQ(mapGetViewType(map), 4);
  // Brightness 5 is refused with 0; -4 is accepted and returned.
  EXPECT_EQ(mapSetBright(map, 5), 0);
  EXPECT_EQ(mapSetBright(map, -4), -4);
  EXPECT_EQ(mapGetBright(map), -4);
  EXPECT_EQ(mapSetContrast(map, 3), 3);
  EXPECT_EQ(mapGetContrast(map), 3);
  mapSetBackColor(map, 0xC0C0C0);
  EXPECT_EQ(mapGetBackColor(map), 0xC0C0C0u);
}

TEST_F(Frames, PaletteAndPaper) {
  EXPECT_EQ(mapGetPalette(map), MAPPALETTE_DAY);
  EXPECT_EQ(mapSetPalette(map, MAPPALETTE_NIGHT), MAPPALETTE_NIGHT);
  // 2 is no palette: the call gives -1 and the night palette stays.
  EXPECT_EQ(mapSetPalette(map, 2), -1);
  EXPECT_EQ(mapGetPalette(map), MAPPALETTE_NIGHT);
  EXPECT_EQ(mapGetPalette(0), -1);
  EXPECT_EQ(mapGetPaperColor(map), MAPCOLOR_NONE);
  // Setting returns the previous colour; the stored colour has its top byte cleared, so 0x12FFFFFF
  // is kept as 0xFFFFFF.
  EXPECT_EQ(mapSetPaperColor(map, 0x12FFFFFF), MAPCOLOR_NONE);
  EXPECT_EQ(mapGetPaperColor(map), 0xFFFFFFu) << "0x00BBGGRR: the top byte is dropped";
  EXPECT_EQ(mapSetPaperColor(map, MAPCOLOR_NONE), 0xFFFFFFu);
  EXPECT_EQ(mapGetPaperColor(map), MAPCOLOR_NONE);
}

// A plan in Gauss-Krueger coordinates (the zone number in front of Y) has
// its zone's geodetic frame; one whose corners leave the zone's band, or
// lie in local coordinates, has none.
TEST_F(Frames, PlanInZoneCoordinatesHasItsZonesGeodeticFrame) {
  struct Case {
    double x1, y1, x2, y2;
    // Cases: corners inside zone 22's band; Y crossing 23 000 000, so the corners lie in two
    // zones; a local 0..1000 frame; the first case without its zone prefix.
    int geo;
  } cases[] = {{4774069, 22739030, 4775942, 22740537, 1},
               {4774069, 22999000, 4775942, 23001000, 0},
               {0, 0, 1000, 1000, 0},
               {4774069, 739030, 4775942, 740537, 0}};
  int n = 0;
  for (const Case& c : cases) {
    const MAPPLANREC rec = PlanRecord(5000, c.x1, c.y1, c.x2, c.y2);
    const HMAP plan = mapCreatePlane((dir / ("zone" + std::to_string(n++) + ".map")).c_str(), Rsc().c_str(), &rec);
    ASSERT_NE(plan, 0);
    EXPECT_EQ(mapIsGeoSupported(plan), c.geo) << c.y1;
    if (c.geo) {
      // The plan's corner as cs2cs puts it on SK-42.
      std::ostringstream cmd;
      cmd.precision(12);
      // cs2cs turns the north-west corner from zone 22 of SK-42 into geographic SK-42 degrees,
      // latitude then longitude.
      cmd << "echo '" << c.x1 << " " << c.y1 << "' | cs2cs -f %.10f EPSG:28422 EPSG:4284";
      std::istringstream out(Shell(cmd.str()));
      double lat = 0, lon = 0;
      ASSERT_TRUE(out >> lat >> lon) << cmd.str();
      double b = c.x1, l = c.y1;
      ASSERT_EQ(mapPlaneToGeo(plan, &b, &l), 1);
      // mapPlaneToGeo gives radians, so they are converted to degrees before comparing with cs2cs.
      EXPECT_NEAR(b * 180 / M_PI, lat, 1e-8);
      EXPECT_NEAR(l * 180 / M_PI, lon, 1e-8);
    }
    mapCloseData(plan);
  }
}

// The fixture's 0..1000 plan has no zone, so both directions give 0, and b keeps its input value.
TEST_F(Frames, PlainPlaneHasNoGeodeticFrame) {
  EXPECT_EQ(mapIsGeoSupported(map), 0);
  double b = 0.7, l = 2.3;
  EXPECT_EQ(mapGeoToPlane(map, &b, &l), 0);
  EXPECT_EQ(b, 0.7);
  EXPECT_EQ(mapPlaneToGeo(map, &b, &l), 0);
}

// Gauss-Krueger zone 23 of SK-42 (Peter the Great Gulf) against PROJ's cs2cs.
TEST_F(Frames, GeodeticFrameAgreesWithProj) {
  // Zone 23 comes from the last argument, as the zone-99 refusal in the documents tests shows.
  const MAPSITEREC rec = SiteRecord(10000, 2, 23);
  const HMAP site = mapCreateSite((dir / "gk.sit").c_str(), Rsc().c_str(), &rec);
  ASSERT_NE(site, 0);
  EXPECT_EQ(mapIsGeoSupported(site), 1);
  const double points[][2] = {{43.0, 131.9}, {42.5, 132.8}, {43.2, 131.0}};
  for (const auto& p : points) {
    std::ostringstream cmd;
    cmd.precision(12);
    // The reference is forward from geographic degrees to zone 23, written to 0.1 mm, so 1e-3 m
    // leaves room for that rounding.
    cmd << "echo '" << p[0] << " " << p[1] << "' | cs2cs -f %.4f EPSG:4284 EPSG:28423";
    std::istringstream out(Shell(cmd.str()));
    double ox = 0, oy = 0;
    ASSERT_TRUE(out >> ox >> oy) << cmd.str();
    double b = p[0] * M_PI / 180, l = p[1] * M_PI / 180;
    ASSERT_EQ(mapGeoToPlane(site, &b, &l), 1);
    EXPECT_NEAR(b, ox, 1e-3);
    EXPECT_NEAR(l, oy, 1e-3);
    // Back from the plane the point must return to within 1e-9 degrees of where it started.
    ASSERT_EQ(mapPlaneToGeo(site, &b, &l), 1);
    EXPECT_NEAR(b * 180 / M_PI, p[0], 1e-9);
    EXPECT_NEAR(l * 180 / M_PI, p[1], 1e-9);
  }
  // A latitude of 1e9 radians cannot be converted: the call gives 0 and leaves b untouched.
  double b = 1e9, l = 0;
  EXPECT_EQ(mapGeoToPlane(site, &b, &l), 0);
  EXPECT_EQ(b, 1e9);
  mapCloseData(site);
}

}  // namespace

// The map tools' PROJ pipelines against the survey's own chain and against
// PROJ's own operations where no datum shift is involved.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "datumshift.h"
#include "geodesy.h"
#include "mapcli.h"
#include "sk42system.h"

using mapcli::Failure;
using mapcli::PlaneToWgs84;
using mapcli::ToMapPlane;

namespace {

// A coordinate system as WKT, from PROJ's database.
std::string Wkt(const char* code) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* crs = proj_create(ctx, code);
  std::string wkt = crs ? proj_as_wkt(ctx, crs, PJ_WKT2_2019, nullptr) : "";
  proj_destroy(crs);
  proj_context_destroy(ctx);
  return wkt;
}

int ZoneOf(double sk42Longitude) { return static_cast<int>(std::trunc((sk42Longitude + 6) / 6)); }

// The survey's chain (differential formulas and the Krasovsky series) and
// the import's PROJ pipeline agree over the whole domain of the zones of
// SK-42; the worst difference is printed for the record.
TEST(DatumShift, AgreesWithTheSurveyChain) {
  std::unique_ptr<ToMapPlane> zones[61];
  const std::string wgs84 = Wkt("EPSG:4326");
  double worst = 0, worstLat = 0, worstLon = 0;
  int points = 0;
  for (double lat = 36.0; lat <= 78.0; lat += 0.5)
    for (double lon = 20.0; lon <= 179.0; lon += 0.75) {
      TGeodesy g;
      g.Wgs84ToSk42(lat, lon);
      const int zone = ZoneOf(g.Longitude);
      g.GeoToGaussKruger(g.Latitude, g.Longitude);
      if (!zones[zone]) zones[zone] = std::make_unique<ToMapPlane>(wgs84, zone);
      double x = lon, y = lat;
      ASSERT_EQ(zones[zone]->Transform(x, y), nullptr) << lat << " " << lon;
      const double d = std::hypot(x - g.GaussX, y - g.GaussY);
      if (d > worst) worst = d, worstLat = lat, worstLon = lon;
      ++points;
      ASSERT_LE(d, 0.01) << "at " << lat << " N " << lon << " E";
    }
  std::printf("survey chain against the import's PROJ pipeline: %d points, worst %.2f mm at %.1f N %.2f E\n", points,
              worst * 1000, worstLat, worstLon);
}

// Export's way back is the same pipeline inverted: under a millimetre
// (PROJ inverts the Helmert steps to first order in the rotations).
TEST(DatumShift, BackToWgs84) {
  const ToMapPlane to(Wkt("EPSG:4326"), 22);
  const PlaneToWgs84 back(22);
  for (const auto& [lon, lat] : {std::pair{131.9, 43.05}, {128.2, 48.0}, {132.99, 41.0}}) {
    double x = lon, y = lat;
    ASSERT_EQ(to.Transform(x, y), nullptr);
    double lon2 = 0, lat2 = 0;
    ASSERT_TRUE(back.Transform(x, y, lon2, lat2));
    EXPECT_NEAR(lat2, lat, 1e-8);  // 1 mm
    EXPECT_NEAR(lon2, lon, 1.2e-8);
  }
}

// Other systems on WGS-84 reach it through PROJ (UTM, exact), then take the
// survey's shift; a source on SK-42 itself needs no datum shift at all.
TEST(DatumShift, OtherSourceSystems) {
  const ToMapPlane geographic(Wkt("EPSG:4326"), 22);
  const ToMapPlane utm(Wkt("EPSG:32652"), 22);  // WGS 84 / UTM zone 52N
  double x = 131.9, y = 43.05;
  ASSERT_EQ(geographic.Transform(x, y), nullptr);
  // The same place in UTM 52N, from PROJ.
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* op = proj_create_crs_to_crs(ctx, "EPSG:4326", "EPSG:32652", nullptr);
  PJ* gis = proj_normalize_for_visualization(ctx, op);
  const PJ_COORD u = proj_trans(gis, PJ_FWD, proj_coord(131.9, 43.05, 0, 0));
  double ux = u.xy.x, uy = u.xy.y;
  ASSERT_EQ(utm.Transform(ux, uy), nullptr);
  EXPECT_NEAR(ux, x, 0.001);
  EXPECT_NEAR(uy, y, 0.001);

  const ToMapPlane sk42(Wkt("EPSG:4284"), 22);
  PJ* sk42Op = proj_create_crs_to_crs(ctx, "EPSG:4284", "EPSG:28422", nullptr);
  PJ* direct = proj_normalize_for_visualization(ctx, sk42Op);
  const PJ_COORD d = proj_trans(direct, PJ_FWD, proj_coord(131.9, 43.05, 0, 0));
  double sx = 131.9, sy = 43.05;
  ASSERT_EQ(sk42.Transform(sx, sy), nullptr);
  EXPECT_NEAR(sx, d.xy.y, 0.001);
  EXPECT_NEAR(sy, d.xy.x, 0.001);
  EXPECT_GT(std::hypot(sx - x, sy - y), 50) << "SK-42 coordinates are not taken for WGS-84 ones";
  proj_destroy(direct);
  proj_destroy(sk42Op);
  proj_destroy(gis);
  proj_destroy(op);
  proj_context_destroy(ctx);
}

// The system a zone map declares carries the survey's shift as one TOWGS84
// step: PROJ, reading nothing but that WKT, takes every zone's plane to
// WGS-84 within a millimetre of the two GOST steps, and the way back of
// the import sees SK-42 in it (no datum shift at all).
TEST(DatumShift, DeclaredSystemCarriesTheSurveyShift) {
  PJ_CONTEXT* ctx = proj_context_create();
  double worst = 0;
  for (int zone = 2; zone <= 32; ++zone) {
    const std::string wkt = Sk42ZoneWkt(zone);
    PJ* crs = proj_create(ctx, wkt.c_str());
    ASSERT_NE(crs, nullptr) << wkt;
    ASSERT_EQ(proj_get_type(crs), PJ_TYPE_BOUND_CRS) << "zone " << zone;
    PJ* op = proj_create_crs_to_crs(ctx, wkt.c_str(), "EPSG:4326", nullptr);
    ASSERT_NE(op, nullptr);
    PJ* gis = proj_normalize_for_visualization(ctx, op);
    const PlaneToWgs84 survey(zone);
    for (double x = 4000000; x <= 8400000; x += 400000)
      for (double dy = -250000; dy <= 250000; dy += 125000) {
        const double y = zone * 1e6 + 500000 + dy;
        double lon = 0, lat = 0;
        ASSERT_TRUE(survey.Transform(x, y, lon, lat));
        const PJ_COORD c = proj_trans(gis, PJ_FWD, proj_coord(y, x, 0, 0));
        const double d = std::hypot((std::remainder(c.v[0] - lon, 360.0)) * 111320 * std::cos(lat * M_PI / 180),
                                    (c.v[1] - lat) * 110570);
        worst = std::max(worst, d);
        ASSERT_LE(d, 0.001) << "zone " << zone << " at " << x << " " << y;
      }
    proj_destroy(gis);
    proj_destroy(op);
    const std::string wkt2 = proj_as_wkt(ctx, crs, PJ_WKT2_2019, nullptr);
    proj_destroy(crs);
    const ToMapPlane back(wkt2, zone);
    EXPECT_EQ(back.Pipeline().find("helmert"), std::string::npos) << "no datum shift: " << back.Pipeline();
    double e = zone * 1e6 + 512345.678, n = 6123456.789;
    ASSERT_EQ(back.Transform(e, n), nullptr);
    EXPECT_NEAR(e, 6123456.789, 1e-6);
    EXPECT_NEAR(n, zone * 1e6 + 512345.678, 1e-6);
  }
  std::printf("declared TOWGS84 against the two GOST steps, zones 2-32: worst %.3f mm\n", worst * 1000);
  // The sum's published rounding, as another GIS may write it, is SK-42 too.
  const ToMapPlane rounded("+proj=tmerc +lat_0=0 +lon_0=129 +k=1 +x_0=22500000 +y_0=0 +ellps=krass "
                           "+towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m +no_defs +type=crs", 22);
  EXPECT_EQ(rounded.Pipeline().find("helmert"), std::string::npos) << rounded.Pipeline();
  proj_context_destroy(ctx);
}

// A system on a datum PROJ does not know, with its own shift to WGS-84
// attached, reaches WGS-84 through that shift (not PROJ's ballpark guess).
TEST(DatumShift, AttachedShiftOfAnUnknownDatum) {
  const std::string shifted = "+proj=longlat +ellps=WGS84 +towgs84=100,0,0,0,0,0,0 +no_defs +type=crs";
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* op = proj_create_crs_to_crs(ctx, shifted.c_str(), "EPSG:4326", nullptr);
  PJ* gis = proj_normalize_for_visualization(ctx, op);
  const PJ_COORD w = proj_trans(gis, PJ_FWD, proj_coord(131.9, 43.05, 0, 0));
  proj_destroy(gis);
  proj_destroy(op);
  proj_context_destroy(ctx);
  double x = w.v[0], y = w.v[1];
  ASSERT_EQ(ToMapPlane(Wkt("EPSG:4326"), 22).Transform(x, y), nullptr);
  double sx = 131.9, sy = 43.05;
  ASSERT_EQ(ToMapPlane(shifted, 22).Transform(sx, sy), nullptr);
  EXPECT_NEAR(sx, x, 0.001);
  EXPECT_NEAR(sy, y, 0.001);
}

TEST(DatumShift, DomainAndRefusals) {
  const ToMapPlane zone22(Wkt("EPSG:4326"), 22);  // central meridian 129 E
  for (const auto& [lon, lat, placed] : {std::tuple{125.1, 43.0, true}, {132.9, 43.0, true}, {124.9, 43.0, false},
                                        {133.1, 43.0, false}, {129.0, 89.5, false}, {-51.0, 43.0, false}}) {
    double x = lon, y = lat;
    EXPECT_EQ(zone22.Transform(x, y) == nullptr, placed) << lon << " " << lat;
  }
  double x = NAN, y = 1;
  EXPECT_NE(zone22.Transform(x, y), nullptr);
  // Without a source system the coordinates are the plane's (east, north).
  const ToMapPlane plane("", 0);
  x = 100, y = 200;
  ASSERT_EQ(plane.Transform(x, y), nullptr);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 100);
  EXPECT_EQ(plane.Pipeline(), "");
  EXPECT_THROW(ToMapPlane(Wkt("EPSG:4326"), 0), Failure) << "a plain plane takes no geographic source";
  EXPECT_THROW(ToMapPlane("NOT A SYSTEM", 22), Failure);
}

}  // namespace

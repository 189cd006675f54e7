#include "geodesy.h"
#include "geoframe.h"
#include "projoracle.h"
#include "sk42system.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The chain against PROJ with the GOST shift, over the domain of SK-42 (to
// 78 N, 20 to 179 E) and round the globe to 75 degrees north and south: the
// differential datum formulas part from PROJ's exact Helmert steps with the
// latitude, by a centimetre beyond.
TEST(Geodesy, AgreesWithProjOverTheWholeDomain)
{
    ProjOracle proj;
    double worst = 0;
    int points = 0;
    std::vector<std::pair<double, double>> positions;
    for (double lat = 36.0; lat <= 78.0; lat += 0.5)
        for (double lon = 20.0; lon <= 179.0; lon += 0.75)
            positions.emplace_back(lat, lon);
    for (double lat = -75.0; lat <= 75.0; lat += 1.5)
        for (double lon = -179.0; lon <= 179.0; lon += 1.75)
            positions.emplace_back(lat, lon);
    {
        for (const auto& [lat, lon] : positions) {
            const int zone = ProjOracle::ZoneOf(lon);
            const double edge = std::fmod(std::fmod(lon, 6.0) + 6.0, 6.0);
            if (edge < 0.01 || edge > 5.99)
                continue;  // the zone goes by the SK-42 longitude, arc seconds away
            const auto p = Wgs84ToGaussKruger(lat, lon);
            ASSERT_TRUE(p) << lat << " " << lon;
            EXPECT_EQ(p->zone, zone) << lat << " " << lon;
            const auto [x, y] = proj.Plane(lat, lon, zone);
            const double d = std::hypot(p->x - x, p->y - y);
            worst = std::max(worst, d);
            ++points;
            ASSERT_LE(d, 0.01) << "at " << lat << " " << lon << ": X " << p->x << " vs " << x << ", Y " << p->y
                               << " vs " << y;
        }
    }
    std::printf("PROJ comparison: %d points, worst horizontal difference %.2f mm\n", points, worst * 1000);
}

// On a map, a position goes into the map's zone as far as the zone's plane
// carries it (its own 3 degrees and one more), never into another zone's
// coordinates, and beyond that it has no place at all.
TEST(Geodesy, PositionsInAMapsZoneWithinItsReach)
{
    ProjOracle proj;
    const struct {
        double lat, lon;
        int zone;
        bool placed;
    } cases[] = {
        {55.5, 42.01, 7, true},     // past the zone's edge at 42 E: still zone 7
        {55.5, 42.9, 7, true},      // 3.9 degrees from the meridian
        {55.5, 43.1, 7, false},     // 4.1 degrees: beyond the strip
        {55.5, 35.2, 7, true},      // 3.8 west of the meridian
        {55.5, 34.8, 7, false},
        {-33.9, 18.4, 4, true},     // south of the equator: X negative
        {40.7, -74.0, 48, true},    // west longitudes: zones 31 to 60
        {40.7, -74.0, 12, false},   // the east value's zone: never
        {64.8, -147.7, 36, true},
        {0.2, 179.5, 30, true},     // the antimeridian from both sides
        {0.2, -179.5, 30, true},
        {0.2, -179.5, 31, true},
        {55.5, 37.5, 0, true},      // 0: the position's own zone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon) + " zone " + std::to_string(c.zone));
        const auto p = Wgs84ToGaussKruger(c.lat, c.lon, c.zone);
        ASSERT_EQ(p.has_value(), c.placed);
        if (!p)
            continue;
        const int zone = c.zone ? c.zone : ProjOracle::ZoneOf(c.lon);
        EXPECT_EQ(p->zone, zone);
        EXPECT_EQ(int(std::floor(p->y / 1e6)), zone);
        const auto [x, y] = proj.Plane(c.lat, c.lon, zone);
        EXPECT_NEAR(p->x, x, 0.01);
        EXPECT_NEAR(p->y, y, 0.01);
    }
    EXPECT_FALSE(Wgs84ToGaussKruger(std::nan(""), 37.5));
    EXPECT_FALSE(Wgs84ToGaussKruger(91, 37.5));
}

TEST(Geodesy, Zones)
{
    const struct {
        double lon;
        int zone;
        double meridian;
    } cases[] = {{0.0, 1, 3},       {5.99, 1, 3},    {6.0, 2, 9},      {37.5, 7, 39},   {179.9, 30, 177},
                 {180.0, 31, -177}, {-179.9, 31, -177}, {-73.5, 48, -75}, {-0.1, 60, -3}, {359.9, 60, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lon);
        EXPECT_EQ(Sk42Zone(c.lon), c.zone);
        EXPECT_EQ(CentralMeridian(c.zone), c.meridian);
    }
    EXPECT_NEAR(OffsetFromMeridian(30, -179.0), 4.0, 1e-12);
    EXPECT_NEAR(OffsetFromMeridian(31, 179.0), -4.0, 1e-12);
    EXPECT_TRUE(WithinZoneReach(7, 43.0));
    EXPECT_FALSE(WithinZoneReach(7, 43.001));
    EXPECT_FALSE(WithinZoneReach(0, 37.5));
    EXPECT_FALSE(WithinZoneReach(61, 37.5));
}

TEST(Geodesy, PointAtFiftyFiveAndAHalfNorthThirtyNineAndAHalfEast)
{
    TGeodesy g;
    g.Wgs84ToSk42(55.5, 39.5);
    // The second datum step moves the longitude about 6.8 arc seconds east
    // and the latitude by about a tenth of a second.
    EXPECT_NEAR(g.DeltaL, 6.8, 0.2);
    EXPECT_NEAR(std::abs(g.DeltaB), 0.14, 0.1);
    const auto p = Wgs84ToGaussKruger(55.5, 39.5);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 6153109.43, 0.01);
    EXPECT_NEAR(p->y, 7531713.85, 0.01);
    EXPECT_EQ(p->zone, 7);
}

TEST(Geodesy, ZoneFollowsTheSk42Longitude)
{
    // A hundredth of an arc second west of 30 E at 60 N is east of 30 in
    // SK-42, so the point lies in zone 6, not 5.
    const auto p = Wgs84ToGaussKruger(60.0, 30.0 - 0.01 / 3600);
    ASSERT_TRUE(p);
    EXPECT_GT(p->sk42Longitude, 30.0);
    EXPECT_NEAR((p->sk42Longitude - 30.0) * 3600, 8.5, 1.0);
    EXPECT_EQ(p->zone, 6);
    // Far west of the central meridian: the easting still has six digits.
    EXPECT_GT(std::fmod(p->y, 1000000.0), 100000.0);
}

// SK-42 back to WGS-84, as the status bar shows a map point: against PROJ's
// Helmert transformation with the same elements, and back through the
// forward chain.
TEST(Geodesy, Sk42ToWgs84AgreesWithProjAndWithTheForwardChain)
{
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(
        ctx, "+proj=longlat +ellps=krass +towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +no_defs +type=crs",
        "+proj=longlat +datum=WGS84 +no_defs +type=crs", nullptr);
    ASSERT_NE(raw, nullptr);
    PJ* pj = proj_normalize_for_visualization(ctx, raw);
    proj_destroy(raw);
    TGeodesy g;
    double worst = 0;
    for (double lat = 36.0; lat <= 78.0; lat += 1.5) {
        for (double lon = 20.0; lon <= 179.0; lon += 3.0) {
            g.Sk42ToWgs84(lat, lon);
            const double b = g.Latitude, l = g.Longitude;
            const PJ_COORD out = proj_trans(pj, PJ_FWD, proj_coord(lon, lat, 0, 0));
            // Metres on the ground, roughly: enough to judge a display.
            const double d = std::hypot((b - out.lp.phi) * 111000, (l - out.lp.lam) * 111000 * std::cos(lat * M_PI / 180));
            worst = std::max(worst, d);
            ASSERT_LE(d, 0.02) << lat << " " << lon;
            g.Wgs84ToSk42(b, l);
            const double back = std::hypot((g.Latitude - lat) * 111000,
                                           (g.Longitude - lon) * 111000 * std::cos(lat * M_PI / 180));
            EXPECT_LE(back, 0.02) << "there and back at " << lat << " " << lon;
        }
    }
    std::printf("SK-42 to WGS-84 against PROJ: worst %.1f mm\n", worst * 1000);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

// The engine's frame of a zone map: PROJ's own EPSG zones where EPSG has
// them (2 to 32), and the same projection in every zone the survey can
// record in.
TEST(Geodesy, EngineFramesInEveryZone)
{
    PJ_CONTEXT* ctx = proj_context_create();
    for (int zone : {2, 7, 22, 32}) {
        SCOPED_TRACE(zone);
        PJ* epsg = proj_create_crs_to_crs(ctx, "EPSG:4284", ("EPSG:" + std::to_string(28400 + zone)).c_str(), nullptr);
        ASSERT_NE(epsg, nullptr);
        const auto frame = gis::GeoFrame::ForZone(zone);
        ASSERT_TRUE(frame);
        for (double dl : {-3.9, -1.0, 0.0, 2.5, 3.9}) {
            const double lat = 55.0, lon = 6 * zone - 3 + dl;
            double b = lat * M_PI / 180, l = lon * M_PI / 180;
            ASSERT_TRUE(frame->GeoToPlane(b, l));
            const PJ_COORD c = proj_trans(epsg, PJ_FWD, proj_coord(lat, lon, 0, 0));
            EXPECT_NEAR(b, c.v[0], 0.001);
            EXPECT_NEAR(l, c.v[1], 0.001);
            ASSERT_TRUE(frame->PlaneToGeo(b, l));
            EXPECT_NEAR(b * 180 / M_PI, lat, 1e-9);
            EXPECT_NEAR(std::remainder(l * 180 / M_PI - lon, 360.0), 0, 1e-9);
        }
        proj_destroy(epsg);
    }
    proj_context_destroy(ctx);
    for (int zone : {1, 33, 48, 60}) {
        SCOPED_TRACE(zone);
        const auto frame = gis::GeoFrame::ForZone(zone);
        ASSERT_TRUE(frame);
        double b = 40 * M_PI / 180, l = CentralMeridian(zone) * M_PI / 180;
        ASSERT_TRUE(frame->GeoToPlane(b, l));
        EXPECT_NEAR(l, zone * 1e6 + 500000, 1e-6);
    }
    EXPECT_FALSE(gis::GeoFrame::ForZone(0));
    EXPECT_FALSE(gis::GeoFrame::ForZone(61));
}

TEST(Geodesy, DegreesText)
{
    struct Case {
        double degrees;
        bool latitude;
        const char* text;
    } cases[] = {
        {43.0 + 5.0 / 60 + 7.25 / 3600, true, "43°05′07.25″ с.ш."},
        {131.0 + 54.0 / 60 + 36.1 / 3600, false, "131°54′36.10″ в.д."},
        {9.5, false, "009°30′00.00″ в.д."},
        {-33.25, true, "33°15′00.00″ ю.ш."},
        {-70.0 - 0.5 / 3600, false, "070°00′00.50″ з.д."},
        {5.0 - 0.001 / 3600, true, "05°00′00.00″ с.ш."},  // 59.999″ carries over
        {0.0, true, "00°00′00.00″ с.ш."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DegreesText(c.degrees, c.latitude), c.text) << c.degrees;
    EXPECT_EQ(DegreesText(std::nan(""), true), "");
}

// Grid north leans toward the zone's meridian: none on it, east of it to
// the east (a true course of 90° is 88° on the map at 3° east, 43° north);
// in a map's zone, from that zone's meridian.
TEST(Geodesy, MeridianConvergence)
{
    EXPECT_NEAR(MeridianConvergence(43, 129), 0, 1e-12);
    EXPECT_NEAR(MeridianConvergence(43, 131.9), std::atan(std::tan(2.9 * M_PI / 180) * std::sin(43 * M_PI / 180)) * 180 / M_PI,
                1e-12);
    EXPECT_NEAR(MeridianConvergence(43, 131.9), 1.978, 1e-3);
    EXPECT_NEAR(MeridianConvergence(60, 38), -0.866, 1e-3);  // 1° west of 39° E
    EXPECT_NEAR(MeridianConvergence(0, 131.9), 0, 1e-12);     // none on the equator
    EXPECT_NEAR(MeridianConvergence(60, 42.5, 7), std::atan(std::tan(3.5 * M_PI / 180) * std::sin(60 * M_PI / 180)) * 180 / M_PI,
                1e-12);
}

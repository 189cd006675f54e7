#include "geodesy.h"
#include "rtl.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

// WGS-84 to SK-42 Gauss-Krüger by PROJ: GOST R 51794-2001 elements as a
// Helmert transformation, then transverse Mercator on the zone's meridian.
class ProjReference {
public:
    ProjReference() : ctx_(proj_context_create()) {}
    ~ProjReference()
    {
        for (auto& [zone, pj] : zones_)
            proj_destroy(pj);
        proj_context_destroy(ctx_);
    }

    // Northing and easting (with the zone number in front) in metres.
    std::pair<double, double> Project(double latitude, double longitude, int zone)
    {
        PJ* pj = Zone(zone);
        PJ_COORD c = proj_coord(longitude, latitude, 0, 0);
        PJ_COORD out = proj_trans(pj, PJ_FWD, c);
        return {out.xy.y, out.xy.x};
    }

private:
    PJ* Zone(int zone)
    {
        auto it = zones_.find(zone);
        if (it != zones_.end())
            return it->second;
        const std::string target =
            "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(6 * zone - 3) + " +k=1 +x_0=" +
            std::to_string(zone * 1000000 + 500000) +
            " +y_0=0 +ellps=krass +towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m +no_defs +type=crs";
        PJ* raw = proj_create_crs_to_crs(ctx_, "+proj=longlat +datum=WGS84 +no_defs +type=crs",
                                         target.c_str(), nullptr);
        EXPECT_NE(raw, nullptr) << proj_errno_string(proj_context_errno(ctx_));
        PJ* pj = proj_normalize_for_visualization(ctx_, raw);
        proj_destroy(raw);
        zones_[zone] = pj;
        return pj;
    }

    PJ_CONTEXT* ctx_;
    std::map<int, PJ*> zones_;
};

int ZoneOf(double sk42Longitude) { return int(std::trunc((sk42Longitude + 6) / 6)); }

}  // namespace

TEST(Geodesy, AgreesWithProjOverTheWholeDomain)
{
    ProjReference proj;
    TGeodesy g;
    double worst = 0;
    int points = 0;
    for (double lat = 36.0; lat <= 78.0; lat += 0.5) {
        for (double lon = 20.0; lon <= 179.0; lon += 0.75) {
            g.Wgs84ToSk42(lat, lon);
            const int zone = ZoneOf(g.Longitude);
            g.GeoToGaussKruger(g.Latitude, g.Longitude);
            const auto [x, y] = proj.Project(lat, lon, zone);
            const double d = std::hypot(g.GaussX - x, g.GaussY - y);
            worst = std::max(worst, d);
            ++points;
            ASSERT_LE(d, 0.01) << "at " << lat << " N " << lon << " E: X " << g.GaussX << " vs " << x
                               << ", Y " << g.GaussY << " vs " << y;
        }
    }
    RecordProperty("worst_difference_mm", std::to_string(worst * 1000));
    std::printf("PROJ comparison: %d points, worst horizontal difference %.2f mm\n", points, worst * 1000);
}

TEST(Geodesy, PointAtFiftyFiveAndAHalfNorthThirtyNineAndAHalfEast)
{
    TGeodesy g;
    g.ConvertTexts("5530 0.00", "03930 0.00");
    EXPECT_NEAR(g.GaussX, 6153109.43, 0.01);
    EXPECT_NEAR(g.GaussY, 7531713.85, 0.01);
    EXPECT_EQ(int(g.GaussY / 1000000), 7);  // zone 7
    // The second datum step moves the longitude about 6.8 arc seconds east
    // and the latitude by about a tenth of a second.
    EXPECT_NEAR(g.DeltaL, 6.8, 0.2);
    EXPECT_NEAR(std::abs(g.DeltaB), 0.14, 0.1);
}

TEST(Geodesy, ZoneFollowsTheSk42Longitude)
{
    // A hundredth of an arc second west of 30 E at 60 N is east of 30 in
    // SK-42, so the point lies in zone 6, not 5.
    TGeodesy g;
    g.Wgs84ToSk42(60.0, 30.0 - 0.01 / 3600);
    EXPECT_GT(g.Longitude, 30.0);
    EXPECT_NEAR((g.Longitude - 30.0) * 3600, 8.5, 1.0);
    g.GeoToGaussKruger(g.Latitude, g.Longitude);
    EXPECT_EQ(int(g.GaussY / 1000000), 6);
    // Far west of the central meridian: the easting still has six digits.
    EXPECT_GT(std::fmod(g.GaussY, 1000000.0), 100000.0);
}

TEST(Geodesy, PositionTexts)
{
    struct Case {
        const char* text;
        bool latitude;
        double degrees;
    };
    const Case cases[] = {
        {"5530 7.38", true, 55 + 30 / 60.0 + 7.38 / 3600},
        {"553059.94", true, 55 + 30 / 60.0 + 59.94 / 3600},
        {"0373034.02", false, 37 + 30 / 60.0 + 34.02 / 3600},
        {"17959 0.00", false, 179 + 59 / 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(c.latitude ? LatitudeFromText(c.text) : LongitudeFromText(c.text), c.degrees, 1e-12);
    }
    for (const char* bad : {"", "55", "55x0 7.38", "5530 7,38"})
        EXPECT_THROW(LatitudeFromText(bad), rtl::EConvertError) << bad;
}

TEST(Geodesy, UnreadableTextLeavesThePlanePositionAlone)
{
    TGeodesy g;
    g.ConvertTexts("5530 0.00", "03930 0.00");
    const double x = g.GaussX, y = g.GaussY;
    EXPECT_THROW(g.ConvertTexts("", "03930 0.00"), rtl::EConvertError);
    EXPECT_THROW(g.ConvertTexts("5530 0.00", ""), rtl::EConvertError);
    EXPECT_EQ(g.GaussX, x);
    EXPECT_EQ(g.GaussY, y);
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
// the east (a true course of 90° is 88° on the map at 3° east, 43° north).
TEST(Geodesy, MeridianConvergence)
{
    EXPECT_NEAR(MeridianConvergence(43, 129), 0, 1e-12);
    EXPECT_NEAR(MeridianConvergence(43, 131.9), std::atan(std::tan(2.9 * M_PI / 180) * std::sin(43 * M_PI / 180)) * 180 / M_PI,
                1e-12);
    EXPECT_NEAR(MeridianConvergence(43, 131.9), 1.978, 1e-3);
    EXPECT_NEAR(MeridianConvergence(60, 38), -0.866, 1e-3);  // 1° west of 39° E
    EXPECT_NEAR(MeridianConvergence(0, 131.9), 0, 1e-12);     // none on the equator
}

// Planned lines over areas: their azimuth and spacing, that they lie inside
// the area and that none is missing, checked against Boost.Geometry's own
// point-in-polygon test rather than the clipping that made them.
#include "planlines.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

namespace bg = boost::geometry;

namespace {

using Point = bg::model::d2::point_xy<double>;
using Polygon = bg::model::polygon<Point>;

Polygon PolygonOf(const TPlanArea& area)
{
    Polygon p;
    for (std::size_t r = 0; r < area.rings.size(); ++r) {
        auto& ring = r == 0 ? p.outer() : p.inners().emplace_back();
        for (const TPlanePoint& q : area.rings[r])
            ring.push_back(Point(q.x, q.y));
    }
    bg::correct(p);
    return p;
}

// A U-shaped bay 1000 m wide and 800 m deep in zone 22, its arms 300 m wide,
// with a square islet of 100 m in the western arm.
TPlanArea UBay()
{
    const double x0 = 4771000, y0 = 22416000;
    TPlanArea a;
    a.rings.push_back({{x0, y0}, {x0 + 800, y0}, {x0 + 800, y0 + 300}, {x0 + 200, y0 + 300}, {x0 + 200, y0 + 700},
                       {x0 + 800, y0 + 700}, {x0 + 800, y0 + 1000}, {x0, y0 + 1000}});
    a.rings.push_back({{x0 + 400, y0 + 100}, {x0 + 500, y0 + 100}, {x0 + 500, y0 + 200}, {x0 + 400, y0 + 200}});
    return a;
}

double Cross(const TPlanePoint& origin, double azimuth, const TPlanePoint& p)
{
    const double a = azimuth * std::numbers::pi / 180;
    return -(p.x - origin.x) * std::sin(a) + (p.y - origin.y) * std::cos(a);
}
double Along(const TPlanePoint& origin, double azimuth, const TPlanePoint& p)
{
    const double a = azimuth * std::numbers::pi / 180;
    return (p.x - origin.x) * std::cos(a) + (p.y - origin.y) * std::sin(a);
}

// Every line of the set runs along its azimuth, the offsets step by the
// spacing, each line lies in the area, and every point of the area on an
// offset lies on one of its lines.
void CheckSet(const TPlanArea& area, const std::vector<TPlannedLine>& lines, double azimuth, double spacing)
{
    ASSERT_FALSE(lines.empty());
    const Polygon polygon = PolygonOf(area);
    const TPlanePoint origin = area.rings[0][0];
    std::map<long long, std::vector<std::pair<double, double>>> byOffset;
    double firstOffset = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TPlannedLine& l = lines[i];
        SCOPED_TRACE(l.name);
        // Along the azimuth: the end within a micrometre of where it should be.
        const double run = std::atan2(l.end.y - l.start.y, l.end.x - l.start.x) * 180 / std::numbers::pi;
        EXPECT_NEAR(std::remainder(run - azimuth, 360.0) * std::numbers::pi / 180 * l.Length(), 0, 1e-6);
        EXPECT_DOUBLE_EQ(l.azimuth, azimuth == 360 ? 0 : azimuth);
        // Both ends on one offset, within a millimetre's millionth.
        const double v = Cross(origin, azimuth, l.start);
        EXPECT_NEAR(Cross(origin, azimuth, l.end), v, 1e-6);
        if (i == 0)
            firstOffset = v;
        const double steps = (v - firstOffset) / spacing;
        EXPECT_NEAR(steps, std::round(steps), 1e-3 / spacing) << "offset " << v - firstOffset;
        byOffset[std::llround(steps)].emplace_back(Along(origin, azimuth, l.start), Along(origin, azimuth, l.end));
        // Inside: the ends on or within the outline, the middle within.
        for (const TPlanePoint& p : {l.start, l.end})
            EXPECT_LT(bg::distance(Point(p.x, p.y), polygon), 1e-6) << p.x << " " << p.y;
        for (double f : {0.25, 0.5, 0.75})
            EXPECT_TRUE(bg::covered_by(Point(l.start.x + f * (l.end.x - l.start.x), l.start.y + f * (l.end.y - l.start.y)),
                                       polygon));
    }
    // Offsets follow one another without a gap.
    long long expect = 0;
    for (const auto& [k, spans] : byOffset)
        EXPECT_EQ(k, expect++);
    // None missing: along every offset, each point of the area lies on a line.
    const double a = azimuth * std::numbers::pi / 180;
    for (const auto& [k, spans] : byOffset) {
        const double v = firstOffset + k * spacing;
        for (double u = -1500; u <= 1500; u += 4.3) {
            const TPlanePoint p{origin.x + u * std::cos(a) - v * std::sin(a), origin.y + u * std::sin(a) + v * std::cos(a)};
            if (!bg::within(Point(p.x, p.y), polygon))
                continue;
            bool on = false;
            for (const auto& [u0, u1] : spans)
                on = on || (u >= u0 - 1e-6 && u <= u1 + 1e-6);
            EXPECT_TRUE(on) << "offset " << k << " along " << u;
        }
    }
    // And no offset of the area is left without lines: the first and last
    // lie within half a spacing of its edges.
    double vmin = 1e300, vmax = -1e300;
    for (const auto& ring : area.rings)
        for (const TPlanePoint& p : ring) {
            vmin = std::min(vmin, Cross(origin, azimuth, p));
            vmax = std::max(vmax, Cross(origin, azimuth, p));
        }
    const double vlast = firstOffset + byOffset.rbegin()->first * spacing;
    EXPECT_LE(firstOffset - vmin, spacing / 2 + 1e-6);
    EXPECT_LE(vmax - vlast, spacing / 2 + 1e-6);
    EXPECT_NEAR(firstOffset - vmin, vmax - vlast, 1e-6) << "centred";
}

TEST(PlanLines, RectangleNorthward)
{
    const auto lines = MakePlanLines(TPlanArea::Rectangle(0, 0, 500, 1000), {{0, 100, 1, "г-"}, 0, {}});
    ASSERT_EQ(lines.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].name, "г-" + std::to_string(i + 1));
        EXPECT_EQ(lines[i].number, i + 1);
        EXPECT_FALSE(lines[i].cross);
        EXPECT_NEAR(lines[i].start.x, 0, 1e-9);
        EXPECT_NEAR(lines[i].end.x, 500, 1e-9);
        EXPECT_NEAR(lines[i].start.y, 50 + 100 * i, 1e-9);  // west to east: left to right of north
        EXPECT_NEAR(lines[i].end.y, 50 + 100 * i, 1e-9);
    }
}

TEST(PlanLines, ConcaveAreaWithAHoleAtManyAzimuths)
{
    const TPlanArea bay = UBay();
    for (double azimuth : {0.0, 30.0, 90.0, 135.5, 200.25, 359.9, 360.0}) {
        for (double spacing : {33.3, 120.0}) {
            SCOPED_TRACE(testing::Message() << azimuth << " / " << spacing);
            const auto lines = MakePlanLines(bay, {{azimuth, spacing, 1, "г-"}, 0, {}});
            CheckSet(bay, lines, azimuth, spacing);
            for (std::size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].number, static_cast<int>(i) + 1);
        }
    }
}

TEST(PlanLines, PiecesOfAConcaveAreaAreLinesOfTheirOwn)
{
    // Eastward at 50 m: 16 offsets from north (the left of east) to south,
    // at 775 ... 25 m north of the bay's southern edge. Those over the head
    // (under 200 m) cross it whole, those over the arms meet both arms, and
    // those over the islet (400 to 500 m) are cut by it as well.
    const auto lines = MakePlanLines(UBay(), {{90, 50, 1, "г-"}, 0, {}});
    std::map<long, int> perOffset;
    for (const auto& l : lines)
        ++perOffset[std::lround(l.start.x - 4771000)];
    ASSERT_EQ(perOffset.size(), 16u);
    for (const auto& [x, pieces] : perOffset) {
        SCOPED_TRACE(x);
        EXPECT_EQ(pieces, x < 200 ? 1 : x > 400 && x < 500 ? 3 : 2);
    }
    EXPECT_EQ(lines.size(), 4u + 10 * 2 + 2 * 3);
    EXPECT_NEAR(lines.front().start.x - 4771000, 775, 1e-9);
    // Pieces along one offset in the order they are run (west to east).
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (std::lround(lines[i].start.x) == std::lround(lines[i - 1].start.x)) {
            EXPECT_GT(lines[i].start.y, lines[i - 1].end.y);
        }
    }
}

TEST(PlanLines, ExtensionCrossLinesAndNumbering)
{
    const TPlanArea field = TPlanArea::Rectangle(1000, 2000, 1300, 2400);
    TPlanRequest r{{45, 40, 7, "L"}, 15, TLineSet{135, 100, 1, "к-"}};
    const auto lines = MakePlanLines(field, r);
    std::size_t main = 0;
    while (main < lines.size() && !lines[main].cross)
        ++main;
    ASSERT_GT(main, 0u);
    ASSERT_LT(main, lines.size());
    EXPECT_EQ(lines[0].name, "L7");
    EXPECT_EQ(lines[main].name, "к-1");
    EXPECT_EQ(lines.back().name, "к-" + std::to_string(lines.size() - main));
    const auto unextended = MakePlanLines(field, {{45, 40, 7, "L"}, 0, TLineSet{135, 100, 1, "к-"}});
    ASSERT_EQ(unextended.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].name);
        EXPECT_EQ(lines[i].cross, i >= main);
        EXPECT_NEAR(lines[i].Length(), unextended[i].Length() + 30, 1e-6);
        EXPECT_DOUBLE_EQ(lines[i].azimuth, i < main ? 45 : 135);
    }
    CheckSet(field, std::vector<TPlannedLine>(unextended.begin(), unextended.begin() + main), 45, 40);
    CheckSet(field, std::vector<TPlannedLine>(unextended.begin() + main, unextended.end()), 135, 100);
}

TEST(PlanLines, NarrowAreaGetsOneLineDownItsMiddle)
{
    const auto lines = MakePlanLines(TPlanArea::Rectangle(0, 0, 1000, 30), {{0, 100, 1, "г-"}, 0, {}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].start.y, 15, 1e-9);
}

TEST(PlanLines, BadInputIsRefusedWithItsReason)
{
    const TPlanArea field = TPlanArea::Rectangle(0, 0, 1000, 1000);
    const double nan = std::nan("");
    struct Case {
        const char* what;
        TPlanArea area;
        TPlanRequest request;
        TPlanFault fault;
    } cases[] = {
        {"spacing 0", field, {{0, 0, 1, "г-"}, 0, {}}, TPlanFault::Spacing},
        {"spacing negative", field, {{0, -5, 1, "г-"}, 0, {}}, TPlanFault::Spacing},
        {"spacing not a number", field, {{0, nan, 1, "г-"}, 0, {}}, TPlanFault::Spacing},
        {"azimuth not a number", field, {{nan, 10, 1, "г-"}, 0, {}}, TPlanFault::Azimuth},
        {"azimuth past 360", field, {{360.5, 10, 1, "г-"}, 0, {}}, TPlanFault::Azimuth},
        {"azimuth negative", field, {{-1, 10, 1, "г-"}, 0, {}}, TPlanFault::Azimuth},
        {"cross spacing 0", field, {{0, 10, 1, "г-"}, 0, TLineSet{90, 0, 1, "к-"}}, TPlanFault::Spacing},
        {"extension negative", field, {{0, 10, 1, "г-"}, -1, {}}, TPlanFault::Extend},
        {"first number negative", field, {{0, 10, -1, "г-"}, 0, {}}, TPlanFault::Numbering},
        {"numbers past the largest", field, {{0, 10, 2147483600, "г-"}, 0, {}}, TPlanFault::Numbering},
        {"10 001 lines", field, {{0, 0.09999, 1, "г-"}, 0, {}}, TPlanFault::TooMany},
        {"a billion lines", field, {{0, 1e-6, 1, "г-"}, 0, {}}, TPlanFault::TooMany},
        {"main and cross past 10 000", field, {{0, 0.19, 1, "г-"}, 0, TLineSet{90, 0.19, 1, "к-"}}, TPlanFault::TooMany},
        {"no points", TPlanArea{}, {{0, 10, 1, "г-"}, 0, {}}, TPlanFault::NoSurface},
        {"two points", TPlanArea{{{{0, 0}, {10, 10}}}}, {{0, 10, 1, "г-"}, 0, {}}, TPlanFault::NoSurface},
        {"all on a line", TPlanArea{{{{0, 0}, {10, 10}, {20, 20}, {5, 5}}}}, {{0, 10, 1, "г-"}, 0, {}},
         TPlanFault::NoSurface},
        {"a point not a number", TPlanArea{{{{0, 0}, {nan, 10}, {20, 0}}}}, {{0, 10, 1, "г-"}, 0, {}},
         TPlanFault::NoSurface},
        {"a bow tie", TPlanArea{{{{0, 0}, {100, 100}, {100, 0}, {0, 100}}}}, {{0, 10, 1, "г-"}, 0, {}},
         TPlanFault::BadOutline},
        {"a hole outside", TPlanArea{{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{200, 200}, {210, 200}, {210, 210}}}},
         {{0, 10, 1, "г-"}, 0, {}}, TPlanFault::BadOutline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            MakePlanLines(c.area, c.request);
            ADD_FAILURE() << "accepted";
        } catch (const EPlanError& e) {
            EXPECT_EQ(e.Fault(), c.fault) << e.what();
            EXPECT_FALSE(std::string(e.what()).empty());
            EXPECT_FALSE(e.English().empty());
        }
    }
    // The refusal says how many lines it would have been.
    try {
        MakePlanLines(field, {{0, 0.09999, 1, "г-"}, 0, {}});
    } catch (const EPlanError& e) {
        EXPECT_NE(e.English().find("10002 lines"), std::string::npos) << e.English();
        EXPECT_NE(std::string(e.what()).find("10002 галсов"), std::string::npos) << e.what();
    }
    // Exactly 10 000 is still a plan.
    EXPECT_EQ(MakePlanLines(field, {{0, 0.1, 1, "г-"}, 0, {}}).size(), 10000u);
}

TEST(PlanLines, AzimuthText)
{
    EXPECT_EQ(AzimuthText(45), "45");
    EXPECT_EQ(AzimuthText(12.5), "12.5");
    EXPECT_EQ(AzimuthText(359.9999999), "360");
    EXPECT_EQ(AzimuthText(0.000001), "0.000001");
    EXPECT_EQ(AzimuthText(-0.0), "0");
}

}  // namespace

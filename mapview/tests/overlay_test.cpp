// What the view draws over the map: the vessel along its course over
// ground, the scale bar and the north arrow, kept right while the map
// scrolls; the whole map at one keystroke; the sheet on its paper and the
// night palette, against control images. The redraw of a survey: each
// tick's new objects are drawn alone over what the view shows and the
// vessel moves over the picture the view keeps, so that the library draws
// nothing anew; yet the screen after a run of ticks (by day and at night,
// with the view following the vessel) is what a full redraw shows: nothing
// left undrawn, nothing smeared.
#include "viewkit.h"

#include "mapobj.h"
#include "mappoint.h"

#include <QScrollBar>

#include <cmath>

using namespace viewkit;

namespace {

TEST(CourseOverGround, FromTheRunOfPositions)
{
    struct Step {
        double x, y;     // plane: north, east
        double course;   // expected afterwards, NaN unknown
    };
    const double unknown = std::nan("");
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"north", {{0, 0, unknown}, {4, 0, unknown}, {12, 0, 0}}},
        {"east", {{0, 0, unknown}, {0, 6, unknown}, {0, 12, 90}}},
        {"south-west", {{100, 100, unknown}, {90, 90, 225}}},
        {"noise at rest keeps the course", {{0, 0, unknown}, {0, 20, 90}, {1, 21, 90}, {-1, 20, 90}, {0, 19, 90}}},
        {"the latest run counts", {{0, 0, unknown}, {20, 0, 0}, {20, 15, 90}}},
        {"a jump starts again", {{0, 0, unknown}, {20, 0, 0}, {5000, 0, unknown}, {5000, 12, 90}}},
        {"positions that do not read are skipped", {{0, 0, unknown}, {std::nan(""), 3, unknown}, {0, -12, 270}}},
    };
    for (const Case& c : cases) {
        TCourseOverGround cog;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const double got = cog.Add(s.x, s.y);
            if (std::isnan(s.course))
                EXPECT_TRUE(std::isnan(got)) << c.what << " step " << i << ": " << got;
            else
                EXPECT_NEAR(got, s.course, 3.5) << c.what << " step " << i;  // noise of a metre at 20 m
        }
    }
}

TEST(ScaleBar, RoundLengths)
{
    struct Case {
        double metresPerPixel, maxPixels, metres;
    } cases[] = {{1.0, 150, 100}, {0.26, 150, 20}, {2.6, 150, 200}, {13.2, 150, 1000}, {0.01, 160, 1}, {1.0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundLength(c.metresPerPixel, c.maxPixels), c.metres) << c.metresPerPixel;
    EXPECT_EQ(LengthText(200), QStringLiteral("200 м"));
    EXPECT_EQ(LengthText(2000), QStringLiteral("2 км"));
    EXPECT_EQ(LengthText(0.5), QStringLiteral("50 см"));
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harbour = WriteHarbour(dir);
        view = ShownView();
        view->SetPaperColor(Qt::white);
        view->SetShowScaleBar(true);
        view->SetShowNorthArrow(true);
        ASSERT_TRUE(view->MapOpen(Q(harbour), true));
        view->SetViewScale(400);
        view->SetMapLeft(200);
        view->SetMapTop(220);
        QCoreApplication::processEvents();
    }

    // Where a plane point lies in the viewport.
    QPointF At(double x, double y)
    {
        mapPlaneToPicture(view->GetMapHandle(), &x, &y);
        return {x - view->MapLeft(), y - view->MapTop()};
    }

    static bool Vessel(QRgb p) { return qRed(p) > 220 && qGreen(p) > 110 && qGreen(p) < 170 && qBlue(p) < 60; }

    testkit::TempDir dir;
    std::string harbour;
    std::unique_ptr<TMapView> view;
};

TEST_F(OverlayTest, VesselPointsAlongItsCourseOverEverything)
{
    // On a fix point: the vessel is drawn over it.
    paintkit::Add(view->GetMapHandle(), {11200000, LOCAL_MARK, {{60, 30}}});
    view->Repaint();
    view->SetVessel(60, 30, 90);
    QImage screen = ScreenPixels(*view);
    QPoint c = At(60, 30).toPoint();
    EXPECT_TRUE(Vessel(screen.pixel(c + QPoint(6, 0)))) << "the hull toward the bow, east";
    EXPECT_TRUE(Vessel(screen.pixel(c + QPoint(-6, 0)))) << "the hull astern, over the fix symbol";
    EXPECT_FALSE(Vessel(screen.pixel(c + QPoint(0, -10)))) << "abeam: beyond the beam";
    int course = 0;
    for (int d = 18; d < 46; ++d)
        course += qGray(screen.pixel(c + QPoint(d, 0))) < 100;
    EXPECT_GT(course, 5) << "the course line ahead";

    // No course given: the course over ground from the positions, north.
    view->SetVessel(55, 35);
    view->SetVessel(70, 35);
    ASSERT_NEAR(view->Vessel().course, 0, 1e-9);
    screen = ScreenPixels(*view);
    c = At(70, 35).toPoint();
    EXPECT_TRUE(Vessel(screen.pixel(c + QPoint(0, -6)))) << "bow north";
    EXPECT_FALSE(Vessel(screen.pixel(c + QPoint(10, 0))));
    EXPECT_FALSE(Vessel(screen.pixel(At(60, 30).toPoint() + QPoint(6, 0)))) << "gone from where it was";

    // It goes with the map.
    view->MapClose();
    EXPECT_FALSE(view->Vessel().shown);
}

// What stays put on the screen (scale bar, north arrow) stays put when the
// map scrolls, and what goes with the map (the vessel) goes with it: the
// screen after scrolling is what a fresh paint draws.
TEST_F(OverlayTest, OverlayFollowsScrolling)
{
    view->SetVessel(60, 30, 45);
    for (QPoint step : {QPoint(16, 0), QPoint(0, 24), QPoint(-40, -8)}) {
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + step.x());
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + step.y());
        const QImage scrolled = ScreenPixels(*view);
        view->Repaint();
        const QImage fresh = ScreenPixels(*view);
        EXPECT_LE(paintkit::Differing(scrolled, fresh, 24), 0.0) << step.x() << "," << step.y();
    }
    // Both pieces are there: dark ink in each corner's box.
    const QImage screen = ScreenPixels(*view);
    for (const QRect& box : {ScaleBarRect(view->viewport()->rect()), NorthArrowRect(view->viewport()->rect())}) {
        int ink = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                ink += qGray(screen.pixel(x, y)) < 60;
        EXPECT_GT(ink, 20) << box.x() << "," << box.y();
    }
}

TEST_F(OverlayTest, WholeMapFitsTheWindow)
{
    view->ShowWholeMap();
    const QRect picture = view->GetPictureRect();
    const QSize area = view->viewport()->size();
    EXPECT_LE(picture.width(), area.width());
    EXPECT_LE(picture.height(), area.height());
    EXPECT_GT(picture.height(), area.height() * 3 / 4) << "not much smaller than it need be";
    EXPECT_EQ(view->MapLeft(), 0);
    EXPECT_EQ(view->MapTop(), 0);
    // A plain figure: two significant digits.
    const int scale = view->ViewScale();
    int digits = scale;
    while (digits >= 100)
        digits /= 10;
    EXPECT_EQ(scale % (scale / digits), 0) << scale;
    // From far out as well.
    view->SetViewScale(90000);
    view->ShowWholeMap();
    EXPECT_EQ(view->ViewScale(), scale);
}

// The sheet of the harbour on screen by day and at night, with the vessel,
// the scale bar and the north arrow, against control images; and the night
// keeps nothing dazzling.
TEST_F(OverlayTest, DayAndNightViewsLookLikeTheirControlImages)
{
    view->SetViewScale(1000);
    view->SetMapLeft(0);
    view->SetMapTop(0);
    view->SetVessel(30, 70, 30);
    paintkit::ExpectGolden(ScreenPixels(*view), "view_day");
    view->SetNightMode(true);
    const QImage night = ScreenPixels(*view);
    paintkit::ExpectGolden(night, "view_night");
    int bright = 0;
    for (int y = 0; y < night.height(); ++y)
        for (int x = 0; x < night.width(); ++x)
            bright += qGray(night.pixel(x, y)) > 200;
    EXPECT_EQ(bright, 0);
    EXPECT_EQ(mapGetPalette(view->GetMapHandle()), MAPPALETTE_NIGHT);
    // The palette goes with the view to the next map.
    view->MapClose();
    ASSERT_TRUE(view->MapOpen(Q(harbour), true));
    EXPECT_EQ(mapGetPalette(view->GetMapHandle()), MAPPALETTE_NIGHT);
    EXPECT_EQ(mapGetPaperColor(view->GetMapHandle()), 0xFFFFFFu);
}

constexpr int kKindOpened = 0x7FFD7FFD;
constexpr int kTrackPoint = 12120000;
constexpr int kSounding = 22100000;
constexpr int kDepth = 4;
constexpr int kFixLine = 13210000;

// A survey recorded on the view: its objects through the map object, as
// the survey recorder writes them.
// The most an object drawn anew for what lies over it costs: its area with
// whole figures of the soundings it cuts, in picture pixels.
constexpr long long kRedrawnArea = 122 * 122;

class RedrawTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        obj.SetMapView(view.get());
        point.SetMapView(view.get());
        point.SetPlaceInp(PP_PLANE);
        point.SetPlaceOut(PP_PLANE);
    }

    // One object as the survey recorder writes it; its key.
    int Record(int code, TLOCAL local, const std::vector<std::pair<double, double>>& points,
               const QString& depth = {})
    {
        obj.CreateObject(0, kKindOpened, code, local);
        for (auto [x, y] : points) {
            point.SetPoint(x, y);
            obj.Metric()->AppendPoint(0, *point.Point());
        }
        if (!depth.isEmpty())
            obj.AppendSemantic(kDepth, depth);
        obj.SetBotScale(1);
        return obj.Commit();
    }

    // A track tick at plane (x, y): the vessel there, its track point and,
    // every fourth, a sounding; then the paint they cause.
    void Tick(double x, double y, int n)
    {
        view->SetVessel(x, y);
        ASSERT_NE(Record(kTrackPoint, L_MARK, {{x, y}}), 0);
        if (n % 4 == 0) {
            ASSERT_NE(Record(kSounding, L_MARK, {{x, y}}, QString::number(5 + n / 10.0, 'f', 1)), 0);
        }
        QCoreApplication::processEvents();
    }

    // The screen against a full redraw of the view by the library.
    void ExpectScreenIsFullRedraw(const char* what)
    {
        const QImage screen = ScreenPixels(*view);
        view->Repaint();
        const QImage full = ScreenPixels(*view);
        const double share = paintkit::Differing(screen, full, 24);
        if (share > 0) {
            screen.save(QStringLiteral("/tmp/redraw-%1-screen.png").arg(what));
            full.save(QStringLiteral("/tmp/redraw-%1-full.png").arg(what));
        }
        EXPECT_EQ(share, 0) << what;
    }

    long long Drawn() const { return view->ShownPicture().DrawnPixels(); }
    long long Alone() const { return view->ShownPicture().ObjectsDrawnAlone(); }
    long long Redrawn() const { return view->ShownPicture().ObjectsRedrawn(); }

    TMapObj obj;
    TMapPoint point;
};

// Ticks from the land into the bay, over a road, the shoreline and one
// another (the view shows x 47 to 77, y 21 to 62 of the harbour): each
// object is drawn alone over the picture, but one that something the map
// draws over it lies on (a track point under a sounding's figures or near a
// label), whose area alone is drawn anew; the screen is a full redraw's,
// with the vessel at its last position.
TEST_F(RedrawTest, TicksDrawOnlyTheirNewObjects)
{
    const long long drawn = Drawn(), alone = Alone(), redrawn = Redrawn();
    int objects = 0;
    for (int n = 0; n < 40; ++n) {
        Tick(70 - n * 0.5, 25 + n * 0.8, n);
        objects += n % 4 == 0 ? 2 : 1;
    }
    // A sounding within the area of its tick's track point, drawn anew, is
    // drawn with it.
    EXPECT_LE(Alone() - alone + Redrawn() - redrawn, objects);
    EXPECT_GT(Alone() - alone, 0);
    EXPECT_GT(Redrawn() - redrawn, 0) << "track points come under the soundings' figures";
    // An object's area: its extent with 40 pixels around it, grown by the
    // soundings' figures it cuts (under 20 pixels each way at this scale).
    EXPECT_LE(Drawn() - drawn, (Redrawn() - redrawn) * kRedrawnArea) << "more of the map drawn anew than their areas";
    ExpectScreenIsFullRedraw("day");

    // A point on the very place of the last: drawn once more, not smeared.
    Tick(50.5, 56.2, 1);
    Tick(50.5, 56.2, 2);
    ExpectScreenIsFullRedraw("same-place");
}

TEST_F(RedrawTest, NightTicksAsByDay)
{
    view->SetNightMode(true);
    QCoreApplication::processEvents();
    const long long drawn = Drawn(), redrawn = Redrawn();
    for (int n = 0; n < 20; ++n)
        Tick(70 - n, 30 + n, n);
    EXPECT_LE(Drawn() - drawn, (Redrawn() - redrawn) * kRedrawnArea);
    ExpectScreenIsFullRedraw("night");
}

// Following the vessel scrolls the picture: only the strip uncovered is
// drawn, and ticks go on over the moved picture.
TEST_F(RedrawTest, FollowingTheVesselDrawsOnlyTheStripUncovered)
{
    for (int n = 0; n < 8; ++n)
        Tick(60, 50 + n, n);
    const long long drawn = Drawn();
    const QPoint from(view->MapLeft(), view->MapTop());
    point.SetPoint(62, 60);
    view->ScaleToPoint(0, point.Point());
    QCoreApplication::processEvents();
    const QPoint moved = QPoint(view->MapLeft(), view->MapTop()) - from;
    ASSERT_NE(moved, QPoint()) << "the view scrolled";
    const QSize area = view->viewport()->size();
    const long long strip = std::abs(moved.x()) * area.height() + std::abs(moved.y()) * area.width() -
                            std::abs(moved.x() * moved.y());
    EXPECT_EQ(Drawn() - drawn, strip);
    for (int n = 8; n < 16; ++n)
        Tick(62, 50 + n, n);
    ExpectScreenIsFullRedraw("followed");
}

// Track points with a depth take the colour of its band, and once the map
// has drawn one the view shows the legend of those colours in its
// bottom-right corner, by day and at night: each band's swatch is the
// colour a track point of a depth in that band has on the screen, and its
// line names the band's depths; against control images.
TEST_F(RedrawTest, TheDepthLegendGivesTheTrackPointsColours)
{
    const QRect corner = DepthLegendRect(view->viewport()->rect(), 10);
    EXPECT_EQ(paintkit::Differing(ScreenPixels(*view).copy(corner), Reference(*view).copy(corner), 24), 0)
        << "a legend before anything was drawn by depth";
    EXPECT_EQ(DepthBandText({-HUGE_VAL, 1, {}}), QStringLiteral("< 1 м"));
    EXPECT_EQ(DepthBandText({7, 10, {}}), QStringLiteral("7–10 м"));
    EXPECT_EQ(DepthBandText({30, HUGE_VAL, {}}), QStringLiteral("≥ 30 м"));
    // One a band, the shoalest first: a band's line in the legend is its
    // number from the top.
    const double depths[] = {0.5, 1.5, 2.5, 4, 6, 8.5, 12, 17, 25, 40};
    std::vector<std::pair<double, double>> at;
    for (int i = 0; i < 10; ++i) {
        at.emplace_back(60, 23 + 2 * i);
        ASSERT_NE(Record(kTrackPoint, L_MARK, {at.back()}, QString::number(depths[i])), 0);
    }
    // The legend comes with the paint after the one that drew them.
    QTest::qWait(20);
    const HMAP h = view->GetMapHandle();
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        view->SetNightMode(night);
        const QImage screen = ScreenPixels(*view);
        paintkit::ExpectGolden(screen, night ? "depth_legend_night" : "depth_legend");
        for (int i = 0; i < 10; ++i) {
            double x = at[i].first, y = at[i].second;
            mapPlaneToPicture(h, &x, &y);
            const QPoint point(int(x) - view->MapLeft(), int(y) - view->MapTop());
            const QPoint swatch(corner.left() + 14, corner.top() + 18 + 15 * i + 8);
            EXPECT_LE(paintkit::Distance(screen.pixel(swatch), screen.pixel(point)), 24)
                << depths[i] << " m: the legend's colour is not the point's";
        }
        // No two neighbouring bands in one colour.
        for (int i = 1; i < 10; ++i)
            EXPECT_GT(paintkit::Distance(screen.pixel(corner.left() + 14, corner.top() + 26 + 15 * i),
                                         screen.pixel(corner.left() + 14, corner.top() + 26 + 15 * (i - 1))),
                      16);
    }
    view->SetNightMode(false);
    ExpectScreenIsFullRedraw("legend");
}

// Soundings as they come while recording: one that would overlap a
// shoaler one is not drawn over it; a shoaler one puts a deeper one out,
// whose place alone is drawn anew. The screen is a full redraw's each time.
TEST_F(RedrawTest, NewSoundingsKeepTheShoalestInSight)
{
    const QSize area = view->viewport()->size();
    ASSERT_NE(Record(kSounding, L_MARK, {{60, 40}}, QStringLiteral("7.3")), 0);
    QCoreApplication::processEvents();
    ExpectScreenIsFullRedraw("first");
    long long drawn = Drawn();
    ASSERT_NE(Record(kSounding, L_MARK, {{60.3, 40}}, QStringLiteral("9.1")), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Drawn(), drawn) << "a deeper one changes nothing";
    ExpectScreenIsFullRedraw("deeper");
    drawn = Drawn();
    ASSERT_NE(Record(kSounding, L_MARK, {{60, 40.3}}, QStringLiteral("3.2")), 0);
    QCoreApplication::processEvents();
    EXPECT_GT(Drawn(), drawn) << "the deeper one's place is drawn anew";
    EXPECT_LT(Drawn() - drawn, area.width() * area.height() / 20) << "only its place";
    ExpectScreenIsFullRedraw("shoaler");
}

// A stored object changed (a line given another point) has its area drawn
// anew by the library: no trace of its old look.
TEST_F(RedrawTest, AChangedObjectIsDrawnAnew)
{
    ASSERT_NE(Record(kFixLine, L_LINE, {{60, 45}, {65, 60}}), 0);
    QCoreApplication::processEvents();
    const long long drawn = Drawn(), alone = Alone();
    point.SetPoint(55, 70);
    ASSERT_NE(obj.Metric()->AppendPoint(0, *point.Point()), 0);
    ASSERT_NE(obj.Commit(), 0);
    QCoreApplication::processEvents();
    EXPECT_GT(Drawn(), drawn);
    EXPECT_EQ(Alone(), alone);
    ExpectScreenIsFullRedraw("changed");
}

}  // namespace

// What the view draws over the map: the vessel along its course over
// ground, the scale bar and the north arrow, kept right while the map
// scrolls; the whole map at one keystroke; the sheet on its paper and the
// night palette, against control images.
#include "viewkit.h"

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

}  // namespace

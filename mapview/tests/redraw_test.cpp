// The redraw of a survey on a shown view: each tick's new objects are drawn
// alone over what the view shows and the vessel moves over the picture the
// view keeps, so that the library draws nothing anew; yet the screen after
// a run of ticks (by day and at night, with the view following the vessel)
// is what a full redraw shows: nothing left undrawn, nothing smeared.
#include "viewkit.h"

#include "mapobj.h"
#include "mappoint.h"

#include <QScrollBar>

using namespace viewkit;

namespace {

constexpr int kKindOpened = 0x7FFD7FFD;
constexpr int kTrackPoint = 12120000;
constexpr int kSounding = 22100000;
constexpr int kDepth = 4;
constexpr int kFixLine = 13210000;

class RedrawTest : public ::testing::Test {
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
        if (n % 4 == 0)
            ASSERT_NE(Record(kSounding, L_MARK, {{x, y}}, QString::number(5 + n / 10.0, 'f', 1)), 0);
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

    testkit::TempDir dir;
    std::string harbour;
    std::unique_ptr<TMapView> view;
    TMapObj obj;
    TMapPoint point;
};

}  // namespace

// Ticks from the land into the bay, over a road, the shoreline and one
// another (the view shows x 47 to 77, y 21 to 62 of the harbour): the
// library draws nothing of the map anew, each object is drawn once alone,
// and the screen is a full redraw's, with the vessel at its last position.
TEST_F(RedrawTest, TicksDrawOnlyTheirNewObjects)
{
    const long long drawn = Drawn(), alone = Alone();
    int objects = 0;
    for (int n = 0; n < 40; ++n) {
        Tick(70 - n * 0.5, 25 + n * 0.8, n);
        objects += n % 4 == 0 ? 2 : 1;
    }
    EXPECT_EQ(Drawn(), drawn) << "nothing of the map drawn anew by the library";
    EXPECT_EQ(Alone(), alone + objects);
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
    const long long drawn = Drawn();
    for (int n = 0; n < 20; ++n)
        Tick(70 - n, 30 + n, n);
    EXPECT_EQ(Drawn(), drawn);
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

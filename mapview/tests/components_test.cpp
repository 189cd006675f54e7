// The components bound to a view: the component base and its link, the map
// point and its conversions, and the selection contexts.
#include "viewkit.h"

#include "mappoint.h"
#include "mapselt.h"

#include <QSignalSpy>

#include <cmath>
#include <sstream>

using namespace viewkit;

namespace {

// Each test gets a temporary directory holding a freshly written harbour file and a view from
// ShownView with no document open, so checks made before Open run against a view without a map.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harbour = WriteHarbour(dir);
        view = ShownView();
    }
    void Open() { ASSERT_TRUE(view->MapOpen(Q(harbour), true)); }

    // Members are destroyed in reverse order: view goes first, then harbour, then dir, so the
    // directory outlives the view.
    testkit::TempDir dir;
    std::string harbour;
    std::unique_ptr<TMapView> view;
};

// ---- component base ----------------------------------------------------------

TEST_F(ComponentTest, LinkFollowsTheViewAndItsEnd)
{
    // Lets QSignalSpy hold the TMapView* arguments in QVariants, so value<TMapView*>() below can
    // read them back.
    qRegisterMetaType<TMapView*>();
    auto point = std::make_unique<TMapPoint>();
    QSignalSpy spy(point.get(), &TMapComponent::OnChangeMapView);
    point->SetMapView(view.get());
    ASSERT_EQ(spy.count(), 1);
    // The test reads argument 1 as the view before the change and argument 2 as the view after it.
    EXPECT_EQ(spy[0][1].value<TMapView*>(), nullptr);
    EXPECT_EQ(spy[0][2].value<TMapView*>(), view.get());
    point->SetMapView(view.get());
    EXPECT_EQ(spy.count(), 1) << "the same view again changes nothing";

    // A component linked while a map opens hears the codes; one unlinking
    // itself during a code does not stop the walk.
    std::vector<std::string> log;
    Recorder first(&log), second(&log);
    first.SetMapView(view.get());
    second.SetMapView(view.get());
    first.onCode = [&](int) { first.SetMapView(nullptr); };
    Open();
    // Both recorders write into one log: both hear the first code, then first is gone and only
    // second logs the rest, so 3 appears twice and 6, 0, 1 once.
    EXPECT_EQ(log, (std::vector<std::string>{"3", "3", "6", "0", "1"}));

    // Destroying the view unlinks each component still bound to it, and the point's spy sees a
    // second change whose new view is null.
    view.reset();
    EXPECT_EQ(point->MapView(), nullptr);
    EXPECT_EQ(second.MapView(), nullptr);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][2].value<TMapView*>(), nullptr);
}

// ---- map point -----------------------------------------------------------------

TEST_F(ComponentTest, PointWithoutADocumentDropsWritesAndReadsZero)
{
    TMapPoint point;
    QSignalSpy changed(&point, &TMapPoint::OnChangePoint);
    // The same checks run unbound and then bound to a view without a document; both must behave
    // alike.
    for (bool bound : {false, true}) {
        point.SetMapView(bound ? view.get() : nullptr);
        point.SetPlaceInp(PP_PLANE);
        point.SetPlaceOut(PP_GEO);  // accepted without a document
        EXPECT_EQ(point.PlaceOut(), PP_GEO);
        point.SetPlaceOut(PP_PLANE);
        EXPECT_FALSE(point.SetX(5));
        EXPECT_FALSE(point.SetY(7));
        EXPECT_FALSE(point.SetPoint(5, 7));
        double x = 3, y = 4;
        // A refused read leaves x and y at 3 and 4, while X() and Y() read 0.
        EXPECT_FALSE(point.GetPoint(x, y));
        EXPECT_EQ(x, 3);
        EXPECT_EQ(point.X(), 0);
        EXPECT_EQ(point.Y(), 0);
        // ConvertPoint reports failure as 1 and success as 0, unlike the bool setters; a refused
        // frame conversion clears dest, X1 going from 1 to 0.
        EXPECT_EQ(point.Point()->ConvertPoint(x, y, PP_PLANE, PP_MAP), 1);
        TMapDFrame dest{1, 1, 1, 1};
        EXPECT_FALSE(point.Point()->ConvertFrame({1, 2, 3, 4}, PP_PLANE, PP_MAP, dest));
        EXPECT_EQ(dest.X1, 0);
    }
    // Three writes (SetX, SetY, SetPoint) in each of the two passes make six.
    EXPECT_EQ(changed.count(), 6) << "every write fires, stored or not";
}

TEST_F(ComponentTest, PointFollowsTheDocumentAndTheScale)
{
    TMapPoint point;
    point.SetMapView(view.get());
    Open();
    const HMAP h = view->GetMapHandle();
    // Opening moved the point to the picture origin: north-west corner.
    EXPECT_DOUBLE_EQ(point.Point()->PlaneX(), 100);
    EXPECT_DOUBLE_EQ(point.Point()->PlaneY(), 0);

    point.SetPlaceInp(PP_PLANE);
    point.SetPlaceOut(PP_PLANE);
    ASSERT_TRUE(point.SetPoint(30, 40));
    EXPECT_EQ(point.X(), 30);
    EXPECT_EQ(point.Y(), 40);
    point.SetPlaceOut(PP_MAP);
    // The document's map frame reads 1024 units per plane unit here, so 30 becomes 30720 and 40
    // becomes 40960.
    EXPECT_EQ(point.X(), 30 * 1024.0);
    EXPECT_EQ(point.Y(), 40 * 1024.0);

    point.SetPlaceOut(PP_PICTURE);
    const double px = point.X(), py = point.Y();
    // Halving the scale number doubles the picture pixels per plane unit; the point is held as its
    // plane pair, so only its picture coordinates change.
    view->SetViewScale(mapGetShowScale(h) / 2);
    EXPECT_NEAR(point.X(), 2 * px, 1e-6) << "the picture doubles, the plane pair stays";
    EXPECT_NEAR(point.Y(), 2 * py, 1e-6);
    EXPECT_DOUBLE_EQ(point.Point()->PlaneX(), 30);

    // Writing X then Y in picture pixels keeps the other coordinate.
    point.SetPlaceInp(PP_PICTURE);
    ASSERT_TRUE(point.SetX(100));
    ASSERT_TRUE(point.SetY(200));
    EXPECT_NEAR(point.X(), 100, 1e-6);
    EXPECT_NEAR(point.Y(), 200, 1e-6);

    // A plan without projection refuses the geodetic frame.
    point.SetPlaceOut(PP_GEO);
    EXPECT_EQ(point.PlaceOut(), PP_PICTURE);

    view->MapClose();
    EXPECT_EQ(point.Point()->PlaneX(), 0);
    EXPECT_EQ(point.Point()->PlaneY(), 0);
}

TEST_F(ComponentTest, GeodeticFrameOnAZonedMapAgreesWithProjAndRefusalsKeepThePoint)
{
    // An SK-42 Gauss-Krueger zone 23 user map, opened as the document.
    const std::string file = dir / "gk.sit";
    const MAPSITEREC rec = testkit::SiteRecord(10000, 2, 23);
    const HMAP site = mapCreateSite(file.c_str(), testkit::Rsc().c_str(), &rec);
    ASSERT_NE(site, 0);
    // The created file is closed first, so the view opens it as its own document.
    mapCloseData(site);
    ASSERT_TRUE(view->MapOpen(Q(file), true));

    TMapPoint point;
    point.SetMapView(view.get());
    point.SetPlaceInp(PP_GEO);
    point.SetPlaceOut(PP_PLANE);
    ASSERT_EQ(point.PlaceInp(), PP_GEO);
    const double lat = 43.0, lon = 131.9;
    // The geodetic frame takes radians: 43.0 degrees is about 0.7505.
    ASSERT_TRUE(point.SetPoint(lat * M_PI / 180, lon * M_PI / 180));
    // The reference comes from PROJ's cs2cs, converting the same degrees from EPSG:4284 to
    // EPSG:28423 with four decimals; the point's plane output must match it within 0.001, and the
    // test needs cs2cs on the path.
    std::istringstream out(testkit::Shell("echo '43.0 131.9' | cs2cs -f %.4f EPSG:4284 EPSG:28423"));
    double ox = 0, oy = 0;
    ASSERT_TRUE(out >> ox >> oy);
    EXPECT_NEAR(point.X(), ox, 1e-3);
    EXPECT_NEAR(point.Y(), oy, 1e-3);

    // A geodetic value the library refuses: nothing stored, the pair stays.
    const double sx = point.Point()->PlaneX(), sy = point.Point()->PlaneY();
    EXPECT_FALSE(point.SetPoint(1e9, 0));
    EXPECT_FALSE(point.SetX(1e9));
    EXPECT_EQ(point.Point()->PlaneX(), sx);
    EXPECT_EQ(point.Point()->PlaneY(), sy);

    // Through the point as a converter: round trip, and a refused request
    // leaves its pair and frames as they were.
    double b = ox, l = oy;
    // Round trip: the cs2cs plane pair converted back gives the starting degrees within 1e-9.
    ASSERT_EQ(point.Point()->ConvertPoint(b, l, PP_PLANE, PP_GEO), 0);
    EXPECT_NEAR(b * 180 / M_PI, lat, 1e-9);
    EXPECT_NEAR(l * 180 / M_PI, lon, 1e-9);
    double bad = 1e9, zero = 0;
    // A refused conversion leaves its input unchanged and touches neither the point's frames nor
    // its stored pair.
    EXPECT_EQ(point.Point()->ConvertPoint(bad, zero, PP_GEO, PP_PICTURE), 1);
    EXPECT_EQ(bad, 1e9);
    EXPECT_EQ(point.PlaceInp(), PP_GEO);
    EXPECT_EQ(point.PlaceOut(), PP_PLANE);
    EXPECT_EQ(point.Point()->PlaneX(), sx);
    TMapDFrame dest{};
    // The && runs the second conversion only when the first succeeds; the test expects the pair as
    // a whole to fail and dest to end cleared.
    EXPECT_FALSE(point.Point()->ConvertFrame({ox, oy, 1e9, 0}, PP_PLANE, PP_GEO, dest) &&
                 point.Point()->ConvertFrame({1e9, 0, 1, 1}, PP_GEO, PP_PLANE, dest));
    EXPECT_EQ(dest.X1, 0);
    EXPECT_EQ(point.Point()->PlaneY(), sy);
}

// ---- selection ---------------------------------------------------------------------

TEST_F(ComponentTest, SelectionMakesContextsOnUseAndFollowsTheDocument)
{
    TMapSelect select(view.get());
    EXPECT_FALSE(select.SiteView(0)) << "no document";
    select.SetSiteView(-1, false);
    EXPECT_FALSE(select.Changed()) << "nothing to do without a document";
    QRect rect(1, 2, 3, 4);
    // A failed read zeroes rect, from (1, 2, 3, 4) to all zero.
    EXPECT_FALSE(select.GetRegionRect(0, rect));
    EXPECT_EQ(rect, QRect(0, 0, 0, 0));
    select.Assign(select);
    EXPECT_FALSE(select.Changed());

    Open();
    // The test sends MC_OPENED itself before reading the contexts.
    select.MapChangeNotify(MC_OPENED);
    EXPECT_EQ(select.Count(), 1);
    const HSELECT main = select.Context(0);
    EXPECT_NE(main, 0);
    // Context returns 0 for a number past the last map and for a negative one.
    EXPECT_EQ(select.Context(1), 0) << "no user map";
    EXPECT_EQ(select.Context(-1), 0);
    EXPECT_TRUE(select.SiteView(0));
    // Hiding every map through SetAllSiteView leaves Changed false, while SetSiteView(-1, true)
    // below sets it.
    select.SetAllSiteView(false);
    EXPECT_FALSE(select.SiteView(0));
    EXPECT_FALSE(select.Changed());
    select.SetSiteView(-1, true);
    EXPECT_TRUE(select.SiteView(0));
    EXPECT_TRUE(select.Changed());
    select.SetChanged(false);
    select.SetSiteView(3, false);
    EXPECT_FALSE(select.Changed()) << "out of range";

    // The whole picture for an empty region in mode 1; the extent otherwise.
    ASSERT_TRUE(select.GetRegionRect(1, rect));
    EXPECT_EQ(rect, view->GetPictureRect());
    ASSERT_TRUE(select.GetRegionRect(0, rect));
    EXPECT_EQ(rect.topLeft(), QPoint(0, 0));
    EXPECT_NEAR(rect.width(), view->GetPictureRect().width(), 1) << "the extent, whole pixels";
    EXPECT_EQ(select.Region().X2, 100);
    select.SetRegion({10, 20, 60, 70});
    ASSERT_TRUE(select.GetRegionRect(0, rect));
    // Expected from the region's corners: (10, 20) and (60, 70) go to picture pixels, left and top
    // come from the truncated (l, t), and right and bottom are one less than the truncated (r, b),
    // as QRect's right and bottom are inclusive.
    double l = 10, b = 20, r = 60, t = 70;
    mapPlaneToPicture(view->GetMapHandle(), &l, &b);
    mapPlaneToPicture(view->GetMapHandle(), &r, &t);
    EXPECT_EQ(rect, QRect(QPoint(int(l), int(t)), QPoint(int(r) - 1, int(b) - 1)));

    // A copy has contexts of its own; a self-assignment keeps everything.
    TMapSelect copy(nullptr);
    // The copy, made without a view, gets contexts of its own from Assign and is marked changed.
    copy.Assign(select);
    EXPECT_TRUE(copy.Changed());
    EXPECT_NE(copy.Context(0), 0);
    EXPECT_NE(copy.Context(0), main);
    select.Assign(select);
    EXPECT_EQ(select.Context(0), main);

    // Closing deletes the contexts and leaves one entry; opening makes the
    // main map's context again.
    select.MapChangeNotify(MC_CLOSING);
    EXPECT_EQ(select.Count(), 1);
    EXPECT_EQ(mapGetSelectContextMap(main), 0) << "deleted";
    select.MapChangeNotify(MC_OPENED);
    EXPECT_NE(select.Context(0), 0);
}

TEST_F(ComponentTest, SelectionContextsAreDeletedExactlyOnce)
{
    Open();
    std::vector<HSELECT> made;
    {
        TMapSelect select(view.get());
        made.push_back(select.Context(0));
        TMapSelect other(view.get());
        // other gets a context of its own, made[1], which lives until other leaves the block.
        other.Assign(select);
        made.push_back(other.Context(0));
        select.SetMapView(nullptr);  // deletes its own
        EXPECT_EQ(mapGetSelectContextMap(made[0]), 0);
        EXPECT_NE(mapGetSelectContextMap(made[1]), 0);
    }
    EXPECT_EQ(mapGetSelectContextMap(made[1]), 0);
    // The view's own selections go with the view.
    const HSELECT viewContext = view->ViewSelect()->Context(0);
    const HSELECT printContext = view->PrintSelect()->Context(0);
    ASSERT_NE(viewContext, 0);
    view.reset();
    EXPECT_EQ(mapGetSelectContextMap(viewContext), 0);
    EXPECT_EQ(mapGetSelectContextMap(printContext), 0);
}

}  // namespace

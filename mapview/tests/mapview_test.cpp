// The map view on the offscreen screen: opening and closing with their events
// and codes, scale changes, the scroll position, scrolling with the screen's
// pixels checked against the library's own drawing, the paint hooks, the
// lists and the view's conversions.
#include "viewkit.h"

#include "cp1251.h"
#include "mappoina.h"
#include "mapselt.h"

#include <QScrollBar>
#include <QSignalSpy>

using namespace viewkit;

namespace {

// Each test writes the harbour into its own temporary directory, filling keys as WriteHarbour
// returns them, and makes a view with no document open.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harbour = WriteHarbour(dir, "harbour.map", &keys);
        view = ShownView();
    }

    void Open(bool show = true)
    {
        ASSERT_TRUE(view->MapOpen(Q(harbour), show));
        // Posted events, such as a pending paint, are handled before the test goes on.
        QCoreApplication::processEvents();
    }

    // Scale at which the harbour is larger than the viewport both ways.
    void ZoomIn(int scale = 250)
    {
        view->SetViewScale(scale);
        QCoreApplication::processEvents();
    }

    // Screen pixels against the library's drawing of the same rectangle.
    void ExpectScreenIsFreshPaint(const char* what)
    {
        // Passes while at most 0.3 per cent of pixels differ by paintkit::Differing's measure; on
        // a failure both images are saved as PNG files named after what, so the two can be
        // compared by eye.
        const QImage screen = ScreenPixels(*view);
        const QImage fresh = Reference(*view);
        const double share = paintkit::Differing(screen, fresh, 60);
        if (share > 0.003) {
            screen.save(QStringLiteral("/tmp/mapview-%1-screen.png").arg(what));
            fresh.save(QStringLiteral("/tmp/mapview-%1-fresh.png").arg(what));
        }
        EXPECT_LE(share, 0.003) << what;
    }

    testkit::TempDir dir;
    std::string harbour;
    paintkit::Keys keys{};
    std::unique_ptr<TMapView> view;
};

TEST_F(ViewTest, OpeningAndClosingSendTheirEventsAndCodesInOrder)
{
    QObject scope;  // its connections end before the locals they use
    std::vector<std::string> log;
    Recorder recorder(&log);
    recorder.SetMapView(view.get());
    QObject::connect(view.get(), &TMapView::OnMapOpen, &scope, [&] { log.push_back("open"); });
    QObject::connect(view.get(), &TMapView::OnMapClose, &scope, [&] { log.push_back("close"); });
    QObject::connect(view.get(), &TMapView::OnChangeMap, &scope, [&](QObject*, const QString& from, const QString& to) {
        log.push_back("change " + QFileInfo(from).fileName().toStdString() + ">" +
                      QFileInfo(to).fileName().toStdString());
    });
    // A second plan to switch to in the third case.
    const std::string second = WritePlan(dir, "second.map", 500, 60);

    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
        QString fileAfter;
    };
    // The cases run in order on one view, so each expectation depends on what the case before left
    // open: the third closes harbour before opening second, and the refused file leaves nothing
    // open.
    const std::vector<Case> cases = {
        {"first open, map not shown", [&] { view->SetMapFileName(Q(harbour)); },
         {"change >harbour.map", "3", "open", "6"}, Q(harbour)},
        {"shown: a paint brackets codes 0 and 1", [&] { view->SetMapView(true); }, {"0", "1"}, Q(harbour)},
        {"reopen another file", [&] { view->SetMapFileName(Q(second)); },
         {"close", "2", "change harbour.map>second.map", "3", "open", "0", "1", "6"}, Q(second)},
        {"a file the library refuses", [&] { view->SetMapFileName(Q(dir / "missing.map")); },
         {"close", "2", "6"}, QString()},
        {"close with nothing open", [&] { view->MapClose(); }, {"change >", "6"}, QString()},
        {"open after a close shows the map again", [&] { view->SetMapFileName(Q(harbour)); },
         {"change >harbour.map", "3", "open", "0", "1", "6"}, Q(harbour)},
        {"close", [&] { view->MapClose(); }, {"close", "2", "change harbour.map>", "6"}, QString()},
    };
    // The log is cleared per case, so each list holds only what its own action caused.
    for (const Case& c : cases) {
        log.clear();
        c.act();
        EXPECT_EQ(log, c.expected) << c.what;
        EXPECT_EQ(view->MapFileName(), c.fileAfter) << c.what;
    }
}

TEST_F(ViewTest, ANameCodePage1251CannotHoldIsRefusedBeforeAnythingCloses)
{
    Open();
    // Code page 1251 holds Cyrillic letters but not Japanese ones, so the name is refused with
    // cp1251::EncodeError while harbour is still open.
    EXPECT_THROW(view->SetMapFileName(Q(dir / "карта-日本.map")), cp1251::EncodeError);
    EXPECT_EQ(view->MapFileName(), Q(harbour));
}

TEST_F(ViewTest, WithoutADocumentEverythingReadsEmpty)
{
    EXPECT_EQ(view->ViewScale(), 0);
    EXPECT_EQ(view->MapScale(), 0);
    EXPECT_EQ(view->MapBright(), 0);
    EXPECT_EQ(view->PlaceOut(), PP_PLANE);
    EXPECT_EQ(view->GetPictureRect(), QRect(0, 0, 0, 0));
    double x = 5, y = 6;
    // Conversions report failure as 1 and leave their input; a refused frame is zeroed.
    EXPECT_EQ(view->ConvertPoint(x, y, PP_PICTURE, PP_PLANE), 1);
    EXPECT_EQ(x, 5);
    TMapDFrame frame{1, 2, 3, 4};
    EXPECT_FALSE(view->ConvertFrame({1, 2, 3, 4}, PP_PLANE, PP_PICTURE, frame));
    EXPECT_EQ(frame.X1, 0);
    EXPECT_EQ(view->GetMapFrame(PP_PLANE).X2, 0);
    view->SetViewScale(500);  // nothing to scale
    EXPECT_EQ(view->ViewScale(), 0);
}

TEST_F(ViewTest, ScaleChangeKeepsTheCentreAndReportsTheScaleTaken)
{
    Open();
    ZoomIn(400);
    view->SetMapLeft(100);
    view->SetMapTop(80);
    const QSize area = view->viewport()->size();
    auto centrePlane = [&] {
        // The viewport centre in picture pixels is the scroll position plus half the viewport,
        // converted here to plane coordinates.
        double x = view->MapLeft() + area.width() / 2, y = view->MapTop() + area.height() / 2;
        mapPictureToPlane(view->GetMapHandle(), &x, &y);
        return std::pair{x, y};
    };
    const auto before = centrePlane();
    QSignalSpy spy(view.get(), &TMapViewWindow::OnChangeViewScale);
    view->SetViewScale(200);
    ASSERT_EQ(spy.count(), 1);
    // Argument 1 is the scale before the change, argument 2 the scale taken.
    EXPECT_EQ(spy[0][1].toInt(), 400);
    EXPECT_EQ(spy[0][2].toInt(), view->ViewScale());
    EXPECT_EQ(view->ViewScale(), 200);
    const auto after = centrePlane();
    // One screen pixel at 96 per inch is 0.0254 / 96 metres of paper; at scale 200 that is about
    // 0.053 m on the ground, so the centre may drift by at most one pixel.
    const double metresPerPixel = 200 * 0.0254 / 96;
    EXPECT_NEAR(after.first, before.first, metresPerPixel);
    EXPECT_NEAR(after.second, before.second, metresPerPixel);

    // The current scale and a scale below 1 change nothing and fire nothing.
    for (int scale : {200, 0, -5}) {
        view->SetViewScale(scale);
        EXPECT_EQ(view->ViewScale(), 200) << scale;
    }
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ViewTest, ScaleToPointCentresThePoint)
{
    Open();
    ZoomIn(300);
    TCompMapPoint point(view.get());
    point.SetPlaceInp(PP_PLANE);
    ASSERT_TRUE(point.SetPoint(40, 60));  // plane: 40 m north, 60 m east
    // ScaleToPoint sets the scale and scrolls so the point lies at the viewport centre, within a
    // pixel.
    view->ScaleToPoint(150, &point);
    EXPECT_EQ(view->ViewScale(), 150);
    EXPECT_EQ(point.PlaceOut(), PP_PLANE) << "the point's output frame is put back";
    double x = 40, y = 60;
    mapPlaneToPicture(view->GetMapHandle(), &x, &y);
    const QSize area = view->viewport()->size();
    EXPECT_NEAR(x - view->MapLeft(), area.width() / 2.0, 1);
    EXPECT_NEAR(y - view->MapTop(), area.height() / 2.0, 1);
    // Scale 0 only re-centres.
    ASSERT_TRUE(point.SetPoint(70, 30));
    view->ScaleToPoint(0, &point);
    EXPECT_EQ(view->ViewScale(), 150);
    x = 70, y = 30;
    mapPlaneToPicture(view->GetMapHandle(), &x, &y);
    EXPECT_NEAR(x - view->MapLeft(), area.width() / 2.0, 1);
}

TEST_F(ViewTest, ScrollPositionStaysWithinThePicture)
{
    Open();
    ZoomIn();
    const QRect picture = view->GetPictureRect();
    const QSize area = view->viewport()->size();
    struct Case {
        int left, top, expectLeft, expectTop;
    };
    // The largest scroll position that still fills the viewport: picture size minus viewport size.
    const int maxLeft = picture.width() - area.width(), maxTop = picture.height() - area.height();
    ASSERT_GT(maxLeft, 0);
    ASSERT_GT(maxTop, 0);
    // In range a position is kept, a negative one becomes 0 and an overlarge one becomes the
    // largest.
    for (const Case& c : {Case{50, 40, 50, 40}, Case{-10, -3, 0, 0}, Case{1 << 30, 1 << 30, maxLeft, maxTop}}) {
        view->SetMapLeft(c.left);
        view->SetMapTop(c.top);
        EXPECT_EQ(view->MapLeft(), c.expectLeft);
        EXPECT_EQ(view->MapTop(), c.expectTop);
    }

    // The position messages; a null address is ignored.
    QPoint position(-20, 30);
    // x -20 is clamped to 0 and y 30 kept, as for SetMapLeft and SetMapTop.
    TMapPositionEvent set(TMapPositionEvent::WM_SETMAPPOSITION, &position);
    QCoreApplication::sendEvent(view.get(), &set);
    EXPECT_EQ(view->MapLeft(), 0);
    EXPECT_EQ(view->MapTop(), 30);
    QPoint read;
    TMapPositionEvent get(TMapPositionEvent::WM_GETMAPPOSITION, &read);
    QCoreApplication::sendEvent(view.get(), &get);
    EXPECT_EQ(read, QPoint(0, 30));
    TMapPositionEvent nullSet(TMapPositionEvent::WM_SETMAPPOSITION, nullptr);
    TMapPositionEvent nullGet(TMapPositionEvent::WM_GETMAPPOSITION, nullptr);
    QCoreApplication::sendEvent(view.get(), &nullSet);
    QCoreApplication::sendEvent(view.get(), &nullGet);
    EXPECT_EQ(view->MapTop(), 30);

    // Hidden and shown again: the position comes back.
    view->SetMapView(false);
    // Hidden, the picture has no scroll range; shown again, the range and position come back.
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
    view->SetMapView(true);
    EXPECT_EQ(view->MapTop(), 30);
    EXPECT_EQ(view->verticalScrollBar()->maximum(), maxTop);
}

TEST_F(ViewTest, ScrollingMovesThePixelsAndPaintsOnlyTheUncoveredStrip)
{
    QObject scope;  // its connections end before the locals they use
    Open();
    ZoomIn();
    view->SetMapLeft(600);
    view->SetMapTop(600);
    QCoreApplication::processEvents();
    const QSize area = view->viewport()->size();
    std::vector<QRect> painted;
    // The rectangles OnMapPaintObject passes are summed below as the painted area.
    QObject::connect(view.get(), &TMapViewWindow::OnMapPaintObject, &scope, [&](QObject*, QPainter*, const QRect& r, int, int, int) { painted.push_back(r); });

    struct Case {
        const char* what;
        QScrollBar* bar;
        QAbstractSlider::SliderAction action;
        QPoint move;
    };
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    // A single step moves 8 pixels and a page step a whole viewport side.
    const std::vector<Case> cases = {
        {"arrow right", h, QAbstractSlider::SliderSingleStepAdd, {8, 0}},
        {"arrow up", v, QAbstractSlider::SliderSingleStepSub, {0, -8}},
        {"page down", v, QAbstractSlider::SliderPageStepAdd, {0, area.height()}},
        {"page left", h, QAbstractSlider::SliderPageStepSub, {-area.width(), 0}},
    };
    for (const Case& c : cases) {
        const QPoint from(view->MapLeft(), view->MapTop());
        painted.clear();
        c.bar->triggerAction(c.action);
        QCoreApplication::processEvents();
        EXPECT_EQ(QPoint(view->MapLeft(), view->MapTop()) - from, c.move) << c.what;
        long area64 = 0;
        for (const QRect& r : painted)
            area64 += long(r.width()) * r.height();
        // A horizontal move uncovers |dx| columns of full height, a vertical one |dy| rows of full
        // width: arrow right uncovers 8 × height pixels; a page move uncovers the whole viewport,
        // so the min caps it at width × height.
        const long strip = std::abs(c.move.x()) * area.height() + std::abs(c.move.y()) * area.width();
        EXPECT_EQ(area64, std::min(strip, long(area.width()) * area.height())) << c.what;
        // The moved pixels plus the new strip must match a fresh drawing of the same rectangle.
        ExpectScreenIsFreshPaint(c.what);
    }
}

TEST_F(ViewTest, ThePaintHooksBracketEachPaint)
{
    QObject scope;  // its connections end before the locals they use
    Open();
    ZoomIn();
    std::vector<std::string> log;
    Recorder recorder(&log);
    recorder.SetMapView(view.get());
    // For codes 0 and 1 the paint context must exist, and the paint rectangle's width is appended
    // to the entry just logged, giving "0 30" for the 30-pixel-wide repaint below.
    recorder.onCode = [&](int code) {
        if (code <= 1) {
            ASSERT_NE(view->DeviceContext(), nullptr);
            log.back() += " " + std::to_string(view->PaintRect().width());
        }
    };
    // Logs the object rectangle's left less the scroll position and the handler's left argument;
    // the expected 0 means they add up.
    QObject::connect(view.get(), &TMapViewWindow::OnMapPaintObject, &scope, [&](QObject*, QPainter*, const QRect& r, int left, int, int type) {
                         log.push_back("object " + std::to_string(r.left() - view->MapLeft() - left) + " " +
                                       std::to_string(type));
                     });
    // dx plus the scroll position is 0 when the painter is shifted by minus the scroll position.
    QObject::connect(view.get(), &TMapViewWindow::OnMapPaint, &scope, [&](QObject*, QPainter* p, const QRect&) {
        // The handler draws in picture pixels.
        log.push_back("paint " + std::to_string(int(p->transform().dx()) + view->MapLeft()));
    });
    // repaint draws at once, outside the event loop, so the log is complete on return.
    view->viewport()->repaint(QRect(10, 20, 30, 40));
    EXPECT_EQ(log, (std::vector<std::string>{"0 30", "1 30", "object 0 1", "paint 0"}));
    EXPECT_EQ(view->DeviceContext(), nullptr) << "only meaningful during a paint";

    // A map not shown: the background, no codes, yet the object event.
    log.clear();
    // The paint after hiding runs when events are processed.
    view->SetMapView(false);
    QCoreApplication::processEvents();
    ASSERT_FALSE(log.empty());
    for (const std::string& entry : log)
        EXPECT_TRUE(entry.rfind("object", 0) == 0 || entry.rfind("paint", 0) == 0) << entry;
}

TEST_F(ViewTest, AFailingHandlerDoesNotEscapeThePaint)
{
    QObject scope;  // its connections end before the locals they use
    Open();
    // The handler throws during the paint; the screen must still match a fresh drawing afterwards.
    QObject::connect(view.get(), &TMapViewWindow::OnMapPaint, &scope, [](QObject*, QPainter*, const QRect&) { throw std::runtime_error("handler failed"); });
    view->viewport()->repaint();
    ExpectScreenIsFreshPaint("after-a-failing-handler");
}

TEST_F(ViewTest, ViewSettingsFollowTheirTables)
{
    Open();
    struct Case {
        bool winApi, contour;
        int type;
    };
    // Each pair of switches gives one library view type: neither gives 1, contour alone 2, WinAPI
    // alone 3, both 4.
    for (const Case& c : {Case{false, true, 2}, Case{true, true, 4}, Case{true, false, 3}, Case{false, false, 1}}) {
        view->SetMapWinAPI(c.winApi);
        view->SetMapContour(c.contour);
        EXPECT_EQ(mapGetViewType(view->GetMapHandle()), c.type);
        EXPECT_EQ(view->MapContour(), c.contour);
        EXPECT_EQ(view->MapWinAPI(), c.winApi);
    }
    // Bright and contrast read back the last value written, -4.
    for (int value : {3, 5, -5, -4}) {
        view->SetMapBright(value);
        view->SetMapContrast(value);
    }
    EXPECT_EQ(view->MapBright(), -4);
    EXPECT_EQ(view->MapContrast(), -4);
    view->SetBackColor(QColor(10, 20, 30));
    // Red 10, green 20, blue 30 pack as 0x1E (30) in the third byte, 0x14 (20) in the second and
    // 0x0A (10) in the lowest.
    EXPECT_EQ(mapGetBackColor(view->GetMapHandle()), 0x1E140Au) << "0x00BBGGRR";
    EXPECT_EQ(view->BackColor(), QColor(10, 20, 30));
    EXPECT_EQ(view->PrintScale(), 1000) << "the map's own scale on open";
    view->SetPlaceOut(PP_GEO);
    EXPECT_EQ(view->PlaceOut(), PP_GEO);
}

TEST_F(ViewTest, ConversionsGoThroughTheViewsPoint)
{
    Open();
    ZoomIn(500);
    // The view's conversion must agree exactly with the library's own picture-to-plane conversion.
    double x = 100, y = 50;
    ASSERT_EQ(view->ConvertPoint(x, y, PP_PICTURE, PP_PLANE), 0);
    double ex = 100, ey = 50;
    mapPictureToPlane(view->GetMapHandle(), &ex, &ey);
    EXPECT_DOUBLE_EQ(x, ex);
    EXPECT_DOUBLE_EQ(y, ey);
    // At 1024 map units per plane unit, a plane extent of 100 reads as 102400.
    const TMapDFrame map = view->GetMapFrame(PP_MAP);
    EXPECT_DOUBLE_EQ(map.X2, 100 * 1024.0);
    EXPECT_DOUBLE_EQ(map.Y2, 100 * 1024.0);
    // A refused frame leaves the view's converter as it was.
    TCompMapPoint& converter = view->ViewSelect()->Converter();
    const double px = converter.PlaneX(), py = converter.PlaneY();
    x = 1, y = 1;
    EXPECT_EQ(view->ConvertPoint(x, y, PP_PLANE, PP_GEO), 1) << "a plan without projection";
    TMapDFrame dest{9, 9, 9, 9};
    EXPECT_FALSE(view->ConvertFrame({0, 0, 10, 10}, PP_GEO, PP_PLANE, dest));
    EXPECT_EQ(dest.X1, 0);
    EXPECT_EQ(dest.Y2, 0);
    EXPECT_EQ(converter.PlaneX(), px);
    EXPECT_EQ(converter.PlaneY(), py);
    EXPECT_EQ(converter.PlaceInp(), PP_PICTURE);
    EXPECT_EQ(converter.PlaceOut(), PP_PLANE);
}

TEST_F(ViewTest, AppendingAUserMapReturnsItsNumberAndReReadsThePicture)
{
    QObject scope;  // its connections end before the locals they use
    Open();
    // A user map reaching beyond the plan widens the document's extent.
    const std::string site = dir / "wide.sit";
    const MAPSITEREC rec = testkit::SiteRecord(1000);
    const HMAP s = mapCreateSite(site.c_str(), testkit::Rsc().c_str(), &rec);
    ASSERT_NE(s, 0);
    // The border, in plane units, reaches 200 by 220, past where the plan ends.
    paintkit::Add(s, {11200000, LOCAL_MARK, {{150, 160}}});
    const MAPDFRAME border{0, 0, 200, 220};
    ASSERT_EQ(mapSetSiteBorder(s, s, &border, MAPPLACE_PLANE), 1);
    mapCloseData(s);

    const QRect before = view->GetPictureRect();
    std::vector<std::string> log;
    Recorder recorder(&log);
    recorder.SetMapView(view.get());
    int seenInHandler = -1;
    // The handler walks the list with Items(0) while Append runs; Append must still report number
    // 1.
    QObject::connect(view.get(), &TMapView::OnAppendSite, &scope, [&](QObject*, TMapSite* appended) {
        seenInHandler = appended->Number();
        view->MapSites()->Items(0);  // a handler walking the list moves the cursor
    });
    // Append returns the new map's number: 1 for the first user map.
    EXPECT_EQ(view->MapSites()->Append(Q(site)), 1);
    EXPECT_EQ(seenInHandler, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"4", "6"}));
    EXPECT_EQ(view->MapSites()->Count(), 1);
    EXPECT_EQ(view->MapSites()->Items(1)->FileName(), Q(site));
    const QRect after = view->GetPictureRect();
    EXPECT_GT(after.width(), before.width());
    // The scroll range follows the new width: picture width less viewport width.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), after.width() - view->viewport()->width());
    EXPECT_TRUE(view->ViewSelect()->SiteView(1));
    // A file that cannot be opened returns 0.
    EXPECT_EQ(view->MapSites()->Append(Q(dir / "missing.sit")), 0);
}

TEST_F(ViewTest, ListsAndSiteBorder)
{
    QObject scope;  // its connections end before the locals they use
    Open();
    EXPECT_EQ(view->MapSites()->Count(), 0);
    // Items(0) is the document's own map, though Count does not include it.
    TMapSite* own = view->MapSites()->Items(0);
    EXPECT_NE(own->Handle(), 0);
    // Rasters and matrices are appended into the document with their event.
    std::vector<int> appended;
    QObject::connect(view.get(), &TMapView::OnAppendRst, &scope, [&](QObject*, TMapRst* rst) { appended.push_back(rst->Number()); });
    // Matrix numbers are logged plus 100, so {1, 101} tells raster 1 from matrix 1.
    QObject::connect(view.get(), &TMapView::OnAppendMtr, &scope, [&](QObject*, TMapMtr* mtr) { appended.push_back(100 + mtr->Number()); });
    EXPECT_EQ(view->MapRsts()->Append(Q(dir / "shore.rsw")), 1);
    EXPECT_EQ(view->MapMtrs()->Append(Q(dir / "relief.mtw")), 1);
    EXPECT_EQ(view->MapRsts()->Append(Q(dir / "missing.rsw")), 0);
    EXPECT_EQ(appended, (std::vector<int>{1, 101}));
    EXPECT_EQ(view->MapRsts()->Count(), 1);
    EXPECT_TRUE(view->MapRsts()->Items(1)->Name().endsWith(QStringLiteral("shore.rsw")));
    EXPECT_EQ(view->MapRsts()->Items(0)->Name(), QString());
    EXPECT_EQ(view->MapMtrs()->Count(), 1);
    TMapMtr* relief = view->MapMtrs()->Items(1);
    // Visibility written through one item reads back through a fresh Items(1).
    EXPECT_TRUE(relief->Visible());
    relief->SetVisible(false);
    EXPECT_FALSE(view->MapMtrs()->Items(1)->Visible());
    EXPECT_EQ(view->MapLists()->Count(), 1);

    // The border frame goes through the frame-code table: the same border
    // given in map units and in plane metres.
    struct Case {
        TPPLACE place;
        TMapDFrame frame;
    };
    // Map units are 1024 per plane unit: -10240 / 1024 = -10, 122880 / 1024 = 120, 133120 / 1024 =
    // 130, so both cases set the same border and the document's extent must end at 120 by 130.
    for (const Case& c : {Case{PP_PLANE, {-10, -10, 120, 130}}, Case{PP_MAP, {-10240, -10240, 122880, 133120}}}) {
        TMapSite* site = view->MapSites()->Items(0);
        ASSERT_EQ(site->SetBorder(c.frame, c.place), 1) << c.place;
        EXPECT_DOUBLE_EQ(mapGetMapX2(view->GetMapHandle()), 120) << c.place;
        EXPECT_DOUBLE_EQ(mapGetMapY2(view->GetMapHandle()), 130) << c.place;
        EXPECT_EQ(view->GetPictureRect().width(), mapGetPictureWidth(view->GetMapHandle()));
    }
    EXPECT_EQ(view->MapSites()->Items(0)->SetBorder({5, 0, 5, 10}, PP_PLANE), 0) << "X1 = X2";
}

TEST_F(ViewTest, ViewSelectionDecidesWhatIsDrawn)
{
    Open();
    ZoomIn(500);
    // The screen with every object shown, the reference for the changes below.
    const QImage all = ScreenPixels(*view);
    // Hide areas through the view's selection: nothing changes until the
    // selection is enabled.
    const HSELECT context = view->ViewSelect()->Context(0);
    ASSERT_NE(context, 0);
    // Changes the context directly; the view draws by it only once its selection is enabled.
    mapSelectLocal(context, LOCAL_SQUARE, 0);
    view->ViewSelect()->SetChanged(true);
    // A repaint while disabled must leave the screen within 0.1 per cent of the first image.
    view->Repaint();
    EXPECT_LE(paintkit::Differing(ScreenPixels(*view), all), 0.001);
    view->SetViewSelectEnabled(true);
    // More than 5 per cent of pixels must change once the selection is used, and the result must
    // still match a fresh drawing.
    EXPECT_GT(paintkit::Differing(ScreenPixels(*view), all), 0.05);
    ExpectScreenIsFreshPaint("selection-applied");
    view->SetViewSelectEnabled(false);
    // Disabling the selection returns the screen to the first image within 0.1 per cent.
    EXPECT_LE(paintkit::Differing(ScreenPixels(*view), all), 0.001);
}

}  // namespace

// The map object: what the survey recorder writes through it comes back from
// the file, failures are told and fire nothing, picking and highlighting on
// a shown view, blinking, and handlers that pull the object away.
#include "objkit.h"
#include "viewkit.h"

#include "cp1251.h"
#include "mapobj.h"
#include "mappoint.h"

#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>

using namespace viewkit;

namespace {

// Passed as CreateObject's second argument for every object in these tests. The codes below are
// classifier codes, read back through mapObjectExcode.
constexpr int kKindOpened = 0x7FFD7FFD;
constexpr int kTrackPoint = 12120000;  // a blue dot in the plan classifier
constexpr int kFixPoint = 11200000;
constexpr int kLabel = 93150000;
constexpr int kLine = 13210000;

// An empty plan of the plan form's defaults (1:2000, 1000 m square).
std::string WriteEmptyPlan(const testkit::TempDir& dir, const std::string& name = "plan.map")
{
    // Every test's SetUp comes through here before any map is made.
    mapZuvEdozasStart();
    const std::string file = dir / name;
    const MAPPLANREC rec = testkit::PlanRecord();
    // EXPECT rather than ASSERT, because this helper returns a value; on failure the test goes on
    // and fails when the view opens the file.
    const HMAP map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
    EXPECT_NE(map, 0);
    // Closed at once so that the view opens the plan from disk like any other document.
    mapCloseData(map);
    return file;
}

// Reads the plane points of contour 0.
std::vector<std::pair<double, double>> Points(HOBJ o)
{
    std::vector<std::pair<double, double>> points;
    // Point numbers run from 1 to mapPointCount inclusive; contour 0 is the one Record fills.
    for (int i = 1; i <= mapPointCount(o, 0); ++i) {
        double x = 0, y = 0;
        mapGetPlanePoint(o, i, 0, &x, &y);
        points.emplace_back(x, y);
    }
    return points;
}

class MapObjTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view is shown so that ScreenPixels can read real painted pixels. An ASSERT failing
        // in SetUp skips the test body.
        file = WriteEmptyPlan(dir);
        view = ShownView();
        ASSERT_TRUE(view->MapOpen(Q(file), true));
        obj.SetMapView(view.get());
        point.SetMapView(view.get());
        // Plane in and plane out, so SetX/SetY values reach the object as plane metres, the same
        // units Points reads back.
        point.SetPlaceInp(PP_PLANE);
        point.SetPlaceOut(PP_PLANE);
    }

    // The recorder's steps for one object: create, points, text, bottom
    // scale 1, commit. Returns the key.
    int Record(int code, TLOCAL local, std::vector<std::pair<double, double>> points, const QString& text = {})
    {
        obj.CreateObject(0, kKindOpened, code, local);
        for (auto [x, y] : points) {
            point.SetX(x);
            point.SetY(y);
            obj.Metric()->AppendPoint(0, *point.Point());
        }
        // A default QString is null, so calls that pass no text skip PutText altogether.
        if (!text.isNull())
            obj.PutText(0, text);
        obj.SetBotScale(1);
        return obj.Commit();
    }

    // The viewport pixel of a plane point.
    QPoint Pixel(double x, double y)
    {
        // Converts in place to whole-picture pixels, then subtracts the viewport's scroll offset.
        // floor makes negatives round down, so -0.5 becomes -1, not 0.
        mapPlaneToPicture(view->GetMapHandle(), &x, &y);
        return QPoint(int(std::floor(x)) - view->MapLeft(), int(std::floor(y)) - view->MapTop());
    }

    // Pixels of a colour within `radius` of a viewport point.
    int CountNear(const QImage& image, QPoint at, int radius, std::function<bool(QColor)> match)
    {
        // Scans a (2r+1)² square clipped to the image: radius 3 checks at most 49 pixels.
        int n = 0;
        for (int y = at.y() - radius; y <= at.y() + radius; ++y)
            for (int x = at.x() - radius; x <= at.x() + radius; ++x)
                if (image.rect().contains(x, y) && match(image.pixelColor(x, y)))
                    ++n;
        return n;
    }
    static bool Red(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
    static bool Blue(QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
    // The green threshold is lower than red and blue so that QColor(0,160,0) in the user-function
    // test also matches.
    static bool Green(QColor c) { return c.green() > 100 && c.red() < 60 && c.blue() < 60; }

    // Members are destroyed in reverse order: obj and point go before the view, and the temporary
    // folder goes last, after the map is closed.
    testkit::TempDir dir;
    std::string file;
    std::unique_ptr<TMapView> view;
    TMapObj obj;
    TMapPoint point;
};

}  // namespace

TEST_F(MapObjTest, RecordedObjectsComeBackFromTheFile)
{
    QSignalSpy created(&obj, &TMapObj::OnCreateNullObj), changed(&obj, &TMapObj::OnChangeObj),
        committed(&obj, &TMapObj::OnCommit), freed(&obj, &TMapObj::OnFreeObj);
    // d is 1 mm on the map in metres; at 1:2000 it is 2, so the label runs from (898, 98) to (898,
    // 94).
    const double x = 900, y = 100, d = view->MapScale() * 0.001;
    struct Expected {
        int key, code, local;
        std::vector<std::pair<double, double>> points;
        std::string text;
    };
    std::vector<Expected> expected{
        {0, kFixPoint, L_MARK, {{x, y}}, ""},
        {0, kLabel, L_TEXT, {{x - d, y - d}, {x - d, y - 3 * d}}, "г-1"},
        {0, kLine, L_LINE, {{x - 50, y - 50}, {x, y}}, ""},
    };
    for (Expected& e : expected) {
        // Empty expected texts become a null QString, so those objects get no PutText call.
        e.key = Record(e.code, TLOCAL(e.local), e.points, e.text.empty() ? QString() : QString::fromStdString(e.text));
        EXPECT_NE(e.key, 0) << e.code;
        // After Commit the object stays held, so Key and BotScale read the stored object.
        EXPECT_EQ(obj.Key(), e.key);
        EXPECT_EQ(obj.BotScale(), 1);
    }
    EXPECT_EQ(created.count(), 3);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(committed.count(), 3);
    EXPECT_EQ(freed.count(), 3) << "each new object frees the one before";

    // Closing the view releases the held object; this is the fourth OnFreeObj.
    view->MapClose();
    EXPECT_EQ(obj.ObjHandle(), 0);
    EXPECT_EQ(freed.count(), 4) << "closing frees the held object";
    // Reopened straight through the library, apart from the view, so the checks show what reached
    // the file.
    const HMAP map = mapOpenData(file.c_str(), 0);
    ASSERT_NE(map, 0);
    for (const Expected& e : expected) {
        const HOBJ o = mapReadObjectByKey(map, map, e.key);
        ASSERT_NE(o, 0) << e.code;
        EXPECT_EQ(mapObjectExcode(o), e.code);
        EXPECT_EQ(mapObjectLocal(o), e.local);
        // Coordinates are compared exactly, so they must come back without rounding.
        EXPECT_EQ(Points(o), e.points) << e.code;
        EXPECT_EQ(mapObjectBotScale(o), 1);
        // The stored text is in code page 1251. Objects recorded without text must read back as
        // "".
        EXPECT_EQ(cp1251::ToUtf8(mapGetText(o, 0)), e.text);
        mapFreeObject(o);
    }
    mapCloseData(map);
}

TEST_F(MapObjTest, TextsAndAttributesCodePage1251CannotHoldAreRefused)
{
    ASSERT_NE(obj.CreateObject(0, kKindOpened, kLabel, L_TEXT), 0);
    point.SetPoint(900, 100);
    obj.Metric()->AppendPoint(0, *point.Point());
    // Valid values are stored first, so the refusals can be seen to leave them alone.
    ASSERT_TRUE(obj.PutText(0, QStringLiteral("г-1")));
    ASSERT_TRUE(obj.AppendSemantic(101, QStringLiteral("г-1")));
    // Each string holds a NUL character or U+65E5, and each must throw.
    const QString refused[] = {QStringLiteral("г\u0000-2"), QStringLiteral("г-2\u65e5"), QStringLiteral("\u20ac\u0000")};
    for (const QString& text : refused) {
        // Refusal is reported by an exception, not by a false return, for both texts and
        // attributes.
        EXPECT_THROW(obj.PutText(0, text), cp1251::EncodeError);
        EXPECT_THROW(obj.AppendSemantic(101, text), cp1251::EncodeError);
    }
    EXPECT_EQ(cp1251::ToUtf8(mapGetText(obj.ObjHandle(), 0)), "г-1") << "the stored text stays";
    EXPECT_EQ(cp1251::ToUtf8(mapSemanticValue(obj.ObjHandle(), 101)), "г-1");

    // Where PutText does not act it refuses nothing either.
    EXPECT_FALSE(obj.PutText(1, QStringLiteral("\u65e5")));
    EXPECT_FALSE(obj.PutText(-1, QStringLiteral("1")));
    // A point object: PutText on its contour 0 also returns false.
    ASSERT_NE(obj.CreateObject(0, kKindOpened, kFixPoint, L_MARK), 0);
    obj.Metric()->AppendPoint(0, *point.Point());
    EXPECT_FALSE(obj.PutText(0, QStringLiteral("1")));
}

TEST_F(MapObjTest, CommitIntoAReadOnlyMapReturnsZeroFiresNothingAndIsTold)
{
    view->MapClose();
    // Closed first so the reopening goes through OpenReadOnly's permissions, which matter only
    // while the file is being opened.
    ASSERT_TRUE(objkit::OpenReadOnly(dir.Path(), file, [&] { return view->MapOpen(Q(file), true); }));
    // Flushes the events of the reopening before anything is counted.
    QCoreApplication::processEvents();
    testkit::Messages messages;
    QSignalSpy committed(&obj, &TMapObj::OnCommit), changed(&obj, &TMapObj::OnChangeObj);
    int paints = 0;
    struct PaintCounter : QObject {
        int* paints;
        explicit PaintCounter(int* p) : paints(p) {}
        // Returns false so paints still happen; the filter only counts them.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } counter(&paints);
    view->viewport()->installEventFilter(&counter);

    // Creating and filling an object still works on a read-only document; only Commit must fail.
    EXPECT_NE(obj.CreateObject(0, kKindOpened, kFixPoint, L_MARK), 0);
    point.SetPoint(900, 100);
    obj.Metric()->AppendPoint(0, *point.Point());
    QCoreApplication::processEvents();  // the paint of the reopened map
    // The spies and the paint count are reset so that only Commit's effects are seen.
    changed.clear();
    paints = 0;
    EXPECT_EQ(obj.Commit(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(committed.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(paints, 0) << "nothing stored, nothing to redraw";
    // The message must contain this Russian text.
    EXPECT_TRUE(messages.Any("только для чтения")) << "the user is told why";
    EXPECT_EQ(obj.Key(), 0);
}

TEST_F(MapObjTest, CheckAndSelectPicksNearTheClickAndHighlightsInRed)
{
    const int key = Record(kTrackPoint, L_MARK, {{900, 100}});
    ASSERT_NE(key, 0);
    // A different, uncommitted object is held, so it shows whether a pick replaced it.
    obj.CreateObject(0, kKindOpened, kFixPoint, L_MARK);  // hold something else
    const QPoint at = Pixel(900, 100);
    // The click positions are only valid if the point is painted inside the viewport.
    ASSERT_TRUE(view->viewport()->rect().contains(at));
    const QImage before = ScreenPixels(*view);
    // The baseline: blue and no red around the point, so red later can only come from the
    // highlight.
    ASSERT_GT(CountNear(before, at, 3, Blue), 0) << "the track point's own blue";
    ASSERT_EQ(CountNear(before, at, 3, Red), 0);

    struct Case {
        QPoint offset;
        int radius;
        bool listed;
    };
    const Case cases[] = {
        {{2, 2}, 1, true},    // about 3 px away, inside the search square of radius 2
        {{3, 0}, 1, false},   // outside it
        {{3, 0}, 5, true},
        {{-11, 0}, 50, false},  // the radius is capped at 10
    };
    for (const Case& c : cases) {
        QStringList codes;
        // Armed before the call, because CheckAndSelect shows a modal pick window. The listed
        // codes come from its column 1.
        objkit::TakeFirstPick(&codes);
        obj.SetStyle(OS_NOVIEW);
        // Remembered so a pick that finds nothing can be shown to keep it.
        const HOBJ held = obj.ObjHandle();
        const QPoint click = at + c.offset;
        const HOBJ chosen = obj.CheckAndSelect(click.x(), click.y(), c.radius, 1);
        if (c.listed) {
            // Only the track point is listed; the uncommitted held object never appears.
            EXPECT_EQ(codes, QStringList{QString::number(kTrackPoint)}) << c.offset.x();
            EXPECT_NE(chosen, 0);
            EXPECT_EQ(obj.ObjHandle(), chosen);
            EXPECT_EQ(obj.Key(), key);
        } else {
            EXPECT_TRUE(codes.isEmpty()) << c.offset.x() << " radius " << c.radius;
            EXPECT_EQ(chosen, 0);
            EXPECT_EQ(obj.ObjHandle(), held) << "nothing chosen: the held object stays";
        }
    }

    // The chosen object, shown selected, as the main window does it: red
    // where it was blue.
    ASSERT_EQ(obj.Key(), key);
    // The style change alone repaints; no explicit update is requested.
    obj.SetStyle(OS_SELECT);
    const QImage selected = ScreenPixels(*view);
    EXPECT_GT(CountNear(selected, at, 3, Red), 0);
    EXPECT_EQ(CountNear(selected, at, 3, Blue), 0);
    obj.SetStyle(OS_NOVIEW);
    // Byte-for-byte equality: the highlight must leave no trace.
    EXPECT_EQ(ScreenPixels(*view), before) << "the highlight is gone again";
}

TEST_F(MapObjTest, BlinkIntervalRulesAndTheTwoColoursTakingTurns)
{
    ASSERT_NE(Record(kTrackPoint, L_MARK, {{900, 100}}), 0);
    obj.SetStyle(OS_SELECT);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float seconds;
        int ms;
    } cases[] = {{0, 500},   {0.25f, 250}, {0.0019f, 1}, {0.0005f, 500}, {-1, 500},
                 {nan, 500}, {inf, 500},   {-inf, 500},  {1e9f, 3600000}};
    for (const auto& c : cases) {
        obj.SetInterval(c.seconds);
        obj.SetStyleSelect(SEL_BLINK1);
        EXPECT_EQ(obj.BlinkInterval(), c.ms) << c.seconds;
    }

    // Fast blinking: the highlight shows ColorImageUp and ColorImage in turn.
    obj.SetColorImageUp(Qt::green);
    // 30 ms per phase. Sampling every 10 ms for up to 40 rounds (about 400 ms) spans many phases,
    // so both colours should be caught. The loop stops once both are seen.
    obj.SetInterval(0.03f);
    obj.SetStyleSelect(SEL_BLINK1);
    const QPoint at = Pixel(900, 100);
    bool sawUp = false, sawColor = false;
    for (int i = 0; i < 40 && !(sawUp && sawColor); ++i) {
        QTest::qWait(10);
        const QImage image = ScreenPixels(*view);
        sawUp |= CountNear(image, at, 3, Green) > 0;
        sawColor |= CountNear(image, at, 3, Red) > 0;
    }
    EXPECT_TRUE(sawUp);
    EXPECT_TRUE(sawColor);

    // Switching to a steady highlight must also reset the phase, or a later blink could start
    // mid-turn.
    obj.SetStyleSelect(SEL_COLOR);
    EXPECT_EQ(obj.BlinkInterval(), 0) << "a steady highlight has no timer";
    EXPECT_EQ(obj.BlinkPhase(), 0);
}

TEST_F(MapObjTest, UserFunctionHighlightDrawsTheObjectInColorImage)
{
    ASSERT_NE(Record(kTrackPoint, L_MARK, {{900, 100}}), 0);
    obj.SetColorImage(QColor(0, 160, 0));
    obj.SetStyleSelect(SEL_USERFUNC);
    // SEL_USERFUNC is chosen before the style, so the first highlighted paint already uses
    // ColorImage.
    obj.SetStyle(OS_SELECT);
    const QImage image = ScreenPixels(*view);
    const QPoint at = Pixel(900, 100);
    EXPECT_GT(CountNear(image, at, 3, Green), 0);
    // No blue is left, so the object's own colour is fully replaced, not drawn over.
    EXPECT_EQ(CountNear(image, at, 3, Blue), 0);
}

TEST_F(MapObjTest, HandlersMayDeleteTheObjectMidOperation)
{
    using Signal = void (TMapObj::*)(QObject*);
    const struct {
        const char* name;
        Signal signal;
        std::function<void(TMapObj&)> action;
    } cases[] = {
        {"OnFreeObj in CreateObject", &TMapObj::OnFreeObj,
         [](TMapObj& o) { o.CreateObject(0, kKindOpened, kFixPoint, L_MARK); }},
        {"OnCreateNullObj", &TMapObj::OnCreateNullObj,
         [](TMapObj& o) { o.CreateObject(0, kKindOpened, kFixPoint, L_MARK); }},
        {"OnChangeObj", &TMapObj::OnChangeObj, [](TMapObj& o) { o.CreateObject(0, kKindOpened, kFixPoint, L_MARK); }},
        {"OnCommit", &TMapObj::OnCommit, [this](TMapObj& o) {
             o.CreateObject(0, kKindOpened, kFixPoint, L_MARK);
             point.SetPoint(900, 100);
             o.Metric()->AppendPoint(0, *point.Point());
             // Commit must still return the key after the OnCommit handler has deleted the object.
             EXPECT_NE(o.Commit(), 0);
         }},
        {"OnFreeObj on closing", &TMapObj::OnFreeObj, [this](TMapObj&) { view->MapClose(); }},
    };
    for (const auto& c : cases) {
        if (!view->GetMapHandle()) {
            ASSERT_TRUE(view->MapOpen(Q(file), true));
        }
        // Created on the heap because the handler deletes it.
        auto* doomed = new TMapObj;
        doomed->SetMapView(view.get());
        // QPointer becomes null once the QObject is deleted, which proves the handler ran and that
        // the action came back after it without touching the object.
        QPointer<TMapObj> alive(doomed);
        // The lambda ignores the signal's QObject* argument; it only deletes the object.
        QObject::connect(doomed, c.signal, [doomed] { delete doomed; });
        c.action(*doomed);
        EXPECT_TRUE(alive.isNull()) << c.name;
        // A case that never fired its signal must still not leak its object.
        if (alive)
            delete doomed;
    }
}

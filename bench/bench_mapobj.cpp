// The map object on a shown map view (offscreen):
// - creating and committing a point object through TMapObj (create, one
//   point, bottom scale, commit: the survey recorder's steps) against the
//   same calls on the library's C entry points, in alternating blocks:
//   ratio of the totals (target: at most 1.1);
// - a blinking highlight on a 1024 x 768 view of a busy plan: how many
//   pixels each blink repaints against the whole viewport, and the time of
//   a blink's paint against a paint of the whole window.
// Maps go to a temporary folder; argument: objects of the busy plan (200000).
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_map_synth.h"
#include "benchkit.h"
#include "mapcmp.h"
#include "mapobj.h"
#include "mappoint.h"

namespace {

using benchkit::Rsc;

constexpr int kKind = 0x7FFD7FFD;
constexpr int kTrackPoint = 12120000;

// Counts the viewport's paint events and the pixels they cover; keeps the
// largest region.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        long area = 0;
        for (const QRect& r : region)
            area += long(r.width()) * r.height();
        ++paints;
        pixels += area;
        if (area > largestArea) {
            largestArea = area;
            largest = region;
        }
        return false;
    }

    int paints = 0;
    long pixels = 0, largestArea = 0;
    QRegion largest;
};

// Milliseconds of a synchronous repaint of `region`, median of `times`.
double RepaintMs(QWidget* viewport, const QRegion& region, int times = 15)
{
    std::vector<double> ms;
    for (int i = 0; i < times; ++i)
        ms.push_back(benchkit::TimeMs([&] { viewport->repaint(region); }));
    return benchkit::Median(ms);
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The recorder's steps through the component; returns milliseconds.
double ThroughComponent(TMapObj& obj, TMapPoint& point, int count, double& y)
{
    return benchkit::TimeMs([&] {
        for (int i = 0; i < count; ++i) {
            obj.CreateObject(0, kKind, kTrackPoint, L_MARK);
            point.SetX(500);
            point.SetY(y += 0.1);
            obj.Metric()->AppendPoint(0, *point.Point());
            obj.SetBotScale(1);
            if (!obj.Commit())
                std::exit(2);
        }
    });
}

// The same on the C entry points.
double ThroughLibrary(HMAP map, int count, double& y)
{
    return benchkit::TimeMs([&] {
        HOBJ held = 0;
        for (int i = 0; i < count; ++i) {
            if (held)
                mapFreeObject(held);
            held = mapCreateObject(map, 1, kKind, 0);
            mapRegisterObject(held, kTrackPoint, LOCAL_MARK);
            mapAppendPointPlane(held, 500, y += 0.1, 0);
            mapSetObjectBotScale(held, 1);
            if (!mapCommitWithPlace(held))
                std::exit(2);
        }
        mapFreeObject(held);
    });
}

void CommitCost(const std::string& folder)
{
    const std::string file = folder + "/commit.map";
    const HMAP made = benchmap::CreateSmallPlan(file, Rsc());
    if (!made)
        std::exit(1);
    mapCloseData(made);

    TMapView view;
    view.resize(696, 440);
    view.show();
    if (!view.MapOpen(QString::fromStdString(file), true))
        std::exit(1);
    TMapObj obj;
    obj.SetMapView(&view);
    TMapPoint point;
    point.SetMapView(&view);
    point.SetPlaceInp(PP_PLANE);
    point.SetPlaceOut(PP_PLANE);
    const HMAP map = view.GetMapHandle();
    Settle();

    constexpr int kBlock = 50, kRounds = 8;
    double y = 0, component = 0, library = 0;
    ThroughComponent(obj, point, 10, y);  // warm up both
    ThroughLibrary(map, 10, y);
    for (int round = 0; round < kRounds; ++round) {
        component += ThroughComponent(obj, point, kBlock, y);
        Settle();  // the view repaints what was committed, outside the timing
        library += ThroughLibrary(map, kBlock, y);
        Settle();
    }
    const int n = kBlock * kRounds;
    std::printf("create + commit a point, %d each, alternating blocks of %d\n", n, kBlock);
    std::printf("  through TMapObj      %8.3f ms per object\n", component / n);
    std::printf("  C entry points       %8.3f ms per object\n", library / n);
    std::printf("  ratio                %8.3f (target <= 1.1)\n", component / library);
}

void BlinkCost(const std::string& folder, int objects)
{
    const std::string file = folder + "/busy.map";
    if (!benchmap::Generate(file, Rsc(), objects, {}))
        std::exit(1);
    TMapView view;
    view.resize(1024 + view.verticalScrollBar()->sizeHint().width(),
                768 + view.horizontalScrollBar()->sizeHint().height());
    view.show();
    if (!view.MapOpen(QString::fromStdString(file), true))
        std::exit(1);
    TMapPoint centre;
    centre.SetMapView(&view);
    centre.SetPlaceInp(PP_PLANE);
    centre.SetPoint(10000, 10000);
    view.ScaleToPoint(10000, centre.Point());
    Settle();

    TMapObj obj;
    obj.SetMapView(&view);
    TMapPoint point;
    point.SetMapView(&view);
    point.SetPlaceInp(PP_PLANE);
    obj.CreateObject(0, kKind, kTrackPoint, L_MARK);
    point.SetPoint(10000, 10000);
    obj.Metric()->AppendPoint(0, *point.Point());
    obj.SetBotScale(1);
    obj.Commit();

    const long viewport = long(view.viewport()->width()) * view.viewport()->height();
    const double fullMs = RepaintMs(view.viewport(), view.viewport()->rect());

    obj.SetInterval(0.02f);
    obj.SetStyleSelect(SEL_BLINK1);
    obj.SetStyle(OS_SELECT);
    Settle();
    PaintWatch watch;
    view.viewport()->installEventFilter(&watch);
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    view.viewport()->removeEventFilter(&watch);
    const int blinks = watch.paints;
    const double blinkMs = watch.largest.isEmpty() ? 0 : RepaintMs(view.viewport(), watch.largest);
    std::printf("blinking highlight, %d objects, viewport %dx%d, %lld ms at 20 ms a blink\n", objects,
                view.viewport()->width(), view.viewport()->height(), run.elapsed());
    std::printf("  paints               %8d\n", blinks);
    std::printf("  pixels per paint     %8.0f (largest %ld, %dx%d; viewport %ld)\n",
                blinks ? double(watch.pixels) / blinks : 0.0, watch.largestArea, watch.largest.boundingRect().width(),
                watch.largest.boundingRect().height(), viewport);
    std::printf("  area ratio           %8.4f of the viewport per blink\n",
                blinks ? double(watch.pixels) / blinks / viewport : 0.0);
    std::printf("  repaint of a blink   %8.3f ms (whole window %.3f ms; ratio %.3f)\n", blinkMs, fullMs,
                fullMs > 0 ? blinkMs / fullMs : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int objects = argc > 1 ? std::atoi(argv[1]) : 200000;
    char pattern[] = "/tmp/bench-mapobj-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    CommitCost(folder);
    BlinkCost(folder, objects);
    std::filesystem::remove_all(folder);
    return 0;
}

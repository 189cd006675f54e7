// The map view on a synthetic 200 000-object plan (the generator of
// bench_map), on the offscreen screen, figures and ratios of one run:
// - opening the plan in a 1024 x 768 view and showing its first picture
//   against the engine's open plus one paint of the same rectangle;
// - a 50-pixel scroll step against a full repaint of the view at 1:10 000
//   (and its parts: the step with nothing drawn, the library's strip),
//   and the area painted per step against the uncovered strip;
// - mouse moves over the main window's map: map paints per move;
// - zoom clicks in the main window: map paints per click, with the scroll
//   bars staying and with both going.
// Argument: the object count (200000). Maps go to a folder beside the binary.
#include "Unit1.h"
#include "bench_map_synth.h"
#include "benchkit.h"
#include "mapcmp.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QtTest/QTest>

#include <cpl_error.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using benchkit::Median;
using benchkit::TimeMs;

// The best of several: on a shared machine the least disturbed run is the
// nearest to the work's own cost.
double Best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

constexpr int kWidth = 1024, kHeight = 768;

// Sizes the view so that its viewport is 1024 x 768 with the bars shown.
void FitViewport(TMapViewWindow& view)
{
    for (int i = 0; i < 3; ++i) {
        const QSize extra = view.size() - view.viewport()->size();
        view.resize(QSize(kWidth, kHeight) + extra);
        QCoreApplication::processEvents();
    }
}

// Map paints (window paints of the map) while a job runs.
int Paints(TMapViewWindow& view, const std::function<void()>& job)
{
    int paints = 0;
    auto c = QObject::connect(&view, &TMapViewWindow::OnMapPaintObject,
                              [&](QObject*, QPainter*, const QRect&, int, int, int type) { paints += type == 1; });
    job();
    QObject::disconnect(c);
    return paints;
}

void CentreOn(TMapView& view, double x, double y)
{
    const HMAP h = view.GetMapHandle();
    mapPlaneToPicture(h, &x, &y);
    view.SetMapLeft(int(x) - view.viewport()->width() / 2);
    view.SetMapTop(int(y) - view.viewport()->height() / 2);
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    CPLSetErrorHandler(CPLQuietErrorHandler);
    mapZuvEdozasStart();
    std::string dir = std::string(LOTVEL_BIN_DIR) + "/bench-mapview-XXXXXX";
    if (!::mkdtemp(dir.data()))
        return 1;
    const std::string file = dir + "/plan.map";
    const std::string rsc = benchkit::Rsc();
    if (!benchmap::Generate(file, rsc, count, {}))
        return 1;
    const QString name = QString::fromStdString(file);
    int failures = 0;
    auto verdict = [&](bool ok) {
        failures += !ok;
        return ok ? "ok" : "OVER";
    };

    // ---- opening and the first picture --------------------------------------------
    {
        TMapView view;
        view.SetBorderStyle(false);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return 1;
        // The scale the view shows at first, and the bars it then has.
        view.MapOpen(name, true);
        FitViewport(view);
        const int scale = view.ViewScale();
        view.MapClose();
        std::vector<double> inView, engine;
        for (int i = 0; i < 5; ++i) {
            inView.push_back(TimeMs([&] {
                view.MapOpen(name, true);
                QCoreApplication::processEvents();
            }));
            view.MapClose();
            engine.push_back(TimeMs([&] {
                const HMAP h = mapOpenData(file.c_str(), 0);
                QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&image);
                const MAPRECT r{0, 0, kWidth, kHeight};
                mapPaint95(h, &painter, 0, &r);
                painter.end();
                mapCloseData(h);
            }));
        }
        const double ratio = Median(inView) / Median(engine);
        std::printf("open %d objects and show the first picture (1:%d): view %.1f ms, engine open + one paint "
                    "%.1f ms, ratio %.2f (at most 1.3: %s)\n",
                    count, scale, Median(inView), Median(engine), ratio, verdict(ratio <= 1.3));
    }

    // ---- scrolling ---------------------------------------------------------------------
    {
        TMapView view;
        view.SetBorderStyle(false);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return 1;
        view.MapOpen(name, true);
        view.SetViewScale(10000);
        FitViewport(view);
        CentreOn(view, 10000, 10000);
        std::vector<double> full, step;
        long painted = 0;
        int steps = 0;
        auto c = QObject::connect(&view, &TMapViewWindow::OnMapPaintObject,
                                  [&](QObject*, QPainter*, const QRect& r, int, int, int) {
                                      painted += long(r.width()) * r.height();
                                  });
        QScrollBar* bar = view.verticalScrollBar();
        for (int i = 0; i < 25; ++i) {
            full.push_back(TimeMs([&] { view.viewport()->repaint(); }));
            painted = 0;
            const int direction = i % 2 ? -1 : 1;
            step.push_back(TimeMs([&] {
                bar->setValue(bar->value() + 50 * direction);
                QCoreApplication::processEvents();
            }));
            if (painted != 50L * view.viewport()->width())
                ++steps;  // a step whose painted area is not the strip
        }
        QObject::disconnect(c);
        // The same steps with nothing drawn: what moving the pixels, the bar
        // and the window system cost on their own.
        std::vector<double> bare;
        {
            view.SetRendering(false);
            for (int i = 0; i < 25; ++i) {
                const int direction = i % 2 ? -1 : 1;
                bare.push_back(TimeMs([&] {
                    bar->setValue(bar->value() + 50 * direction);
                    QCoreApplication::processEvents();
                }));
            }
            view.SetRendering(true);
        }
        // The library alone: the strip against the whole window, at the same place.
        std::vector<double> engineStrip, engineFull;
        {
            const HMAP h = view.GetMapHandle();
            const int l = view.MapLeft(), t = view.MapTop(), w = view.viewport()->width();
            QImage image(w, view.viewport()->height(), QImage::Format_ARGB32_Premultiplied);
            for (int i = 0; i < 25; ++i) {
                QPainter painter(&image);
                const MAPRECT whole{l, t, l + w, t + image.height()}, strip{l, t, l + w, t + 50};
                engineFull.push_back(TimeMs([&] { mapPaint95(h, &painter, 0, &whole); }));
                engineStrip.push_back(TimeMs([&] { mapPaint95(h, &painter, 0, &strip); }));
            }
        }
        std::printf("library alone (best of 25): 1024 x 50 strip %.2f ms, 1024 x 768 window %.2f ms, ratio %.3f\n",
                    Best(engineStrip), Best(engineFull), Best(engineStrip) / Best(engineFull));
        const double ratio = Best(step) / Best(full);
        std::printf("scroll 50 px in %dx%d at 1:10000 (best of 25): step %.2f ms, full repaint %.2f ms, ratio %.3f "
                    "(at most 0.25: %s); steps painting more or less than the 50 x %d strip: %d (%s)\n",
                    view.viewport()->width(), view.viewport()->height(), Best(step), Best(full), ratio,
                    verdict(ratio <= 0.25), view.viewport()->width(), steps, verdict(steps == 0));
        std::printf("  of the step: %.2f ms with nothing drawn (pixels moved, bar, window system), %.3f of a full "
                    "repaint; the library's strip %.3f\n",
                    Best(bare), Best(bare) / Best(full), Best(engineStrip) / Best(full));
    }

    // ---- the main window: mouse moves and zoom clicks ------------------------------------
    {
        TForm1 form;
        form.resize(kWidth + 40, kHeight + 80);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return 1;
        form.OpenMap(name);
        TMapView& view = *form.MapView1;
        view.SetViewScale(10000);
        CentreOn(view, 10000, 10000);
        QWidget* area = view.viewport();

        int paints = 0;
        std::vector<double> moves;
        for (int i = 0; i < 200; ++i)
            paints += Paints(view, [&] {
                moves.push_back(TimeMs([&] {
                    QTest::mouseMove(area, QPoint(100 + i % 300, 100 + i % 200));
                    QCoreApplication::processEvents();
                }));
            });
        std::printf("mouse moves over the map: %.3f ms a move, %d map paints in 200 moves (none: %s)\n",
                    Median(moves), paints, verdict(paints == 0));

        form.N4->trigger();
        auto click = [&](Qt::MouseButton button) {
            return Paints(view, [&] {
                QTest::mouseRelease(area, button, {}, QPoint(300, 200));
                QCoreApplication::processEvents();
            });
        };
        const int zoomIn = click(Qt::LeftButton);
        const int zoomOut = click(Qt::RightButton);
        std::printf("zoom click with the bars staying: in %d, out %d map paints (one each: %s)\n", zoomIn, zoomOut,
                    verdict(zoomIn == 1 && zoomOut == 1));
        // From a scale where the plan just overflows to one where it fits:
        // both bars go, and come back on the way in.
        view.SetViewScale(80000);
        QCoreApplication::processEvents();
        const bool barsBefore = view.verticalScrollBar()->isVisible();
        const int barsGo = click(Qt::RightButton);
        const bool barsAfter = view.verticalScrollBar()->isVisible();
        const int barsCome = click(Qt::LeftButton);
        std::printf("zoom click 1:80000 -> 1:160000 (bars %s -> %s): %d map paints; and back: %d (at most two: %s)\n",
                    barsBefore ? "shown" : "hidden", barsAfter ? "shown" : "hidden", barsGo, barsCome,
                    verdict(barsGo <= 2 && barsCome <= 2));
    }

    std::filesystem::remove_all(dir);
    std::printf("%s\n", failures ? "some figures are over their targets" : "all figures within their targets");
    return 0;
}

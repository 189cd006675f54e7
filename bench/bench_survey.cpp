// The survey recording through the real main window and survey form on a
// synthetic 200 000-object plan (the generator of bench_map) laid in
// Gauss-Krueger zone 22 around Patrokl Bay, on the offscreen screen. Figures
// and ratios of one run:
// - one track tick on the GUI thread, including the redraw of the new point
//   in a 1024 x 768 view at 1:10 000: median (target: at most 2 ms);
// - the 30 000th track point of a survey day against the first (median of
//   the last hundred ticks against the first hundred; target at most 1.2);
// - a fix through the components (fix point, number label, line) against one
//   durable commit of a point through the engine's C calls.
// Arguments: the object count (200000) and the track points (30000). Maps go
// to a folder beside the binary.
#include "FakeComPort.h"
#include "Unit1.h"
#include "Unit4.h"
#include "bench_map_synth.h"
#include "benchkit.h"
#include "mapcmp.h"
#include "mapmessages.h"
#include "mapobj.h"
#include "nmealogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using benchkit::Median;
using benchkit::TimeMs;

// A GGA sentence of the n-th second of a lawn-mower survey inside the plan:
// lines 2000 steps of 0.001' of latitude (3.7 km) long, 50 m apart.
std::string Gga(int n)
{
    const int line = n / 2000, step = n % 2000;
    const double latMinutes = 4.0 + (line % 2 ? 2000 - step : step) * 0.001;  // 43°04' on
    const double lonMinutes = 55.0 + line * 0.037;                           // 131°55' on
    const int s = n % 86400;
    char body[160];
    std::snprintf(body, sizeof body, "$GPGGA,%02d%02d%02d.00,43%07.4f,N,131%07.4f,E,1,09,0.9,3.0,M,10.6,M,,", s / 3600,
                  s / 60 % 60, s % 60, latMinutes, lonMinutes);
    return WithChecksum(body) + "\r\n";
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int points = argc > 2 ? std::atoi(argv[2]) : 30000;
    const std::filesystem::path dir = std::filesystem::path(LOTVEL_BIN_DIR) / "bench-survey";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string rsc = benchkit::Rsc();
    const std::string plan = (dir / "plan.map").string();
    std::printf("plan of %d objects around Patrokl Bay (zone 22) ...\n", count);
    if (!benchmap::Generate(plan, rsc, count, {}, 1, 4765000, 22730000))
        return 1;
    mapmessages::RouteToErrorReport();

    TForm1 main;
    main.resize(1024 + 40, 768 + 80);
    main.show();
    if (!QTest::qWaitForWindowExposed(&main))
        return 1;
    main.OpenMap(QString::fromStdString(plan));
    main.MapView1->SetViewScale(10000);
    auto fake = std::make_unique<FakeComPort>();
    FakeComPort* port = fake.get();
    TForm4 form(std::move(fake));
    form.Timer1->setInterval(20);
    form.SetMapComponents(main.MapView1, main.MapPoint1, main.MapObj1);
    form.ComboBox1->setEditText("COM1");
    QCoreApplication::processEvents();
    port->Deliver(Gga(0));
    form.Timer2->setInterval(1 << 30);  // the bench ticks by hand
    form.Button1Click();
    QCoreApplication::processEvents();

    // Track ticks: a new position, then the tick and the paint it causes.
    // Every tenth tick a bare durable commit of a point through the C calls
    // is timed beside it: the storage's own pace, which drifts on a shared
    // machine, to read the ticks against.
    const HMAP handle = main.MapView1->GetMapHandle();
    auto bareCommit = [handle](int i) {
        return TimeMs([&] {
            const HOBJ o = mapCreateObject(handle, 1, 0x7FFD7FFD, 0);
            mapRegisterObject(o, 12120000, 2);
            mapAppendPointPlane(o, 4766000 + i % 1000, 22731000, 0);
            mapCommitWithPlace(o);
            mapFreeObject(o);
        });
    };
    std::vector<double> ticks, paints, commits;
    ticks.reserve(size_t(points));
    for (int n = 1; n <= points; ++n) {
        port->Deliver(Gga(n));
        double paint = 0;
        ticks.push_back(TimeMs([&] {
            form.Timer2Timer();
            paint = TimeMs([] { QCoreApplication::processEvents(); });
        }));
        paints.push_back(paint);
        if (!form.Recording() || form.TrackPoints() != n) {
            std::fprintf(stderr, "the tick did not record point %d (recording %d, points %d, map %d): %s\n", n,
                         form.Recording(), form.TrackPoints(), main.MapView1->GetMapHandle() != 0,
                         form.RecordLabel->text().toUtf8().constData());
            return 1;
        }
        if (n % 10 == 0)
            commits.push_back(bareCommit(n));
    }
    const long window = std::min<long>(1000, long(ticks.size()) / 2);
    const long commitWindow = std::max<long>(1, window / 10);
    const double firstTicks = Median({ticks.begin(), ticks.begin() + window});
    const double lastTicks = Median({ticks.end() - window, ticks.end()});
    const double firstCommits = Median({commits.begin(), commits.begin() + commitWindow});
    const double lastCommits = Median({commits.end() - commitWindow, commits.end()});
    std::printf("track tick (GUI thread, with the redraw): median %.3f ms over the first %ld (target <= 2 ms);\n"
                "  a bare durable commit of the engine meanwhile: median %.3f ms\n",
                firstTicks, window, firstCommits);
    std::printf("  of which the redraw: median %.3f ms at first, %.3f ms at the end\n",
                Median({paints.begin(), paints.begin() + window}), Median({paints.end() - window, paints.end()}));
    std::printf("track point %d against the first (medians of %ld ticks): %.3f / %.3f ms = %.2f (target <= 1.2);\n"
                "  the bare commit then against at first: %.3f / %.3f ms = %.2f\n",
                points, window, lastTicks, firstTicks, lastTicks / firstTicks, lastCommits, firstCommits,
                lastCommits / firstCommits);

    // A fix (point, number label, line) against one durable commit of a
    // point through the C calls on the same map.
    std::vector<double> fixes;
    commits.clear();
    form.Edit2->setText("2");
    port->Deliver(Gga(points + 1));
    form.Button2Click();  // the first: no line yet
    for (int i = 0; i < 30; ++i) {
        port->Deliver(Gga(points + 2 + i));
        fixes.push_back(TimeMs([&] { form.Button2Click(); }));
        QCoreApplication::processEvents();
        commits.push_back(bareCommit(i));
    }
    std::printf("fix (3 objects) against one durable commit: %.3f / %.3f ms = %.2f (target <= 4.5)\n", Median(fixes),
                Median(commits), Median(fixes) / Median(commits));
    std::filesystem::remove_all(dir);
    return 0;
}

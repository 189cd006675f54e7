// The survey recording through the real main window and survey form on a
// synthetic 200 000-object plan (the generator of bench_map) laid in
// Gauss-Krueger zone 22 around Patrokl Bay, on the offscreen screen. Figures
// and ratios of one run:
// - a survey day of 12 hours at 1 Hz with soundings, its 43 200 ticks (a
//   depth sentence, then a position, then the tick and the paint it causes)
//   driven as fast as the machine allows: for each hour the tick's median
//   and 99th percentile on the GUI thread and the process's resident
//   memory at its end; the last hour against the first (target: at most
//   1.1 each), and at the end the sizes of the map file, its log (target:
//   the log cut back to at most 1 MiB, plus what one commit adds, as the
//   checkpointing keeps it) and the raw record;
// - one track tick on the GUI thread, including the redraw of the new point
//   in a 1024 x 768 view at 1:10 000: median (target: at most 2 ms);
// - the last track point of the day against the first (medians of the last
//   thousand ticks against the first thousand; target at most 1.1);
// - a fix through the components (fix point, number label, line) against one
//   durable commit of a point through the engine's C calls;
// - the tick with the map's log copied back into its file in the background
//   against the tick while a reader of another connection holds its snapshot
//   so that nothing can be copied back (the engine before it checkpointed:
//   target at most 1.1), and the ticks while checkpoints run back to back
//   from another connection: the most any of them took beyond the median
//   (target: a checkpoint never holds a tick up by more than 5 ms);
// - the track tick with a depth (the point's depth and draft, a sounding
//   when one is due, all one batch) against the tick without one (target at
//   most 1.3).
// Arguments: the object count (200000) and the track points (43200). Maps go
// to a folder beside the binary; the program's settings to one of its own.
#include "FakeComPort.h"
#include "Unit1.h"
#include "Unit4.h"
#include "bench_map_synth.h"
#include "benchkit.h"
#include "mapcmp.h"
#include "mapmessages.h"
#include "mapobj.h"
#include "nmealogs.h"

#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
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

// The sounder's depth sentence of the n-th second, sent on the receiver's
// port just before its position: 5 to 9 m below the transducer.
std::string Dpt(int n)
{
    char body[64];
    std::snprintf(body, sizeof body, "$SDDPT,%.2f,0.4,100", 5.0 + 4.0 * (n % 600) / 600.0);
    return WithChecksum(body) + "\r\n";
}

// The process's resident memory, MB (VmRSS of /proc/self/status).
double ResidentMb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

double SizeMb(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<double>(size) / (1 << 20);
}

// Processor time of the calling thread, ms: what a tick costs the GUI
// thread itself, whatever else the shared machine runs meanwhile.
double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A sorted copy's 99th percentile.
double P99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int points = argc > 2 ? std::atoi(argv[2]) : 43200;
    const std::filesystem::path dir = std::filesystem::path(LOTVEL_BIN_DIR) / "bench-survey";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The form's choices as a first run has them (depths on the receiver's
    // port), whatever the user's settings are.
    qputenv("XDG_CONFIG_HOME", (dir / "config").string().c_str());
    QApplication app(argc, argv);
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
    // The receiver dates its day (ZDA) once: the positions of the day, sent
    // far faster than real time, follow that date from then on, not the
    // computer's clock, which would put the afternoon a day back.
    port->Deliver(WithChecksum("$GPZDA,000000.00,09,06,2026,00,00") + "\r\n");
    port->Deliver(Gga(0));
    form.Timer2->setInterval(1 << 30);  // the bench ticks by hand
    form.Button1Click();
    QCoreApplication::processEvents();

    // The day's ticks: the depth, the position, then the tick and the paint
    // it causes. Every tenth tick a bare durable commit of a point through
    // the C calls is timed beside it: the storage's own pace, which drifts
    // on a shared machine, to read the ticks against.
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
    constexpr int kHour = 3600;
    struct Hour {
        double median, p99, cpuMedian, cpuP99, residentMb, logMb;
    };
    std::vector<Hour> hours;
    std::vector<double> ticks, cpuTicks, paints, commits;
    ticks.reserve(size_t(points));
    cpuTicks.reserve(size_t(points));
    const int soundingsAtStart = form.Recorder()->Soundings();
    for (int n = 1; n <= points; ++n) {
        port->Deliver(Dpt(n));
        port->Deliver(Gga(n));
        double paint = 0;
        const double cpu = ThreadMs();
        ticks.push_back(TimeMs([&] {
            form.Timer2Timer();
            paint = TimeMs([] { QCoreApplication::processEvents(); });
        }));
        cpuTicks.push_back(ThreadMs() - cpu);
        paints.push_back(paint);
        if (!form.Recording() || form.TrackPoints() != n) {
            std::fprintf(stderr, "the tick did not record point %d (recording %d, points %d, map %d): %s\n", n,
                         form.Recording(), form.TrackPoints(), main.MapView1->GetMapHandle() != 0,
                         form.RecordLabel->text().toUtf8().constData());
            return 1;
        }
        if (n % 10 == 0)
            commits.push_back(bareCommit(n));
        if (n % kHour == 0 || n == points) {
            const long from = (n - 1) / kHour * kHour;
            const std::vector<double> hour(ticks.begin() + from, ticks.end()), cpu(cpuTicks.begin() + from, cpuTicks.end());
            hours.push_back({Median(hour), P99(hour), Median(cpu), P99(cpu), ResidentMb(), SizeMb(plan + "-wal")});
        }
    }
    std::printf("a survey day of %d ticks at 1 Hz with soundings (%d track points, %d without a depth, %d soundings):\n"
                "  hour  tick median  99th percentile  (GUI thread's processor time: median, 99th)  resident memory  "
                "map log\n",
                points, form.TrackPoints(), form.Recorder()->TrackPointsWithoutDepth(),
                form.Recorder()->Soundings() - soundingsAtStart);
    for (std::size_t h = 0; h < hours.size(); ++h)
        std::printf("  %4zu  %8.3f ms  %12.3f ms     (%8.3f ms, %8.3f ms)  %24.1f MB  %5.2f MB\n", h + 1,
                    hours[h].median, hours[h].p99, hours[h].cpuMedian, hours[h].cpuP99, hours[h].residentMb,
                    hours[h].logMb);
    const Hour& first = hours.front();
    const Hour& last = hours.back();
    std::printf("  the last hour against the first: tick median %.2f, 99th percentile %.2f, memory %.2f "
                "(target <= 1.1 each);\n  the GUI thread's processor time: median %.2f, 99th percentile %.2f (a shared "
                "machine's other work stretches the clock's tail, not these)\n",
                last.median / first.median, last.p99 / first.p99, last.residentMb / first.residentMb,
                last.cpuMedian / first.cpuMedian, last.cpuP99 / first.cpuP99);
    double longestLog = 0;
    for (const Hour& h : hours)
        longestLog = std::max(longestLog, h.logMb);
    std::printf("  at the end: map file %.1f MB, its log %.2f MB (the largest at an hour's end %.2f MB; target: "
                "<= 1 MiB and one commit's pages), raw record %.1f MB\n",
                SizeMb(plan), SizeMb(plan + "-wal"), longestLog, SizeMb(form.Recorder()->RawRecordPath().toStdString()));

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
    std::printf("track point %d against the first (medians of %ld ticks): %.3f / %.3f ms = %.2f (target <= 1.1);\n"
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

    // The log copied back into the file. Rounds of ticks, each round in three
    // conditions one after another, so that the machine's drift falls on all
    // three alike.
    int n = points + 100;
    auto tickRun = [&](int count, std::vector<double>& into) {
        for (int i = 0; i < count; ++i) {
            port->Deliver(Gga(++n));
            into.push_back(TimeMs([&] {
                form.Timer2Timer();
                QCoreApplication::processEvents();
            }));
        }
        return form.Recording();
    };
    sqlite3* other = nullptr;
    if (sqlite3_open_v2(plan.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    std::vector<double> held, copied, stressed;
    for (int round = 0; round < 10; ++round) {
        // A snapshot held by another connection: nothing can be copied back.
        sqlite3_exec(other, "BEGIN; SELECT count(*) FROM objects;", nullptr, nullptr, nullptr);
        const bool a = tickRun(200, held);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        // What the held snapshot kept in the log goes back meanwhile, as it
        // would have a second after each tick.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // The background checkpoints of the engine.
        const bool b = tickRun(200, copied);
        // Checkpoints back to back from the other connection.
        std::atomic<bool> stop{false};
        std::thread checkpoints([&] {
            while (!stop)
                sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        });
        const bool c = tickRun(200, stressed);
        stop = true;
        checkpoints.join();
        if (!a || !b || !c) {
            std::fprintf(stderr, "the recording stopped: %s\n", form.RecordLabel->text().toUtf8().constData());
            return 1;
        }
    }
    sqlite3_close(other);
    const double heldMedian = Median(held), copiedMedian = Median(copied);
    std::printf("track tick with the log copied back in the background against the engine that could not copy it:\n"
                "  median %.3f / %.3f ms = %.2f (target <= 1.1)\n",
                copiedMedian, heldMedian, copiedMedian / heldMedian);
    // The tails of the three: what a checkpoint adds to a tick shows against
    // the tail the machine gives every tick.
    auto tail = [](const char* what, std::vector<double> ticks) {
        std::sort(ticks.begin(), ticks.end());
        std::printf("  %s: median %.3f ms, 99th percentile %.3f ms, the longest %.3f ms\n", what, Median(ticks),
                    ticks[ticks.size() * 99 / 100], ticks.back());
        return ticks[ticks.size() * 99 / 100];
    };
    std::printf("track ticks:\n");
    const double heldTail = tail("nothing copied back (snapshot held)", held);
    tail("copied back in the background", copied);
    const double stressedTail = tail("checkpoints back to back from another connection", stressed);
    std::printf("  99th percentile with checkpoints back to back beyond the one without: %.3f ms (target <= 5 ms)\n",
                stressedTail - heldTail);

    // A tick with a depth against one without, in rounds of both so that
    // the machine's drift falls on both alike. The sounder's sentence comes
    // just before the position; between rounds the last depth grows too old
    // to go with a point.
    auto depthRun = [&](int count, bool depth, std::vector<double>& into) {
        for (int i = 0; i < count; ++i) {
            if (depth)
                port->Deliver(WithChecksum("$SDDPT," + std::to_string(5 + i % 40 / 10.0).substr(0, 4) + ",0.4,100") +
                              "\r\n");
            port->Deliver(Gga(++n));
            into.push_back(TimeMs([&] {
                form.Timer2Timer();
                QCoreApplication::processEvents();
            }));
        }
        return form.Recording();
    };
    std::vector<double> plain, deep;
    const int pointsBefore = form.TrackPoints(), soundingsBefore = form.Recorder()->Soundings();
    const int withoutBefore = form.Recorder()->TrackPointsWithoutDepth();
    for (int round = 0; round < 10; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        if (!depthRun(200, false, plain) || !depthRun(200, true, deep)) {
            std::fprintf(stderr, "the recording stopped: %s\n", form.RecordLabel->text().toUtf8().constData());
            return 1;
        }
    }
    std::printf("track tick with a depth (depth and draft on the point, a sounding when due; one batch) against\n"
                "  the tick without: median %.3f / %.3f ms = %.2f (target <= 1.3); %d points, %d without a depth,\n"
                "  %d soundings (every %.1f m at the map's scale 1:%d)\n",
                Median(deep), Median(plain), Median(deep) / Median(plain), form.TrackPoints() - pointsBefore,
                form.Recorder()->TrackPointsWithoutDepth() - withoutBefore,
                form.Recorder()->Soundings() - soundingsBefore, main.MapView1->MapScale() * 0.003,
                main.MapView1->MapScale());
    std::filesystem::remove_all(dir);
    return 0;
}

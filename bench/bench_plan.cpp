// Planned lines: making a plan of about 2 000 lines over a concave area of
// 500 vertices and writing it in one batch (target 1 s), and one update of
// the helmsman's reading on a plan of that size (cross-track, along-track,
// speed, course; target 0.2 ms), also with the window's texts set. Prints
// the figures and their ratios to the targets.
#include "benchkit.h"
#include "bench_map_synth.h"
#include "helmform.h"
#include "planmap.h"
#include "surveylines.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

namespace {

// A star of 250 points around (500, 500): 500 vertices, concave between
// every two points, so lines across its rim break into pieces.
TPlanArea Star()
{
    TPlanArea area;
    auto& ring = area.rings.emplace_back();
    for (int i = 0; i < 500; ++i) {
        const double a = 2 * std::numbers::pi * i / 500, r = i % 2 ? 300 : 480;
        ring.push_back({500 + r * std::cos(a), 500 + r * std::sin(a)});
    }
    return area;
}

TPlanRequest Request(double spacing)
{
    TPlanRequest r;
    r.lines = {17, spacing, 1, "г-"};
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    mapZuvEdozasStart();
    const TPlanArea star = Star();
    // The spacing that gives 2 000 lines or a few more.
    double lo = 0.1, hi = 100;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        std::size_t made = kMaxPlanLines + 1;
        try {
            made = MakePlanLines(star, Request(mid)).size();
        } catch (const EPlanError&) {
            // too many: wider
        }
        (made >= 2000 ? lo : hi) = mid;
    }
    const TPlanRequest request = Request(lo);

    const auto dir = std::filesystem::temp_directory_path() / ("bench_plan_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<double> makeMs, writeMs;
    std::size_t count = 0;
    HMAP map = 0;
    for (int run = 0; run < 5; ++run) {
        if (map)
            mapCloseData(map);
        const std::string file = (dir / ("plan" + std::to_string(run) + ".map")).string();
        map = benchmap::CreateSmallPlan(file, benchkit::Rsc());
        if (!map) {
            std::fprintf(stderr, "cannot create %s\n", file.c_str());
            return 1;
        }
        std::vector<TPlannedLine> lines;
        makeMs.push_back(benchkit::TimeMs([&] { lines = MakePlanLines(star, request); }));
        writeMs.push_back(benchkit::TimeMs([&] { WritePlanLines(map, lines); }));
        count = lines.size();
    }
    const double make = benchkit::Median(makeMs), write = benchkit::Median(writeMs);
    std::printf("plan of %zu lines (spacing %.3f m) over a 500-vertex star: made in %.1f ms, written in one batch "
                "in %.1f ms, together %.1f ms; ratio to 1 s: %.3f\n",
                count, lo, make, write, make + write, (make + write) / 1000);

    // The reading on that plan: a vessel running line 1000 with a wobble.
    SurveyLines lines;
    lines.Load(map);
    lines.Activate(static_cast<int>(lines.Lines().size() / 2));
    const TLineRun run = lines.Run();
    const double a = run.Azimuth() * std::numbers::pi / 180;
    auto at = [&](int i) {
        const double along = 0.5 * i, right = 3 * std::sin(i * 0.1);
        return TPlanePoint{run.start.x + along * std::cos(a) - right * std::sin(a),
                           run.start.y + along * std::sin(a) + right * std::cos(a)};
    };
    THelmForm helm;
    const int updates = 20000;
    std::vector<double> bare, shown;
    volatile double sink = 0;
    for (int round = 0; round < 5; ++round) {
        bare.push_back(benchkit::TimeMs([&] {
            for (int i = 0; i < updates; ++i) {
                lines.Position(36000 + i, at(i), 1.2);
                sink = sink + lines.Reading().crossTrack;
            }
        }) / updates);
    }
    helm.SetLines(&lines);  // from here every position sets the window's texts
    for (int round = 0; round < 3; ++round) {
        shown.push_back(benchkit::TimeMs([&] {
            for (int i = 0; i < updates / 10; ++i)
                lines.Position(36000 + updates + i, at(i), 1.2);
        }) / (updates / 10));
    }
    const double one = benchkit::Median(bare), withWindow = benchkit::Median(shown);
    std::printf("one update of the reading on %zu lines: %.4f ms; ratio to 0.2 ms: %.3f\n", lines.Lines().size(),
                one, one / 0.2);
    std::printf("one update with the helmsman's window's texts set: %.4f ms; ratio to 0.2 ms: %.3f\n", withWindow,
                withWindow / 0.2);
    mapCloseData(map);
    std::filesystem::remove_all(dir);
    return 0;
}

// The survey's product on big surveys, through lotvel-map:
//
// - `surface` and then `contours --surface` on a map of N (1 000 000)
//   soundings, against `gdal_grid` (the same TIN: linear, no depth outside
//   the hull) reading the same soundings from the same map file and then
//   `gdal_contour` on its grid, at the same cells (5 m) and interval (1 m):
//   the time of each pair, by the clock and by processor time, and the peak
//   memory of the larger of each pair's two programs (targets: 1.5x and 2x);
// - `crosscheck` on a day's survey of 100 runs (80 main and 20 cross lines)
//   and 500 000 soundings (target: 5 s).
//
//   bench_processing [soundings (1000000)] [day's soundings (500000)]
//
// The maps are written by plain OGR (the engine's own file layout), as a
// survey rebuilt and reduced leaves them: every sounding with its depth,
// measured depth, level, datum, time, draft and record.
#include "benchkit.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "zuvedoza.h"

namespace {

constexpr double kX0 = 4930000, kY0 = 6540000;  // zone 6
constexpr double kStart = 1781000000;

double Seabed(double x, double y)
{
    const double u = x - kX0, v = y - kY0;
    return 15 + 0.002 * u + 0.4 * std::sin(u / 40 + v / 150) - 6 * std::exp(-((u - 2500) * (u - 2500) + (v - 2000) * (v - 2000)) / 400000);
}

std::string Time(double seconds)
{
    const long long centis = std::llround(seconds * 100);
    const time_t whole = static_cast<time_t>(centis / 100);
    std::tm tm{};
    gmtime_r(&whole, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%02lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, centis % 100);
    return text;
}

// A leg of soundings from (x1, y1) to (x2, y2).
struct Leg {
    double x1, y1, x2, y2;
    int count;
};

// Writes a zone-6 user map holding the legs' soundings, one after the
// other in time (every 0.4 s, a minute between legs).
bool WriteMap(const std::string& file, const std::vector<Leg>& legs, unsigned seed)
{
    MAPSITEREC r{};
    r.Length = sizeof r;
    std::strcpy(r.Name, "bench");
    r.Zone = 6;
    r.Kind = 2;
    r.Scale = 2000;
    const HMAP map = mapCreateSite(file.c_str(), benchkit::Rsc().c_str(), &r);
    if (!map)
        return false;
    const MAPDFRAME border{kX0 - 200, kY0 - 200, kX0 + 5200, kY0 + 5200};
    mapSetSiteBorder(map, mapGetSiteIdent(map, 0), &border, MAPPLACE_PLANE);
    mapCloseMap(map);

    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    static const char* const drivers[] = {"GPKG", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr));
    CPLPopErrorHandler();
    OGRLayer* layer = ds ? ds->GetLayerByName("objects") : nullptr;
    if (!layer)
        return false;
    std::mt19937 random(seed);
    std::normal_distribution<double> jitter(0, 0.05), noise(0, 0.03);
    double t = kStart;
    ds->StartTransaction();
    for (const Leg& leg : legs) {
        for (int i = 0; i < leg.count; ++i, t += 0.4) {
            const double share = leg.count > 1 ? double(i) / (leg.count - 1) : 0;
            const double x = leg.x1 + share * (leg.x2 - leg.x1) + jitter(random),
                         y = leg.y1 + share * (leg.y2 - leg.y1) + jitter(random);
            const double level = 1.2 + 0.8 * std::sin((t - kStart) / 7115.0);
            const double depth = Seabed(x, y) + noise(random);
            char semantics[400];
            std::snprintf(semantics, sizeof semantics,
                          "{\"4\": \"%.2f\", \"114\": \"%.2f\", \"115\": \"%.2f\", \"8\": \"наинизший теоретический "
                          "уровень\", \"102\": \"%s\", \"108\": \"0.50\", \"109\": \"survey.2026-06-09.nmea "
                          "2026-06-09T10:13:20.00Z\"}",
                          depth, depth + level, level, Time(t).c_str());
            OGRFeature f(layer->GetLayerDefn());
            f.SetField("code", 22100000);
            f.SetField("local", 2);
            f.SetField("layer", 3);
            f.SetField("bot_scale", 1);
            f.SetField("top_scale", 0);
            f.SetField("semantics", semantics);
            f.SetGeometryDirectly(new OGRPoint(y, x));
            if (layer->CreateFeature(&f) != OGRERR_NONE)
                return false;
        }
        t += 60;
    }
    return ds->CommitTransaction() == OGRERR_NONE;
}

void Report(const char* what, const benchkit::ChildRun& run)
{
    std::printf("  %-44s %8.2f s  %8.2f s cpu  %8.1f MB%s\n", what, run.seconds, run.cpuSeconds, run.peakKb / 1024.0,
                run.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv)
{
    const long soundings = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long day = argc > 2 ? std::atol(argv[2]) : 500000;
    char pattern[] = "/tmp/bench-processing-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string tool = std::string(LOTVEL_BIN_DIR) + "/lotvel-map";

    // Lines 5 km long, 10 m apart, soundings 2.5 m apart: 500 lines for a
    // million.
    const int perLine = 2000, lines = static_cast<int>((soundings + perLine - 1) / perLine);
    std::vector<Leg> survey;
    for (int k = 0; k < lines; ++k) {
        const double y = kY0 + k * 5000.0 / lines;
        survey.push_back(k % 2 ? Leg{kX0 + 5000, y, kX0, y, perLine} : Leg{kX0, y, kX0 + 5000, y, perLine});
    }
    const std::string big = dir + "/survey.sit";
    std::printf("writing a map of %ld soundings...\n", long(lines) * perLine);
    if (!WriteMap(big, survey, 1)) {
        std::fprintf(stderr, "cannot write %s\n", big.c_str());
        return 1;
    }

    std::printf("surface and isobaths, TIN at 5 m cells, isobaths every 1 m:\n");
    const std::string ours = dir + "/ours.tif", theirs = dir + "/theirs.tif";
    const benchkit::ChildRun surface = benchkit::RunChild({tool, "surface", big, ours, "--cell", "5"});
    Report("lotvel-map surface", surface);
    const benchkit::ChildRun contours =
        benchkit::RunChild({tool, "contours", big, "--interval", "1", "--surface", ours});
    Report("lotvel-map contours --surface", contours);

    // The same cells as ours, read back from its file.
    GDALAllRegister();
    double t[6] = {};
    int columns = 0, rows = 0;
    {
        GDALDatasetUniquePtr grid(GDALDataset::Open(ours.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!grid) {
            std::fprintf(stderr, "no surface written\n");
            return 1;
        }
        grid->GetGeoTransform(t);
        columns = grid->GetRasterXSize();
        rows = grid->GetRasterYSize();
    }
    char txe[2][32], tye[2][32], width[16], height[16];
    std::snprintf(txe[0], 32, "%.3f", t[0]);
    std::snprintf(txe[1], 32, "%.3f", t[0] + t[1] * columns);
    std::snprintf(tye[0], 32, "%.3f", t[3]);
    std::snprintf(tye[1], 32, "%.3f", t[3] + t[5] * rows);
    std::snprintf(width, 16, "%d", columns);
    std::snprintf(height, 16, "%d", rows);
    const benchkit::ChildRun grid = benchkit::RunChild(
        {"gdal_grid", "-q", "-a", "linear:radius=0:nodata=-32768", "-txe", txe[0], txe[1], "-tye", tye[0], tye[1],
         "-outsize", width, height, "-ot", "Float32", "-co", "COMPRESS=DEFLATE", "-co", "PREDICTOR=3", "-co", "TILED=YES",
         "-sql", "SELECT geom, CAST(json_extract(semantics, '$.\"4\"') AS REAL) AS depth FROM objects WHERE code = 22100000",
         "-zfield", "depth", big, theirs},
        {}, true);
    Report("gdal_grid (same soundings, same file)", grid);
    const benchkit::ChildRun contour =
        benchkit::RunChild({"gdal_contour", "-q", "-i", "1", "-a", "depth", theirs, dir + "/theirs.gpkg"}, {}, true);
    Report("gdal_contour", contour);
    const double oursWall = surface.seconds + contours.seconds, theirsWall = grid.seconds + contour.seconds;
    const double oursCpu = surface.cpuSeconds + contours.cpuSeconds, theirsCpu = grid.cpuSeconds + contour.cpuSeconds;
    const long oursPeak = std::max(surface.peakKb, contours.peakKb), theirsPeak = std::max(grid.peakKb, contour.peakKb);
    std::printf("  time ratio (target <= 1.5): %.2f by the clock, %.2f by processor time\n", oursWall / theirsWall,
                oursCpu / theirsCpu);
    std::printf("  memory ratio, the larger program of each pair (target <= 2): %.2f (%.0f MB against %.0f MB)\n",
                double(oursPeak) / theirsPeak, oursPeak / 1024.0, theirsPeak / 1024.0);
    const benchkit::ChildRun fly = benchkit::RunChild({tool, "contours", big, "--interval", "1"});
    Report("lotvel-map contours (surface made on the fly)", fly);
    std::printf("  on the fly against gdal_grid + gdal_contour: %.2f by the clock, %.2f by processor time, memory %.2f\n",
                fly.seconds / theirsWall, fly.cpuSeconds / theirsCpu, double(fly.peakKb) / theirsPeak);

    // A day: 80 main lines of 5 km and 20 cross lines across them.
    const int perRun = static_cast<int>(day / 100);
    std::vector<Leg> runs;
    for (int k = 0; k < 80; ++k) {
        const double y = kY0 + 200 + k * 50;
        runs.push_back(k % 2 ? Leg{kX0 + 5000, y, kX0, y, perRun} : Leg{kX0, y, kX0 + 5000, y, perRun});
    }
    for (int k = 0; k < 20; ++k) {
        const double x = kX0 + 100 + k * 240;
        runs.push_back(k % 2 ? Leg{x, kY0 + 4200, x, kY0 + 100, perRun} : Leg{x, kY0 + 100, x, kY0 + 4200, perRun});
    }
    const std::string daily = dir + "/day.sit";
    std::printf("writing a day's map of 100 runs, %d soundings...\n", perRun * 100);
    if (!WriteMap(daily, runs, 2)) {
        std::fprintf(stderr, "cannot write %s\n", daily.c_str());
        return 1;
    }
    std::printf("crosscheck of the day (1600 crossings):\n");
    const benchkit::ChildRun check = benchkit::RunChild({tool, "crosscheck", daily, "--order", "special"});
    Report("lotvel-map crosscheck", check);
    std::printf("  %.2f s by the clock, %.2f s processor time (target <= 5 s)\n", check.seconds, check.cpuSeconds);
    // LOTVEL_BENCH_KEEP set: the maps stay for a look.
    if (std::getenv("LOTVEL_BENCH_KEEP"))
        std::printf("kept in %s\n", dir.c_str());
    else
        std::filesystem::remove_all(dir);
    return surface.ok && contours.ok && grid.ok && contour.ok && check.ok ? 0 : 1;
}

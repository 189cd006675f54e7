// lotvel-map export of a survey day to KML against GeoJSON of the same map.
// A user map in zone 22 holds a track of N points as the recorder writes
// them (UTC time, fix quality, depth and draft on each), a sounding every
// tenth point and a fix every 600 (point, number label, line from the one
// before); each export is run three times and its best processor time
// taken (a shared machine's clock mostly measures the others). Prints the
// times and the ratio KML / GeoJSON (target: at most 2) at each size, and
// how many placemarks GDAL's KML and LIBKML drivers read back of the
// features its GeoJSON reader takes.
//
//   bench_export [POINTS...]   (8000 43200)
#include "benchkit.h"
#include "zuvedoza.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(LOTVEL_BIN_DIR) + "/lotvel-map";

// The plane position (X north, Y east with the zone in front) of the n-th
// second of a lawn-mower survey: lines 2000 s long at 1.85 m/s, 50 m apart.
std::pair<double, double> At(int n)
{
    const int line = n / 2000, step = n % 2000;
    return {4765000 + (line % 2 ? 2000 - step : step) * 1.85, 22730000 + line * 50.0};
}

struct Codes {
    int time, quality, satellites, hdop, depth, draft, fixNumber, tack;
};

bool Add(HMAP map, int code, int local, const std::vector<std::pair<double, double>>& points,
         const std::vector<std::pair<int, std::string>>& semantics, const char* text = nullptr)
{
    const HOBJ o = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    bool ok = o && mapRegisterObject(o, code, local) != 0;
    for (const auto& [x, y] : points)
        ok = ok && mapAppendPointPlane(o, x, y, 0) != 0;
    if (text)
        ok = ok && mapPutText(o, text, 0);
    for (const auto& [semantic, value] : semantics)
        ok = ok && mapAppendSemantic(o, semantic, value.c_str()) != 0;
    ok = ok && mapSetObjectBotScale(o, 1) && mapCommitWithPlace(o) != 0;
    if (o)
        mapFreeObject(o);
    return ok;
}

bool MakeSurvey(const std::string& file, int points)
{
    if (!benchkit::RunChild({kTool, "create-site", file, benchkit::Rsc(), "--zone", "22", "--scale", "10000",
                             "--frame", "4764000,22729000,4770000,22745000"})
             .ok)
        return false;
    const HMAP map = mapOpenData(file.c_str(), 0);
    if (!map)
        return false;
    const HRSC rsc = mapGetRscIdent(map, map);
    auto code = [rsc](const char* key) { return mapGetRscSemanticByKey(rsc, key); };
    const Codes c{code("TIME"), code("QUALITY"), code("SATELLITES"), code("HDOP"),
                  code("DEPTH"), code("DRAFT"),   code("FIXNO"),      code("TACK")};
    bool ok = mapBeginSiteBatch(map, map) != 0;
    std::pair<double, double> lastFix;
    for (int n = 0; ok && n < points; ++n) {
        const auto p = At(n);
        char time[40], depth[16];
        std::snprintf(time, sizeof time, "2026-06-15T%02d:%02d:%02d.00Z", 6 + n / 3600, n / 60 % 60, n % 60);
        std::snprintf(depth, sizeof depth, "%.2f", 5.0 + (n % 400) / 100.0);
        ok = Add(map, 12120000, 2, {p},
                 {{c.time, time}, {c.quality, "4"}, {c.satellites, "17"}, {c.hdop, "0.7"}, {c.depth, depth},
                  {c.draft, "0.35"}});
        if (ok && n % 10 == 0)
            ok = Add(map, 22100000, 2, {p}, {{c.depth, depth}});
        if (ok && n % 600 == 0) {
            const std::string number = std::to_string(n / 600 + 1);
            ok = Add(map, 11200000, 2, {p}, {{c.fixNumber, number}, {c.tack, "г-1"}, {c.time, time}}) &&
                 Add(map, 93150000, 3, {{p.first + 10, p.second + 10}, {p.first + 10, p.second + 30}}, {},
                     number.c_str()) &&
                 (n == 0 || Add(map, 13210000, 0, {lastFix, p}, {{c.tack, "г-1"}}));
            lastFix = p;
        }
    }
    ok = ok && mapCommitSiteBatch(map, map) != 0;
    mapCloseMap(map);
    return ok;
}

// The best of three exports of the map to `out`: processor seconds, or a
// negative number when one failed.
double Export(const std::string& map, const std::string& out)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        std::filesystem::remove(out);
        const benchkit::ChildRun r = benchkit::RunChild({kTool, "export", map, out});
        if (!r.ok)
            return -1;
        best = std::min(best, r.cpuSeconds);
    }
    return best;
}

// The features ogrinfo counts in `file`, opened with `options`; -1 when it
// cannot open it.
long FeatureCount(const std::string& file, const std::string& options = "")
{
    FILE* p = ::popen(("ogrinfo -ro -so -al " + options + " '" + file + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return -1;
    long count = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "Feature Count: %ld", &count) == 1)
            break;
    while (std::fgets(line, sizeof line, p)) {
    }
    ::pclose(p);
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {8000, 43200};
    const std::filesystem::path dir = std::filesystem::path(LOTVEL_BIN_DIR) / "bench-export";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (int points : sizes) {
        const std::string map = (dir / ("day" + std::to_string(points) + ".sit")).string();
        if (!MakeSurvey(map, points)) {
            std::fprintf(stderr, "cannot make the survey map %s\n", map.c_str());
            return 1;
        }
        const std::string base = (dir / ("day" + std::to_string(points))).string();
        const double json = Export(map, base + ".geojson");
        const double kml = Export(map, base + ".kml");
        if (json <= 0 || kml <= 0) {
            std::fprintf(stderr, "an export of %s failed\n", map.c_str());
            return 1;
        }
        std::printf("%d track points (with soundings and fixes): KML %.3f s, GeoJSON %.3f s of processor time;\n"
                    "  KML / GeoJSON = %.2f (target <= 2); files %.1f MB and %.1f MB\n",
                    points, kml, json, kml / json,
                    static_cast<double>(std::filesystem::file_size(base + ".kml")) / 1e6,
                    static_cast<double>(std::filesystem::file_size(base + ".geojson")) / 1e6);
        std::printf("  read back: %ld placemarks by LIBKML, %ld by KML, of the %ld features of the GeoJSON\n",
                    FeatureCount(base + ".kml"), FeatureCount(base + ".kml", "--config GDAL_SKIP LIBKML"),
                    FeatureCount(base + ".geojson"));
    }
    std::filesystem::remove_all(dir);
    return 0;
}

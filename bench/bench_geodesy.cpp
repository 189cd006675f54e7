// The survey's conversion chain, from WGS-84 degrees to the plane of the
// position's zone, against PROJ's proj_trans on the same points (WGS-84 to
// SK-42 Gauss-Krüger of the point's zone). Prints both throughputs and the
// ratio.
#include "geodesy.h"

#include <proj.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // The point count comes from the first argument, a million by default; std::stoul throws on
    // text that is not a number.
    const size_t count = argc > 1 ? std::stoul(argv[1]) : 1000000;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> lat(36, 78), lon(20, 179);
    std::vector<PJ_COORD> coords;
    std::vector<int> zones;
    coords.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double b = lat(rng), l = lon(rng);
        coords.push_back(proj_coord(l, b, 0, 0));
        // Zone by longitude in 6-degree bands: 131.9° gives trunc(137.9 / 6) = 22, whose central
        // meridian is 6·22 − 3 = 129°; the drawn range 20–179° yields zones 4 to 30.
        zones.push_back(int(std::trunc((l + 6) / 6)));
    }

    // Every result is added to sink and printed, so that neither timed loop can be dropped as dead
    // code.
    double sink = 0;
    auto start = std::chrono::steady_clock::now();
    // Points for which the conversion returns nothing are skipped; proj_coord stored longitude
    // first, so lp.lam is l and lp.phi is b.
    for (const PJ_COORD& c : coords)
        if (const auto p = Wgs84ToGaussKruger(c.lp.phi, c.lp.lam))
            sink += p->x + p->y;
    const double ours = Seconds(start);

    PJ_CONTEXT* ctx = proj_context_create();
    // Indexed by zone number 1 to 31; slot 0 stays null.
    std::vector<PJ*> pjs(32, nullptr);
    for (int z = 1; z <= 31; ++z) {
        const std::string target =
            "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(6 * z - 3) + " +k=1 +x_0=" +
            std::to_string(z * 1000000 + 500000) +
            " +y_0=0 +ellps=krass +towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m +no_defs +type=crs";
        PJ* raw = proj_create_crs_to_crs(ctx, "+proj=longlat +datum=WGS84 +no_defs +type=crs", target.c_str(), nullptr);
        // Normalizing makes the pipeline take longitude, latitude order, matching how the points
        // were stored.
        pjs[size_t(z)] = proj_normalize_for_visualization(ctx, raw);
        proj_destroy(raw);
    }
    start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < count; ++i) {
        const PJ_COORD out = proj_trans(pjs[size_t(zones[i])], PJ_FWD, coords[i]);
        sink += out.xy.x + out.xy.y;
    }
    const double proj = Seconds(start);
    for (PJ* pj : pjs)
        proj_destroy(pj);
    proj_context_destroy(ctx);

    std::printf("points: %zu (checksum %.0f)\n", count, std::fmod(sink, 1e6));
    std::printf("lotvel chain (degrees -> X/Y): %.3f s, %.2f M points/s\n", ours, count / ours / 1e6);
    std::printf("PROJ proj_trans:               %.3f s, %.2f M points/s\n", proj, count / proj / 1e6);
    // Above 1 means the chain is faster than PROJ.
    std::printf("throughput ratio lotvel/PROJ: %.2f\n", proj / ours);
    return 0;
}

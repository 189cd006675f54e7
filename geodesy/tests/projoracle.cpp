/*
 * Computes reference Gauss-Krüger coordinates with PROJ. Plane builds one WGS-84-to-zone
 * transformation per zone on first use, in the context shared with every other zone, and keeps it
 * in zones_. The destructor releases each of them and then the context. ZoneOf is plain arithmetic
 * and needs no PROJ.
 */
#include "projoracle.h"

#include <proj.h>

#include <cmath>
#include <stdexcept>
#include <string>

ProjOracle::ProjOracle() : ctx_(proj_context_create()) {}

ProjOracle::~ProjOracle()
{
    // Every cached PJ was made in ctx_, so they go before the context itself.
    for (auto& [zone, pj] : zones_)
        proj_destroy(pj);
    proj_context_destroy(ctx_);
}

int ProjOracle::ZoneOf(double longitude)
{
    // The double fmod puts any longitude in [0, 360). For -73.5: fmod gives -73.5, +360 gives
    // 286.5, and int(286.5 / 6) + 1 is zone 48; 359.9 gives zone 60.
    const double east = std::fmod(std::fmod(longitude, 360.0) + 360.0, 360.0);
    return int(east / 6) + 1;
}

std::pair<double, double> ProjOracle::Plane(double latitude, double longitude, int zone)
{
    auto it = zones_.find(zone);
    if (it == zones_.end()) {
        // Zone 31 gives 183, which becomes -177; zone 60 gives 357, which becomes -3.
        int meridian = 6 * zone - 3;
        if (meridian > 180)
            meridian -= 360;
        const std::string target = "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(meridian) +
                                   " +k=1 +x_0=" + std::to_string(zone * 1000000 + 500000) +
                                   " +y_0=0 +ellps=krass +towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12"
                                   " +units=m +no_defs +type=crs";
        PJ* raw = proj_create_crs_to_crs(ctx_, "+proj=longlat +datum=WGS84 +no_defs +type=crs", target.c_str(),
                                         nullptr);
        // Nothing is cached on failure, so a later call for the zone tries again.
        if (!raw)
            throw std::runtime_error("PROJ: " + std::string(proj_errno_string(proj_context_errno(ctx_))));
        // Normalising makes the input longitude then latitude. The unnormalised object is no
        // longer needed.
        PJ* pj = proj_normalize_for_visualization(ctx_, raw);
        proj_destroy(raw);
        it = zones_.emplace(zone, pj).first;
    }
    const PJ_COORD out = proj_trans(it->second, PJ_FWD, proj_coord(longitude, latitude, 0, 0));
    // Swapped to northing first, easting second.
    return {out.xy.y, out.xy.x};
}

#include "gausszone.h"

#include "sk42system.h"

#include <cmath>

int GaussKrugerZone(HMAP map)
{
    if (!map || !mapIsGeoSupported(map))
        return 0;
    // The library tells the zone only through its conversions: a point on a
    // zone's central meridian has the easting 500 000 m after the zone number
    // in that zone's plane, and a far-off easting in any other.
    constexpr double kDeg = M_PI / 180;
    for (int zone = kFirstZone; zone <= kLastZone; ++zone) {
        double b = 50 * kDeg, l = CentralMeridian(zone) * kDeg;
        if (mapGeoToPlane(map, &b, &l) && std::fabs(l - (zone * 1e6 + 500000)) < 1)
            return zone;
    }
    return 0;
}

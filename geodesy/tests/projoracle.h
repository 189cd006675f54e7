// What PROJ makes of a WGS-84 position in SK-42 Gauss-Krüger: the oracle of
// the tests that check where Lotvel puts a position. It takes the shift as
// GOST R 51794-2001 publishes it for SK-42 (the seven elements as a
// TOWGS84) and PROJ's own transverse Mercator, written out here rather than
// taken from the program, so that a fault of the program's chain or of its
// definition of the system shows.
#pragma once

#include <map>
#include <utility>

struct pj_ctx;
struct PJconsts;

class ProjOracle {
public:
    ProjOracle();
    ~ProjOracle();
    ProjOracle(const ProjOracle&) = delete;
    ProjOracle& operator=(const ProjOracle&) = delete;

    // Northing X and easting Y (zone number in front) of a WGS-84 position
    // (degrees, negative south and west) on the plane of `zone`.
    std::pair<double, double> Plane(double latitude, double longitude, int zone);

    // The zone a WGS-84 longitude lies in, 1 to 60 eastward from Greenwich.
    // (The program decides by the SK-42 longitude, a few arc seconds off:
    // keep test positions away from a zone's edge.)
    static int ZoneOf(double longitude);

private:
    pj_ctx* ctx_;
    std::map<int, PJconsts*> zones_;
};

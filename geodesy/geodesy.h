// WGS-84 positions to SK-42 Gauss-Krüger plane coordinates, numbers in and
// numbers out.
//
// Chain: WGS-84 -> PZ-90 -> SK-42 by the differential (Molodensky-form)
// formulas of GOST R 51794-2001, each with seven transformation elements;
// then the Krasovsky projection series in 6-degree zones.
//
// Signs: every datum step adds its corrections to the source coordinates.
// Rotations are in arc seconds, scale differences are pure numbers, B and L
// are degrees, negative south and west. X is the northing (negative south
// of the equator), Y the easting with the zone number in front (zone *
// 1 000 000 + 500 000 + offset from the meridian).
#pragma once

#include "sk42system.h"  // the GOST elements and the zones

#include <optional>
#include <string>

struct TEllipsoid {
    double a;  // semi-major axis, m
    double f;  // flattening
};

inline constexpr TEllipsoid kWgs84{6378137.0, 0.003352810664747481};
inline constexpr TEllipsoid kPz90{6378136.0, 0.0033528037351842955};
inline constexpr TEllipsoid kKrasovsky{6378245.0, 0.003352329869259135};

// Arc seconds per radian, in the datum formulas and in the projection.
inline constexpr double kRho = 206264.8062;
inline constexpr double kRhoGK = 180.0 * 3600.0 / 3.14159265358979323846;

// The steps of the chain, each leaving its result in the members.
class TGeodesy {
public:
    double Latitude = 0;   // degrees: SK-42 after Wgs84ToSk42, WGS-84 after Sk42ToWgs84
    double Longitude = 0;
    double DeltaB = 0;     // arc seconds
    double DeltaL = 0;     // arc seconds
    double DeltaH = 0;     // metres
    double GaussX = 0;     // metres, northing
    double GaussY = 0;     // metres, zone number in front of the easting

    // One datum step from source to target ellipsoid at (B, L radians, H m),
    // leaving the corrections in DeltaB, DeltaL, DeltaH.
    void TransformDatum(double aSource, double aTarget, double fSource, double fTarget,
                        double B, double L, double H,
                        double dX, double dY, double dZ,
                        double wx, double wy, double wz, double m);

    // WGS-84 degrees in, SK-42 degrees left in Latitude and Longitude.
    void Wgs84ToSk42(double B, double L);

    // SK-42 degrees in, WGS-84 degrees left in Latitude and Longitude: the
    // two steps of Wgs84ToSk42 taken back in reverse order, each with its
    // elements as given. It agrees with the forward chain to millimetres:
    // enough to show where a map point lies, not to record one.
    void Sk42ToWgs84(double B, double L);

    // SK-42 degrees in, GaussX and GaussY out, in `zone` (1 to 60), or with 0
    // in the zone L falls in. The series hold to millimetres within the
    // zone's reach (kZoneReach).
    void GeoToGaussKruger(double B, double L, int zone = 0);
};

// A position on the plane of a zone, with the SK-42 degrees it was projected
// from.
struct TGaussPosition {
    double sk42Latitude = 0, sk42Longitude = 0;  // degrees
    double x = 0, y = 0;                          // metres, Y with the zone in front
    int zone = 0;
};

// The whole chain on a WGS-84 position (degrees, negative south and west,
// with all the decimals the receiver gave) into `zone`, or with 0 into the
// zone the position lies in. Nothing for a position that is no position
// (not finite, latitude beyond 90 degrees) or lies beyond the zone's reach.
std::optional<TGaussPosition> Wgs84ToGaussKruger(double latitude, double longitude, int zone = 0);

// Meridian convergence at SK-42 (B, L) degrees in `zone` (0: the zone L
// falls in): the angle from true north to grid north, degrees, positive east
// of the zone's meridian. A true course less it is the course on the map
// (grid north up).
double MeridianConvergence(double B, double L, int zone = 0);

// A latitude or longitude in degrees as surveyors read it: degrees
// zero-padded to 2 (latitude) or 3 (longitude) digits, minutes, seconds to
// the hundredth, and the hemisphere in Russian ("43°05′07.25″ с.ш.",
// "131°54′36.10″ в.д."). UTF-8.
std::string DegreesText(double degrees, bool latitude);

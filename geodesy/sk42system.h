// SK-42 and its shift to WGS-84 as every part of Lotvel states them: the
// seven GOST R 51794-2001 elements of each datum step, their sum as one
// seven-element step, the 6-degree Gauss-Krueger zones with the strip a
// zone's plane still carries, and the coordinate system of a zone as WKT and
// as PROJ steps. The survey's series formulas, the engine's frames, the map
// tools' pipelines and the office sender all take the system from here, so
// a point is placed by one definition wherever it goes.
#pragma once

#include <array>
#include <string>

// Seven transformation elements of a datum step as GOST R 51794-2001 gives
// them: translations in metres, rotations in arc seconds (rotations of the
// coordinate frame), the scale difference as a pure number.
struct TDatumElements {
    double dX, dY, dZ;
    double wx, wy, wz;
    double m;
};

inline constexpr TDatumElements kPz90ToWgs84{-1.08, -0.27, -0.9, 0, 0, -0.16, -0.12e-6};
inline constexpr TDatumElements kSk42ToPz90{25, -141, -80, 0, -0.35, -0.66, 0};

// The datum's name in a declared system. Not an EPSG name on purpose: GDAL
// drops a TOWGS84 attached to a datum it knows by name and then takes its
// own Pulkovo 1942 transformation, a metre away from the survey's.
inline constexpr const char* kSk42DatumName = "SK-42 (GOST R 51794-2001)";

// SK-42 -> PZ-90 -> WGS-84 as one step, in the form of a WKT TOWGS84: dX, dY,
// dZ in metres, rotations in arc seconds of the position-vector convention
// (the GOST elements turn the frame, so their signs change), the scale
// difference in parts per million. The composition is exact but for the
// product of the two steps' rotations, under 0.02 mm on the Earth.
std::array<double, 7> Sk42ToWgs84Towgs84();

// ---- zones
// Zone n spans 6(n - 1) to 6n degrees east of Greenwich, round the globe:
// west longitudes fall in zones 31 to 60. Its meridian lies at 6n - 3
// degrees east, and the zone's number stands in front of the easting
// (n * 1 000 000 + 500 000 on the meridian).
inline constexpr int kFirstZone = 1;
inline constexpr int kLastZone = 60;
constexpr bool IsZone(int zone) { return zone >= kFirstZone && zone <= kLastZone; }

// A zone's plane carries positions to the centimetre beyond its own 3
// degrees: a map of the zone takes positions up to this far from its
// meridian (its 6 degrees and a degree beyond on each side).
inline constexpr double kZoneReach = 4.0;

// The zone a longitude (degrees, negative west) falls in.
int Sk42Zone(double longitude);
// The zone's meridian, degrees from -180 to 180 (negative west).
double CentralMeridian(int zone);
// How far east of the zone's meridian a longitude lies, -180 to 180 degrees.
double OffsetFromMeridian(int zone, double longitude);
// Whether a longitude lies within the zone's reach.
bool WithinZoneReach(int zone, double longitude);

// ---- the system as other tools take it
// The coordinate system of SK-42 Gauss-Krueger zone `zone` with the survey's
// shift to WGS-84 attached, as WKT 1 (what GeoPackage's spatial reference
// table, GeoTIFF keys and a Shapefile's .prj hold). Axes northing, easting
// as in the EPSG definitions of the zones.
std::string Sk42ZoneWkt(int zone);
// The zone's projection on the Krasovsky ellipsoid as a PROJ operation:
// radians of longitude and latitude to easting (zone number in front) and
// northing.
std::string Sk42ZoneProjection(int zone);
// WGS-84 longitude and latitude (degrees) to the easting and northing of the
// zone, with the survey's datum shift: each GOST step an exact Helmert
// transformation, as one PROJ pipeline.
std::string Wgs84ToZonePipeline(int zone);
// SK-42 longitude and latitude (degrees) to the zone's easting and northing.
std::string Sk42ToZonePipeline(int zone);

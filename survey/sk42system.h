// SK-42 and its shift to WGS-84 as every part of Lotvel states them: the
// seven GOST R 51794-2001 elements of each datum step (the survey's chain and
// the map tools' PROJ pipelines take them from here), their sum as one
// seven-element step, and the coordinate system of a Gauss-Krueger zone as
// WKT with that step attached, which maps, exports and rasters declare so
// that other GIS put them where Lotvel does.
//
// Header only: the GIS engine, built on its own for fuzzing, writes the
// system into every zone map it creates.
#pragma once

#include <array>
#include <cstdio>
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
inline std::array<double, 7> Sk42ToWgs84Towgs84() {
    constexpr double kArcSecond = 3.14159265358979323846 / (180.0 * 3600.0);
    const TDatumElements& a = kSk42ToPz90;
    const TDatumElements& b = kPz90ToWgs84;
    // X_wgs = (1 + mb) Rb (X_pz + ...) with X_pz = (1 + ma) Ra X_sk + Ta; the
    // frame rotation R(w) = [[1, wz, -wy], [-wz, 1, wx], [wy, -wx, 1]].
    const double bx = b.wx * kArcSecond, by = b.wy * kArcSecond, bz = b.wz * kArcSecond;
    const double tx = a.dX + bz * a.dY - by * a.dZ;
    const double ty = -bz * a.dX + a.dY + bx * a.dZ;
    const double tz = by * a.dX - bx * a.dY + a.dZ;
    const double scale = (1 + a.m) * (1 + b.m) - 1;
    return {(1 + b.m) * tx + b.dX, (1 + b.m) * ty + b.dY, (1 + b.m) * tz + b.dZ,
            -(a.wx + b.wx),         -(a.wy + b.wy),         -(a.wz + b.wz),
            scale * 1e6};
}

// The coordinate system of SK-42 Gauss-Krueger zone `zone` (6-degree zones,
// the zone number in front of the easting) with the survey's shift to
// WGS-84 attached, as WKT 1 (what GeoPackage's spatial reference table,
// GeoTIFF keys and a Shapefile's .prj hold). Axes northing, easting as in
// the EPSG definitions of the zones.
inline std::string Sk42ZoneWkt(int zone) {
    const std::array<double, 7> t = Sk42ToWgs84Towgs84();
    char towgs84[256];
    std::snprintf(towgs84, sizeof towgs84, "%.12g,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g", t[0], t[1], t[2], t[3], t[4],
                  t[5], t[6]);
    const std::string z = std::to_string(zone);
    return "PROJCS[\"SK-42 / Gauss-Kruger zone " + z + "\",GEOGCS[\"SK-42\",DATUM[\"" + kSk42DatumName +
           "\",SPHEROID[\"Krassowsky 1940\",6378245,298.3],TOWGS84[" + towgs84 +
           "]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
           "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\"," + std::to_string(6 * zone - 3) +
           "],PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\"," + std::to_string(zone * 1000000 + 500000) +
           "],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],AXIS[\"Northing\",NORTH],AXIS[\"Easting\",EAST]]";
}

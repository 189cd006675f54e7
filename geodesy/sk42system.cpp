/*
 * Provides the zone arithmetic and the text definitions of the SK-42 zones, built from the
 * elements declared in sk42system.h. It gives zone numbers from longitude, central meridians and
 * offsets, a PROJ string for each zone's projection, pipelines from WGS-84 or SK-42 degrees to a
 * zone plane, and a WKT definition. The WKT's TOWGS84 parameters fold the two Helmert steps into
 * one. Number prints every parameter with up to twelve significant digits.
 */
#include "sk42system.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Number(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.12g", v);
    return buffer;
}

// One Helmert step of GOST elements (rotations of the coordinate frame),
// against their direction: the elements take a point from `to` to `from`.
std::string InverseHelmert(const TDatumElements& e)
{
    // Scale differences are pure numbers, so they are multiplied by a million to give the parts
    // per million that +s takes.
    return " +step +inv +proj=helmert +x=" + Number(e.dX) + " +y=" + Number(e.dY) + " +z=" + Number(e.dZ) +
           " +rx=" + Number(e.wx) + " +ry=" + Number(e.wy) + " +rz=" + Number(e.wz) + " +s=" + Number(e.m * 1e6) +
           " +convention=coordinate_frame";
}

// For example, zone 22 gives 22500000.
long long FalseEasting(int zone) { return zone * 1000000LL + 500000; }

}  // namespace

std::array<double, 7> Sk42ToWgs84Towgs84()
{
    constexpr double kArcSecond = 3.14159265358979323846 / (180.0 * 3600.0);
    const TDatumElements& a = kSk42ToPz90;
    const TDatumElements& b = kPz90ToWgs84;
    // X_wgs = (1 + mb) Rb (X_pz + ...) with X_pz = (1 + ma) Ra X_sk + Ta; the
    // frame rotation R(w) = [[1, wz, -wy], [-wz, 1, wx], [wy, -wx, 1]].
    const double bx = b.wx * kArcSecond, by = b.wy * kArcSecond, bz = b.wz * kArcSecond;
    // The SK-42 to PZ-90 translation is rotated by the second step's small-angle frame rotation;
    // below, it is scaled and shifted by that step. The rotations are summed with the sign turned,
    // and the scales are combined as (1 + a)(1 + b) − 1, in parts per million.
    const double tx = a.dX + bz * a.dY - by * a.dZ;
    const double ty = -bz * a.dX + a.dY + bx * a.dZ;
    const double tz = by * a.dX - bx * a.dY + a.dZ;
    const double scale = (1 + a.m) * (1 + b.m) - 1;
    return {(1 + b.m) * tx + b.dX, (1 + b.m) * ty + b.dY, (1 + b.m) * tz + b.dZ,
            -(a.wx + b.wx),         -(a.wy + b.wy),         -(a.wz + b.wz),
            scale * 1e6};
}

int Sk42Zone(double longitude)
{
    // fmod keeps the sign, so negative longitudes are shifted up; for example, −177 becomes 183,
    // and int(30.5) + 1 = 31.
    double east = std::fmod(longitude, 360.0);
    if (east < 0)
        east += 360.0;
    const int zone = int(east / 6.0) + 1;
    return zone > kLastZone ? kFirstZone : zone;  // 360 itself is Greenwich again
}

double CentralMeridian(int zone)
{
    // For example, zone 22 gives 129; zone 31 gives 183, which becomes −177.
    const double meridian = 6.0 * zone - 3;
    return meridian > 180 ? meridian - 360 : meridian;
}

double OffsetFromMeridian(int zone, double longitude)
{
    // Brings the offset into (−180, 180]; for example, zone 1 (meridian 3) with longitude 359
    // gives 356, which becomes −4.
    double offset = std::fmod(longitude - CentralMeridian(zone), 360.0);
    if (offset > 180)
        offset -= 360;
    else if (offset <= -180)
        offset += 360;
    return offset;
}

bool WithinZoneReach(int zone, double longitude)
{
    // The zone must be valid, the longitude finite, and its offset within kZoneReach.
    return IsZone(zone) && std::isfinite(longitude) && std::fabs(OffsetFromMeridian(zone, longitude)) <= kZoneReach;
}

std::string Sk42ZoneWkt(int zone)
{
    // The seven TOWGS84 numbers are joined with commas.
    const std::array<double, 7> t = Sk42ToWgs84Towgs84();
    std::string towgs84;
    for (double v : t)
        towgs84 += (towgs84.empty() ? "" : ",") + Number(v);
    const std::string z = std::to_string(zone);
    return "PROJCS[\"SK-42 / Gauss-Kruger zone " + z + "\",GEOGCS[\"SK-42\",DATUM[\"" + kSk42DatumName +
           "\",SPHEROID[\"Krassowsky 1940\",6378245,298.3],TOWGS84[" + towgs84 +
           "]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
           "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\"," + Number(CentralMeridian(zone)) +
           "],PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\"," + std::to_string(FalseEasting(zone)) +
           "],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],AXIS[\"Northing\",NORTH],AXIS[\"Easting\",EAST]]";
}

std::string Sk42ZoneProjection(int zone)
{
    // Scale factor 1 and a false easting with the zone in front, so the plane Y carries the zone
    // number as TGeodesy's does.
    return "+proj=tmerc +lat_0=0 +lon_0=" + Number(CentralMeridian(zone)) + " +k=1 +x_0=" +
           std::to_string(FalseEasting(zone)) + " +y_0=0 +ellps=krass";
}

std::string Wgs84ToZonePipeline(int zone)
{
    // Degrees go to radians, then to geocentric coordinates on WGS-84; the two Helmert steps run
    // backward, the result returns to geodetic on Krasovsky, and the zone projection comes last.
    return "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart +ellps=WGS84" +
           InverseHelmert(kPz90ToWgs84) + InverseHelmert(kSk42ToPz90) + " +step +inv +proj=cart +ellps=krass" +
           " +step " + Sk42ZoneProjection(zone);
}

std::string Sk42ToZonePipeline(int zone)
{
    // SK-42 degrees need no datum step, only the unit conversion and the projection.
    return "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + Sk42ZoneProjection(zone);
}

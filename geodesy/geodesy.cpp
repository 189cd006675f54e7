/*
 * Implements the datum chain and the Krasovsky projection. TransformDatum computes one step's
 * corrections into DeltaB, DeltaL and DeltaH. Wgs84ToSk42 and Sk42ToWgs84 each call it twice,
 * passing the first step's corrected latitude, longitude and height into the second.
 * GeoToGaussKruger then projects SK-42 degrees onto a zone plane. Wgs84ToGaussKruger wraps the
 * whole chain with input and zone checks, and MeridianConvergence and DegreesText serve display. A
 * TGeodesy's members hold only the last call's results, so each step reads them before the next
 * call overwrites them.
 */
#include "geodesy.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double kDegToRad = 0.017453292519943295;

}  // namespace

void TGeodesy::TransformDatum(double aSource, double aTarget, double fSource, double fTarget,
                              double B, double L, double H,
                              double dX, double dY, double dZ,
                              double wx, double wy, double wz, double m)
{
    // The differential formulas take the mean of the two ellipsoids' axes and squared
    // eccentricities, and the difference of each.
    const double a = (aSource + aTarget) / 2;
    const double da = aTarget - aSource;
    // Squared eccentricity from flattening: e² = 2f − f².
    const double e2Source = 2 * fSource - fSource * fSource;
    const double e2Target = 2 * fTarget - fTarget * fTarget;
    const double e2 = (e2Source + e2Target) / 2;
    const double de2 = e2Target - e2Source;

    const double sinB = std::sin(B), cosB = std::cos(B);
    const double sinL = std::sin(L), cosL = std::cos(L);
    // N is the prime vertical radius of curvature and M the meridian radius, both at latitude B.
    const double w = 1 - e2 * sinB * sinB;
    const double N = a / std::sqrt(w);
    const double M = a * (1 - e2) / (w * std::sqrt(w));
    const double cos2B = std::cos(2 * B);

    // The metre terms become arc seconds through kRho; the rotations wx, wy and wz are already in
    // arc seconds and enter directly.
    DeltaB = kRho / (M + H) *
                 (N / a * e2 * sinB * cosB * da
                  + (N * N / (a * a) + 1) * N * sinB * cosB * de2 / 2
                  - (dX * cosL + dY * sinL) * sinB + dZ * cosB)
             - wx * sinL * (1 + e2 * cos2B) + wy * cosL * (1 + e2 * cos2B)
             - kRho * m * e2 * sinB * cosB;
    DeltaL = kRho / ((N + H) * cosB) * (-dX * sinL + dY * cosL)
             + std::tan(B) * (1 - e2) * (wx * cosL + wy * sinL) - wz;
    // In metres; here the rotations are divided by kRho to bring them back to radians.
    DeltaH = -a / N * da + N * sinB * sinB * de2 / 2
             + (dX * cosL + dY * sinL) * cosB + dZ * sinB
             - N * e2 * sinB * cosB * (wx / kRho * sinL - wy / kRho * cosL)
             + (a * a / N + H) * m;
}

void TGeodesy::Wgs84ToSk42(double B, double L)
{
    // Each step goes against the direction its elements are given for, so
    // it takes them with the opposite sign.
    // WGS-84 -> PZ-90.
    const TDatumElements& s1 = kPz90ToWgs84;
    TransformDatum(kWgs84.a, kPz90.a, kWgs84.f, kPz90.f, B * kDegToRad, L * kDegToRad, 0.0,
                   -s1.dX, -s1.dY, -s1.dZ, -s1.wx, -s1.wy, -s1.wz, -s1.m);
    // Corrections in arc seconds become degrees by dividing by 3600. The first step starts at zero
    // height, so its DeltaH is the height carried into the second step.
    const double B1 = B + DeltaB / 3600;
    const double L1 = L + DeltaL / 3600;
    const double H1 = DeltaH;
    // PZ-90 -> SK-42.
    const TDatumElements& s2 = kSk42ToPz90;
    TransformDatum(kPz90.a, kKrasovsky.a, kPz90.f, kKrasovsky.f, B1 * kDegToRad, L1 * kDegToRad, H1,
                   -s2.dX, -s2.dY, -s2.dZ, -s2.wx, -s2.wy, -s2.wz, -s2.m);
    // Adds the second step's corrections to the intermediate position, not to the input.
    Latitude = B1 + DeltaB / 3600;
    Longitude = L1 + DeltaL / 3600;
}

void TGeodesy::Sk42ToWgs84(double B, double L)
{
    // SK-42 -> PZ-90.
    const TDatumElements& s2 = kSk42ToPz90;
    // This direction uses each step's elements with their own sign.
    TransformDatum(kKrasovsky.a, kPz90.a, kKrasovsky.f, kPz90.f, B * kDegToRad, L * kDegToRad, 0.0,
                   s2.dX, s2.dY, s2.dZ, s2.wx, s2.wy, s2.wz, s2.m);
    const double B1 = B + DeltaB / 3600;
    const double L1 = L + DeltaL / 3600;
    const double H1 = DeltaH;
    // PZ-90 -> WGS-84.
    const TDatumElements& s1 = kPz90ToWgs84;
    TransformDatum(kPz90.a, kWgs84.a, kPz90.f, kWgs84.f, B1 * kDegToRad, L1 * kDegToRad, H1,
                   s1.dX, s1.dY, s1.dZ, s1.wx, s1.wy, s1.wz, s1.m);
    Latitude = B1 + DeltaB / 3600;
    Longitude = L1 + DeltaL / 3600;
}

void TGeodesy::GeoToGaussKruger(double B, double L, int zone)
{
    // The series coefficients depend only on cos²B, so c is computed once and reused.
    const double beta = B * kDegToRad;
    const double c = std::cos(beta) * std::cos(beta);
    const double N = 6399698.902 - (21562.267 - (108.973 - 0.612 * c) * c) * c;
    const double a0 = 32140.404 - (135.3302 - (0.7092 - 0.004 * c) * c) * c;
    const double a4 = (0.25 + 0.00252 * c) * c - 0.04166;
    const double a6 = (0.166 * c - 0.084) * c;
    const double a3 = (0.3333333 + 0.001123 * c) * c - 0.1666667;
    const double a5 = 0.0083 - (0.1667 - (0.1968 + 0.004 * c) * c) * c;

    // Any value outside 1 to 60, including the default 0, picks the zone from L.
    if (!IsZone(zone))
        zone = Sk42Zone(L);
    // l is the offset from the zone's meridian in radians: degrees times 3600 gives arc seconds,
    // and dividing by kRhoGK gives radians.
    const double l = OffsetFromMeridian(zone, L) * 3600 / kRhoGK;
    const double l2 = l * l;
    const double sinB = std::sin(beta), cosB = std::cos(beta);

    const double X = 6367558.4969 * (B * 3600) / kRhoGK
                     - (a0 - (0.5 + (a4 + a6 * l2) * l2) * l2 * N) * sinB * cosB;
    const double E = (1 + (a3 + a5 * l2) * l2) * l * N * cosB + 500000;

    GaussX = X;
    // Puts the zone number in front of the easting; for example, zone 22 with E = 512345.6 gives
    // 22512345.6.
    GaussY = zone * 1000000.0 + E;
}

std::optional<TGaussPosition> Wgs84ToGaussKruger(double latitude, double longitude, int zone)
{
    // Rejects inputs that are not finite or have a latitude beyond ±90 before any work is done.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90)
        return std::nullopt;
    TGeodesy g;
    g.Wgs84ToSk42(latitude, longitude);
    // The zone goes by the SK-42 longitude: near a boundary the shift of a
    // few arc seconds decides it.
    if (zone == 0)
        zone = Sk42Zone(g.Longitude);
    // A position farther from the meridian than kZoneReach gives nothing, rather than a point the
    // series cannot hold.
    if (!WithinZoneReach(zone, g.Longitude))
        return std::nullopt;
    // Keeps the SK-42 degrees with the plane result.
    TGaussPosition p{g.Latitude, g.Longitude};
    g.GeoToGaussKruger(p.sk42Latitude, p.sk42Longitude, zone);
    p.x = g.GaussX;
    p.y = g.GaussY;
    p.zone = zone;
    return p;
}

double MeridianConvergence(double B, double L, int zone)
{
    if (!IsZone(zone))
        zone = Sk42Zone(L);
    // For example, 3° east of the meridian at B = 43° gives atan(tan 3° · sin 43°), about 2.05°.
    const double dL = OffsetFromMeridian(zone, L) * kDegToRad;
    return std::atan(std::tan(dL) * std::sin(B * kDegToRad)) / kDegToRad;
}

std::string DegreesText(double degrees, bool latitude)
{
    if (!std::isfinite(degrees))
        return {};
    // Whole hundredths of a second first, so that 59.999″ carries into the
    // minute instead of reading 60.00″.
    const long long total = std::llround(std::fabs(degrees) * 360000.0);
    // For example, −131.91 gives total 47487600, d = 131, m = 7914 % 60 = 54 and cs = 3600, so
    // "131°54′36.00″ з.д.".
    const long long d = total / 360000, m = total / 6000 % 60, cs = total % 6000;
    // The sign chooses only the hemisphere; the digits are built from the magnitude.
    const char* hemisphere = latitude ? (degrees < 0 ? "ю.ш." : "с.ш.") : (degrees < 0 ? "з.д." : "в.д.");
    char text[64];
    std::snprintf(text, sizeof text, latitude ? "%02lld°%02lld′%02lld.%02lld″ %s" : "%03lld°%02lld′%02lld.%02lld″ %s",
                  d, m, cs / 100, cs % 100, hemisphere);
    return text;
}

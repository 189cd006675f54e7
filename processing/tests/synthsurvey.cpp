/*
 * Builds a made-up survey's track as a list of legs in plane coordinates, then samples that track
 * to write a tagged NMEA record and a table of tide levels. The constructor lays out main lines
 * joined by half-circle turns, then a silent transit and cross lines joined by turns. It sums the
 * leg lengths to get the end time and the time windows of the faulty leg. WriteRecord flattens the
 * legs into one polyline indexed by distance and walks it at the layout's speed in 200 ms steps.
 * It writes RMC and GGA each second on COM1 through a PROJ transform and depths made from Seabed
 * and Tide on COM2. LevelsCsv samples the same Tide.
 */
#include "synthsurvey.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

namespace synth {
namespace {

using Point = std::pair<double, double>;

// Half a circle from a to b, bulging towards `bulge` (a unit vector).
std::vector<Point> Arc(Point a, Point b, Point bulge) {
  // The centre c is the midpoint of a and b, r is half their distance, and e is the unit vector
  // from the centre towards a, so 0 degrees gives a, 180 gives b, and sin(t) pushes points along
  // bulge. For a=(0,0), b=(0,20) and bulge=(1,0): c=(0,10), r=10, e=(0,-1), and 90 degrees gives
  // (10,10).
  const Point c{(a.first + b.first) / 2, (a.second + b.second) / 2};
  const double r = std::hypot(b.first - a.first, b.second - a.second) / 2;
  const Point e{(a.first - c.first) / r, (a.second - c.second) / r};
  std::vector<Point> points;
  // Makes 181 points, one per degree with both ends included, so an arc starts and ends exactly on
  // the vertices of the legs it joins.
  for (int degree = 0; degree <= 180; ++degree) {
    const double t = degree * std::numbers::pi / 180;
    points.emplace_back(c.first + r * (std::cos(t) * e.first + std::sin(t) * bulge.first),
                        c.second + r * (std::cos(t) * e.second + std::sin(t) * bulge.second));
  }
  return points;
}

// XORs every character after the leading '$' and appends '*' with two upper-case hex digits, the
// NMEA sentence checksum.
std::string Checksummed(const std::string& body) {
  unsigned sum = 0;
  for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return body + tail;
}

// A raw record's line: the tag block with the receive time and the port.
std::string Tagged(long long ms, const char* port, const std::string& sentence) {
  char block[64];
  // Splits ms into whole seconds and a three-digit millisecond part, so 1781000000123 becomes
  // c:1781000000.123. The checksum then covers only the text between the backslashes.
  std::snprintf(block, sizeof block, "c:%lld.%03lld,s:%s", ms / 1000, ms % 1000, port);
  unsigned sum = 0;
  for (const char* c = block; *c; ++c) sum ^= static_cast<unsigned char>(*c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\\", sum);
  return std::string("\\") + block + tail + sentence + "\r\n";
}

// Degrees as NMEA writes them: ddmm.mmmmm (or dddmm.mmmmm) and a hemisphere.
std::string Angle(double degrees, bool latitude) {
  const double a = std::abs(degrees);
  int whole = static_cast<int>(a);
  // Minutes are rounded to five decimals before the carry check, so 59.999999 rounds to 60.00000
  // and the next line turns it into one more degree and 0 minutes. For example, 59.5 degrees
  // becomes 59 and 30.00000.
  double minutes = std::round((a - whole) * 60 * 1e5) / 1e5;
  if (minutes >= 60) minutes -= 60, ++whole;
  char text[32];
  // %08.5f pads the minutes to two integer digits, so 5.5 minutes prints as 05.50000. Latitude
  // takes two degree digits and longitude three.
  std::snprintf(text, sizeof text, latitude ? "%02d%08.5f,%c" : "%03d%08.5f,%c", whole, minutes,
                latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E'));
  return text;
}

struct Utc {
  char time[40], date[40];
};
Utc UtcOf(double seconds) {
  // Rounds to centiseconds before splitting, so 10.999 s becomes second 11 and .00, never second
  // 10 with a three-digit fraction.
  const long long centis = std::llround(seconds * 100);
  const time_t whole = static_cast<time_t>(centis / 100);
  std::tm tm{};
  gmtime_r(&whole, &tm);
  Utc u;
  std::snprintf(u.time, sizeof u.time, "%02d%02d%02d.%02lld", tm.tm_hour, tm.tm_min, tm.tm_sec, centis % 100);
  // Writes the date as day, month and two-digit year, taken from tm_year modulo 100.
  std::snprintf(u.date, sizeof u.date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  return u;
}

// Plane to WGS-84 by PROJ with the GOST R 51794-2001 shift as one TOWGS84.
class ToWgs84 {
 public:
  // Sets the central meridian to 6*zone-3 and the false easting to zone*1000000+500000, so zone 6
  // gives lon_0=33 and x_0=6500000.
  explicit ToWgs84(int zone) : ctx_(proj_context_create()) {
    const std::string from = "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(6 * zone - 3) + " +k=1 +x_0=" +
                             std::to_string(zone * 1000000 + 500000) +
                             " +y_0=0 +ellps=krass +towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m +no_defs";
    pj_ = proj_create_crs_to_crs(ctx_, from.c_str(), "+proj=longlat +datum=WGS84 +no_defs", nullptr);
    if (!pj_) throw std::runtime_error("PROJ refuses the zone's system");
  }
  // Destroys the transform before the context it was created in.
  ~ToWgs84() {
    proj_destroy(pj_);
    proj_context_destroy(ctx_);
  }
  // Plane X is north and Y east, so the easting y goes first into proj_coord, as this CRS's axis
  // order expects.
  Point operator()(double x, double y) const {
    const PJ_COORD c = proj_trans(pj_, PJ_FWD, proj_coord(y, x, 0, 0));
    return {c.lp.lam, c.lp.phi};  // degrees: PROJ strings keep longitude first
  }

 private:
  PJ_CONTEXT* ctx_;
  PJ* pj_;
};

// Reads the zone as the millions of the easting: 6540000 gives zone 6.
int ZoneOf(double y) { return static_cast<int>(y / 1000000); }

}  // namespace

// Fields not set here keep Layout's defaults.
Layout Small() {
  Layout l;
  l.mainLines = 7;
  l.crossLines = 3;
  l.length = 240;
  l.faultyLine = 3;
  l.crossExtend = 40;
  return l;
}

// Main line k runs at Y = y0 + k*spacing. Even k sail north from x0 to x0+length, and odd k sail
// back. Every main line but the last is followed by a turn to the next line that bulges past its
// end (+X after a northward line, -X after a southward one). faultyLine is 1-based.
Survey::Survey(const Layout& l) : l_(l) {
  const double width = (l.mainLines - 1) * l.spacing;
  for (int k = 0; k < l.mainLines; ++k) {
    const double y = l.y0 + k * l.spacing;
    const bool north = k % 2 == 0;
    const Point a{north ? l.x0 : l.x0 + l.length, y}, b{north ? l.x0 + l.length : l.x0, y};
    legs_.push_back({{a, b}, true, k + 1 == l.faultyLine});
    if (k + 1 < l.mainLines) legs_.push_back({Arc(b, {b.first, y + l.spacing}, {north ? 1.0 : -1.0, 0}), true, false});
  }
  // Cross lines from the end the main lines finished at, the first of them
  // westward.
  const bool fromNorth = l.mainLines % 2 == 1;
  // Spaces the cross lines evenly with crossLines+1 gaps, so a length of 600 and 5 lines puts one
  // every 100 m. fromNorth holds for an odd count because the last main line has an even index and
  // so ran north.
  const double crossSpacing = l.length / (l.crossLines + 1);
  const double west = l.y0 - l.crossExtend, east = l.y0 + width + l.crossExtend;
  for (int j = 0; j < l.crossLines; ++j) {
    const double x = fromNorth ? l.x0 + l.length - (j + 1) * crossSpacing : l.x0 + (j + 1) * crossSpacing;
    const bool westward = j % 2 == 0;
    const Point a{x, westward ? east : west}, b{x, westward ? west : east};
    // This straight transit from the last main line's end to the first cross line has sounding
    // off, so no depths are written along it.
    if (j == 0) legs_.push_back({{legs_.back().points.back(), a}, false, false});  // the sounder off
    legs_.push_back({{a, b}, true, false});
    if (j + 1 < l.crossLines) {
      const Point next{fromNorth ? x - crossSpacing : x + crossSpacing, b.second};
      // The turn between cross lines bulges further the way the line just ran: -Y after a westward
      // line, +Y after an eastward one.
      legs_.push_back({Arc(b, next, {0, westward ? -1.0 : 1.0}), true, false});
    }
  }
  // Counts only distances within legs. Consecutive legs share their end vertices, so no distance
  // is lost between them. The faulty leg's window is start + distance/speed at both ends.
  double length = 0;
  for (const Leg& leg : legs_) {
    const double from = length;
    for (std::size_t i = 1; i < leg.points.size(); ++i)
      length += std::hypot(leg.points[i].first - leg.points[i - 1].first, leg.points[i].second - leg.points[i - 1].second);
    if (leg.faulty) faultyTimes_.emplace_back(l.start + from / l.speed, l.start + length / l.speed);
  }
  end_ = l.start + length / l.speed;
}

// u runs along the lines and v across them from the first line's start, and (cu, cv) is the area's
// centre. At the default centre (u=300, v=200) the swell term is 0.3*sin(2π·2.333), about 0.26,
// and the shoal is at full height, so the depth is 12 + 1.2 + 0.26 - 3 = 10.46.
double Survey::Seabed(double x, double y) const {
  const double u = x - l_.x0, v = y - l_.y0;
  const double cu = l_.length / 2, cv = (l_.mainLines - 1) * l_.spacing / 2;
  const double r2 = (u - cu) * (u - cu) + (v - cv) * (v - cv);
  return l_.baseDepth + l_.slope * u +
         l_.swellHeight * std::sin(2 * std::numbers::pi * (u / l_.swellLength + v / (4 * l_.swellLength))) -
         l_.shoalHeight * std::exp(-r2 / (2 * l_.shoalRadius * l_.shoalRadius));
}

// Equals meanLevel at start and rises first, reaching meanLevel + tideRange (2.0 m by default) a
// quarter period later.
double Survey::Tide(double seconds) const {
  return l_.meanLevel + l_.tideRange * std::sin(2 * std::numbers::pi * (seconds - l_.start) / l_.tidePeriod);
}

// Both ends of each window are inclusive.
bool Survey::FaultyAt(double seconds) const {
  for (const auto& [from, to] : faultyTimes_)
    if (seconds >= from && seconds <= to) return true;
  return false;
}

// Takes a band across the line of half the spacing plus margin on each side. Along X it reaches
// one spacing past both ends, so it covers the turns. With faultyLine below 1 nothing is near.
bool Survey::NearFaultyLine(double x, double y, double margin) const {
  if (l_.faultyLine < 1) return false;
  const double line = l_.y0 + (l_.faultyLine - 1) * l_.spacing;
  return std::abs(y - line) < l_.spacing / 2 + margin && x > l_.x0 - l_.spacing && x < l_.x0 + l_.length + l_.spacing;
}

// inset shrinks the rectangle on all four sides, and a negative inset widens it.
bool Survey::Inside(double x, double y, double inset) const {
  return x >= l_.x0 + inset && x <= l_.x0 + l_.length - inset && y >= l_.y0 + inset &&
         y <= l_.y0 + (l_.mainLines - 1) * l_.spacing - inset;
}

// Creates and destroys a PROJ transform on every call.
std::pair<double, double> Survey::LonLat(double x, double y) const { return ToWgs84(ZoneOf(l_.y0))(x, y); }

void Survey::WriteRecord(const std::string& path) const {
  const ToWgs84 toWgs84(ZoneOf(l_.y0));
  std::mt19937 random(l_.seed);
  std::normal_distribution<double> noise(0, l_.noise);
  // The whole way as one polyline: each point's distance from the start
  // and the leg of the segment it begins.
  struct Vertex {
    double s, x, y;
    const Leg* leg;
  };
  std::vector<Vertex> way;
  double total = 0;
  for (const Leg& leg : legs_)
    for (std::size_t i = 0; i < leg.points.size(); ++i) {
      // A vertex shared by two legs adds zero distance, which leaves zero-length segments in way.
      if (!way.empty()) total += std::hypot(leg.points[i].first - way.back().x, leg.points[i].second - way.back().y);
      way.push_back({total, leg.points[i].first, leg.points[i].second, &leg});
    }
  struct Place {
    double x, y;
    const Leg* leg;
    double course;  // degrees from grid north, near enough for RMC
  };
  // upper_bound finds the first vertex farther than s. Clamping it to indices 1 through size-1
  // puts any s before the start or past the end on the first or last segment, and f is clamped to
  // 0..1. A zero-length segment gives f=0.
  auto at = [&](double s) {
    auto next = std::upper_bound(way.begin(), way.end(), s, [](double d, const Vertex& v) { return d < v.s; });
    if (next == way.end()) next = way.end() - 1;
    if (next == way.begin()) next = way.begin() + 1;
    const Vertex& a = *(next - 1);
    const Vertex& b = *next;
    const double f = b.s > a.s ? std::clamp((s - a.s) / (b.s - a.s), 0.0, 1.0) : 0;
    // atan2(east, north) measures clockwise from grid north, and adding 360 before fmod keeps it
    // in 0..360. Heading east (dx=0, dy>0) gives 90.
    const double course = std::fmod(std::atan2(b.y - a.y, b.x - a.x) * 180 / std::numbers::pi + 360, 360);
    // A segment joining two legs (the vertex repeated) belongs to the later.
    return Place{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), b.leg, course};
  };

  std::ofstream out(path, std::ios::binary);
  // Steps in whole milliseconds, so repeated 0.2 s additions cannot drift off the whole seconds
  // used for fixes.
  const long long first = std::llround(l_.start * 1000), last = std::llround(end_ * 1000);
  // Every 200 ms: a depth; every second also the receiver's RMC and GGA.
  for (long long ms = first; ms <= last; ms += 200) {
    const double t = ms / 1000.0;
    const Place p = at((t - l_.start) * l_.speed);
    // Every fifth step, counted from first, so fixes fall on whole seconds after the start. RMC is
    // tagged 5 ms before GGA.
    if ((ms - first) % 1000 == 0) {
      const auto [lon, lat] = toWgs84(p.x, p.y);
      const Utc u = UtcOf(t);
      char rmc[160], gga[160];
      // Converts m/s to knots with 1852 m per nautical mile, so 2.5 m/s prints as 4.86.
      std::snprintf(rmc, sizeof rmc, "$GPRMC,%s,A,%s,%s,%.2f,%.1f,%s,,,D", u.time, Angle(lat, true).c_str(),
                    Angle(lon, false).c_str(), l_.speed * 3600 / 1852, p.course, u.date);
      std::snprintf(gga, sizeof gga, "$GPGGA,%s,%s,%s,4,14,0.6,12.345,M,25.100,M,1.0,0001", u.time,
                    Angle(lat, true).c_str(), Angle(lon, false).c_str());
      out << Tagged(ms - 5, "COM1", Checksummed(rmc)) << Tagged(ms, "COM1", Checksummed(gga));
    }
    if (!p.leg->sounding) continue;
    // Gives the depth below the transducer from the momentary surface. At the default centre at
    // the start time it is 10.46 + 1.2 - 0.5 = 11.16, plus 0.6 on the faulty line and the noise.
    const double below = Seabed(p.x, p.y) + Tide(t) - l_.draft + (p.leg->faulty ? l_.faultyOffset : 0) + noise(random);
    char dbt[96];
    // Uses 0.3048 m per foot and 1.8288 m per fathom.
    std::snprintf(dbt, sizeof dbt, "$SDDBT,%.1f,f,%.2f,M,%.1f,F", below / 0.3048, below, below / 1.8288);
    out << Tagged(ms, "COM2", Checksummed(dbt));
  }
}

std::string Survey::LevelsCsv(double every) const {
  std::string csv = "time,level\n";
  // Starts at the multiple of every at or before half an hour before start. With every=600 and the
  // default start, that is 1780998000.
  const double from = std::floor((l_.start - 1800) / every) * every;
  for (double t = from; t <= end_ + 1800 + every; t += every) {
    const time_t whole = static_cast<time_t>(t);
    std::tm tm{};
    gmtime_r(&whole, &tm);
    char line[64];
    // Writes whole seconds in UTC and the level to the millimetre.
    std::snprintf(line, sizeof line, "%04d-%02d-%02dT%02d:%02d:%02dZ,%.3f\n", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, Tide(t));
    csv += line;
  }
  return csv;
}

}  // namespace synth

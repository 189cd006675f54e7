/*
 * Finds where the survey's runs cross and compares the depths each run gives at that place.
 * SplitRuns cuts the time-ordered soundings of one datum into runs. Compare puts every run segment
 * into an R-tree by its box, intersects segments of different runs, and interpolates time and
 * depth at each single crossing point. Compared then rounds the two depths to centimetres and
 * tests their difference against the order's allowance. The resulting Crosscheck is summed by Sum,
 * written into the map by WriteCrossings, or printed by ReportCsv and SummaryText. CrossingsOnMap
 * rebuilds a summary from the objects an earlier WriteCrossings left in the map.
 */
#include "crossings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace processing {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::d2::point_xy<double>;
using Segment = bg::model::segment<Point>;
using Box = bg::model::box<Point>;

// A course is read over at least this much way, so that a vessel nearly
// stopped (positions a few centimetres apart) shows no turn it did not make.
constexpr double kCourseBase = 1.0;

// The unsigned turn between two bearings, in [0, π]. fmod leaves the difference in (-2π, 2π), and
// the two folds bring it into [-π, π]. For example, from 350° to 10° the difference is -340°,
// which folds to 20°.
double Angle(double from, double to) {
  double d = std::fmod(to - from, 2 * std::numbers::pi);
  if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
  if (d < -std::numbers::pi) d += 2 * std::numbers::pi;
  return std::abs(d);
}

long long Cm(double metres) { return std::llround(metres * 100); }

// The stored figures of a crossing: depths to the centimetre, the
// difference between them, the allowance at their mean.
Crossing Compared(double x, double y, double timeA, double timeB, double depthA, double depthB, const Order& order) {
  Crossing c;
  c.x = x;
  c.y = y;
  c.timeA = timeA;
  c.timeB = timeB;
  // Whole centimetres make the difference and the test agree with the printed figures. For
  // example, depths 10.004 and 9.996 both become 1000, so the difference is 0. The special order
  // at their mean 10.00 allows √(0.25² + 0.075²) ≈ 0.261, stored as 26 cm, so the crossing is
  // within.
  const long long a = Cm(depthA), b = Cm(depthB);
  c.depthA = a / 100.0;
  c.depthB = b / 100.0;
  c.difference = (a - b) / 100.0;
  const long long allowed = Cm(order.Allowed((c.depthA + c.depthB) / 2));
  c.allowed = allowed / 100.0;
  c.within = std::llabs(a - b) <= allowed;
  return c;
}

}  // namespace

// The allowance at depth d, in metres. For example, order 2 at 20 m gives √(1 + 0.46²) ≈ 1.10.
double Order::Allowed(double depth) const { return std::sqrt(a * a + (b * depth) * (b * depth)); }

const std::vector<Order>& Orders() {
  static const std::vector<Order> orders{{"special", "особый разряд", 0.25, 0.0075},
                                         {"1a", "разряд 1а", 0.5, 0.013},
                                         {"1b", "разряд 1б", 0.5, 0.013},
                                         {"2", "разряд 2", 1.0, 0.023}};
  return orders;
}

std::optional<Order> OrderNamed(const std::string& name) {
  for (const Order& o : Orders())
    if (name == o.name || name == o.russian) return o;
  return std::nullopt;
}

// Each sounding falls in exactly one run, and a run may be a single sounding with no segment. A
// run ends before sounding i when the time gap exceeds kRunGapSeconds, or when the bearing from
// the anchor turns more than kRunTurnDegrees from the run's first bearing. For example, soundings
// at 0, 5 and 20 s give the runs [0, 1] and [2, 2].
std::vector<Run> SplitRuns(const std::vector<Sounding>& s) {
  std::vector<Run> runs;
  if (s.empty()) return runs;
  std::size_t first = 0, anchor = 0;
  std::optional<double> course;  // the course the run began on
  for (std::size_t i = 1; i < s.size(); ++i) {
    bool split = s[i].time - s[i - 1].time > kRunGapSeconds;
    if (!split) {
      const double dx = s[i].x - s[anchor].x, dy = s[i].y - s[anchor].y;
      // The anchor moves only once a step reaches kCourseBase, so short moves add up from the
      // anchor until they reach it.
      if (std::hypot(dx, dy) >= kCourseBase) {
        const double now = std::atan2(dy, dx);
        // The first bearing fixes the run's course and is never updated. A slow curve therefore
        // splits once it has turned more than 60° in all.
        if (!course)
          course = now;
        else
          split = Angle(*course, now) > kRunTurnDegrees * std::numbers::pi / 180;
        anchor = i;
      }
    }
    // The run ends at i - 1 and i starts the next one, so the segment joining them belongs to no
    // run and is never compared.
    if (split) {
      runs.push_back({first, i - 1});
      first = anchor = i;
      course.reset();
    }
  }
  runs.push_back({first, s.size() - 1});
  return runs;
}

Crosscheck Compare(const SoundingSet& set, const Order& order) {
  const SoundingSet::AtOneDatum one = set.OneDatum();
  Crosscheck check{order, one.datum};
  check.otherDatum = one.otherDatum;
  const std::vector<Sounding>& s = one.soundings;
  check.soundings = static_cast<long long>(s.size());
  const std::vector<Run> runs = SplitRuns(s);
  check.runs = static_cast<long long>(runs.size());

  // Every segment of every run, found by its box.
  struct Entry {
    std::size_t index;  // the segment from soundings[index] to [index + 1]
    std::size_t run;
  };
  std::vector<std::pair<Box, Entry>> entries;
  entries.reserve(s.size());
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t i = runs[r].first; i < runs[r].last; ++i) {
      Box box(Point(std::min(s[i].x, s[i + 1].x), std::min(s[i].y, s[i + 1].y)),
              Point(std::max(s[i].x, s[i + 1].x), std::max(s[i].y, s[i + 1].y)));
      entries.push_back({box, {i, r}});
    }
  // The tree is packed from all entries at once. Queries return only candidates whose boxes touch;
  // the exact intersection test comes after.
  const bgi::rtree<std::pair<Box, Entry>, bgi::rstar<16>> tree(entries.begin(), entries.end());

  // Where along a segment a point lies, 0 at its start, 1 at its end.
  auto along = [&](std::size_t i, const Point& p) {
    const double dx = s[i + 1].x - s[i].x, dy = s[i + 1].y - s[i].y;
    const double length2 = dx * dx + dy * dy;
    // Projects p onto the segment as a fraction of its length, clamped to [0, 1]; a point at the
    // midpoint gives 0.5. A zero-length segment from repeated positions gives 0.
    return length2 > 0 ? std::clamp(((p.x() - s[i].x) * dx + (p.y() - s[i].y) * dy) / length2, 0.0, 1.0) : 0.0;
  };
  std::vector<std::pair<Box, Entry>> near;
  std::vector<Point> points;
  for (const auto& [box, a] : entries) {
    near.clear();
    tree.query(bgi::intersects(box), std::back_inserter(near));
    const Segment sa(Point(s[a.index].x, s[a.index].y), Point(s[a.index + 1].x, s[a.index + 1].y));
    for (const auto& [otherBox, b] : near) {
      if (b.run <= a.run) continue;  // each pair of runs once, never a run with itself
      const Segment sb(Point(s[b.index].x, s[b.index].y), Point(s[b.index + 1].x, s[b.index + 1].y));
      points.clear();
      bg::intersection(sa, sb, points);
      if (points.size() != 1) continue;  // apart, or overlapping along a stretch: no one place to compare
      const Point& p = points.front();
      const double ta = along(a.index, p), tb = along(b.index, p);
      // A crossing at a sounding shared by two segments of a run is taken
      // once: at the start of the later segment.
      auto atEnd = [&](std::size_t i, std::size_t run) {
        // Only an end point followed by another segment of the same run is skipped. A run's last
        // segment keeps its end point, since no later segment would report it.
        return i + 1 < runs[run].last && p.x() == s[i + 1].x && p.y() == s[i + 1].y;
      };
      if (atEnd(a.index, a.run) || atEnd(b.index, b.run)) continue;
      auto at = [&](std::size_t i, double t, double Sounding::*field) {
        return s[i].*field + t * (s[i + 1].*field - s[i].*field);
      };
      const double timeA = at(a.index, ta, &Sounding::time), timeB = at(b.index, tb, &Sounding::time);
      // Both times are interpolated at the crossing. Passes closer in time than kPassSeconds are
      // not two passes and are skipped.
      if (std::abs(timeA - timeB) < kPassSeconds) continue;
      const double depthA = at(a.index, ta, &Sounding::depth), depthB = at(b.index, tb, &Sounding::depth);
      // The earlier pass always becomes A, so the difference is the earlier depth minus the later
      // one.
      check.crossings.push_back(timeA <= timeB ? Compared(p.x(), p.y(), timeA, timeB, depthA, depthB, order)
                                               : Compared(p.x(), p.y(), timeB, timeA, depthB, depthA, order));
    }
  }
  std::sort(check.crossings.begin(), check.crossings.end(),
            [](const Crossing& a, const Crossing& b) { return std::tie(a.timeA, a.timeB) < std::tie(b.timeA, b.timeB); });
  return check;
}

// Takes the mean of the differences and their sample deviation with divisor n - 1. For example,
// 0.10 and -0.10 give mean 0 and deviation √0.02 ≈ 0.141. A single crossing gives deviation 0, and
// an empty list leaves every figure 0.
Crosscheck::Summary Crosscheck::Sum() const {
  Summary sum;
  sum.count = static_cast<long long>(crossings.size());
  if (crossings.empty()) return sum;
  for (const Crossing& c : crossings) {
    sum.mean += c.difference;
    sum.within += c.within ? 1 : 0;
  }
  sum.mean /= double(sum.count);
  double squares = 0;
  for (const Crossing& c : crossings) squares += (c.difference - sum.mean) * (c.difference - sum.mean);
  sum.deviation = sum.count > 1 ? std::sqrt(squares / double(sum.count - 1)) : 0;
  return sum;
}

// The classifier's kinds and semantics and both texts' encoding are checked before anything is
// written. The old crossings are deleted and the new ones stored inside one Batch, so a Failure in
// the loop leaves the batch uncommitted for its destructor to roll back.
void WriteCrossings(HMAP map, const Crosscheck& check) {
  const Codes codes = Codes::Of(map);
  const HRSC rsc = mapGetRscIdent(map, map);
  if (!rsc || !mapGetRscObjectExcodeIncode(rsc, kCrossingCode, LOCAL_MARK) ||
      !mapGetRscObjectExcodeIncode(rsc, kFailedCrossingCode, LOCAL_MARK) || !codes.difference || !codes.allowed ||
      !codes.order || !codes.depthFirst || !codes.depthSecond || !codes.timeSecond)
    throw Failure("the map's classifier has no kinds or semantics for crossings: give the map the program's classifier");
  const std::string order = Library(check.order.russian), datum = Library(check.datum);
  // Keys are gathered before any new object exists, so only crossings of earlier checks are
  // deleted.
  const std::vector<int32_t> old = KeysOfKinds(map, {kCrossingCode, kFailedCrossingCode});
  Batch batch(map);
  DeleteObjects(map, old);
  for (const Crossing& c : check.crossings) {
    const Held held(mapCreateObject(map, 1, 0x7FFD7FFD, 0));
    const HOBJ obj = held.get();
    if (!obj) throw Failure("the map refuses new objects");
    mapRegisterObject(obj, c.within ? kCrossingCode : kFailedCrossingCode, LOCAL_MARK);
    mapAppendPointPlane(obj, c.x, c.y, 0);
    mapAppendSemantic(obj, codes.time, IsoText(c.timeA).c_str());
    mapAppendSemantic(obj, codes.timeSecond, IsoText(c.timeB).c_str());
    mapAppendSemantic(obj, codes.depthFirst, Metres(c.depthA).c_str());
    mapAppendSemantic(obj, codes.depthSecond, Metres(c.depthB).c_str());
    mapAppendSemantic(obj, codes.difference, Metres(c.difference).c_str());
    mapAppendSemantic(obj, codes.allowed, Metres(c.allowed).c_str());
    mapAppendSemantic(obj, codes.order, order.c_str());
    if (codes.datum && !datum.empty()) mapAppendSemantic(obj, codes.datum, datum.c_str());
    mapSetObjectBotScale(obj, 1);
    StoreObject(obj, "a crossing");
  }
  batch.Commit();
}

std::string ReportCsv(const Crosscheck& check) {
  std::string csv = "X,Y,time_a,time_b,depth_a,depth_b,difference,allowed,within\n";
  char line[256];
  for (const Crossing& c : check.crossings) {
    std::snprintf(line, sizeof line, "%.3f,%.3f,%s,%s,%s,%s,%s,%s,%s\n", c.x, c.y, IsoText(c.timeA).c_str(),
                  IsoText(c.timeB).c_str(), Metres(c.depthA).c_str(), Metres(c.depthB).c_str(),
                  Metres(c.difference).c_str(), Metres(c.allowed).c_str(), c.within ? "yes" : "no");
    csv += line;
  }
  return csv;
}

// The share is printed as a whole percent; for example, 100 of 105 within prints 95 %.
std::string SummaryText(const Crosscheck::Summary& s, const std::string& orderRussian) {
  char text[256];
  std::snprintf(text, sizeof text, ": %lld, разность средняя %s м, СКО %s м, в допуске %.0f %%", s.count,
                Metres(s.mean).c_str(), Metres(s.deviation).c_str(), 100 * s.Share());
  return "Сравнение на пересечениях (" + orderRussian + ")" + text;
}

// Rebuilds a summary from each crossing object's stored difference and from its kind, which says
// whether it was within. Objects whose difference does not read as a number are left out.
std::optional<MapCrossings> CrossingsOnMap(HMAP map) {
  const Codes codes = Codes::Of(map);
  if (!codes.difference) return std::nullopt;
  // Sum reads only the crossings, so the order and datum given here do not change the result.
  Crosscheck check{*OrderNamed("special"), ""};
  MapCrossings found;
  for (const int code : {kCrossingCode, kFailedCrossingCode})
    ForEachOfKind(map, code, [&](int32_t, HOBJ obj) {
      const std::optional<double> difference = DecimalOf(mapSemanticValue(obj, codes.difference));
      if (!difference) return;
      Crossing c;
      c.difference = *difference;
      c.within = code == kCrossingCode;
      check.crossings.push_back(c);
      if (codes.order && found.order.empty()) found.order = Utf8(mapSemanticValue(obj, codes.order));
    });
  if (check.crossings.empty()) return std::nullopt;
  found.summary = check.Sum();
  return found;
}

}  // namespace processing

/*
 * MakePlanLines first checks both line sets, the extension and the area. For each set it then
 * turns the area into a frame whose u axis runs along the set's azimuth and spaces offsets one
 * spacing apart, centred across the area's bounding box. A line at each offset is clipped against
 * the polygon with Boost.Geometry, and each resulting piece becomes a line, turned back into plane
 * points and drawn out at both ends by the extension. Main lines and then cross lines are appended
 * to one vector, so the kMaxPlanLines cap counts both sets together. EPlanError keeps a TPlanFault
 * and words it in Russian through what() and in English through English().
 */
#include "planlines.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/multi_linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace bg = boost::geometry;

namespace {

// Points are (u, v): u along the lines' azimuth, v across them to the right,
// both from the area's first point, so that the clipping works on small
// numbers whatever the zone's easting.
using Point = bg::model::d2::point_xy<double>;
using Polygon = bg::model::polygon<Point>;
using Linestring = bg::model::linestring<Point>;
using MultiLinestring = bg::model::multi_linestring<Linestring>;

// Pieces shorter than this are a line grazing a corner, not a line to run.
constexpr double kShortestPiece = 0.01;
// Pieces closer than this along one offset are one (split at a vertex the
// line passes through).
constexpr double kJoin = 1e-6;
// An area smaller than this has no surface to survey (square metres).
constexpr double kLeastArea = 1e-4;

// A rotation taking plane offsets from the origin into (u, v) and back.
struct Frame {
    // The first point of the outer ring; both sets share it as their origin.
    TPlanePoint origin;
    double c, s;  // cosine and sine of the azimuth

    Point To(const TPlanePoint& p) const
    {
        const double x = p.x - origin.x, y = p.y - origin.y;
        // With X north and Y east, azimuth 0 gives u = x and v = y (east, right of north). Azimuth
        // 90 (c 0, s 1) gives u = y and v = -x, so a point 10 m east of the origin is u 10, v 0.
        return {x * c + y * s, -x * s + y * c};
    }
    TPlanePoint From(double u, double v) const { return {origin.x + u * c - v * s, origin.y + u * s + v * c}; }
};

Polygon PolygonIn(const TPlanArea& area, const Frame& frame)
{
    Polygon polygon;
    for (std::size_t r = 0; r < area.rings.size(); ++r) {
        // Ring 0 becomes the outer ring and every later ring a hole.
        auto& ring = r == 0 ? polygon.outer() : polygon.inners().emplace_back();
        for (const TPlanePoint& p : area.rings[r]) {
            // A point that is not finite makes the whole area count as having no surface.
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                throw EPlanError(TPlanFault::NoSurface);
            ring.push_back(frame.To(p));
        }
    }
    // Consecutive repeated points are removed before correct() closes and orients the rings.
    bg::unique(polygon);
    bg::correct(polygon);  // closes the rings and turns them the right way round
    return polygon;
}

// The area checked once: it must have a surface and a sound outline.
void CheckArea(const TPlanArea& area)
{
    if (area.rings.empty() || area.rings[0].empty())
        throw EPlanError(TPlanFault::NoSurface);
    // Cosine 1, sine 0: the check works in plane axes, only shifted to the first point.
    const Frame plain{area.rings[0][0], 1, 0};
    const Polygon polygon = PolygonIn(area, plain);
    // A closed ring needs at least 4 points (3 distinct and the closing one). Too few points means
    // no surface for the outer ring, but a bad outline for a hole.
    if (polygon.outer().size() < 4)
        throw EPlanError(TPlanFault::NoSurface);
    for (const auto& hole : polygon.inners())
        if (hole.size() < 4)
            throw EPlanError(TPlanFault::BadOutline);
    bg::validity_failure_type failure = bg::no_failure;
    const bool valid = bg::is_valid(polygon, failure);
    // A bow tie has no area either, but its fault is the crossing.
    if (!valid && bg::intersects(polygon))
        throw EPlanError(TPlanFault::BadOutline);
    // Crossing, stray or nested holes are outline faults whatever the area comes to. Other invalid
    // shapes fall through to the area test first, so a flat one reads as no surface.
    if (failure == bg::failure_self_intersections || failure == bg::failure_interior_rings_outside ||
        failure == bg::failure_nested_interior_rings || failure == bg::failure_disconnected_interior)
        throw EPlanError(TPlanFault::BadOutline);
    // Written as !(>=) so that a NaN area also fails. A 1 cm by 1 cm square, exactly 1e-4, passes.
    if (!(std::abs(bg::area(polygon)) >= kLeastArea))
        throw EPlanError(TPlanFault::NoSurface);
    if (!valid)
        throw EPlanError(TPlanFault::BadOutline);
}

void CheckSet(const TLineSet& set)
{
    // 360 is accepted here; AddSet treats it as 0.
    if (!std::isfinite(set.azimuth) || set.azimuth < 0 || set.azimuth > 360)
        throw EPlanError(TPlanFault::Azimuth);
    if (!std::isfinite(set.spacing) || set.spacing <= 0)
        throw EPlanError(TPlanFault::Spacing);
    if (set.first < 0)
        throw EPlanError(TPlanFault::Numbering);
}

// The pieces of one set's lines, in order, as (offset, from, to) in the
// set's frame.
struct Piece {
    double v, u0, u1;
};

// already is the count of lines made by earlier sets, so the cap covers the whole plan.
std::vector<Piece> Pieces(const TPlanArea& area, const TLineSet& set, const Frame& frame, long long already)
{
    const Polygon polygon = PolygonIn(area, frame);
    bg::model::box<Point> box;
    bg::envelope(polygon, box);
    const double umin = box.min_corner().x(), umax = box.max_corner().x();
    const double vmin = box.min_corner().y(), vmax = box.max_corner().y();
    // As many offsets as cover the width a spacing each, centred on it.
    const double across = std::ceil((vmax - vmin) / set.spacing - 1e-9);
    // At least one offset, so an area narrower than one spacing still gets its centre line.
    const double offsets = std::max(1.0, across);
    // Tested in double before the cast to int, so a huge count cannot overflow. The count in the
    // message is capped at 1e15.
    if (offsets + static_cast<double>(already) > kMaxPlanLines)
        throw EPlanError(TPlanFault::TooMany, static_cast<long long>(std::min(offsets + already, 1e15)));
    const int count = static_cast<int>(offsets);
    const double middle = (vmin + vmax) / 2;

    std::vector<Piece> pieces;
    for (int k = 0; k < count; ++k) {
        // For 4 offsets, k - 1.5 gives -1.5, -0.5, 0.5 and 1.5 spacings from the middle.
        const double v = middle + (k - (count - 1) / 2.0) * set.spacing;
        // The line runs 1 m past the box on each side, so every crossing of the outline lies
        // inside it.
        const Linestring across{{umin - 1, v}, {umax + 1, v}};
        MultiLinestring clipped;
        bg::intersection(across, polygon, clipped);
        std::vector<std::pair<double, double>> spans;
        for (const Linestring& part : clipped) {
            if (part.empty())
                continue;
            // Each clipped part is reduced to its least and greatest u, whatever the order of its
            // points.
            double u0 = part.front().x(), u1 = u0;
            for (const Point& p : part) {
                u0 = std::min(u0, p.x());
                u1 = std::max(u1, p.x());
            }
            spans.emplace_back(u0, u1);
        }
        // Sorting by start puts the pieces on one offset in the order they are run, increasing u
        // along the azimuth.
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<double, double>> joined;
        for (const auto& span : spans) {
            // Spans meeting within kJoin merge, so (0, 5) and (5.0000005, 9) become (0, 9) where
            // the line passes through a vertex.
            if (!joined.empty() && span.first <= joined.back().second + kJoin)
                joined.back().second = std::max(joined.back().second, span.second);
            else
                joined.push_back(span);
        }
        for (const auto& [u0, u1] : joined)
            if (u1 - u0 >= kShortestPiece)
                pieces.push_back({v, u0, u1});
        // Checked after each offset, so a plan that grows past the cap stops before the remaining
        // offsets are clipped.
        if (static_cast<long long>(pieces.size()) + already > kMaxPlanLines)
            throw EPlanError(TPlanFault::TooMany, static_cast<long long>(pieces.size()) + already);
    }
    return pieces;
}

void AddSet(const TPlanArea& area, const TLineSet& set, double extend, bool cross, std::vector<TPlannedLine>& lines)
{
    // Both the frame and the stored azimuth use 0 for 360.
    const double azimuth = set.azimuth == 360 ? 0 : set.azimuth;
    const double a = azimuth * std::numbers::pi / 180;
    const Frame frame{area.rings[0][0], std::cos(a), std::sin(a)};
    const std::vector<Piece> pieces = Pieces(area, set, frame, static_cast<long long>(lines.size()));
    // The last number, first + pieces - 1, is worked out in long long. First INT_MAX with 2 pieces
    // gives a Numbering fault instead of overflowing.
    if (!pieces.empty() && static_cast<long long>(set.first) + static_cast<long long>(pieces.size()) - 1 > INT_MAX)
        throw EPlanError(TPlanFault::Numbering);
    int number = set.first;
    for (const Piece& piece : pieces) {
        TPlannedLine line;
        line.number = number++;
        line.name = set.prefix + std::to_string(line.number);
        line.azimuth = azimuth;
        // The extension moves the start back and the end forward along the azimuth, lengthening
        // each line by twice its value.
        line.start = frame.From(piece.u0 - extend, piece.v);
        line.end = frame.From(piece.u1 + extend, piece.v);
        line.cross = cross;
        lines.push_back(std::move(line));
    }
}

}  // namespace

TPlanArea TPlanArea::Rectangle(double x1, double y1, double x2, double y2)
{
    // An open ring of four corners; PolygonIn closes it and correct() fixes its direction.
    return {{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}}};
}

double TPlannedLine::Length() const { return std::hypot(end.x - start.x, end.y - start.y); }

EPlanError::EPlanError(TPlanFault fault, long long count)
    : std::runtime_error([&]() -> std::string {
          switch (fault) {
          case TPlanFault::Azimuth: return "Азимут должен быть числом от 0 до 360 градусов.";
          case TPlanFault::Spacing: return "Расстояние между галсами должно быть числом больше 0 м.";
          case TPlanFault::Extend: return "Удлинение галсов должно быть числом не меньше 0 м.";
          case TPlanFault::Numbering: return "Номера галсов должны начинаться с 0 или больше и помещаться в число.";
          case TPlanFault::TooMany:
              return "Получится " + std::to_string(count) + " галсов, больше " + std::to_string(kMaxPlanLines) +
                     ": увеличьте расстояние между галсами.";
          case TPlanFault::NoSurface: return "У района нет площади: галсы не проложить.";
          case TPlanFault::BadOutline:
              return "Контур района пересекает сам себя (или отверстие лежит вне его): галсы не проложить.";
          case TPlanFault::NoLines: return "Ни один галс не попадает в район.";
          }
          // Reached only for a value outside the enumeration.
          return "Галсы не проложить.";
      }()),
      fault_(fault), count_(count)
{
}

std::string EPlanError::English() const
{
    switch (fault_) {
    case TPlanFault::Azimuth: return "azimuth must be a number of degrees from 0 to 360";
    case TPlanFault::Spacing: return "spacing must be a number of metres above 0";
    case TPlanFault::Extend: return "extension must be a number of metres, 0 or more";
    case TPlanFault::Numbering: return "line numbers must start at 0 or more and stay within a 32-bit number";
    case TPlanFault::TooMany:
        return "the plan would have " + std::to_string(count_) + " lines, more than " +
               std::to_string(kMaxPlanLines) + "; give a larger spacing";
    case TPlanFault::NoSurface: return "the area has no surface";
    case TPlanFault::BadOutline: return "the area's outline crosses itself or a hole lies outside it";
    case TPlanFault::NoLines: return "no line meets the area";
    }
    return "no plan";
}

std::vector<TPlannedLine> MakePlanLines(const TPlanArea& area, const TPlanRequest& request)
{
    // Every input check runs before the area is checked or clipped, so a bad box is reported ahead
    // of any area fault.
    CheckSet(request.lines);
    if (request.cross)
        CheckSet(*request.cross);
    if (!std::isfinite(request.extend) || request.extend < 0)
        throw EPlanError(TPlanFault::Extend);
    CheckArea(area);
    std::vector<TPlannedLine> lines;
    AddSet(area, request.lines, request.extend, false, lines);
    if (request.cross)
        AddSet(area, *request.cross, request.extend, true, lines);
    // So a returned plan always has at least one line.
    if (lines.empty())
        throw EPlanError(TPlanFault::NoLines);
    return lines;
}

std::string AzimuthText(double azimuth)
{
    char text[64];
    // Six decimals, then the trailing zeros are cut: "45.000000" becomes "45" and "12.500000"
    // becomes "12.5".
    std::snprintf(text, sizeof text, "%.6f", azimuth);
    std::string s = text;
    // %.6f always prints a point, so the zeros of the whole part survive: "100.000000" becomes
    // "100." and then "100".
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative value prints "-0.000000", which is cut to "-0" and returned as "0".
    return s == "-0" ? "0" : s;
}

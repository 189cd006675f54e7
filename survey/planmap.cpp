/*
 * These functions connect plan geometry with the map library. They turn the map's frame or an area
 * object into a TPlanArea, and find the smallest area object under a point. They write planned
 * lines as line objects carrying name, number, azimuth and state semantics inside one site batch,
 * read such lines back grouped by set and sorted by number, and mark a line's recorded coverage.
 * Text passes to and from the map in code page 1251 through cp1251, so a name that encoding cannot
 * hold is refused before any object is written.
 */
#include "planmap.h"

#include "heldobject.h"

#include "cp1251.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The metric kind every survey object is created with.
constexpr int kObjectKind = 0x7FFD7FFD;

using Held = THeldObject;

// A null pointer from the map gives an empty string.
std::string Utf8(const char* cp) { return cp ? cp1251::ToUtf8(cp) : std::string(); }

// The whole text must be a finite number: "12.5" passes, while "12.5x", "", "nan" and "inf" give
// nullopt.
std::optional<double> NumberOf(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The library numbers points from 1. Points it fails to read are left out, and a negative count
// reserves nothing.
std::vector<TPlanePoint> Contour(HOBJ object, int part)
{
    std::vector<TPlanePoint> points;
    const int count = mapPointCount(object, part);
    points.reserve(static_cast<std::size_t>(std::max(0, count)));
    for (int i = 1; i <= count; ++i) {
        TPlanePoint p;
        if (mapGetPlanePoint(object, i, part, &p.x, &p.y))
            points.push_back(p);
    }
    return points;
}

// False when the text has no code page 1251 form or the append does not return 1.
bool Put(HOBJ object, int code, const std::string& utf8)
{
    const auto cp = cp1251::TryFromUtf8(utf8);
    return cp && mapAppendSemantic(object, code, cp->c_str()) == 1;
}

// A batch of the document's own map, dropped unless committed.
class Batch {
public:
    // The destructor rolls back a batch still open, so a throw anywhere in WritePlanLines drops
    // every object created in it.
    explicit Batch(HMAP map) : map_(map) { open_ = mapBeginSiteBatch(map_, map_) != 0; }
    ~Batch()
    {
        if (open_)
            mapRollbackSiteBatch(map_, map_);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    bool Open() const { return open_; }
    bool Commit()
    {
        // Cleared before committing, so a failed commit is not followed by a rollback in the
        // destructor.
        open_ = false;
        return mapCommitSiteBatch(map_, map_) != 0;
    }

private:
    HMAP map_;
    bool open_ = false;
};

}  // namespace

TPlanArea MapFrameArea(HMAP map)
{
    return TPlanArea::Rectangle(mapGetMapX1(map), mapGetMapY1(map), mapGetMapX2(map), mapGetMapY2(map));
}

TPlanArea AreaOfObject(HMAP map, int key)
{
    // A key of 0 or less is never read and reports a missing object.
    const Held object(key > 0 ? mapReadObjectByKey(map, map, key) : 0);
    if (!object.get())
        throw EPlanMapError("На карте нет объекта " + std::to_string(key) + ".",
                            "the map has no object " + std::to_string(key));
    if (mapObjectLocal(object.get()) != LOCAL_SQUARE)
        throw EPlanMapError("Объект " + std::to_string(key) + " («" + Utf8(mapObjectName(object.get())) +
                                "») — не площадной: галсы прокладываются по площади.",
                            "object " + std::to_string(key) + " is not an area");
    TPlanArea area;
    // Part 0 becomes the outer ring and later parts become holes, as TPlanArea expects.
    for (int part = 0; part < mapPolyCount(object.get()); ++part)
        area.rings.push_back(Contour(object.get(), part));
    return area;
}

int AreaObjectAt(HMAP map, const TPlanePoint& at)
{
    namespace bg = boost::geometry;
    using Point = bg::model::d2::point_xy<double>;
    const MAPDFRAME frame{at.x - 0.01, at.y - 0.01, at.x + 0.01, at.y + 0.01};
    // The first call with no buffer gives the count; the second fills the keys and resize keeps
    // only those returned. The frame is a 2 cm square around the point.
    std::vector<int32_t> keys(static_cast<std::size_t>(std::max(0, mapSeekViewObjectsInFrame(map, map, &frame, nullptr, 0))));
    keys.resize(static_cast<std::size_t>(
        std::max(0, mapSeekViewObjectsInFrame(map, map, &frame, keys.data(), static_cast<int>(keys.size())))));
    int best = 0;
    // Read only once best is set.
    double smallest = 0;
    for (int32_t key : keys) {
        const Held object(mapReadObjectByKey(map, map, key));
        if (!object.get() || mapObjectLocal(object.get()) != LOCAL_SQUARE)
            continue;
        bg::model::polygon<Point> polygon;
        for (int part = 0; part < mapPolyCount(object.get()); ++part) {
            auto& ring = part == 0 ? polygon.outer() : polygon.inners().emplace_back();
            for (const TPlanePoint& p : Contour(object.get(), part))
                ring.push_back(Point(p.x, p.y));
        }
        bg::correct(polygon);
        const double area = std::abs(bg::area(polygon));
        // Of all area objects containing the point, the one with the least area wins, so a small
        // area inside a larger one is picked.
        if (bg::within(Point(at.x, at.y), polygon) && (!best || area < smallest)) {
            best = key;
            smallest = area;
        }
    }
    return best;
}

std::vector<int> WritePlanLines(HMAP map, const std::vector<TPlannedLine>& lines, int code)
{
    const auto refused = [](const std::string& what) {
        return EPlanMapError("Галсы не записаны: " + what + ".", "the lines were not written: " + what);
    };
    // Every name is checked before the batch opens, so an unencodable name writes nothing.
    for (const TPlannedLine& line : lines)
        if (!cp1251::TryFromUtf8(line.name))
            throw EPlanMapError("Имя галса «" + line.name + "» содержит знаки, которых нет в кодировке карты.",
                                "the line name " + line.name + " has characters code page 1251 lacks");
    Batch batch(map);
    if (!batch.Open())
        throw refused("карта не принимает запись");
    std::vector<int> keys;
    keys.reserve(lines.size());
    for (const TPlannedLine& line : lines) {
        const Held object(mapCreateObject(map, 1, kObjectKind, 0));
        if (!object.get())
            throw refused("объект не создан");
        mapRegisterObject(object.get(), code, LOCAL_LINE);
        // The && chain stops at the first step that fails, and that line's key stays 0.
        const bool ok = mapAppendPointPlane(object.get(), line.start.x, line.start.y, 0) > 0 &&
                        mapAppendPointPlane(object.get(), line.end.x, line.end.y, 0) > 0 &&
                        Put(object.get(), kPlanNameSemantic, line.name) &&
                        Put(object.get(), kPlanNumberSemantic, std::to_string(line.number)) &&
                        Put(object.get(), kPlanAzimuthSemantic, AzimuthText(line.azimuth)) &&
                        Put(object.get(), kPlanStateSemantic, kPlanStatePlanned);
        const int key = ok ? mapCommitWithPlace(object.get()) : 0;
        // A throw here leaves the batch open, so its destructor rolls back the lines already
        // created.
        if (!key)
            throw refused("галс " + line.name);
        keys.push_back(key);
    }
    if (!batch.Commit())
        throw refused("запись в файл карты");
    return keys;
}

std::vector<TMapPlanLine> ReadPlanLines(HMAP map, int code)
{
    // The same two-call pattern: count first, then the keys.
    std::vector<int32_t> keys(static_cast<std::size_t>(std::max(0, mapGetObjectKeys(map, map, nullptr, 0))));
    keys.resize(static_cast<std::size_t>(std::max(0, mapGetObjectKeys(map, map, keys.data(), static_cast<int>(keys.size())))));
    std::vector<TMapPlanLine> lines;
    for (int32_t key : keys) {
        const Held object(mapReadObjectByKey(map, map, key));
        if (!object.get() || mapObjectExcode(object.get()) != code || mapObjectLocal(object.get()) != LOCAL_LINE)
            continue;
        TMapPlanLine line;
        line.key = key;
        line.points = Contour(object.get(), 0);
        if (line.points.size() < 2)
            continue;
        line.name = Utf8(mapSemanticValue(object.get(), kPlanNameSemantic));
        if (const auto n = NumberOf(Utf8(mapSemanticValue(object.get(), kPlanNumberSemantic)));
            n && *n == std::floor(*n) && std::abs(*n) < 2e9)
            line.number = static_cast<int>(*n);
        line.azimuth = NumberOf(Utf8(mapSemanticValue(object.get(), kPlanAzimuthSemantic)));
        line.state = Utf8(mapSemanticValue(object.get(), kPlanStateSemantic));
        line.coverage = NumberOf(Utf8(mapSemanticValue(object.get(), kPlanCoverageSemantic)));
        // A line without a name is named by its number, or by its key when it has no number.
        if (line.name.empty())
            line.name = line.number ? std::to_string(*line.number) : std::to_string(key);
        lines.push_back(std::move(line));
    }
    // By set (the name's prefix before its number: "г-", "к-"), sets in the
    // order they were written; within a set by number, then by key.
    std::map<std::string, std::size_t> sets;
    // Trailing digits are cut: "п-12" gives "п-" and "к-3" gives "к-". A name made only of digits
    // gives "".
    const auto prefix = [](const std::string& name) { return name.substr(0, name.find_last_not_of("0123456789") + 1); };
    for (const TMapPlanLine& l : lines)
        sets.emplace(prefix(l.name), sets.size());
    const auto group = [&](const TMapPlanLine& l) { return sets.at(prefix(l.name)); };
    std::stable_sort(lines.begin(), lines.end(), [&](const TMapPlanLine& a, const TMapPlanLine& b) {
        if (group(a) != group(b))
            return group(a) < group(b);
        // The numbers decide only when both lines have one and they differ; otherwise the key
        // does.
        if (a.number && b.number && *a.number != *b.number)
            return *a.number < *b.number;
        return a.key < b.key;
    });
    return lines;
}

bool MarkLineRecorded(HMAP map, int key, double coverage, double enough)
{
    const Held object(mapReadObjectByKey(map, map, key));
    if (!object.get())
        return false;
    char percent[32];
    // Coverage is clamped to 0..1 and shown as a percentage with one decimal: 0.873 gives "87.3".
    std::snprintf(percent, sizeof percent, "%.1f", std::clamp(coverage, 0.0, 1.0) * 100);
    // The state compares the unclamped coverage with enough; the object is committed only after
    // both semantics are put.
    return Put(object.get(), kPlanStateSemantic, coverage >= enough ? kPlanStateRecorded : kPlanStatePartial) &&
           Put(object.get(), kPlanCoverageSemantic, percent) && mapCommitWithPlace(object.get()) != 0;
}

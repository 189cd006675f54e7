/*
 * Reads a map's objects through the library's C calls and turns them into OGR shapes. The
 * ExportSource constructor takes a snapshot of every object key and of the classifier's semantics.
 * ForEach reads each key in turn into one reused MapObject and passes the objects the selection
 * takes to the visitor; UsedSemantics makes one such full pass. LabelOf picks a display name, and
 * GeometryOf builds a shape from an object's parts through a PointTo.
 */
#include "exportsource.h"

#include <ogr_geometry.h>

#include <algorithm>

#include "mapcli.h"

namespace mapcli {

// The classifier's keys of the survey's fix semantics and of a name.
constexpr const char* kFixNumberKey = "FIXNO";
constexpr const char* kTackKey = "TACK";
constexpr const char* kNameKey = "NAME";

std::string MapObject::Semantic(int code) const {
  const auto it = semantics.find(code);
  return it == semantics.end() ? std::string() : it->second;
}

std::size_t MapObject::PointCount() const {
  std::size_t n = 0;
  for (const auto& p : parts) n += p.size();
  return n;
}

const std::pair<double, double>* MapObject::First() const {
  for (const auto& part : parts)
    if (!part.empty()) return &part[0];
  return nullptr;
}

Selection CodesOf(const std::string& list) {
  Selection s;
  std::size_t start = 0;
  // The <= bound makes a trailing comma yield a last empty item, which goes to Number like any
  // other. "11200000,13210000" gives two items.
  while (start <= list.size()) {
    const auto comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    s.codes.insert(Number<int>(item, "code"));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return s;
}

ExportSource::ExportSource(HMAP map, const Selection& selection) : map_(map), selection_(selection) {
  // The first call, with no buffer, gives the count (a negative one is taken as zero); the second
  // call fills the keys.
  std::vector<int32_t> keys(static_cast<std::size_t>(std::max(0, mapGetObjectKeys(map, map, nullptr, 0))));
  mapGetObjectKeys(map, map, keys.data(), static_cast<int>(keys.size()));
  keys_.assign(keys.begin(), keys.end());
  const HRSC rsc = mapGetRscIdent(map, map);
  // Semantics are numbered from 1; without a classifier the list stays empty.
  for (int n = 1; rsc && n <= mapGetRscSemanticCount(rsc); ++n) {
    const int code = mapGetRscSemanticCodeByNumber(rsc, n);
    semantics_.push_back({code, FromLibrary(mapGetRscSemanticKey(rsc, code))});
  }
}

void ExportSource::Read(int key, MapObject& o) const {
  const HeldObject held(mapReadObjectByKey(map_, map_, key));
  const HOBJ obj = held.Handle();
  if (!obj) Fail("cannot read object " + std::to_string(key));
  o.key = key;
  o.code = mapObjectExcode(obj);
  o.local = mapObjectLocal(obj);
  o.kind = FromLibrary(mapObjectRscKey(obj));
  o.name = FromLibrary(mapObjectName(obj));
  o.text = FromLibrary(mapGetText(obj, 0));
  // Points are numbered from 1 within a part. A point that mapGetPlanePoint refuses is left out,
  // so a part can be shorter than its count.
  o.parts.assign(static_cast<std::size_t>(mapPolyCount(obj)), {});
  for (std::size_t p = 0; p < o.parts.size(); ++p)
    for (int i = 1; i <= mapPointCount(obj, static_cast<int>(p)); ++i) {
      double x = 0, y = 0;
      if (mapGetPlanePoint(obj, i, static_cast<int>(p), &x, &y)) o.parts[p].emplace_back(x, y);
    }
  // Cleared because the object is reused. Only non-empty values are stored, so Semantic gives ""
  // for a semantic that is absent and for one that is empty.
  o.semantics.clear();
  for (const Semantic& s : semantics_) {
    std::string value = FromLibrary(mapSemanticValue(obj, s.code));
    if (!value.empty()) o.semantics[s.code] = std::move(value);
  }
}

void ExportSource::ForEach(const std::function<void(const MapObject&)>& visit) const {
  MapObject o;
  for (int key : keys_) {
    Read(key, o);
    if (selection_.Takes(o.code)) visit(o);
  }
}

std::vector<Semantic> ExportSource::UsedSemantics() const {
  std::set<int> used;
  // Reads every chosen object once, as a whole export pass would.
  ForEach([&](const MapObject& o) {
    for (const auto& [code, value] : o.semantics) used.insert(code);
  });
  std::vector<Semantic> list;
  for (const Semantic& s : semantics_)
    if (used.count(s.code)) list.push_back(s);
  return list;
}

int ExportSource::SemanticCode(const char* key) const {
  for (const Semantic& s : semantics_)
    if (s.key == key) return s.code;
  return 0;
}

std::string ExportSource::LabelOf(const MapObject& o) const {
  const std::string fix = o.Semantic(SemanticCode(kFixNumberKey));
  const std::string tack = o.Semantic(SemanticCode(kTackKey));
  // Tack "г-1" and fix "3" give "г-1 3"; a fix without a tack gives "3".
  if (!fix.empty()) return tack.empty() ? fix : tack + " " + fix;
  for (const std::string& name : {o.Semantic(SemanticCode(kNameKey)), o.text, tack, o.name})
    if (!name.empty()) return name;
  return std::to_string(o.key);
}

std::pair<double, double> PlaneInGisOrder(double x, double y) { return {y, x}; }

std::unique_ptr<OGRGeometry> GeometryOf(const MapObject& o, const PointTo& to) {
  auto curve = [&](const std::vector<std::pair<double, double>>& part, OGRSimpleCurve& c) {
    for (const auto& [x, y] : part) {
      const auto [a, b] = to(x, y);
      c.addPoint(a, b);
    }
  };
  const std::size_t n = o.PointCount();
  if (n == 0) return nullptr;
  // A single point becomes an OGRPoint, whatever the object's kind.
  if (n == 1) {
    const auto [a, b] = to(o.First()->first, o.First()->second);
    return std::make_unique<OGRPoint>(a, b);
  }
  if (o.local == LOCAL_MARK) {
    auto multi = std::make_unique<OGRMultiPoint>();
    for (const auto& part : o.parts)
      for (const auto& [x, y] : part) {
        const auto [a, b] = to(x, y);
        multi->addGeometryDirectly(new OGRPoint(a, b));
      }
    return multi;
  }
  if (o.local == LOCAL_SQUARE) {
    auto polygon = std::make_unique<OGRPolygon>();
    for (const auto& part : o.parts) {
      // Parts under three points cannot form a ring and are dropped. closeRings repeats the first
      // point when a part is open, and rings after the first are the polygon's holes.
      if (part.size() < 3) continue;
      auto* ring = new OGRLinearRing;
      curve(part, *ring);
      ring->closeRings();
      polygon->addRingDirectly(ring);
    }
    // When no part made a ring, the area falls through to the line shapes below.
    if (!polygon->IsEmpty()) return polygon;
  }
  auto multi = std::make_unique<OGRMultiLineString>();
  for (const auto& part : o.parts) {
    if (part.size() < 2) continue;
    auto* line = new OGRLineString;
    curve(part, *line);
    multi->addGeometryDirectly(line);
  }
  // A single line comes back as a plain line string rather than a multi-line of one. Parts under
  // two points are dropped, so the result can be an empty multi-line.
  if (multi->getNumGeometries() == 1) return std::unique_ptr<OGRGeometry>(multi->getGeometryRef(0)->clone());
  return multi;
}

}  // namespace mapcli

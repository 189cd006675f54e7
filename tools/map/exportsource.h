// What lotvel-map export reads from a map: the chosen objects with their
// points and semantics, through the library's C entry points, texts in
// UTF-8; and the shape each becomes in another program's file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zuvedoza.h"

class OGRGeometry;

namespace mapcli {

// One object of the map.
struct MapObject {
  int key = 0, code = 0, local = 0;
  std::string kind, name, text;  // kind: the classifier's key; name: the kind's name
  std::vector<std::vector<std::pair<double, double>>> parts;  // plane X north, Y east
  std::map<int, std::string> semantics;

  std::string Semantic(int code) const;
  std::size_t PointCount() const;
  // The first point, nullptr for an object without points.
  const std::pair<double, double>* First() const;
};

// A semantic of the classifier: code and key.
struct Semantic {
  int code;
  std::string key;
};

// The objects an export takes: every one, or those of the given codes.
struct Selection {
  std::set<int> codes;  // empty: every object
  bool Takes(int code) const { return codes.empty() || codes.count(code) > 0; }
};

// "11200000,13210000"; throws Failure for a word that is no code.
Selection CodesOf(const std::string& list);

class ExportSource {
 public:
  ExportSource(HMAP map, const Selection& selection);

  // Each chosen object in key order; the object is reused between calls.
  void ForEach(const std::function<void(const MapObject&)>& visit) const;
  // One object by key, chosen or not.
  void Read(int key, MapObject& o) const;
  // The classifier's semantics, and those the chosen objects carry, in
  // the classifier's order.
  const std::vector<Semantic>& Semantics() const { return semantics_; }
  std::vector<Semantic> UsedSemantics() const;
  int SemanticCode(const char* key) const;
  // What a GPS unit or a viewer shows as the object's name: a fix by tack
  // and fix number ("г-1 3"), else its NAME, its text, its tack or its
  // kind's name.
  std::string LabelOf(const MapObject& o) const;
  HMAP Map() const { return map_; }

 private:
  HMAP map_;
  Selection selection_;
  std::vector<int> keys_;
  std::vector<Semantic> semantics_;
};

// Plane X, Y of a map to a file's coordinates (x, y).
using PointTo = std::function<std::pair<double, double>(double, double)>;
// Plane X north, Y east to GIS order: x east, y north.
std::pair<double, double> PlaneInGisOrder(double x, double y);

// The shape of an object: one point, several (a mark of many points), a
// polygon with its holes (an area), a line or a multi-line (anything else);
// nullptr for an object without points.
std::unique_ptr<OGRGeometry> GeometryOf(const MapObject& o, const PointTo& to);

}  // namespace mapcli

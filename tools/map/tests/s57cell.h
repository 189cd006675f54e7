// A small S-57 cell written with GDAL's own S57 writer: the primitives
// (isolated nodes, connected nodes, edges) first, then the features that
// point at them, as a chart producer's cell is built.
#pragma once

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace maptool {

class S57Cell {
 public:
  using LonLat = std::pair<double, double>;

  explicit S57Cell(const std::string& path);
  ~S57Cell();
  bool Ok() const { return ds_ != nullptr; }

  // A point feature of class `layer` at an isolated node of its own.
  void Point(const char* layer, LonLat at, const std::vector<std::pair<const char*, const char*>>& attributes);
  // Soundings: one feature, one node holding every (lon, lat, depth).
  void Soundings(const std::vector<std::tuple<double, double, double>>& soundings);
  // A line (prim 2) or area (prim 3, the ring closed back to its first
  // point) feature over one edge of its own.
  void Line(const char* layer, const std::vector<LonLat>& points,
            const std::vector<std::pair<const char*, const char*>>& attributes);
  void Area(const char* layer, const std::vector<LonLat>& ring,
            const std::vector<std::pair<const char*, const char*>>& attributes);
  // Writes the cell; false when GDAL refused anything.
  bool Close();

 private:
  // The record fields of a new primitive; returns its record id.
  int Primitive(OGRFeature& f, int rcnm);
  int Node(const char* layer, int rcnm, OGRGeometry* geometry);
  int Edge(int from, int to, const std::vector<LonLat>& inner);
  void Feature(const char* layer, int prim, int rcnm, int rcid,
               const std::vector<std::pair<const char*, const char*>>& attributes, int usage);

  GDALDataset* ds_ = nullptr;
  int next_ = 1;
  bool ok_ = true;
};

}  // namespace maptool

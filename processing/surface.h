// The depth surface: the survey's soundings (at one datum) gridded by GDAL
// into square cells, north up, on the map's plane; a GeoTIFF of it that
// declares the map's own coordinate system (SK-42 Gauss-Krueger of its
// zone with the survey's shift to WGS-84), so that other GIS put it where
// Lotvel does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "soundings.h"

namespace processing {

enum class Method { Tin, Idw };
// "tin" or "idw"; nullopt for anything else.
std::optional<Method> MethodNamed(const std::string& name);
const char* MethodName(Method method);
// How a surface made now is named where its isobaths say what they were
// drawn from: "TIN, ячейка 5 м".
std::string SurfaceName(Method method, double cell);

// A north-up grid of depths: cell (column, row) has its centre at
// east = west + (column + 0.5) * cell, north = north - (row + 0.5) * cell.
struct Surface {
  double west = 0, north = 0, cell = 0;
  int columns = 0, rows = 0;
  std::vector<float> depths;  // by rows, north first; kNoDepth outside the soundings' hull
  std::string datum;          // UTF-8, what the depths are counted from
  static constexpr float kNoDepth = -32768;

  float At(int column, int row) const { return depths[static_cast<std::size_t>(row) * columns + column]; }
  // The depth at a plane point (X north, Y east) by the cell it falls in;
  // nullopt outside the grid or the hull.
  std::optional<double> DepthAt(double x, double y) const;
};

// The largest grid made, in cells: a cell size mistyped for the survey's
// extent fails at once rather than exhausting memory.
inline constexpr long long kMaxCells = 400LL * 1000 * 1000;

// Grids soundings (plane X north, Y east, depth) into cells of `cell`
// metres whose edges lie on whole multiples of the cell size, by a TIN
// (linear within the Delaunay triangles) or by inverse distance to the
// second power of the nearest soundings within ten cells. Cells outside the
// soundings' convex hull are left without a depth. Throws Failure for
// fewer than three soundings or a grid over kMaxCells.
Surface MakeSurface(const std::vector<Sounding>& soundings, double cell, Method method);

// Writes the surface as a Float32 GeoTIFF (nodata set) in SK-42
// Gauss-Krueger zone `zone`, or without a coordinate system for a plan on a
// local plane (zone 0). Never overwrites; throws Failure.
void WriteGeoTiff(const Surface& surface, int zone, const std::string& path, const std::string& description);

// Registers GDAL's drivers once for the steps that use them.
void EnsureGdal();

// Reads a surface GeoTIFF (north up, square cells, band 1) made for a map of
// `zone`: one declaring another coordinate system is refused. Throws
// Failure.
Surface ReadGeoTiff(const std::string& path, int zone);

}  // namespace processing

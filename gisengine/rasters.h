// Rasters and matrices of a document, read through GDAL. Our .rsw, .rst
// rasters and .mtw, .mtl, .mtq matrices are GeoTIFF files; pictures are
// whatever GDAL reads (BMP, TIFF, JPEG, PNG ...).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "mapstore.h"

namespace gis {

struct RasterEntry {
  std::string path;     // UTF-8 file name as given
  std::string name;     // the same in code page 1251, for the boundary
  int colors = 0;       // palette size (256 for one-band bytes), 0 none
  PlaneBox extent;      // plane metres
  double pixel = 1;     // metres per raster pixel (1 without georeference)
  bool view = true;     // shown (matrices)
  DatasetPtr dataset;   // open for as long as the document holds the raster
  std::optional<std::pair<double, double>> heights;  // a matrix's lowest and highest, once known
};

// Opens a raster file and reads its facts; throws MapError.
RasterEntry OpenRaster(const std::string& path, const std::string& name1251);

}  // namespace gis

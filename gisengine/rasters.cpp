#include "rasters.h"

#include <gdal_priv.h>
#include <sys/stat.h>

#include <cmath>
#include <utility>

namespace gis {

RasterEntry OpenRaster(const std::string& path, const std::string& name1251) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw MapError(Msg::FileNotFound, path);
  // Only local picture formats: a crafted file must not make GDAL reach a
  // network service or another file through a descriptor driver.
  static const char* const drivers[] = {"GTiff", "BMP", "JPEG", "PNG", "GIF", nullptr};
  if (path.rfind("/vsi", 0) == 0) throw MapError(Msg::FileNotFound, path);
  EnsureGdal();
  DatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  if (!ds || ds->GetRasterCount() < 1 || ds->GetRasterXSize() < 1 || ds->GetRasterYSize() < 1)
    throw MapError(Msg::FileCorrupt, path);
  RasterEntry e;
  e.path = path;
  e.name = name1251;
  GDALRasterBand* band = ds->GetRasterBand(1);
  if (const GDALColorTable* table = band->GetColorTable()) {
    e.colors = table->GetColorEntryCount();
  } else if (ds->GetRasterCount() == 1 && band->GetRasterDataType() == GDT_Byte) {
    e.colors = 256;
  }
  const double w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
  double gt[6];
  if (ds->GetGeoTransform(gt) == CE_None && gt[2] == 0 && gt[4] == 0 && gt[1] > 0 && gt[5] < 0 &&
      std::isfinite(gt[0]) && std::isfinite(gt[3]) && std::isfinite(gt[1]) && std::isfinite(gt[5])) {
    // Georeferenced, north up: GDAL's x is east, y north.
    e.extent = {gt[3] + h * gt[5], gt[0], gt[3], gt[0] + w * gt[1]};
    e.pixel = gt[1];
  } else {
    // A plain picture: one metre a pixel, its top-left corner at (h, 0).
    e.extent = {0, 0, h, w};
    e.pixel = 1;
  }
  e.dataset = std::move(ds);
  return e;
}

}  // namespace gis

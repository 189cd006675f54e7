// lotvel-map add-raster: a GeoTIFF or any raster GDAL reads (a scanned
// chart, say) made into a raster of the map: a north-up GeoTIFF in the
// map's plane metres beside it, warped through the survey's datum shift
// when its own coordinate system differs. The library then opens it under
// the map (mapOpenRstForMap) like any of its rasters.
#include <gdal_utils.h>
#include <ogr_spatialref.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datumshift.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "mapgdal.h"
#include "maphelp.h"
#include "sk42system.h"

namespace mapcli {
namespace {

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Stem(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Arguments of a GDAL utility as it wants them.
class Argv {
 public:
  Argv(std::initializer_list<std::string> words) : words_(words) {}
  void Add(std::initializer_list<std::string> words) { words_.insert(words_.end(), words); }
  char** Get() {
    pointers_.clear();
    for (auto& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// The palette entry nearest white: what lies outside a warped paletted
// chart is drawn as paper, not as its first colour.
int Paper(const GDALColorTable& table) {
  int best = 0, bestSum = -1;
  for (int i = 0; i < table.GetColorEntryCount(); ++i) {
    const GDALColorEntry* e = table.GetColorEntry(i);
    const int sum = e->c1 + e->c2 + e->c3;
    if (sum > bestSum) best = i, bestSum = sum;
  }
  return best;
}

bool NorthUp(const double gt[6]) { return gt[2] == 0 && gt[4] == 0 && gt[1] > 0 && gt[5] < 0; }

// GDAL's warper runs a given pipeline in the axis order of the systems'
// definitions: latitude or northing first where they say so, as SK-42's
// zones do. The pipeline works in GIS order (east first), so it is wrapped
// in axis swaps where needed.
std::string InAuthorityOrder(const std::string& pipeline, const OGRSpatialReference* source) {
  constexpr std::string_view head = "+proj=pipeline", swap = " +step +proj=axisswap +order=2,1";
  std::string steps = pipeline.substr(head.size());
  OGRSpatialReference gis(*source);
  gis.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (gis.GetDataAxisToSRSAxisMapping() != std::vector<int>{1, 2}) steps = std::string(swap) + steps;
  return std::string(head) + steps + std::string(swap);
}

}  // namespace

int AddRaster(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--out"});
  if (a.words.size() != 2) throw Failure(Usage("add-raster"));
  const std::string& mapName = a.words[0];
  const std::string& rasterName = a.words[1];
  const std::string out = a.Get("--out", Folder(mapName) + Stem(rasterName) + ".rsw");
  GdalSession gdal;
  MustExist(rasterName);
  const Document doc(mapName);
  const HMAP map = doc.Handle();
  if (mapGetMapType(map) != 5) throw Failure(mapName + " is not a vector map");
  const int zone = MapZone(map);
  if (::access(out.c_str(), F_OK) == 0) throw Failure(out + " already exists");

  GDALDatasetUniquePtr raster(GDALDataset::Open(rasterName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!raster || raster->GetRasterCount() < 1) throw Failure(rasterName + ": " + GdalMessage("not a raster GDAL reads"));
  double gt[6] = {0, 1, 0, 0, 0, 1};
  const bool hasTransform = raster->GetGeoTransform(gt) == CE_None;
  const bool hasGcps = !hasTransform && raster->GetGCPCount() > 0;
  if (!hasTransform && !hasGcps)
    throw Failure(rasterName + " has no georeference (neither a geotransform nor ground control points)");
  const OGRSpatialReference* srs = hasTransform ? raster->GetSpatialRef() : raster->GetGCPSpatialRef();
  const ToMapPlane frame(WktOf(srs), zone);
  const std::string pipeline = frame.Pipeline();
  const std::string target = zone > 0 ? Sk42ZoneWkt(zone) : std::string();

  GDALRasterBand* band = raster->GetRasterBand(1);
  const GDALColorTable* palette = raster->GetRasterCount() == 1 ? band->GetColorTable() : nullptr;
  Argv options{"-of", "GTiff", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE"};
  GDALDatasetH written = nullptr;
  int usageError = 0;
  if (pipeline.empty() && hasTransform && NorthUp(gt)) {
    // Already on the map's plane and north up: a copy as the map's GeoTIFF.
    if (!target.empty()) options.Add({"-a_srs", target});
    GDALTranslateOptions* o = GDALTranslateOptionsNew(options.Get(), nullptr);
    written = GDALTranslate(out.c_str(), raster.get(), o, &usageError);
    GDALTranslateOptionsFree(o);
  } else {
    options.Add({"-r", palette ? "near" : "bilinear", "-wo",
                 "INIT_DEST=" + std::to_string(palette ? Paper(*palette) : 255)});
    if (!pipeline.empty()) options.Add({"-t_srs", target, "-ct", InAuthorityOrder(pipeline, srs)});
    GDALWarpAppOptions* o = GDALWarpAppOptionsNew(options.Get(), nullptr);
    GDALDatasetH source = raster.get();
    written = GDALWarp(out.c_str(), nullptr, 1, &source, o, &usageError);
    GDALWarpAppOptionsFree(o);
    // A raster without a coordinate system lay on the map's plane already.
    if (written && pipeline.empty() && !target.empty()) {
      const OGRSpatialReference zoneSrs = ZoneSrs(zone);
      GDALDataset::FromHandle(written)->SetSpatialRef(&zoneSrs);
    }
  }
  if (!written) {
    ::unlink(out.c_str());
    throw Failure("cannot write " + out + ": " + GdalMessage("GDAL refused"));
  }
  double outGt[6];
  GDALGetGeoTransform(written, outGt);
  const int w = GDALGetRasterXSize(written), h = GDALGetRasterYSize(written);
  CPLErrorReset();
  GDALClose(written);
  if (CPLGetLastErrorType() == CE_Failure) {
    ::unlink(out.c_str());
    throw Failure("cannot write " + out + ": " + GdalMessage("GDAL refused"));
  }
  // The library must take it as a raster of this map.
  if (!mapOpenRstForMap(map, ToLibrary(out).c_str(), 0)) {
    ::unlink(out.c_str());
    Fail("the map does not take " + out);
  }
  // Plane extent: X south, Y west, X north, Y east.
  std::printf("%s\t%.3f\t%.3f\t%.3f\t%.3f\n", out.c_str(), outGt[3] + h * outGt[5], outGt[0], outGt[3], outGt[0] + w * outGt[1]);
  return 0;
}

}  // namespace mapcli

/*
 * Draws isobaths through a depth surface with GDAL and writes them into the map. Contours copies
 * the surface into an in-memory GDAL raster and lets GDALContourGenerate trace lines into an
 * in-memory layer. It then reads them back as Isobath records in plane X north, Y east.
 * WriteIsobaths deletes the isobaths an earlier step tagged with SURFACE and stores the new ones
 * in one batch.
 */
#include "isobaths.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>

namespace processing {
namespace {

constexpr double kMaxLevels = 10000;

}  // namespace

// A NaN interval fails the first test. Cells equal to kNoDepth are ignored when finding the range,
// and a surface with no depth leaves low above high, so it draws nothing. For example, depths 0–50
// m at 0.001 m would need 50 000 levels and are refused.
std::vector<Isobath> Contours(const Surface& surface, double interval) {
  if (!(interval > 0) || !std::isfinite(interval)) throw Failure("the interval must be a positive number of metres");
  float low = INFINITY, high = -INFINITY;
  for (const float d : surface.depths)
    if (d != Surface::kNoDepth) low = std::min(low, d), high = std::max(high, d);
  if (!(low <= high)) return {};
  if ((high - low) / interval > kMaxLevels) throw Failure("the interval draws too many isobaths: give a larger one");
  EnsureGdal();

  // The surface as GDAL's own raster, in memory, in the plane's metres.
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* vectors = GetGDALDriverManager()->GetDriverByName("Memory");
  if (!mem || !vectors) throw Failure("GDAL has no driver for data in memory");
  GDALDatasetUniquePtr grid(mem->Create("", surface.columns, surface.rows, 1, GDT_Float32, nullptr));
  GDALDatasetUniquePtr lines(vectors->Create("", 0, 0, 0, GDT_Unknown, nullptr));
  if (!grid || !lines) throw Failure("GDAL has no room for the surface");
  // This makes a north-up grid: column c starts at west + c·cell, and row r starts at north −
  // r·cell.
  double transform[6] = {surface.west, surface.cell, 0, surface.north, 0, -surface.cell};
  grid->SetGeoTransform(transform);
  GDALRasterBand* band = grid->GetRasterBand(1);
  if (band->RasterIO(GF_Write, 0, 0, surface.columns, surface.rows, const_cast<float*>(surface.depths.data()),
                     surface.columns, surface.rows, GDT_Float32, 0, 0, nullptr) != CE_None)
    throw Failure("GDAL has no room for the surface");
  OGRLayer* layer = lines->CreateLayer("isobaths", nullptr, wkbLineString, nullptr);
  OGRFieldDefn id("id", OFTInteger), depth("depth", OFTReal);
  if (!layer || layer->CreateField(&id) != OGRERR_NONE || layer->CreateField(&depth) != OGRERR_NONE)
    throw Failure("GDAL has no room for the isobaths");
  // Clearing first means the message reported below comes from this call.
  CPLErrorReset();
  // Uses the interval with base 0, skips kNoDepth cells, and writes the id to field 0 and the
  // level to field 1.
  if (GDALContourGenerate(band, interval, 0, 0, nullptr, TRUE, Surface::kNoDepth, layer, 0, 1, nullptr, nullptr) !=
      CE_None)
    throw Failure(std::string("GDAL could not draw the isobaths: ") + CPLGetLastErrorMsg());

  std::vector<Isobath> isobaths;
  layer->ResetReading();
  for (OGRFeatureUniquePtr f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
    const OGRGeometry* g = f->GetGeometryRef();
    if (!g || wkbFlatten(g->getGeometryType()) != wkbLineString) continue;
    const OGRLineString* line = g->toLineString();
    if (line->getNumPoints() < 2) continue;
    Isobath iso;
    // The level exactly, as a whole multiple of the interval.
    iso.depth = std::round(f->GetFieldAsDouble(1) / interval) * interval;
    iso.points.reserve(static_cast<std::size_t>(line->getNumPoints()));
    // GDAL's x is east and y is north, so the two are swapped into X north, Y east.
    for (int i = 0; i < line->getNumPoints(); ++i) iso.points.emplace_back(line->getY(i), line->getX(i));
    isobaths.push_back(std::move(iso));
  }
  return isobaths;
}

long long WriteIsobaths(HMAP map, const std::vector<Isobath>& isobaths, const std::string& datum,
                        const std::string& surfaceName) {
  const Codes codes = Codes::Of(map);
  const HRSC rsc = mapGetRscIdent(map, map);
  if (!rsc || !mapGetRscObjectExcodeIncode(rsc, kIsobathCode, LOCAL_LINE) || !codes.depth || !codes.surface)
    throw Failure("the map's classifier has no isobath with a depth and its surface: give the map the program's "
                  "classifier");
  const std::string datumText = Library(datum), surfaceText = Library(surfaceName);
  // Only isobaths with a non-empty SURFACE are replaced, so chart isobaths without it stay.
  const std::vector<int32_t> old = KeysOfKinds(map, {kIsobathCode}, codes.surface);
  Batch batch(map);
  DeleteObjects(map, old);
  for (const Isobath& iso : isobaths) {
    const Held held(mapCreateObject(map, 1, 0x7FFD7FFD, 0));
    const HOBJ obj = held.get();
    if (!obj) throw Failure("the map refuses new objects");
    mapRegisterObject(obj, kIsobathCode, LOCAL_LINE);
    for (const auto& [x, y] : iso.points)
      if (!mapAppendPointPlane(obj, x, y, 0)) throw Failure("the map refuses an isobath's points");
    mapAppendSemantic(obj, codes.depth, LevelText(iso.depth).c_str());
    if (codes.datum && !datumText.empty()) mapAppendSemantic(obj, codes.datum, datumText.c_str());
    mapAppendSemantic(obj, codes.surface, surfaceText.c_str());
    mapSetObjectBotScale(obj, 1);
    StoreObject(obj, "an isobath");
  }
  batch.Commit();
  return static_cast<long long>(old.size());
}

}  // namespace processing

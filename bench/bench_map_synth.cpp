/*
 * Builds synthetic plans for benchmarks. Generate makes an empty 20 km sheet through the GIS
 * library, closes it, reopens the same file through OGR's GeoPackage driver and writes count
 * features into its objects layer in one transaction, each feature's kind picked by one uniform
 * draw against the cumulative shares of Mix. CreateSmallPlan instead returns the library's handle
 * still open, for callers that commit objects themselves.
 */
#include "bench_map_synth.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "zuvedoza.h"

namespace benchmap {

HMAP CreateSmallPlan(const std::string& file, const std::string& rsc) {
  MAPPLANREC r{};
  r.Length = sizeof r;
  r.Sheet.Length = sizeof r.Sheet;
  r.Scale = 2000;
  // Corner[0] stays at (0, 0) from the value-initialized record, so the four corners close a 1000
  // m square.
  r.Sheet.Corner[1] = {1000, 0};
  r.Sheet.Corner[2] = {1000, 1000};
  r.Sheet.Corner[3] = {0, 1000};
  return mapCreatePlane(file.c_str(), rsc.c_str(), &r);
}

bool Generate(const std::string& file, const std::string& rsc, int count, Mix mix, unsigned seed, double originX,
              double originY) {
  MAPPLANREC r{};
  r.Length = sizeof r;
  r.Sheet.Length = sizeof r.Sheet;
  std::strcpy(r.Name, "Synthetic 20 km");
  r.Scale = 10000;
  std::strcpy(r.Sheet.ListName, "S1");
  const double size = 20000;
  r.Sheet.Corner[0] = {originX, originY};
  r.Sheet.Corner[1] = {originX + size, originY};
  r.Sheet.Corner[2] = {originX + size, originY + size};
  r.Sheet.Corner[3] = {originX, originY + size};
  const HMAP map = mapCreatePlane(file.c_str(), rsc.c_str(), &r);
  if (!map) {
    std::fprintf(stderr, "cannot create %s\n", file.c_str());
    return false;
  }
  // The handle is closed before OGR reopens the file for update.
  mapCloseMap(map);

  GDALAllRegister();
  CPLPushErrorHandler(CPLQuietErrorHandler);  // GDAL would warn of the .map extension
  // Pop restores the error handler on every return below.
  struct Pop {
    ~Pop() { CPLPopErrorHandler(); }
  } pop;
  static const char* const drivers[] = {"GPKG", nullptr};
  GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr));
  OGRLayer* layer = ds ? ds->GetLayerByName("objects") : nullptr;
  if (!layer) return false;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> where(0, size), step(-30, 30), u(0, 1);
  ds->StartTransaction();
  for (int i = 0; i < count; ++i) {
    OGRFeature f(layer->GetLayerDefn());
    // With the default Mix, a pick of 0.80 lands in lines (0.70 to 0.85), 0.90 in areas (to 0.95),
    // and 0.97 in texts.
    const double x = originX + where(random), y = originY + where(random), pick = u(random);
    f.SetField("sheet", "S1");
    f.SetField("bot_scale", 1);
    f.SetField("top_scale", 0);
    if (pick < mix.points) {
      f.SetField("code", 22100000);
      f.SetField("local", 2);
      f.SetField("layer", 3);
      // Geometry takes plane y first and x second, here and in every branch below.
      f.SetGeometryDirectly(new OGRPoint(y, x));
    } else if (pick < mix.points + mix.lines) {
      f.SetField("code", 22200000);
      f.SetField("local", 0);
      f.SetField("layer", 3);
      auto* line = new OGRLineString;
      double a = x, b = y;
      // Eight vertices, each a random step of up to 30 m in each axis from the previous one.
      for (int k = 0; k < 8; ++k, a += step(random), b += step(random)) line->addPoint(b, a);
      f.SetGeometryDirectly(line);
    } else if (pick < mix.points + mix.lines + mix.areas) {
      f.SetField("code", 44100000);
      f.SetField("local", 1);
      f.SetField("layer", 6);
      auto* ring = new OGRLinearRing;
      // Square side between 5 and 25 m; the fifth point repeats the first to close the ring.
      const double w = 5 + 20 * u(random);
      ring->addPoint(y, x);
      ring->addPoint(y + w, x);
      ring->addPoint(y + w, x + w);
      ring->addPoint(y, x + w);
      ring->addPoint(y, x);
      auto* polygon = new OGRPolygon;
      polygon->addRingDirectly(ring);
      f.SetGeometryDirectly(polygon);
    } else {
      f.SetField("code", 93150000);
      f.SetField("local", 3);
      f.SetField("layer", 9);
      f.SetField("text", std::to_string(i).c_str());
      auto* line = new OGRLineString;
      line->addPoint(y, x);
      line->addPoint(y + 20, x);
      f.SetGeometryDirectly(line);
    }
    if (layer->CreateFeature(&f) != OGRERR_NONE) return false;
  }
  return ds->CommitTransaction() == OGRERR_NONE;
}

}  // namespace benchmap

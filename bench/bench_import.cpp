// lotvel-map import against ogr2ogr, measured in one run:
// - importing N point features (WGS-84, with a depth and a name) into a user
//   map in a Gauss-Krueger zone, against ogr2ogr writing the same features
//   into a plain GeoPackage (goal: at most 1.5 times its time);
// - the import's peak memory at N/4, N/2 and N against that of opening the
//   map it made: what the import holds beyond the map's own model of its
//   objects must stay flat in the number of features;
// - importing real S-57 chart cells (the test cells, 18 000 to 19 000
//   features each) with the shipped chart rules, against ogr2ogr of the same
//   cell into a GeoPackage (goal: at most 1.5 times its time).
// Files go to a folder beside the binary, so on the build's disk.
#include "benchkit.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Run = benchkit::ChildRun;

// Runs a program with its output and errors dropped.
Run Spawn(const std::vector<std::string>& words) { return benchkit::RunChild(words, {}, true); }

// `count` points over the Peter the Great Gulf, as another GIS would give them.
bool Source(const std::string& path, int count) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  GDALDatasetUniquePtr ds(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!ds) return false;
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayer* layer = ds->CreateLayer("depths", &wgs84, wkbPoint, nullptr);
  OGRFieldDefn depth("depth", OFTReal), name("name", OFTString);
  layer->CreateField(&depth);
  layer->CreateField(&name);
  std::mt19937 random(20261212);
  std::uniform_real_distribution<double> lon(131.8, 132.2), lat(42.9, 43.2), metres(0, 40);
  ds->StartTransaction();
  for (int i = 0; i < count; ++i) {
    OGRFeature f(layer->GetLayerDefn());
    f.SetField("depth", metres(random));
    f.SetField("name", ("p" + std::to_string(i)).c_str());
    f.SetGeometryDirectly(new OGRPoint(lon(random), lat(random)));
    if (layer->CreateFeature(&f) != OGRERR_NONE) return false;
  }
  return ds->CommitTransaction() == OGRERR_NONE;
}

std::string Tool() { return std::string(LOTVEL_BIN_DIR) + "/lotvel-map"; }
using benchkit::Rsc;

// A new user map in zone 22 and the import into it.
Run Import(const std::string& dir, const std::string& source, const std::string& name) {
  const std::string map = dir + "/" + name;
  if (!Spawn({Tool(), "create-site", map, Rsc(), "--zone", "22", "--scale", "10000"}).ok) return {};
  return Spawn({Tool(), "import", source, map, "--code", "22100000"});
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  GDALAllRegister();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::string dir = std::string(LOTVEL_BIN_DIR) + "/bench-import-XXXXXX";
  if (!::mkdtemp(dir.data())) return 1;

  const std::string source = dir + "/source.gpkg";
  if (!Source(source, count)) return 1;
  Spawn({"ogrinfo", "-ro", "-so", "-al", source});  // both read from a warm page cache
  const Run ogr = Spawn({"ogr2ogr", "-f", "GPKG", dir + "/plain.gpkg", source});
  const Run import = Import(dir, source, "full.sit");
  if (!ogr.ok || !import.ok) {
    std::fprintf(stderr, "a run failed: ogr2ogr %d, import %d\n", ogr.ok, import.ok);
    return 1;
  }
  std::printf("importing %d point features: lotvel-map import %.2f s (CPU %.2f s), ogr2ogr into a plain GeoPackage "
              "%.2f s (CPU %.2f s), ratio %.2f, of CPU time %.2f (goal <= 1.5)\n",
              count, import.seconds, import.cpuSeconds, ogr.seconds, ogr.cpuSeconds, import.seconds / ogr.seconds,
              import.cpuSeconds / ogr.cpuSeconds);
  std::printf("peak memory of the whole run: lotvel-map import %.1f MB, ogr2ogr %.1f MB\n", import.peakKb / 1024.0,
              ogr.peakKb / 1024.0);

  // Memory: the import's peak against opening what it made, at three sizes.
  std::printf("peak memory (MB): features, import, opening the map, import beyond the open map\n");
  for (const int n : {count / 4, count / 2, count}) {
    const std::string part = dir + "/part.gpkg";
    std::filesystem::remove(part);
    if (!Source(part, n)) return 1;
    const std::string name = "mem" + std::to_string(n) + ".sit";
    const Run in = n == count ? import : Import(dir, part, name);
    const Run open = Spawn({Tool(), "info", dir + "/" + (n == count ? "full.sit" : name)});
    if (!in.ok || !open.ok) return 1;
    std::printf("  %7d  %7.1f  %7.1f  %7.1f\n", n, in.peakKb / 1024.0, open.peakKb / 1024.0,
                (in.peakKb - open.peakKb) / 1024.0);
  }

  // Real chart cells, read by both with the same S-57 options.
  double importSeconds = 0, ogrSeconds = 0, importCpu = 0, ogrCpu = 0;
  for (const char* name : {"1R7EMS02", "1R7EMS04"}) {
    const std::string cell = std::string(LOTVEL_CHARTS_DIR) + "/" + name + ".000";
    const std::string map = dir + "/" + name + ".sit";
    Spawn({"ogrinfo", "-ro", "-so", "-al", cell});
    const Run ogrCell = Spawn({"ogr2ogr", "-f", "GPKG", "-oo", "SPLIT_MULTIPOINT=ON", "-oo", "ADD_SOUNDG_DEPTH=ON",
                               dir + "/" + name + ".gpkg", cell});
    if (!Spawn({Tool(), "create-site", map, Rsc(), "--zone", "2", "--scale", "25000"}).ok) return 1;
    const Run chart = Spawn({Tool(), "import", cell, map});
    if (!ogrCell.ok || !chart.ok) {
      std::fprintf(stderr, "a run on %s failed: ogr2ogr %d, import %d\n", name, ogrCell.ok, chart.ok);
      return 1;
    }
    std::printf("importing the chart cell %s: lotvel-map import %.2f s (CPU %.2f s), ogr2ogr into a GeoPackage %.2f s "
                "(CPU %.2f s), ratio %.2f, of CPU time %.2f\n",
                name, chart.seconds, chart.cpuSeconds, ogrCell.seconds, ogrCell.cpuSeconds, chart.seconds / ogrCell.seconds,
                chart.cpuSeconds / ogrCell.cpuSeconds);
    importSeconds += chart.seconds, ogrSeconds += ogrCell.seconds;
    importCpu += chart.cpuSeconds, ogrCpu += ogrCell.cpuSeconds;
  }
  std::printf("both cells (37 623 features): ratio %.2f, of CPU time %.2f (goal <= 1.5)\n", importSeconds / ogrSeconds,
              importCpu / ogrCpu);
  std::filesystem::remove_all(dir);
  return 0;
}

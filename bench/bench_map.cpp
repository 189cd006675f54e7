// The GIS engine against its references, measured in one run:
// - a durable commit of one new point object against a bare SQLite INSERT +
//   COMMIT with the same durability (WAL, synchronous=FULL) on the same disk;
// - opening a 200 000-object map against a plain OGR read of its features;
// - heap per loaded point object.
// Files go to a folder beside the binary, so on the build's disk.
#include <gdal_priv.h>
#include <malloc.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_map_synth.h"
#include "zuvedoza.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string Rsc() { return std::string(LOTVEL_BIN_DIR) + "/plan501.rsc"; }

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Both writers stay open; they commit in alternating rounds so that a drift
// of the disk's speed during the run falls on both alike.
struct EngineWriter {
  HMAP map = 0;
  int next = 0;
  explicit EngineWriter(const std::string& file);
  ~EngineWriter() { mapCloseData(map); }
  bool Commit();
};

struct SqliteWriter {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  int next = 0;
  explicit SqliteWriter(const std::string& file);
  ~SqliteWriter() {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  bool Commit();
};

EngineWriter::EngineWriter(const std::string& file) {
  MAPPLANREC r{};
  r.Length = sizeof r;
  r.Sheet.Length = sizeof r.Sheet;
  r.Scale = 2000;
  r.Sheet.Corner[1] = {1000, 0};
  r.Sheet.Corner[2] = {1000, 1000};
  r.Sheet.Corner[3] = {0, 1000};
  map = mapCreatePlane(file.c_str(), Rsc().c_str(), &r);
}

bool EngineWriter::Commit() {
  const int i = next++;
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 12120000, LOCAL_MARK);
  mapAppendPointPlane(obj, i % 1000, i / 1000.0, 0);
  mapSetObjectBotScale(obj, 1);
  const int key = mapCommitWithPlace(obj);
  mapFreeObject(obj);
  return key != 0;
}

SqliteWriter::SqliteWriter(const std::string& file) {
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, code INTEGER, x REAL, y REAL)",
               nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO t(code, x, y) VALUES (?, ?, ?)", -1, &insert, nullptr);
}

bool SqliteWriter::Commit() {
  const int i = next++;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_bind_int(insert, 1, 12120000);
  sqlite3_bind_double(insert, 2, i % 1000);
  sqlite3_bind_double(insert, 3, i / 1000.0);
  const bool ok = sqlite3_step(insert) == SQLITE_DONE;
  sqlite3_reset(insert);
  return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

template <class W>
double Round(W& w, int n) {
  const auto t = Clock::now();
  for (int i = 0; i < n; ++i)
    if (!w.Commit()) return 1e9;
  return Seconds(t);
}

double OgrRead(const std::string& file, long* features) {
  const auto t = Clock::now();
  static const char* const drivers[] = {"GPKG", nullptr};
  GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  OGRLayer* layer = ds->GetLayerByName("objects");
  long n = 0, sum = 0;
  for (OGRFeatureUniquePtr f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
    sum += f->GetFieldAsInteger(0) + (f->GetGeometryRef() != nullptr);
    ++n;
  }
  *features = n + (sum == 42 ? 1 : 0) * 0;
  return Seconds(t);
}

double EngineOpen(const std::string& file, int* objects) {
  const auto t = Clock::now();
  const HMAP map = mapOpenData(file.c_str(), 0);
  const double s = Seconds(t);
  *objects = map ? mapGetObjectKeys(map, map, nullptr, 0) : -1;
  mapCloseData(map);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  mapZuvEdozasStart();
  GDALAllRegister();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::string dir = std::string(LOTVEL_BIN_DIR) + "/bench-map-XXXXXX";
  if (!::mkdtemp(dir.data())) return 1;

  const int rounds = 10, perRound = 100;
  double engine = 0, bare = 0;
  {
    EngineWriter e(dir + "/commit.map");
    SqliteWriter s(dir + "/commit.sqlite");
    Round(e, 20);  // warm up
    Round(s, 20);
    for (int r = 0; r < rounds; ++r) {
      engine += Round(e, perRound);
      bare += Round(s, perRound);
    }
    engine /= rounds * perRound;
    bare /= rounds * perRound;
  }
  std::printf("durable commit of one point object: engine %.3f ms, bare SQLite INSERT+COMMIT %.3f ms, ratio %.2f (goal <= 1.5)\n",
              engine * 1e3, bare * 1e3, engine / bare);

  const std::string mixed = dir + "/mixed.map";
  if (!benchmap::Generate(mixed, Rsc(), count, {})) return 1;
  long features = 0;
  int objects = 0;
  OgrRead(mixed, &features);  // both from a warm page cache
  double ogr = 1e9, open = 1e9;
  for (int i = 0; i < 3; ++i) {
    ogr = std::min(ogr, OgrRead(mixed, &features));
    open = std::min(open, EngineOpen(mixed, &objects));
  }
  std::printf("opening a %d-object map: engine %.3f s (%d objects), plain OGR read %.3f s (%ld features), ratio %.2f (goal <= 1.5)\n",
              count, open, objects, ogr, features, open / ogr);

  const std::string points = dir + "/points.map";
  if (!benchmap::Generate(points, Rsc(), count, {1.0, 0, 0})) return 1;
  malloc_trim(0);
  const size_t before = HeapInUse();
  const HMAP map = mapOpenData(points.c_str(), 0);
  const size_t after = HeapInUse();
  const int loaded = mapGetObjectKeys(map, map, nullptr, 0);
  std::printf("memory per loaded point object: %.1f bytes of heap (%d objects, %.1f MB in all; goal <= 250)\n",
              double(after - before) / loaded, loaded, (after - before) / 1e6);
  mapCloseData(map);
  std::filesystem::remove_all(dir);
  return 0;
}

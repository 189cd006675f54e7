// The GIS engine against its references, measured in one run:
// - a durable commit of one new point object against a bare SQLite INSERT +
//   COMMIT with the same durability (WAL, synchronous=FULL) on the same disk;
// - opening a 200 000-object map against a plain OGR read of its features,
//   by the clock and by the processor time the process used (on a machine
//   shared with other work the clock mostly measures the others);
// - heap per loaded point object;
// - heap grown by 4 000 commits of one 200-point line (an object edited
//   again and again keeps one copy of its points).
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
#include "benchkit.h"
#include "zuvedoza.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The best wall and processor time of a call, seconds.
struct Times {
  double wall = 1e9, processor = 1e9;
  template <class F>
  void Best(F&& f) {
    const double p = benchkit::ProcessorMs();
    const auto t = Clock::now();
    f();
    wall = std::min(wall, Seconds(t));
    processor = std::min(processor, (benchkit::ProcessorMs() - p) / 1e3);
  }
};

using benchkit::Rsc;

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

EngineWriter::EngineWriter(const std::string& file) : map(benchmap::CreateSmallPlan(file, Rsc())) {}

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

void OgrRead(const std::string& file, long* features) {
  static const char* const drivers[] = {"GPKG", nullptr};
  GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  OGRLayer* layer = ds->GetLayerByName("objects");
  long n = 0, sum = 0;
  for (OGRFeatureUniquePtr f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
    sum += f->GetFieldAsInteger(0) + (f->GetGeometryRef() != nullptr);
    ++n;
  }
  *features = n + (sum == 42 ? 1 : 0) * 0;
}

// Heap grown by `commits` commits of one line of `points` points, after the
// first 100 let the file and its caches settle.
double UpdateGrowthMb(const std::string& file, int commits, int points) {
  EngineWriter writer(file);
  const HOBJ line = mapCreateObject(writer.map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(line, 13210000, LOCAL_LINE);
  for (int i = 0; i < points; ++i) mapAppendPointPlane(line, i, i % 10, 0);
  for (int i = 0; i < 100; ++i)
    if (!mapCommitWithPlace(line)) return -1;
  const size_t before = HeapInUse();
  for (int i = 0; i < commits; ++i)
    if (!mapCommitWithPlace(line)) return -1;
  const double grown = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / 1e6;
  mapFreeObject(line);
  return grown;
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
  Times ogr, open;
  for (int i = 0; i < 5; ++i) {
    ogr.Best([&] { OgrRead(mixed, &features); });
    HMAP map = 0;
    open.Best([&] { map = mapOpenData(mixed.c_str(), 0); });
    objects = map ? mapGetObjectKeys(map, map, nullptr, 0) : -1;
    mapCloseData(map);
  }
  std::printf("opening a %d-object map: engine %.3f s (%d objects), plain OGR read %.3f s (%ld features), ratio %.2f "
              "(goal <= 1.5); processor time %.3f s against %.3f s, ratio %.2f\n",
              count, open.wall, objects, ogr.wall, features, open.wall / ogr.wall, open.processor, ogr.processor,
              open.processor / ogr.processor);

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

  std::printf("heap grown by 4000 commits of one 200-point line: %.2f MB (12.8 MB if every commit kept its points)\n",
              UpdateGrowthMb(dir + "/updates.map", 4000, 200));
  std::filesystem::remove_all(dir);
  return 0;
}

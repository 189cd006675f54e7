// Sending to the office database, against a PostgreSQL server with PostGIS
// that the benchmark starts itself (as the tests do):
// - N queued objects (100 000) sent by the sender, against ogr2ogr copying
//   the same objects from the map's GeoPackage into PostGIS;
// - a track tick's commit (the recorder's calls) on a map whose outbox is
//   on (the queue row in the same transaction), alone and while a sender
//   sends from the same file, against a map whose outbox is off.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "benchkit.h"
#include "pgserver.h"
#include "sender.h"
#include "surveymap.h"

using namespace pgtest;

namespace {

// The median time of a tick's commit over `ticks` ticks.
double TickMs(HMAP map, const std::vector<SurveyPosition>& where, int ticks, int from) {
  std::vector<double> times;
  for (int i = 0; i < ticks; ++i)
    times.push_back(benchkit::TimeMs([&] {
      if (!RecordTrackPoint(map, where[static_cast<std::size_t>(from + i) % where.size()], i)) std::abort();
    }));
  return benchkit::Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int ticks = argc > 2 ? std::atoi(argv[2]) : 200;
  mapZuvEdozasStart();
  PgServer server;
  char pattern[] = "/var/tmp/lotvel-bench-XXXXXX";  // on disk: the commits' syncs are real
  const std::string dir = ::mkdtemp(pattern);
  const std::vector<SurveyPosition> where = SurveyPositions(n);

  // A survey of n objects, queued.
  const std::string file = dir + "/survey.sit";
  HMAP map = CreateSurveyMap(file);
  mapBeginSiteBatch(map, map);
  for (int i = 0; i < n; ++i) RecordTrackPoint(map, where[static_cast<std::size_t>(i)], i);
  mapCommitSiteBatch(map, map);
  dbsync::Settings settings;
  settings.mapPath = file;
  settings.vessel = "bench";
  settings.naming = dbsync::Naming::OfMap(map);
  settings.batch = 5000;
  mapCloseData(map);

  settings.conninfo = server.ConnInfo(server.NewDatabase());
  long long sent = 0;
  const double cpuBefore = benchkit::ProcessorMs();
  const double sendMs = benchkit::TimeMs([&] {
    dbsync::Sender sender(settings);
    while (const std::size_t k = sender.SendBatch()) sent += static_cast<long long>(k);
  });
  const double sendCpuMs = benchkit::ProcessorMs() - cpuBefore;
  const std::string copyInfo = server.ConnInfo(server.NewDatabase());
  const benchkit::ChildRun copy =
      benchkit::RunChild({"ogr2ogr", "-f", "PostgreSQL", "PG:" + copyInfo, file, "objects", "-nln", "objects_copy"}, {}, true);
  const double copyMs = copy.seconds * 1000;
  std::printf("send %d queued objects: %.0f ms (%lld sent, the sender's own processor time %.0f ms); ogr2ogr "
              "GeoPackage -> PostGIS: %.0f ms%s; ratio %.2f (target <= 2)\n",
              n, sendMs, sent, sendCpuMs, copyMs, copy.ok ? "" : " (FAILED)", sendMs / copyMs);

  // Ticks: outbox off, on, and on while a sender sends.
  const std::string plainFile = dir + "/plain.sit", queuedFile = dir + "/queued.sit";
  const HMAP plain = CreateSurveyMap(plainFile, false);
  const HMAP queued = CreateSurveyMap(queuedFile);
  double off = 0, on = 0;
  for (int round = 0; round < 3; ++round) {  // interleaved, so both see the same machine
    off += TickMs(plain, where, ticks, round * ticks);
    on += TickMs(queued, where, ticks, round * ticks);
  }
  off /= 3;
  on /= 3;
  double sending = 0;
  {
    dbsync::Settings s = settings;
    s.mapPath = queuedFile;
    s.naming = dbsync::Naming::OfMap(queued);
    s.batch = 100;
    s.conninfo = server.ConnInfo(server.NewDatabase());
    dbsync::SenderThread sender(s, [](const dbsync::Status&) {});
    sending = TickMs(queued, where, ticks, 0);
  }
  std::printf("track tick (median of %d): outbox off %.3f ms, on %.3f ms (ratio %.3f, target <= 1.1), "
              "on while sending %.3f ms (ratio %.3f)\n",
              ticks, off, on, on / off, sending, sending / off);
  mapCloseData(plain);
  mapCloseData(queued);
  std::filesystem::remove_all(dir);
  return 0;
}

// Sending to the office database, against a PostgreSQL server with PostGIS
// that the benchmark starts itself (as the tests do):
// - N queued objects (100 000) sent by the sender, against ogr2ogr copying
//   the same objects from the map's GeoPackage into PostGIS, in rounds (each
//   into fresh databases, the medians compared), two ways:
//   - like for like: into the sender's own table, made as the sender makes
//     it (the same columns, both geometries, jsonb, the unique key and every
//     index), each column filled as the sender fills it;
//   - plain: into a table ogr2ogr makes itself (the map's columns, text for
//     the JSON, one geometry, its key and a gist index only);
//   the target (1.5 at most) holds against both;
// - a track tick's commit (the recorder's calls) on a map whose outbox is
//   on (the queue row in the same transaction), alone and while a sender
//   sends from the same file, against a map whose outbox is off.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// Rows in a table of a database.
long long Rows(PgServer& server, const std::string& database, const std::string& table) {
  const std::vector<std::string> rows = server.Sql(database, "SELECT COUNT(*) FROM " + table);
  return rows.empty() ? -1 : std::stoll(rows[0]);
}

// The query that gives ogr2ogr, from the map file, every column of the
// sender's table as the sender fills it (all the benchmark's objects are of
// the first one's kind): the map's identifier, the vessel, kind and its
// name, the texts and semantics as JSON, the survey time, the WGS-84
// geometry and the plane one. ogr2ogr's own reprojection of this map (its
// shift given as TOWGS84) costs it some 20 s of processor time, which would
// weigh against it, so the WGS-84 column takes the plane geometry as it
// stands: the same size, the same index work.
std::string LikeForLikeSql(const std::string& file, const dbsync::Naming& naming) {
  dbsync::Outbox outbox(file);
  const std::vector<dbsync::QueuedObject> first = outbox.Read(1);
  if (first.empty()) std::abort();
  const dbsync::Naming::Kind kind = naming.KindOf(first[0].code, first[0].local);
  return "SELECT rowid AS objkey, '" + outbox.Info().uid + "' AS map_uid, 'bench' AS vessel, code, '" + kind.key +
         "' AS kind, '" + kind.name +
         "' AS kind_name, local, layer, bot_scale, top_scale, text, texts, semantics, json_extract(semantics, '$." +
         std::to_string(naming.SemanticCode("TIME")) +
         "') AS time, strftime('%Y-%m-%dT%H:%M:%fZ', 'now') AS changed, strftime('%Y-%m-%dT%H:%M:%fZ', 'now') AS sent, "
         "0 AS deleted, geom, geom AS geom_plane FROM objects";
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

  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string likeForLike = LikeForLikeSql(file, settings.naming);
  std::vector<double> sendMs, sendCpuMs, likeMs, plainMs;
  bool copied = true;
  for (int round = 0; round < rounds; ++round) {  // interleaved, so that both see the same machine
    const std::string queued = dir + "/round.sit";
    std::filesystem::copy_file(file, queued, std::filesystem::copy_options::overwrite_existing);
    dbsync::Settings s = settings;
    s.mapPath = queued;
    const std::string sendDb = server.NewDatabase();
    s.conninfo = server.ConnInfo(sendDb);
    const double cpuBefore = benchkit::ProcessorMs();
    sendMs.push_back(benchkit::TimeMs([&] {
      dbsync::Sender sender(s);
      while (sender.SendBatch()) {
      }
    }));
    sendCpuMs.push_back(benchkit::ProcessorMs() - cpuBefore);
    copied = copied && Rows(server, sendDb, "lotvel_objects") == n;

    const std::string likeDb = server.NewDatabase();
    dbsync::Database(server.ConnInfo(likeDb), "").PrepareTables();
    const benchkit::ChildRun like = benchkit::RunChild(
        {"ogr2ogr", "--config", "PG_USE_COPY", "YES", "-append", "-f", "PostgreSQL", "PG:" + server.ConnInfo(likeDb),
         queued, "-nln", "lotvel_objects", "-dialect", "INDIRECT_SQLITE", "-sql", likeForLike},
        {}, true);
    likeMs.push_back(like.seconds * 1000);
    copied = copied && like.ok && Rows(server, likeDb, "lotvel_objects") == n;

    const std::string plainDb = server.NewDatabase();
    const benchkit::ChildRun plain = benchkit::RunChild(
        {"ogr2ogr", "-f", "PostgreSQL", "PG:" + server.ConnInfo(plainDb), queued, "objects", "-nln", "objects_copy"}, {},
        true);
    plainMs.push_back(plain.seconds * 1000);
    copied = copied && plain.ok && Rows(server, plainDb, "objects_copy") == n;
  }
  const double sendMedian = benchkit::Median(sendMs), likeMedian = benchkit::Median(likeMs),
               plainMedian = benchkit::Median(plainMs);
  std::printf("send %d queued objects (median of %d rounds): %.0f ms (the sender's own processor time %.0f ms); "
              "ogr2ogr GeoPackage -> PostGIS into the same table: %.0f ms, ratio %.2f (target <= 1.5); into a plain "
              "table of its own: %.0f ms, ratio %.2f (target <= 1.5)%s\n",
              n, rounds, sendMedian, benchkit::Median(sendCpuMs), likeMedian, sendMedian / likeMedian, plainMedian,
              sendMedian / plainMedian,
              copied ? "" : " (SOME COPY OR SEND FAILED: the figures mean nothing)");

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

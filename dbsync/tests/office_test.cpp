// How an office works with the database: one plan copied to several
// vessels, vessels' roles with only the rights they need after the office
// prepared the database, vessels in different zones read by PostGIS, links
// that stall rather than drop, senders that commit out of order, and the
// office pulling what changed since its last pull.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "pgserver.h"
#include "sender.h"
#include "sendkit.h"
#include "stallproxy.h"
#include "surveymap.h"
#include "testkit.h"

using namespace pgtest;
using testkit::Shell;
using testkit::TempDir;
using std::chrono::seconds;

namespace {

const std::string kMapTool = std::string(LOTVEL_BIN_DIR) + "/lotvel-map";

class Office : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    if (!Server().Running()) Server().Start();
    database = Server().NewDatabase();
    conninfo = Server().ConnInfo(database);
  }
  Outcome Push(const std::string& file, const std::string& to, const std::string& vessel,
           std::vector<std::string> more = {}, seconds limit = seconds(60)) {
    std::vector<std::string> args = {kMapTool, "push", file, to, "--vessel", vessel};
    args.insert(args.end(), more.begin(), more.end());
    return RunFor(args, limit);
  }
  std::string One(const std::string& sql) {
    const auto rows = Server().Sql(database, sql);
    return rows.empty() ? "(none)" : rows[0];
  }
  long long Queued(const std::string& file) { return dbsync::Outbox(file).Count(); }
  // A survey map of `points` track points, closed.
  std::string Survey(const std::string& name, int points, int zone = 22, double lat = 43.05, double lon = 131.90) {
    const std::string file = dir / name;
    const HMAP map = CreateSurveyMap(file, true, zone);
    EXPECT_NE(map, 0);
    const auto where = SurveyPositions(points, 0, lat, lon);
    mapBeginSiteBatch(map, map);
    for (int i = 0; i < points; ++i) EXPECT_GT(RecordTrackPoint(map, where[i], i), 0);
    mapCommitSiteBatch(map, map);
    mapCloseData(map);
    return file;
  }
  void DeleteObject(const std::string& file, int32_t key) {
    const HMAP map = mapOpenData(file.c_str(), 0);
    ASSERT_NE(map, 0);
    const HOBJ obj = mapReadObjectByKey(map, map, key);
    ASSERT_EQ(mapDeleteObject(obj), 1);
    mapFreeObject(obj);
    mapCloseData(map);
  }

  TempDir dir;
  std::string database, conninfo;
};

// One plan copied to two boats, each adding its own track points: each
// vessel's objects stay its own (the plan's once per vessel), the second
// push says the map is registered to the first vessel too and takes
// nothing over, a deletion aboard one leaves the other's object alone, and
// the office pulls both vessels' work apart.
TEST_F(Office, CopiesOfOnePlanStayEachVesselsOwn) {
  const std::string plan = dir / "plan.sit";
  {
    const HMAP map = CreateSurveyMap(plan);
    ASSERT_NE(map, 0);
    const auto where = SurveyPositions(2, 7);
    ASSERT_GT(RecordFix(map, where[0], nullptr, 1), 0);  // a fix point, its label
    mapCloseData(map);
  }
  const std::string boatA = dir / "a.sit", boatB = dir / "b.sit";
  std::filesystem::copy_file(plan, boatA);
  std::filesystem::copy_file(plan, boatB);
  std::vector<int32_t> keysA;
  for (const auto& [file, seed] : {std::pair{boatA, 1}, std::pair{boatB, 2}}) {
    const HMAP map = mapOpenData(file.c_str(), 0);
    ASSERT_NE(map, 0);
    const auto where = SurveyPositions(5, seed);
    for (int i = 0; i < 5; ++i) {
      const int key = RecordTrackPoint(map, where[i], i);
      ASSERT_GT(key, 0);
      if (file == boatA) keysA.push_back(key);
    }
    mapCloseData(map);
  }
  const Outcome a = Push(boatA, conninfo, "Бриз");
  ASSERT_EQ(a.status, 0) << a.output;
  const Outcome b = Push(boatB, conninfo, "Шторм");
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_NE(b.output.find("registered to another vessel too (Бриз)"), std::string::npos) << b.output;
  EXPECT_EQ(Queued(boatA), 0);
  EXPECT_EQ(Queued(boatB), 0);

  EXPECT_EQ(One("SELECT string_agg(vessel || ' ' || n, ', ' ORDER BY vessel) FROM (SELECT vessel, count(*) AS n FROM "
                "lotvel_objects WHERE kind = 'TRACK_POINT' GROUP BY vessel) t"),
            "Бриз 5, Шторм 5");
  EXPECT_EQ(One("SELECT string_agg(vessel || ' ' || n, ', ' ORDER BY vessel) FROM (SELECT vessel, count(*) AS n FROM "
                "lotvel_objects WHERE kind <> 'TRACK_POINT' GROUP BY vessel) t"),
            "Бриз 2, Шторм 2")
      << "the plan's objects once per vessel";
  EXPECT_EQ(One("SELECT string_agg(vessel, ', ' ORDER BY vessel) || ' ' || count(DISTINCT map_uid) FROM lotvel_maps"),
            "Бриз, Шторм 1")
      << "the first vessel's registration is not taken over";
  // Each vessel's track at its own place.
  EXPECT_EQ(One("SELECT count(*) FROM lotvel_objects a JOIN lotvel_objects b USING (map_uid, objkey) WHERE a.vessel = "
                "'Бриз' AND b.vessel = 'Шторм' AND a.kind = 'TRACK_POINT' AND ST_Distance(a.geom, b.geom) > 0.0001"),
            "5");

  DeleteObject(boatA, keysA[2]);
  const Outcome again = Push(boatA, conninfo, "Бриз");
  ASSERT_EQ(again.status, 0) << again.output;
  const std::string key = std::to_string(keysA[2]);
  EXPECT_EQ(One("SELECT string_agg(vessel || ' ' || deleted, ', ' ORDER BY vessel) FROM lotvel_objects WHERE objkey = " +
                key),
            "Бриз true, Шторм false");

  // The office's map gets both tracks, then only the first vessel's deletion.
  const std::string office = dir / "office.sit";
  ASSERT_EQ(Shell(kMapTool + " create-site " + office + " " + LOTVEL_BIN_DIR + "/plan501.rsc --zone 22 2>&1"), "");
  int status = -1;
  std::string out = Shell(kMapTool + " pull '" + conninfo + "' " + office + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(": 13 new"), std::string::npos) << "2 × 2 plan objects and 4 + 5 track points: " << out;
  const HMAP map = mapOpenData(boatB.c_str(), 0);
  const HOBJ obj = mapReadObjectByKey(map, map, keysA[3]);  // the same key aboard the other boat
  ASSERT_EQ(mapDeleteObject(obj), 1);
  mapFreeObject(obj);
  mapCloseData(map);
  ASSERT_EQ(Push(boatB, conninfo, "Шторм").status, 0);
  out = Shell(kMapTool + " pull '" + conninfo + "' " + office + " 2>&1", &status);
  EXPECT_NE(out.find(": 0 new, 0 changed, 1 deleted, 12 unchanged"), std::string::npos) << out;
}

// The grants the README gives a vessel's role, for the role "brig".
std::vector<std::string> ReadmeGrants() {
  std::ifstream readme(std::string(LOTVEL_SOURCE_DIR) + "/README.md");
  std::vector<std::string> grants;
  static const std::regex grant(R"(^\s+(GRANT [^;]+;)\s*$)");
  std::smatch m;
  for (std::string line; std::getline(readme, line);)
    if (std::regex_match(line, m, grant)) grants.push_back(m[1]);
  return grants;
}

// Prepared once by the office with office-init, the database takes a
// vessel's pushes through a role with only the README's grants; before, the
// same role is told the database is not prepared, and keeps its queue.
TEST_F(Office, VesselRolePushesWithTheReadmesGrantsAfterOfficeInit) {
  Server().Sql("postgres", "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'brig') THEN "
                           "CREATE ROLE brig LOGIN; END IF; END $$");
  const std::string file = Survey("brig.sit", 30);
  const std::string asBrig = Server().ConnInfo(database, "brig");
  const std::vector<std::string> grants = ReadmeGrants();
  ASSERT_EQ(grants.size(), 3u);

  Outcome early = Push(file, asBrig, "Бриг");
  EXPECT_EQ(early.status, 1) << early.output;
  EXPECT_NE(early.output.find("office-init"), std::string::npos) << early.output;
  EXPECT_NE(early.output.find("30 still queued"), std::string::npos) << early.output;

  const Outcome init = RunFor({kMapTool, "office-init", conninfo}, seconds(60));
  ASSERT_EQ(init.status, 0) << init.output;
  for (const std::string& g : grants) Server().Sql(database, g);
  const Outcome push = Push(file, asBrig, "Бриг");
  EXPECT_EQ(push.status, 0) << push.output;
  EXPECT_NE(push.output.find("sent 30 objects; the queue is empty"), std::string::npos) << push.output;
  EXPECT_EQ(One("SELECT count(*) FROM lotvel_objects WHERE vessel = 'Бриг'"), "30");
  // office-init again changes nothing and the role still pushes.
  ASSERT_EQ(RunFor({kMapTool, "office-init", conninfo}, seconds(60)).status, 0);
  EXPECT_EQ(Push(file, asBrig, "Бриг").status, 0);
  // The file for the administrator is what office-init runs.
  std::ifstream shipped(std::string(LOTVEL_BIN_DIR) + "/office-init.sql");
  const std::string text{std::istreambuf_iterator<char>(shipped), {}};
  EXPECT_EQ(text, dbsync::Database::OfficeSql());
}

// The points of the WKT texts in the lines of ogr2ogr's CSV: the `column`th
// WKT of each line (longitude, latitude).
std::vector<std::pair<double, double>> Points(const std::string& csv, int column) {
  std::vector<std::pair<double, double>> out;
  static const std::regex wkt(R"re([A-Z]+ ?\([^"]*\))re"), pair(R"re((-?[0-9.]+) (-?[0-9.]+))re");
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) {
    int at = 0;
    for (std::sregex_iterator it(line.begin(), line.end(), wkt), end; it != end; ++it, ++at) {
      if (at != column) continue;
      const std::string text = (*it)[0];
      for (std::sregex_iterator p(text.begin(), text.end(), pair); p != std::sregex_iterator(); ++p)
        out.emplace_back(std::stod((*p)[1]), std::stod((*p)[2]));
    }
  }
  return out;
}

// Metres between two WGS-84 positions (longitude, latitude), locally flat.
double Metres(const std::pair<double, double>& a, const std::pair<double, double>& b) {
  const double k = 6378137.0 * M_PI / 180;
  return std::hypot((a.second - b.second) * k, (a.first - b.first) * k * std::cos(a.second * M_PI / 180));
}

// A zone-2 and a zone-22 vessel in one database: PostGIS, through what
// office-init registered, puts every plane geometry within a centimetre of
// its WGS-84 one, both ways, and so does GDAL reading the plane as another
// GIS does, from the system the database declares.
TEST_F(Office, PlanesOfTwoZonesReprojectOntoWgs84) {
  ASSERT_EQ(RunFor({kMapTool, "office-init", conninfo}, seconds(60)).status, 0);
  const std::string east = Survey("east.sit", 20, 22), west = Survey("west.sit", 20, 2, 54.5, 10.2);
  for (const std::string& f : {east, west}) {
    const HMAP map = mapOpenData(f.c_str(), 0);
    const auto where = SurveyPositions(3, 3, f == west ? 54.5 : 43.05, f == west ? 10.2 : 131.90);
    ASSERT_GT(RecordFix(map, where[0], nullptr, 1), 0);
    ASSERT_GT(RecordFix(map, where[2], &where[0], 2), 0);  // and a line between the fixes
    mapCloseData(map);
  }
  ASSERT_EQ(Push(east, conninfo, "Восток").status, 0);
  ASSERT_EQ(Push(west, conninfo, "Запад").status, 0);
  EXPECT_EQ(One("SELECT string_agg(DISTINCT vessel || ' ' || ST_SRID(geom_plane), ', ') FROM lotvel_objects"),
            "Восток 928422, Запад 928402");
  EXPECT_EQ(One("SELECT count(*) FROM lotvel_objects WHERE geom IS NULL OR geom_plane IS NULL"), "0");
  for (const char* vessel : {"Восток", "Запад"}) {
    SCOPED_TRACE(vessel);
    const double onEarth = std::stod(One(
        std::string("SELECT max(ST_HausdorffDistance(ST_Transform(geom_plane, 4326), geom) * 111320) "
                    " FROM lotvel_objects WHERE vessel = '") + vessel + "'"));
    EXPECT_LT(onEarth, 0.01) << "metres";
    // GDAL, from the system the database declares, as a GIS reads one
    // zone's rows as a layer of their own SRID.
    const std::string srid =
        One(std::string("SELECT DISTINCT ST_SRID(geom_plane) FROM lotvel_objects WHERE vessel = '") + vessel + "'");
    const std::string csv = Shell("ogr2ogr -f CSV /vsistdout/ PG:'" + conninfo +
                                  "' -t_srs EPSG:4326 -lco GEOMETRY=AS_WKT -sql \"SELECT ST_AsText(geom) AS wgs, "
                                  "geom_plane::geometry(Geometry, " + srid + ") AS plane FROM lotvel_objects WHERE "
                                  "vessel = '" + vessel + "'\" 2>&1");
    const std::vector<std::pair<double, double>> read = Points(csv, 0), sent = Points(csv, 1);
    ASSERT_EQ(read.size(), sent.size()) << csv;
    ASSERT_GE(read.size(), 25u) << csv;
    double worst = 0;
    for (std::size_t i = 0; i < read.size(); ++i)
      worst = std::max(worst, Metres(read[i], sent[i]));
    EXPECT_LT(worst, 0.01) << "metres, GDAL's reading of the plane against geom";
    const double onPlane = std::stod(
        One(std::string("SELECT max(ST_HausdorffDistance(ST_Transform(geom, ST_SRID(geom_plane)), geom_plane)) FROM "
                        "lotvel_objects WHERE vessel = '") + vessel + "'"));
    EXPECT_LT(onPlane, 0.01) << "metres";
  }
}

// Through a link that stops forwarding after 60 kB yet stays open, a push
// ends within 45 s with a message and its queue kept; the same vessel then
// pushes at once on a good link, and so does another vessel.
TEST_F(Office, StalledLinkEndsThePushAndHoldsNothing) {
  const std::string file = Survey("stalled.sit", 1500);
  const std::string other = Survey("other.sit", 200, 22, 43.2, 131.8);
  // The tables made first, so that the stall comes while sending.
  ASSERT_EQ(RunFor({kMapTool, "office-init", conninfo}, seconds(60)).status, 0);
  StallingProxy link(Server(), 60 * 1024);
  const Outcome stalled = Push(file, link.ConnInfo(database), "Бриз", {"--batch", "1500"}, seconds(60));
  EXPECT_EQ(stalled.status, 1) << stalled.output;
  EXPECT_LT(stalled.seconds, 45) << stalled.output;
  EXPECT_EQ(link.Stalled(), 1);
  EXPECT_NE(stalled.output.find("1500 still queued: no connection: the link stalls"), std::string::npos)
      << stalled.output;
  EXPECT_EQ(Queued(file), 1500);

  const Outcome good = Push(file, conninfo, "Бриз", {}, seconds(15));
  EXPECT_EQ(good.status, 0) << good.output << " after " << good.seconds << " s";
  const Outcome another = Push(other, conninfo, "Шторм", {}, seconds(15));
  EXPECT_EQ(another.status, 0) << another.output << " after " << another.seconds << " s";
  EXPECT_EQ(One("SELECT count(*) FROM lotvel_objects WHERE vessel = 'Бриз'"), "1500");
  EXPECT_EQ(One("SELECT count(*) FROM lotvel_objects WHERE vessel = 'Шторм'"), "200");
  EXPECT_EQ(Queued(file), 0);
}

// The server's side of a stall, with the limits short: the link carries the
// vessel's batch but none of the server's answers, so the server, done with
// the copy, waits inside the vessel's transaction; it drops the session
// itself, while the sender gives up within its own limit and keeps its
// queue.
TEST_F(Office, ServerEndsTheSessionOfAVesselGoneSilent) {
  const std::string file = Survey("silent.sit", 1500);
  ASSERT_EQ(RunFor({kMapTool, "office-init", conninfo}, seconds(60)).status, 0);
  StallingProxy link(Server(), 60 * 1024, StallingProxy::Stall::Replies);
  const HMAP map = mapOpenData(file.c_str(), 0);
  dbsync::Settings s = SettingsFor(map, file, link.ConnInfo(database), 1500);
  mapCloseData(map);
  s.limits.stallSeconds = 6;
  s.limits.idleInTransactionSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> waiting{true};
  std::string failure;
  std::thread sending([&] {
    dbsync::Sender sender(s);
    try {
      sender.SendBatch();
      failure = "sent through a stalled link";
    } catch (const dbsync::SyncError& e) {
      failure = e.what();
    }
    waiting = false;
  });
  // While the sender still waits for the answer, the server drops the
  // session (the sender's own close would end it too, so it must be gone
  // before).
  const std::string sessions = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database +
                               "' AND application_name = 'lotvel'";
  for (int i = 0; i < 600 && link.Stalled() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string left = One(sessions);
  for (int i = 0; i < 40 && left != "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = One(sessions);
  }
  EXPECT_EQ(left, "0") << "sessions of the silent vessel";
  EXPECT_TRUE(waiting) << "the sender had given up already: " << failure;
  sending.join();
  EXPECT_NE(failure.find("stalls"), std::string::npos) << failure;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10);
  EXPECT_EQ(Queued(file), 1500);
}

// Two senders of one map may commit out of order: an older state sent
// after a newer one leaves the newer, whether a change or a deletion; a
// state as new or newer is written.
TEST_F(Office, OlderStateNeverOverwritesANewerOne) {
  dbsync::Database db(conninfo, "");
  db.PrepareTables();
  dbsync::MapInfo map;
  map.uid = "7c4d1fb0-2d3e-4a57-9d3c-000000000001";
  map.zone = 22;
  struct Step {
    bool deleted;
    const char* text;
    const char* changed;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* stored;  // text and deleted as stored at the end
  } cases[] = {
      {"older change after a newer", {{false, "new", "2026-06-01T10:00:02Z"}, {false, "old", "2026-06-01T10:00:01Z"}},
       "new f"},
      {"older change after a newer deletion",
       {{false, "first", "2026-06-01T10:00:00Z"}, {true, "", "2026-06-01T10:00:02Z"}, {false, "old", "2026-06-01T10:00:01Z"}},
       "first t"},
      {"older deletion after a newer change",
       {{false, "new", "2026-06-01T10:00:02Z"}, {true, "", "2026-06-01T10:00:01Z"}}, "new f"},
      {"newer change after an older", {{false, "old", "2026-06-01T10:00:01Z"}, {false, "new", "2026-06-01T10:00:02Z"}},
       "new f"},
      {"a change as new as the stored", {{false, "one", "2026-06-01T10:00:01Z"}, {false, "two", "2026-06-01T10:00:01Z"}},
       "two f"},
  };
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++key;
    for (const Step& s : c.steps) {
      dbsync::ObjectRow row;
      row.key = key;
      row.deleted = s.deleted;
      row.code = 12120000;
      row.text = s.text;
      row.changed = s.changed;
      db.Start(map, "Бриз", dbsync::Database::CopyRows({row}));
      db.Finish();
    }
    EXPECT_EQ(One("SELECT text || ' ' || left(deleted::text, 1) FROM lotvel_objects WHERE objkey = " +
                  std::to_string(key)),
              c.stored);
  }
}

// pull --since takes what changed since, deletions included, whatever the
// survey time; the survey time is a column of its own, empty for objects
// without one.
TEST_F(Office, PullSinceTakesWhatChangedSince) {
  const std::string file = dir / "survey.sit";
  const HMAP map = CreateSurveyMap(file);
  const auto where = SurveyPositions(8);
  for (int i = 0; i < 6; ++i) ASSERT_GT(RecordTrackPoint(map, where[i], i), 0);
  ASSERT_GT(RecordFix(map, where[6], nullptr, 1), 0);
  ASSERT_GT(RecordFix(map, where[7], &where[6], 2), 0);
  const int objects = mapGetObjectKeys(map, map, nullptr, 0);
  std::vector<int32_t> keys(static_cast<std::size_t>(objects));
  mapGetObjectKeys(map, map, keys.data(), objects);
  {
    dbsync::Sender sender(SettingsFor(map, file, conninfo));
    while (sender.SendBatch()) {
    }
  }
  EXPECT_EQ(One("SELECT count(*) FROM lotvel_objects WHERE time IS NULL"), std::to_string(objects - 8))
      << "labels and lines have no survey time";
  EXPECT_EQ(One("SELECT count(*) FROM lotvel_objects WHERE time::date = '2026-06-01'"), "8");
  const std::string office = dir / "office.sit";
  ASSERT_EQ(Shell(kMapTool + " create-site " + office + " " + LOTVEL_BIN_DIR + "/plan501.rsc --zone 22 2>&1"), "");
  int status = -1;
  std::string out = Shell(kMapTool + " pull '" + conninfo + "' " + office + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;

  const std::string since = One("SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Two changed (a track point and a label without survey time), three deleted.
  for (const int32_t key : {keys[1], keys[7]}) {
    const HOBJ changed = mapReadObjectByKey(map, map, key);
    if (key == keys[1]) mapAppendSemantic(changed, 9, "Mark");
    else mapPutText(changed, "12", 0);
    ASSERT_EQ(mapCommitWithPlace(changed), key);
    mapFreeObject(changed);
  }
  for (const int32_t key : {keys[2], keys[3], keys[8]}) {
    const HOBJ gone = mapReadObjectByKey(map, map, key);
    ASSERT_EQ(mapDeleteObject(gone), 1);
    mapFreeObject(gone);
  }
  {
    dbsync::Sender sender(SettingsFor(map, file, conninfo));
    while (sender.SendBatch()) {
    }
  }
  mapCloseData(map);
  out = Shell(kMapTool + " pull '" + conninfo + "' " + office + " --since " + since + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(": 0 new, 2 changed, 3 deleted, 0 unchanged"), std::string::npos) << out;
}

// The sender's messages say each thing once, in the order it happened.
TEST_F(Office, MessagesSayEachThingOnceInOrder) {
  const std::string file = dir / "plain.sit";
  const HMAP map = CreateSurveyMap(file, false);
  ASSERT_GT(RecordTrackPoint(map, SurveyPositions(1)[0], 0), 0);
  mapCloseData(map);
  const Outcome bad = Push(file, "this is not one", "Бриз");
  EXPECT_EQ(bad.status, 1);
  const auto first = bad.output.find("not a connection string");
  ASSERT_NE(first, std::string::npos) << bad.output;
  EXPECT_EQ(bad.output.find("not a connection string", first + 1), std::string::npos) << bad.output;

  const Outcome away = Push(file, "host=" + dir.Path() + " port=1 dbname=none connect_timeout=2", "Бриз");
  EXPECT_EQ(away.status, 1);
  const auto switched = away.output.find("outbox switched on: 1 objects queued");
  const auto failed = away.output.find("1 still queued: no connection");
  ASSERT_NE(switched, std::string::npos) << away.output;
  ASSERT_NE(failed, std::string::npos) << away.output;
  EXPECT_LT(switched, failed) << away.output;
}

}  // namespace

// The faults a vessel's connection meets, each with the counts before and
// after: the map keeps recording throughout, nothing committed is lost, and
// the database ends with each object once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "pgserver.h"
#include "sender.h"
#include "sendkit.h"
#include "surveymap.h"
#include "testkit.h"

extern char** environ;

using namespace pgtest;
using testkit::Shell;
using testkit::TempDir;

namespace {

const std::string kMapTool = std::string(LOTVEL_BIN_DIR) + "/lotvel-map";



pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    if (!Server().Running()) Server().Start();
    database = Server().NewDatabase();
    conninfo = Server().ConnInfo(database);
    file = dir / "survey.sit";
    map = CreateSurveyMap(file);
    ASSERT_NE(map, 0);
    positions = SurveyPositions(4000);
  }
  void TearDown() override {
    mapCloseData(map);
    if (!Server().Running()) Server().Start();
  }
  // Records track points from `from` on, as ticks do; all must be stored.
  void Record(int from, int count) {
    for (int i = from; i < from + count; ++i) ASSERT_GT(RecordTrackPoint(map, positions[i], i), 0) << "point " << i;
  }
  // The same in one batch: a survey recorded before the test.
  void Recorded(int count) {
    ASSERT_EQ(mapBeginSiteBatch(map, map), 1);
    Record(0, count);
    ASSERT_EQ(mapCommitSiteBatch(map, map), 1);
  }
  long long Stored() { return mapGetObjectKeys(map, map, nullptr, 0); }
  long long InDatabase(const std::string& where = "true") { return pgtest::InDatabase(database, where); }
  long long Queued() {
    dbsync::Outbox outbox(file);
    return outbox.Count();
  }
  dbsync::Settings Settings(std::size_t batch = 1000) { return SettingsFor(map, file, conninfo, batch); }
  // The tables made, then every batch's upsert made to take `seconds` longer
  // (trigger "slow").
  void SlowBatches(const std::string& seconds) {
    {
      dbsync::Database db(conninfo, "");
      db.PrepareTables();
    }
    Server().Sql(database, "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(" +
                               seconds +
                               "); RETURN NULL; END $$; CREATE TRIGGER slow AFTER INSERT ON lotvel_objects FOR EACH "
                               "STATEMENT EXECUTE FUNCTION slow()");
  }
  // Each object of the map once in the database, and the queue empty.
  void ExpectAllThereOnce() {
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(InDatabase(), Stored());
    EXPECT_EQ(Number(Server().Sql(database, "SELECT COUNT(DISTINCT objkey) FROM lotvel_objects")), Stored());
  }

  TempDir dir;
  std::string database, conninfo, file;
  HMAP map = 0;
  std::vector<SurveyPosition> positions;
};

// No server at start: the sender waits with the reason, the map records;
// once the server is there everything lands.
TEST_F(Faults, UnreachableAtStart) {
  Record(0, 10);
  Server().Stop();
  Reports reports;
  {
    dbsync::SenderThread sender(Settings(), reports.Sink());
    ASSERT_TRUE(reports.WaitFor([](const dbsync::Status& s) { return s.reason == dbsync::Reason::Unreachable; }));
    EXPECT_EQ(reports.Last().state, dbsync::Status::State::Waiting);
    EXPECT_EQ(reports.Last().queued, 10);
    Record(10, 20);
    EXPECT_EQ(Stored(), 30);
    Server().Start();
    ASSERT_TRUE(reports.WaitFor(UpToDate)) << reports.Last().detail;
    EXPECT_EQ(reports.Last().sent, 30);
  }
  ExpectAllThereOnce();
}

// The server terminates the sender's connection in the middle of a batch
// (inside its transaction): nothing of that batch stays, the sender
// reconnects and sends it again, and the queue is taken off only after.
TEST_F(Faults, ConnectionTerminatedMidBatch) {
  Record(0, 50);
  {
    dbsync::Sender first(Settings(10));  // makes the tables
    ASSERT_EQ(first.SendBatch(), 10u);
  }
  Server().Sql(database,
               "CREATE SEQUENCE batches; CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
               "IF nextval('batches') = 2 THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
               "PERFORM pg_sleep(5); END IF; RETURN NULL; END $$; "
               "CREATE TRIGGER cut AFTER INSERT ON lotvel_objects FOR EACH STATEMENT EXECUTE FUNCTION cut()");
  const long long before = InDatabase();
  Reports reports;
  {
    dbsync::SenderThread sender(Settings(10), reports.Sink());
    Record(50, 10);
    ASSERT_TRUE(reports.WaitFor(UpToDate)) << reports.Last().detail;
    EXPECT_TRUE(reports.Saw(dbsync::Reason::Unreachable)) << "the cut was seen";
  }
  EXPECT_EQ(before, 10);
  EXPECT_GE(Number(Server().Sql(database, "SELECT last_value FROM batches")), 3) << "a batch was cut and sent again";
  ExpectAllThereOnce();
}

// The server restarts while the sender sends: it waits, resumes, and the
// database holds each object once.
TEST_F(Faults, ServerRestartsWhileSending) {
  Recorded(2000);
  SlowBatches("0.05");  // some 4 s of sending: the sender cannot be done before the server stops
  Reports reports;
  {
    dbsync::SenderThread sender(Settings(25), reports.Sink());
    ASSERT_TRUE(reports.WaitFor([](const dbsync::Status& s) { return s.sent > 0; }));
    Server().Stop();
    const long long queuedWhileDown = Queued();
    Record(2000, 20);
    Server().Start();
    ASSERT_TRUE(reports.WaitFor(UpToDate)) << reports.Last().detail;
    EXPECT_TRUE(reports.Saw(dbsync::Reason::Unreachable));
    EXPECT_GT(queuedWhileDown, 0) << "the restart came while sending";
  }
  ExpectAllThereOnce();
}

// lotvel-map push killed outright while sending: the queue keeps what the
// database did not commit; the next push sends the rest, nothing twice.
TEST_F(Faults, SenderKilledWhileSending) {
  Recorded(3000);
  const long long total = Stored();
  mapCloseData(map);
  map = 0;
  SlowBatches("0.1");  // so that the kill comes mid-way
  const pid_t pid = Spawn({kMapTool, "push", file, conninfo, "--vessel", "Бриз", "--batch", "100"});
  for (int i = 0; i < 600 && Number(Server().Sql(database, "SELECT COUNT(*) FROM lotvel_objects")) < 300; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(ExitStatus(pid), -1) << "killed, not finished";
  const long long sent = InDatabase();
  dbsync::Outbox outbox(file);
  const long long left = outbox.Count();
  EXPECT_GE(sent, 300);
  EXPECT_LT(sent, total);
  EXPECT_GE(sent + left, total) << "nothing lost: what the database lacks is still queued";
  EXPECT_LE(sent + left, total + 100) << "at most the batch in flight is in both";
  Server().Sql(database, "DROP TRIGGER slow ON lotvel_objects");
  int status = -1;
  const std::string out = Shell(kMapTool + " push " + file + " '" + conninfo + "' --vessel Бриз 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  map = mapOpenData(file.c_str(), 0);
  ExpectAllThereOnce();
}

// Three vessels send into one new database at once: every object of each
// is there, under its own map and vessel, at its own place.
TEST_F(Faults, ThreeVesselsAtOnce) {
  std::vector<std::string> files;
  std::vector<std::string> uids;
  for (int v = 0; v < 3; ++v) {
    files.push_back(dir / ("vessel" + std::to_string(v) + ".sit"));
    const HMAP m = CreateSurveyMap(files.back());
    const auto where = SurveyPositions(400, v + 1);
    for (int i = 0; i < 400; ++i) ASSERT_GT(RecordTrackPoint(m, where[i], i), 0);
    uids.push_back(mapGetSiteUid(m, m));
    mapCloseData(m);
  }
  std::vector<pid_t> pids;
  for (int v = 0; v < 3; ++v)
    pids.push_back(Spawn({kMapTool, "push", files[v], conninfo, "--vessel", "vessel" + std::to_string(v), "--batch", "50"}));
  for (pid_t pid : pids) EXPECT_EQ(ExitStatus(pid), 0);
  for (int v = 0; v < 3; ++v) {
    const std::string of = "map_uid = '" + uids[v] + "'";
    EXPECT_EQ(InDatabase(of), 400) << "vessel " << v;
    EXPECT_EQ(InDatabase(of + " AND vessel = 'vessel" + std::to_string(v) + "'"), 400) << "vessel " << v;
    // Each object at its own vessel's place: the first point of the map
    // against its plane geometry.
    const auto where = SurveyPositions(400, v + 1);
    const auto first = Server().Sql(database, "SELECT ST_Y(geom_plane) || ' ' || ST_X(geom_plane) FROM lotvel_objects WHERE " + of + " ORDER BY objkey LIMIT 1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(std::stod(first[0]), where[0].x, 0.001) << "vessel " << v;
    EXPECT_NEAR(std::stod(first[0].substr(first[0].find(' ') + 1)), where[0].y, 0.001) << "vessel " << v;
  }
  EXPECT_EQ(InDatabase(), 1200);
  EXPECT_EQ(Number(Server().Sql(database, "SELECT COUNT(*) FROM lotvel_maps")), 3);
}

// A wrong password, a missing one, a database without PostGIS and a string
// that is no connection string: each a clear reason, the queue as it was,
// the database untouched, the map recording all the while.
TEST_F(Faults, RefusedForAClearReason) {
  Server().Sql("postgres", "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'surveyor') THEN "
                           "CREATE ROLE surveyor LOGIN PASSWORD 'right'; END IF; END $$");
  Server().Sql("postgres", "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'plain') THEN "
                           "CREATE ROLE plain LOGIN; END IF; END $$");
  Server().SetHba({"local all surveyor scram-sha-256"});
  const std::string bare = Server().NewDatabase(false, "plain");
  struct Case {
    const char* name;
    std::string conninfo, password;
    dbsync::Reason reason;
    const char* words;  // in the message lotvel-map prints
  } cases[] = {
      {"wrong password", Server().ConnInfo(database, "surveyor"), "wrong", dbsync::Reason::Authentication,
       "authentication"},
      {"no password", Server().ConnInfo(database, "surveyor"), "", dbsync::Reason::NeedsPassword, "password"},
      {"no PostGIS", Server().ConnInfo(bare, "plain"), "", dbsync::Reason::NoPostgis, "PostGIS"},
      {"not a connection string", "this is not one", "", dbsync::Reason::BadConnInfo, "not a connection string"},
  };
  Record(0, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long long queued = Queued();
    dbsync::Settings s = Settings();
    s.conninfo = c.conninfo;
    s.password = c.password;
    dbsync::Sender sender(s);
    try {
      sender.SendBatch();
      ADD_FAILURE() << "sent";
    } catch (const dbsync::SyncError& e) {
      EXPECT_EQ(e.Why(), c.reason) << e.what();
    }
    Record(static_cast<int>(Stored()), 1);
    EXPECT_EQ(Queued(), queued + 1) << "the map records and queues meanwhile";
    int status = -1;
    const std::string password = c.password.empty() ? "" : "PGPASSWORD=" + c.password + " ";
    const std::string out =
        Shell(password + kMapTool + " push " + file + " '" + c.conninfo + "' --vessel Бриз </dev/null 2>&1", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.words), std::string::npos) << out;
    if (c.reason != dbsync::Reason::BadConnInfo) {
      EXPECT_NE(out.find(" still queued"), std::string::npos) << "what is left is told: " << out;
    }
  }
  // The right password, given: everything lands.
  dbsync::Settings s = Settings();
  s.conninfo = Server().ConnInfo(database, "surveyor");
  s.password = "right";
  // The office prepared the database and gave the role a vessel's rights.
  dbsync::Database(conninfo, "").PrepareOffice();
  Server().Sql(database, "GRANT USAGE ON SCHEMA public TO surveyor; GRANT SELECT, INSERT, UPDATE ON lotvel_maps, "
                         "lotvel_objects TO surveyor; GRANT USAGE ON SEQUENCE lotvel_objects_id_seq TO surveyor");
  dbsync::Sender sender(s);
  while (sender.SendBatch()) {
  }
  EXPECT_EQ(Number(Server().Sql(bare, "SELECT COUNT(*) FROM pg_tables WHERE tablename LIKE 'lotvel%'")), 0);
  Server().SetHba({});
  ExpectAllThereOnce();
}

}  // namespace

// The map's identifier and its outbox: the queue of changed objects that a
// sender takes, written in the transaction of each change.
#include <spawn.h>
#include <sys/wait.h>

#include <regex>

#include "testkit.h"

extern char** environ;

using namespace testkit;

namespace {

// What another reader of the file finds (GDAL's own tool).
std::string Query(const std::string& file, const std::string& sql) {
  return Shell("ogrinfo -ro -q " + file + " -sql \"" + sql + "\" 2>&1");
}

// The queue's object keys in queue order, as another reader sees them;
// "none" when the map has no queue table.
std::string QueuedKeys(const std::string& file) {
  const std::string out = Query(file, "SELECT group_concat(objkey, ',') AS k FROM (SELECT objkey FROM lotvel_queue ORDER BY seq)");
  if (out.find("no such table") != std::string::npos) return "none";
  const auto at = out.find("k (String) = ");
  if (at == std::string::npos) return "unreadable: " + out;
  return out.substr(at + 13, out.find('\n', at) - at - 13);
}

std::string StoredUid(const std::string& file) {
  const std::string out = Query(file, "SELECT map_uid FROM lotvel_passport");
  const auto at = out.find("map_uid (String) = ");
  return at == std::string::npos ? "" : out.substr(at + 19, 36);
}

const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class Outbox : public PlanTest {
 protected:
  int AddPoint(double x, double y) {
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    mapRegisterObject(obj, 12120000, LOCAL_MARK);
    mapAppendPointPlane(obj, x, y, 0);
    const int key = mapCommitWithPlace(obj);
    mapFreeObject(obj);
    return key;
  }
  int Delete(int key) {
    const HOBJ obj = mapReadObjectByKey(map, map, key);
    const int ok = mapDeleteObject(obj);
    mapFreeObject(obj);
    return ok;
  }
};

TEST_F(Outbox, EveryMapHasItsOwnIdentifier) {
  const std::string uid = mapGetSiteUid(map, map);
  EXPECT_TRUE(std::regex_match(uid, kUuid)) << uid;
  EXPECT_EQ(StoredUid(file), uid) << "kept in the passport";
  Reopen();
  EXPECT_EQ(mapGetSiteUid(map, map), uid) << "the same at every open";
  const std::string other = dir / "other.sit";
  const MAPSITEREC rec = SiteRecord();
  const HMAP site = mapCreateSite(other.c_str(), Rsc().c_str(), &rec);
  ASSERT_NE(site, 0);
  EXPECT_TRUE(std::regex_match(std::string(mapGetSiteUid(site, site)), kUuid));
  EXPECT_NE(mapGetSiteUid(site, site), uid);
  mapCloseData(site);
  EXPECT_STREQ(mapGetSiteUid(map, 999), "") << "no such site";
}

// A map written before maps had identifiers gets one the first time it is
// opened for writing, and keeps it.
TEST_F(Outbox, AnOlderMapGetsItsIdentifierOnce) {
  AddPoint(10, 20);
  mapCloseData(map);
  map = 0;
  Shell("ogrinfo -q " + file + " -sql 'ALTER TABLE lotvel_passport DROP COLUMN map_uid' 2>&1");
  ASSERT_EQ(StoredUid(file), "") << "the map is as an older one";
  map = mapOpenData(file.c_str(), 0);
  ASSERT_NE(map, 0);
  const std::string uid = mapGetSiteUid(map, map);
  EXPECT_TRUE(std::regex_match(uid, kUuid)) << uid;
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 1);
  EXPECT_EQ(StoredUid(file), uid) << "stored at once";
  Reopen();
  EXPECT_EQ(mapGetSiteUid(map, map), uid);
}

TEST_F(Outbox, OffQueuesNothing) {
  EXPECT_EQ(mapGetSiteOutbox(map, map), 0);
  AddPoint(1, 2);
  EXPECT_EQ(QueuedKeys(file), "none");
}

// Switching on queues what the map holds; then each commit, update and
// delete queues its object once, at the end of the queue; a dropped batch
// queues nothing, a kept one all of its objects.
TEST_F(Outbox, QueuesEachChangeInItsTransaction) {
  const int a = AddPoint(1, 1), b = AddPoint(2, 2), c = AddPoint(3, 3);
  ASSERT_EQ(mapSetSiteOutbox(map, map), 1);
  EXPECT_EQ(mapGetSiteOutbox(map, map), 1);
  EXPECT_EQ(QueuedKeys(file), std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
  EXPECT_EQ(mapSetSiteOutbox(map, map), 1) << "switching on again queues nothing twice";
  EXPECT_EQ(QueuedKeys(file), std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));

  const int d = AddPoint(4, 4);
  // An update of a: its row moves to the end.
  const HOBJ obj = mapReadObjectByKey(map, map, a);
  ASSERT_NE(obj, 0);
  mapAppendSemantic(obj, 102, "2026-06-01T10:20:30.25Z");
  ASSERT_EQ(mapCommitWithPlace(obj), a);
  mapFreeObject(obj);
  ASSERT_EQ(Delete(b), 1);
  EXPECT_EQ(QueuedKeys(file),
            std::to_string(c) + "," + std::to_string(d) + "," + std::to_string(a) + "," + std::to_string(b));

  ASSERT_EQ(mapBeginSiteBatch(map, map), 1);
  AddPoint(5, 5);
  Delete(c);
  ASSERT_EQ(mapRollbackSiteBatch(map, map), 1);
  EXPECT_EQ(QueuedKeys(file),
            std::to_string(c) + "," + std::to_string(d) + "," + std::to_string(a) + "," + std::to_string(b));
  ASSERT_EQ(mapBeginSiteBatch(map, map), 1);
  const int e = AddPoint(6, 6), f = AddPoint(7, 7);
  EXPECT_EQ(QueuedKeys(file),
            std::to_string(c) + "," + std::to_string(d) + "," + std::to_string(a) + "," + std::to_string(b))
      << "another reader sees nothing of an open batch";
  ASSERT_EQ(mapCommitSiteBatch(map, map), 1);
  EXPECT_EQ(QueuedKeys(file), std::to_string(c) + "," + std::to_string(d) + "," + std::to_string(a) + "," +
                                  std::to_string(b) + "," + std::to_string(e) + "," + std::to_string(f));
  Reopen();
  EXPECT_EQ(mapGetSiteOutbox(map, map), 1) << "kept in the file";
  const std::string layers = Shell("ogrinfo -ro -q " + file + " 2>&1");
  EXPECT_NE(layers.find("lotvel_queue"), std::string::npos) << "listed as a table of the GeoPackage: " << layers;
}

// Another program switches the outbox on while this one has the map open:
// this one's next commit is queued all the same.
TEST_F(Outbox, SwitchedOnByAnotherProgram) {
  const int before = AddPoint(1, 1);
  const std::string program = std::string(LOTVEL_BIN_DIR) + "/gis_commit_loop";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), const_cast<char*>("outbox"), nullptr};
  // Held here, so the other program's open is refused only within this one.
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(QueuedKeys(file), std::to_string(before));
  EXPECT_EQ(mapGetSiteOutbox(map, map), 1);
  const int after = AddPoint(2, 2);
  ASSERT_GT(after, 0);
  EXPECT_EQ(QueuedKeys(file), std::to_string(before) + "," + std::to_string(after));
}

}  // namespace

// The map file itself holds what was committed: no read is left standing
// across commits, the log is copied back in the background and stays small;
// a file deleted or renamed under an open map is noticed at the next change
// and what the map holds can be written to a new file; a write that fails
// says why.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "testkit.h"

using namespace testkit;

namespace {

int Commit(HMAP map, int n, int code = 12120000) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, code, LOCAL_MARK);
  mapAppendPointPlane(obj, 100 + n, 200 + n, 0);
  mapAppendSemantic(obj, 102, "2026-06-01T10:20:30.25Z");
  mapSetObjectBotScale(obj, 1);
  const int key = mapCommitWithPlace(obj);
  mapFreeObject(obj);
  return key;
}

// The objects a map file holds, read by GDAL alone (no -wal beside it); -1
// when it does not open.
long long ObjectsInFile(const std::string& path) {
  GDALAllRegister();
  const char* const drivers[] = {"GPKG", nullptr};
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
  OGRLayer* layer = ds ? ds->GetLayerByName("objects") : nullptr;
  return layer ? layer->GetFeatureCount() : -1;
}

// What a passive checkpoint from another connection finds: frames in the
// log and frames it could copy back.
std::pair<int, int> CheckpointFromOutside(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // Read once: only then does the connection take the file's log into account.
  EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
  int log = -1, copied = -1;
  EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied), SQLITE_OK);
  sqlite3_close(db);
  return {log, copied};
}

using Checkpoint = PlanTest;

// Before, the map kept the snapshot it was read with: "0|685|0", and a copy
// of the file made during the day held no object.
TEST_F(Checkpoint, NoReadIsLeftStandingAndTheFileAloneHoldsTheCommits) {
  for (int n = 1; n <= 40; ++n) ASSERT_NE(Commit(map, n), 0);
  const auto [log, copied] = CheckpointFromOutside(file);
  EXPECT_GT(log, 0);
  EXPECT_EQ(copied, log) << "a read of the map's own connection holds the log";

  ASSERT_NE(Commit(map, 41), 0);
  // Within a few seconds the file itself has the last commit.
  const std::string copy = dir / "copy.map";
  long long found = -1;
  for (int tries = 0; tries < 50 && found != 41; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::filesystem::remove(copy);
    std::filesystem::copy_file(file, copy);
    found = ObjectsInFile(copy);
  }
  EXPECT_EQ(found, 41) << "the map file copied without its log";
}

// The last commit of a burst is in the file once the burst is over, copied
// back by the background thread.
TEST_F(Checkpoint, ABurstIsCopiedBackAfterwards) {
  for (int n = 1; n <= 300; ++n) ASSERT_NE(Commit(map, n), 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto [log, copied] = CheckpointFromOutside(file);
  EXPECT_EQ(copied, log);
  std::filesystem::copy_file(file, dir / "copy.map");
  EXPECT_EQ(ObjectsInFile(dir / "copy.map"), 300);
}

// Deleted or renamed under the open map: the next change is refused with
// its reason, nothing goes into the vanished file, and what the map holds
// can be written to a new one, which GDAL reads whole.
TEST_F(Checkpoint, AFileDeletedOrRenamedIsNoticedAndItsMapCanBeSaved) {
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "deleted");
    for (int n = 1; n <= 25; ++n) ASSERT_NE(Commit(map, n), 0);
    EXPECT_EQ(mapIsSiteFileInPlace(map, map), 1);
    const std::string moved = dir / "moved.map";
    if (rename)
      std::filesystem::rename(file, moved);
    else
      std::filesystem::remove(file);
    EXPECT_EQ(mapIsSiteFileInPlace(map, map), 0);
    {
      mapSetMapAccessLanguage(2);
      Messages messages;
      EXPECT_EQ(Commit(map, 26), 0);
      EXPECT_TRUE(messages.Any("удалён или переименован")) << (messages.All().empty() ? "" : Utf(messages.All()[0]));
      EXPECT_EQ(mapBeginSiteBatch(map, map), 0);
    }
    const std::string saved = dir / "saved.map";
    ASSERT_EQ(mapWriteSiteCopy(map, map, saved.c_str()), 1);
    EXPECT_EQ(ObjectsInFile(saved), 25);
    {
      Messages messages;
      EXPECT_EQ(mapWriteSiteCopy(map, map, saved.c_str()), 0) << "never overwrites";
      EXPECT_TRUE(messages.Any("уже существует"));
    }
    const std::string integrity = Shell("ogrinfo -ro -q " + saved + " -sql 'PRAGMA integrity_check' 2>&1");
    EXPECT_NE(integrity.find("= ok"), std::string::npos) << integrity;
    // The saved copy is a map of ours, open for writing.
    mapCloseData(map);
    map = mapOpenData(saved.c_str(), 0);
    ASSERT_NE(map, 0);
    EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 25);
    EXPECT_NE(Commit(map, 27), 0);
    // Next round on a new plan at the old name.
    mapCloseData(map);
    std::filesystem::remove(saved);
    std::filesystem::remove(moved);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    const MAPPLANREC rec = PlanRecord();
    map = mapCreatePlane(file.c_str(), Rsc().c_str(), &rec);
    ASSERT_NE(map, 0);
  }
}

// A new object of a kind the classifier lacks is refused (a code with a
// dropped digit); the known code with another localization too.
TEST_F(Checkpoint, ANewObjectOfAnUnknownKindIsRefused) {
  mapSetMapAccessLanguage(2);
  Messages messages;
  EXPECT_EQ(Commit(map, 1, 1212000), 0);
  EXPECT_TRUE(messages.Any("нет в классификаторе карты: код 1212000, точечный"))
      << (messages.All().empty() ? "" : Utf(messages.All()[0]));
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 0);
  EXPECT_NE(Commit(map, 2), 0);
  // A site told to take foreign kinds stores them as they are.
  EXPECT_EQ(mapSetSiteUnknownKinds(map, map, 1), 0);
  EXPECT_NE(Commit(map, 3, 1212000), 0);
  EXPECT_EQ(mapSetSiteUnknownKinds(map, map, 0), 1);
  EXPECT_EQ(mapSetSiteUnknownKinds(map, 12345, 0), -1);
}

// A file system of 3 MB (a tmpfs in a mount namespace of our own) holds a
// day's work of 10 000 track points; the log stays small; when the disk is
// full the refusal says so.
class SmallDisk : public ::testing::Test {
 protected:
  std::string Run() {
    const std::string folder = dir / "disk";
    std::filesystem::create_directory(folder);
    int status = 0;
    const std::string out =
        Shell("unshare -rm sh -c 'mount -t tmpfs -o size=3m tmpfs " + folder + " || exit 77; exec " +
                  std::string(LOTVEL_BIN_DIR) + "/gis_small_disk " + folder + "' 2>&1",
              &status);
    if (status == 77) skipped = true;
    return out;
  }
  static long long Value(const std::string& out, const std::string& name) {
    const auto at = out.find(name + " ");
    return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + name.size() + 1);
  }
  TempDir dir;
  bool skipped = false;
};

TEST_F(SmallDisk, HoldsTenThousandTrackPointsAndSaysWhenFull) {
  const std::string out = Run();
  if (skipped) GTEST_SKIP() << "no tmpfs can be mounted here (unshare -rm): " << out;
  EXPECT_GE(Value(out, "committed"), 10000) << out;
  EXPECT_LT(Value(out, "maxlog"), 2 << 20) << out;
  EXPECT_NE(out.find("said Нет места на диске"), std::string::npos) << out;
}

}  // namespace

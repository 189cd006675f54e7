// Batches: many commits in one transaction, kept or dropped whole, in the
// file and in memory.
#include "testkit.h"

using namespace testkit;

namespace {

class Batch : public PlanTest {
 protected:
  int AddPoint(HSITE site, double x, double y) {
    const HOBJ obj = mapCreateSiteObject(map, site, 0x7FFD7FFD, 0);
    mapRegisterObject(obj, 22100000, LOCAL_MARK);
    mapAppendPointPlane(obj, x, y, 0);
    mapAppendSemantic(obj, 4, "12.5");
    const int key = mapCommitWithPlace(obj);
    mapFreeObject(obj);
    return key;
  }
  // Rows of the objects table as another reader of the file sees them.
  int RowsInFile() {
    const std::string out = Shell("ogrinfo -ro -q " + file + " -sql 'SELECT COUNT(*) AS n FROM objects' 2>&1");
    const auto at = out.find("n (Integer) = ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 14));
  }
  std::vector<int32_t> Keys() {
    std::vector<int32_t> keys(static_cast<std::size_t>(mapGetObjectKeys(map, map, nullptr, 0)));
    mapGetObjectKeys(map, map, keys.data(), static_cast<int>(keys.size()));
    return keys;
  }
  int SeekAll() {
    const MAPDFRAME all{-1e6, -1e6, 1e6, 1e6};
    return mapSeekObjectsInFrame(map, map, &all, nullptr, 0);
  }
  // The keys of the objects within a metre of a place.
  std::vector<int32_t> SeekAt(double x, double y) {
    const MAPDFRAME around{x - 1, y - 1, x + 1, y + 1};
    std::vector<int32_t> keys(64);
    keys.resize(static_cast<std::size_t>(mapSeekObjectsInFrame(map, map, &around, keys.data(), 64)));
    return keys;
  }
};

TEST_F(Batch, CommittedWholeAndDurable) {
  ASSERT_GT(AddPoint(map, 1, 1), 0);
  ASSERT_EQ(mapBeginSiteBatch(map, map), 1);
  EXPECT_EQ(mapBeginSiteBatch(map, map), 0) << "one batch at a time";
  for (int i = 0; i < 50; ++i) ASSERT_GT(AddPoint(map, 10 + i, 20 + i), 0);
  EXPECT_EQ(Keys().size(), 51u) << "the batch's objects are seen at once";
  EXPECT_EQ(SeekAll(), 51);
  EXPECT_EQ(RowsInFile(), 1) << "another reader sees nothing of an open batch";
  ASSERT_EQ(mapCommitSiteBatch(map, map), 1);
  EXPECT_EQ(mapCommitSiteBatch(map, map), 0) << "no batch open";
  EXPECT_EQ(RowsInFile(), 51);
  Reopen();
  EXPECT_EQ(Keys().size(), 51u);
  const HOBJ obj = mapReadObjectByKey(map, map, Keys().back());
  ASSERT_NE(obj, 0);
  EXPECT_STREQ(mapSemanticValue(obj, 4), "12.5");
  double x = 0, y = 0;
  EXPECT_EQ(mapGetPlanePoint(obj, 1, 0, &x, &y), 1);
  EXPECT_EQ(x, 59);
  EXPECT_EQ(y, 69);
  mapFreeObject(obj);
}

// A rollback takes back commits, an update, a delete and a border change,
// in memory as in the file; the map goes on as before.
TEST_F(Batch, RolledBackWhole) {
  const int kept = AddPoint(map, 1, 1);
  const int gone = AddPoint(map, 2, 2);
  const std::vector<int32_t> before = Keys();
  ASSERT_EQ(mapBeginSiteBatch(map, map), 1);
  for (int i = 0; i < 20; ++i) AddPoint(map, 500 + i, 500);
  const HOBJ moved = mapReadObjectByKey(map, map, kept);
  mapAppendPointPlane(moved, 3, 3, 1);
  EXPECT_EQ(mapCommitWithPlace(moved), kept);
  const HOBJ deleted = mapReadObjectByKey(map, map, gone);
  EXPECT_EQ(mapDeleteObject(deleted), 1);
  mapFreeObject(deleted);
  const MAPDFRAME border{-5000, -5000, 5000, 5000};
  EXPECT_EQ(mapSetSiteBorder(map, map, &border, MAPPLACE_PLANE), 1);
  EXPECT_EQ(mapGetMapX1(map), -5000);
  ASSERT_EQ(mapRollbackSiteBatch(map, map), 1);
  EXPECT_EQ(mapRollbackSiteBatch(map, map), 0);

  EXPECT_EQ(Keys(), before);
  EXPECT_EQ(SeekAll(), 2) << "the spatial index forgot the batch too";
  EXPECT_EQ(mapGetMapX1(map), 0) << "the border as before";
  const HOBJ back = mapReadObjectByKey(map, map, kept);
  EXPECT_EQ(mapPolyCount(back), 1) << "the update is undone";
  mapFreeObject(back);
  mapFreeObject(moved);
  EXPECT_EQ(RowsInFile(), 2);
  const int next = AddPoint(map, 7, 7);
  EXPECT_GT(next, gone) << "an ordinary commit after the rollback";
  Reopen();
  EXPECT_EQ(Keys().size(), 3u);
}

// The spatial index takes a batch's objects at its end: one by one when
// they are few against the map's, packed anew with the rest when many.
// Frames find every object where it lies while the batch is open and after
// it, an object of the batch changed or deleted within it included.
TEST_F(Batch, FramesFindWhatABatchWrote) {
  struct Round {
    int before, inBatch;
    double row;
  };
  for (const Round r : {Round{3, 40, 0}, Round{0, 5, 1000}}) {  // many against 3, then few against 43
    SCOPED_TRACE(r.row);
    std::vector<int32_t> earlier;
    for (int i = 0; i < r.before; ++i) earlier.push_back(AddPoint(map, r.row + i * 10, 0));
    ASSERT_EQ(mapBeginSiteBatch(map, map), 1);
    std::vector<int32_t> keys;
    for (int i = 0; i < r.inBatch; ++i) keys.push_back(AddPoint(map, r.row + i * 10, 500));
    const HOBJ grown = mapReadObjectByKey(map, map, keys[0]);
    ASSERT_EQ(mapAppendPointPlane(grown, r.row, 700, 1), 1);
    ASSERT_EQ(mapCommitWithPlace(grown), keys[0]);
    mapFreeObject(grown);
    const HOBJ deleted = mapReadObjectByKey(map, map, keys[1]);
    ASSERT_EQ(mapDeleteObject(deleted), 1);
    mapFreeObject(deleted);
    for (const bool open : {true, false}) {
      SCOPED_TRACE(open ? "batch open" : "batch committed");
      for (int i = 0; i < r.before; ++i) EXPECT_EQ(SeekAt(r.row + i * 10, 0), std::vector<int32_t>{earlier[i]});
      for (int i = 2; i < r.inBatch; ++i) EXPECT_EQ(SeekAt(r.row + i * 10, 500), std::vector<int32_t>{keys[i]});
      EXPECT_EQ(SeekAt(r.row, 700), std::vector<int32_t>{keys[0]}) << "the grown object at its new part";
      EXPECT_TRUE(SeekAt(r.row + 10, 500).empty()) << "the deleted one nowhere";
      if (open) {
        ASSERT_EQ(mapCommitSiteBatch(map, map), 1);
      }
    }
  }
  EXPECT_EQ(SeekAll(), 3 + 39 + 4);
}

TEST_F(Batch, ClosingTheDocumentDropsAnOpenBatch) {
  AddPoint(map, 1, 1);
  ASSERT_EQ(mapBeginSiteBatch(map, map), 1);
  AddPoint(map, 2, 2);
  Reopen();
  EXPECT_EQ(Keys().size(), 1u);
  ASSERT_EQ(mapBeginSiteBatch(map, map), 1) << "a new batch after reopening";
  EXPECT_EQ(mapCommitSiteBatch(map, map), 1);
}

TEST_F(Batch, OnAUserMapAndRefusals) {
  const MAPSITEREC rec = SiteRecord();
  const std::string sit = dir / "u.sit";
  mapCloseMap(mapCreateSite(sit.c_str(), Rsc().c_str(), &rec));
  const HSITE site = mapOpenSiteForMap(map, sit.c_str(), 0);
  ASSERT_NE(site, 0);
  ASSERT_EQ(mapBeginSiteBatch(map, site), 1);
  EXPECT_EQ(mapBeginSiteBatch(map, map), 1) << "each site has its own";
  AddPoint(site, 1, 1);
  AddPoint(map, 1, 1);
  EXPECT_EQ(mapRollbackSiteBatch(map, site), 1);
  EXPECT_EQ(mapCommitSiteBatch(map, map), 1);
  EXPECT_EQ(mapGetObjectKeys(map, site, nullptr, 0), 0);
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 1);

  EXPECT_EQ(mapBeginSiteBatch(0, 0), 0);
  EXPECT_EQ(mapBeginSiteBatch(map, 987654), 0);
  EXPECT_EQ(mapCommitSiteBatch(map, 987654), 0);
  EXPECT_EQ(mapRollbackSiteBatch(987654, map), 0);

  // A raster document has no vector map to batch.
  const std::string tif = dir / "r.tif";
  int status = -1;
  Shell("gdal_create -q -of GTiff -outsize 4 4 -bands 1 " + tif + " 2>&1", &status);
  ASSERT_EQ(status, 0);
  const HMAP raster = mapOpenData(tif.c_str(), 0);
  ASSERT_NE(raster, 0);
  EXPECT_EQ(mapBeginSiteBatch(raster, raster), 0);
  mapCloseData(raster);
}

}  // namespace

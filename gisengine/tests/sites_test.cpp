// User maps, rasters and matrices of a document, and refused handles.
#include "testkit.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testkit;

namespace {

// Each test runs on a fresh plan that the PlanTest fixture creates as `map` from `file` in its own
// folder `dir`. Raster writes its GeoTIFFs into that same folder.
class Sites : public PlanTest {
 protected:
  // A GeoTIFF made by GDAL's own tool, north-up over plane (x1..x2, y1..y2).
  std::string Raster(const std::string& name, int bands, const char* type = "Byte") {
    const std::string path = dir / name;
    // An extent of 200 by 100 over 20 by 10 pixels gives square 10-metre pixels. GDAL's easting
    // 100..300 becomes the plane's y, and its northing 500..600 becomes the plane's x, as the
    // RasterAsADocument test expects.
    const std::string cmd = "gdal_create -q -of GTiff -outsize 20 10 -bands " + std::to_string(bands) + " -ot " + type +
                            " -a_ullr 100 600 300 500 " + path + " 2>&1";
    int status = -1;
    Shell(cmd, &status);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return a value; a failed tool
    // still shows its command here.
    EXPECT_EQ(status, 0) << cmd;
    return path;
  }
};

TEST_F(Sites, UserMapsAreNumberedFromOne) {
  EXPECT_EQ(mapGetSiteCount(map), 0);
  const MAPSITEREC rec = SiteRecord();
  const std::string sit = dir / "u.sit";
  // The user map is created as a file of its own and closed, then attached to the open plan by the
  // next call.
  mapCloseMap(mapCreateSite(sit.c_str(), Rsc().c_str(), &rec));
  const HSITE site = mapOpenSiteForMap(map, sit.c_str(), 0);
  ASSERT_NE(site, 0);
  EXPECT_NE(site, map);
  EXPECT_EQ(mapGetSiteCount(map), 1);
  // Site numbers count from 1. Numbers out of range, such as 2 or -1 with only one site, give the
  // handle 0.
  EXPECT_EQ(mapGetSiteIdent(map, 1), site);
  EXPECT_EQ(mapGetSiteIdent(map, 2), 0);
  EXPECT_EQ(mapGetSiteIdent(map, -1), 0);
  EXPECT_EQ(mapGetSiteNumber(map, site), 1);
  EXPECT_EQ(std::string(mapGetSiteFileName(map, site)), sit);
  // The document handle also stands for its main map, so it yields the plan's own file name.
  EXPECT_EQ(std::string(mapGetSiteFileName(map, map)), file);
  EXPECT_EQ(mapOpenSiteForMap(map, sit.c_str(), 0), 0) << "the same map twice";
  EXPECT_NE(mapGetRscIdent(map, site), 0);
  EXPECT_EQ(mapLogAccess(map, site, 0), 1);

  // An object of the user map is stored in the user map.
  const HOBJ obj = mapCreateSiteObject(map, site, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 12120000, LOCAL_MARK);
  mapAppendPointPlane(obj, 1, 1, 0);
  const int key = mapCommitWithPlace(obj);
  EXPECT_GT(key, 0);
  EXPECT_EQ(mapGetObjectSiteIdent(map, obj), site);
  mapFreeObject(obj);
  // With a null buffer the call returns only the count. The one object is in the user map, and the
  // main map stays empty.
  EXPECT_EQ(mapGetObjectKeys(map, site, nullptr, 0), 1);
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 0);

  // Extent: the union of the maps (user map default 0..1000).
  const MAPDFRAME border{1000, 0, 2000, 1000};
  // PlanRecord's default sheet is 0..1000, so moving the user map to north 1000..2000 raises the
  // document's X2 to 2000.
  EXPECT_EQ(mapSetSiteBorder(map, site, &border, MAPPLACE_PLANE), 1);
  EXPECT_EQ(mapGetMapX2(map), 2000.0);
}

TEST_F(Sites, RastersAndMatrices) {
  const std::string grey = Raster("a.rsw", 1);
  const std::string rgb = Raster("b.rst", 3);
  const std::string relief = Raster("h.mtw", 1, "Float32");
  EXPECT_EQ(mapCheckFile(grey.c_str()), MAPFILE_RSW);
  EXPECT_EQ(mapCheckFile(rgb.c_str()), MAPFILE_RST);
  EXPECT_EQ(mapCheckFile(relief.c_str()), MAPFILE_MTW);

  EXPECT_EQ(mapGetRstCount(map), 0);
  // Rasters are numbered from 1 in the order they are opened.
  EXPECT_EQ(mapOpenRstForMap(map, grey.c_str(), 0), 1);
  EXPECT_EQ(mapOpenRstForMap(map, rgb.c_str(), 0), 2);
  EXPECT_EQ(mapGetRstCount(map), 2);
  EXPECT_EQ(std::string(mapGetRstName(map, 1)), grey);
  EXPECT_EQ(std::string(mapGetRstName(map, 2)), rgb);
  EXPECT_EQ(std::string(mapGetRstName(map, 3)), "");
  // One Byte band gives a 256-colour raster, three bands give 0, and number 0 is out of range and
  // also gives 0.
  EXPECT_EQ(mapGetRstColorCount(map, 1), 256);
  EXPECT_EQ(mapGetRstColorCount(map, 2), 0);
  EXPECT_EQ(mapGetRstColorCount(map, 0), 0);

  // Matrices have their own numbering, which again starts at 1, independent of the two rasters.
  EXPECT_EQ(mapOpenMtrForMap(map, relief.c_str(), 0), 1);
  EXPECT_EQ(mapGetMtrCount(map), 1);
  EXPECT_EQ(std::string(mapGetMtrName(map, 1)), relief);
  EXPECT_EQ(mapGetMtrView(map, 1), 1);
  EXPECT_EQ(mapSetMtrView(map, 1, 0), 1);
  EXPECT_EQ(mapGetMtrView(map, 1), 0);
  // Matrix 2 does not exist, so the call fails and changes nothing.
  EXPECT_EQ(mapSetMtrView(map, 2, 0), 0);
  EXPECT_EQ(mapOpenMtrForMap(map, (dir / "none.mtw").c_str(), 0), 0);
  // A file that cannot be opened leaves the count unchanged.
  EXPECT_EQ(mapGetMtrCount(map), 1);

  const HMAP matrix = mapOpenData(relief.c_str(), 0);  // a matrix as a document
  ASSERT_NE(matrix, 0);
  EXPECT_EQ(mapGetMtrCount(matrix), 1);
  EXPECT_EQ(mapGetRstCount(matrix), 0);
  EXPECT_EQ(std::string(mapGetMtrName(matrix, 1)), relief);
  // The matrix's north edge, northing 600 in Raster's extent, becomes the document's X2.
  EXPECT_EQ(mapGetMapX2(matrix), 600.0);
  mapCloseData(matrix);
}

TEST_F(Sites, RasterAsADocument) {
  const std::string grey = Raster("a.rsw", 1);
  const HMAP doc = mapOpenData(grey.c_str(), 0);
  ASSERT_NE(doc, 0);
  EXPECT_EQ(mapGetRstCount(doc), 1);
  EXPECT_EQ(mapGetRstColorCount(doc, mapGetRstCount(doc)), 256);
  // A raster opened alone has no vector map: its type is 0 and it has no sheets.
  EXPECT_EQ(mapGetMapType(doc), 0);
  EXPECT_EQ(mapGetListCount(doc), 0);
  EXPECT_EQ(mapGetMapX1(doc), 500.0);
  EXPECT_EQ(mapGetMapY1(doc), 100.0);
  EXPECT_EQ(mapGetMapX2(doc), 600.0);
  EXPECT_EQ(mapGetMapY2(doc), 300.0);
  EXPECT_GT(mapGetMapScale(doc), 0);
  EXPECT_EQ(mapCreateObject(doc, 1, 0x7FFD7FFD, 0), 0) << "no vector map to hold it";
  mapCloseData(doc);

  const std::string bmp = dir / "p.bmp";
  Shell("gdal_create -q -of GTiff -outsize 8 4 -bands 1 " + dir / "p.tif" + " && gdal_translate -q -of BMP " +
        dir / "p.tif" + " " + bmp);
  EXPECT_EQ(mapCheckFile(bmp.c_str()), MAPFILE_BMP);
  const HMAP picture = mapOpenData(bmp.c_str(), 0);
  ASSERT_NE(picture, 0);
  // The BMP carries no georeference, so its extent is in pixels. The width of 8 becomes the east
  // edge Y2, and the height of 4 the north edge X2.
  EXPECT_EQ(mapGetMapY2(picture), 8.0);
  EXPECT_EQ(mapGetMapX2(picture), 4.0);
  mapCloseData(picture);
}

// Whether a map can be written, as opened: a file this user may not write
// is read only, and says so before anything is refused. Run as nobody when
// the tests run as root, whom no file mode stops.
TEST_F(Sites, AMapThatCannotBeWrittenSaysSo) {
  EXPECT_EQ(mapIsSiteWritable(map, map), 1);
  EXPECT_EQ(mapIsSiteWritable(map, 424242), 0);
  // Null handles are refused rather than dereferenced.
  EXPECT_EQ(mapIsSiteWritable(0, 0), 0);
  mapCloseData(map);
  // mkdtemp made the folder 0700, which a non-root file-system uid could not enter at all.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  map = mapOpenData(file.c_str(), 0);
  // setfsuid changes only the permission checks for file access. Root is restored right after the
  // open, so TempDir can still remove the folder later.
  if (root) ::setfsuid(0);
  ASSERT_NE(map, 0);
  EXPECT_EQ(mapIsSiteWritable(map, map), 0);
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 12120000, LOCAL_MARK);
  mapAppendPointPlane(obj, 1, 1, 0);
  EXPECT_EQ(mapCommitWithPlace(obj), 0) << "a map said to be read only took a write";
  mapFreeObject(obj);
}

TEST_F(Sites, BogusHandlesAreRefused) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  const HOBJ freed = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapFreeObject(freed);
  const MAPPLANREC rec = PlanRecord();
  const HMAP closed = mapCreatePlane((dir / "c.map").c_str(), Rsc().c_str(), &rec);
  // `orphan` belongs to a map that is closed on the next line, so its handle outlives its map.
  const HOBJ orphan = mapCreateObject(closed, 1, 0x7FFD7FFD, 0);
  mapCloseData(closed);
  const HRSC rsc = mapGetRscIdent(map, map);

  // These are bad map handles: null, arbitrary numbers, a closed map, and handles of other kinds
  // cast to HMAP.
  for (HMAP bad : {0, -1, 123456789, closed, static_cast<HMAP>(obj), static_cast<HMAP>(rsc)}) {
    EXPECT_EQ(mapGetMapScale(bad), 0) << bad;
    EXPECT_EQ(mapGetSiteCount(bad), 0);
    EXPECT_EQ(mapGetSiteIdent(bad, 0), 0);
    EXPECT_EQ(std::string(mapGetMainName(bad)), "");
    EXPECT_EQ(mapCreateObject(bad, 1, 0, 0), 0);
    double x = 1, y = 2;
    EXPECT_EQ(mapPlaneToPicture(bad, &x, &y), 0);
    // A refused conversion leaves its coordinates as they were.
    EXPECT_EQ(x, 1);
    EXPECT_EQ(mapCloseMap(bad), 0);
    EXPECT_EQ(mapRscSemanticCount(bad), 0);
    EXPECT_EQ(mapGetRstCount(bad), 0);
  }
  // Object handles are checked the same way, including a freed object, the orphan, and map and
  // classifier handles cast to HOBJ.
  for (HOBJ bad : {0, 987654, freed, orphan, static_cast<HOBJ>(map), static_cast<HOBJ>(rsc)}) {
    EXPECT_EQ(mapRegisterObject(bad, 12120000, LOCAL_MARK), 0) << bad;
    EXPECT_EQ(mapAppendPointPlane(bad, 1, 1, 0), 0);
    EXPECT_EQ(mapCommitWithPlace(bad), 0);
    EXPECT_EQ(mapPolyCount(bad), 0);
    EXPECT_EQ(mapObjectKey(bad), 0);
    EXPECT_EQ(std::string(mapObjectName(bad)), "");
    if (bad != 0) {
      EXPECT_EQ(mapCreateCopyObject(map, bad), 0) << bad;
    }
    mapFreeObject(bad);  // harmless
  }
  // Classifier calls must also refuse any handle that is not a classifier.
  for (HRSC bad : {0, 55555, static_cast<HRSC>(map), static_cast<HRSC>(obj)}) {
    EXPECT_EQ(mapGetRscObjectKeyIncode(bad, "FIX_POINT"), 0) << bad;
    EXPECT_EQ(mapGetRscSemanticCount(bad), 0);
  }
  EXPECT_EQ(mapGetSiteNumber(map, 424242), 0);
  EXPECT_EQ(mapOpenSiteForMap(map, nullptr, 0), 0);
  EXPECT_EQ(mapGetObjectSiteIdent(closed, obj), 0);
  // None of the calls above disturbed the valid object.
  EXPECT_NE(mapPolyCount(obj), 0) << "the good handle still works";
  mapFreeObject(obj);
}

}  // namespace

namespace {

// Found by fuzzing: a damaged passport or a raster far out must not overflow
// the picture.
TEST(DamagedExtents, AreRefusedOrBounded) {
  mapZuvEdozasStart();
  // A plain TEST without PlanTest, so the library is started and the folder made here.
  TempDir dir;
  const std::string file = dir / "d.map";
  const MAPPLANREC rec = PlanRecord();
  mapCloseMap(mapCreatePlane(file.c_str(), Rsc().c_str(), &rec));
  int status = -1;
  // The SQL goes straight into the map file's passport table, putting a corner at 1e250 that no
  // map could hold.
  Shell("ogrinfo -q " + file + " -sql 'UPDATE lotvel_passport SET corner3_x = 1e250' 2>&1", &status);
  ASSERT_EQ(status, 0);
  // Messages collects only while alive, so it must exist before the open that reports the damage.
  Messages messages;
  EXPECT_EQ(mapOpenData(file.c_str(), 0), 0);
  EXPECT_TRUE(messages.Any("повреждён"));

  const std::string far = dir / "far.rsw";
  Shell("gdal_create -q -of GTiff -outsize 4 4 -bands 1 -a_ullr 0 1e200 1e200 0 " + far, &status);
  ASSERT_EQ(status, 0);
  const HMAP doc = mapOpenData(far.c_str(), 0);
  ASSERT_NE(doc, 0);
  // Even the largest show scale cannot fit 1e200 metres.
  EXPECT_EQ(mapGetShowScale(doc), MAPSCALE_MAX);
  // 1e200 m even at the smallest scale: the picture is cut at its limit.
  EXPECT_EQ(mapGetPictureWidth(doc), MAPPICTURE_MAX);
  EXPECT_EQ(mapGetPictureHeight(doc), MAPPICTURE_MAX);
  double x = 1e200, y = 0;  // the raster's north-west corner is the picture's origin
  ASSERT_EQ(mapPlaneToPicture(doc, &x, &y), 1);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  mapCloseData(doc);
}

}  // namespace

// Sending a recorded survey to a real PostgreSQL server with PostGIS and
// reading it back, through lotvel-map and the sender on its thread, with the
// faults a vessel's connection meets. GDAL's ogr2ogr/ogrinfo are the outside
// readers of what the database holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "mapfiles.h"
#include "pgserver.h"
#include "sender.h"
#include "sendkit.h"
#include "surveymap.h"
#include "testkit.h"

extern char** environ;

using namespace pgtest;
using testkit::Shell;
using testkit::TempDir;
using json = nlohmann::json;

namespace {

const std::string kMapTool = std::string(LOTVEL_BIN_DIR) + "/lotvel-map";


// Objects of the map's queue, as another reader of the file sees them.
long long Queued(const std::string& file) {
  const std::string out = Shell("ogrinfo -ro -q " + file + " -sql 'SELECT COUNT(*) AS n FROM lotvel_queue' 2>&1");
  const auto at = out.find("n (Integer) = ");
  return at == std::string::npos ? -1 : std::stoll(out.substr(at + 14));
}

// The database's objects as ogr2ogr reads them (GeoJSON, WGS-84), by key.
std::map<int, json> ReadBack(const std::string& conninfo, const std::string& where = "true") {
  const std::string out = Shell("ogr2ogr -f GeoJSON /vsistdout/ PG:'" + conninfo +
                                "' -lco COORDINATE_PRECISION=12 -sql \"SELECT objkey, vessel, kind, code, text, "
                                "semantics, deleted, map_uid::text AS map_uid, geom FROM lotvel_objects WHERE " +
                                where + "\" 2>/dev/null");
  std::map<int, json> byKey;
  const json doc = json::parse(out, nullptr, false);
  EXPECT_TRUE(doc.is_object()) << out.substr(0, 2000);
  if (!doc.is_object()) return byKey;
  for (const auto& f : doc["features"]) byKey[f["properties"]["objkey"].get<int>()] = f;
  return byKey;
}

// Metres between two WGS-84 positions (local plane, fine at a centimetre).
double Metres(double lat1, double lon1, double lat2, double lon2) {
  const double k = 6378137.0 * M_PI / 180;
  return std::hypot((lat1 - lat2) * k, (lon1 - lon2) * k * std::cos(lat1 * M_PI / 180));
}


class Sending : public ::testing::Test {
 protected:
  void SetUp() override {
    mapZuvEdozasStart();
    database = Server().NewDatabase();
    conninfo = Server().ConnInfo(database);
  }
  // A survey map with `tracks` track points and `fixes` fixes; open.
  HMAP Survey(const std::string& name, int tracks, int fixes, int seed = 0) {
    const std::string file = dir / name;
    const HMAP map = CreateSurveyMap(file);
    EXPECT_NE(map, 0);
    positions = SurveyPositions(tracks + fixes, seed);
    for (int i = 0; i < tracks; ++i) EXPECT_GT(RecordTrackPoint(map, positions[i], i), 0);
    for (int i = 0; i < fixes; ++i)
      EXPECT_GT(RecordFix(map, positions[tracks + i], i ? &positions[tracks + i - 1] : nullptr, i + 1), 0);
    return map;
  }
  long long InDatabase(const std::string& where = "true") { return pgtest::InDatabase(database, where); }
  // One object given the name "Mark", another deleted, as the map library
  // commits them.
  static void NameAndDelete(HMAP map, int32_t named, int32_t deleted) {
    const HOBJ changed = mapReadObjectByKey(map, map, named);
    mapAppendSemantic(changed, 9, "Mark");
    ASSERT_EQ(mapCommitWithPlace(changed), named);
    mapFreeObject(changed);
    const HOBJ gone = mapReadObjectByKey(map, map, deleted);
    ASSERT_EQ(mapDeleteObject(gone), 1);
    mapFreeObject(gone);
  }

  TempDir dir;
  std::string database, conninfo;
  std::vector<SurveyPosition> positions;
};

// A recorded survey, pushed, read back by GDAL from PostGIS: the same
// objects, WGS-84 positions within 1 cm of the receiver's, attributes by
// name; a second push sends nothing.
TEST_F(Sending, PushedSurveyReadsBackThroughGdal) {
  const HMAP map = Survey("survey.sit", 20, 5);
  const int objects = mapGetObjectKeys(map, map, nullptr, 0);
  ASSERT_EQ(objects, 20 + 5 * 2 + 4);
  const std::string uid = mapGetSiteUid(map, map);
  const std::string file = dir / "survey.sit";
  mapCloseData(map);
  int status = -1;
  const std::string out = Shell(kMapTool + " push " + file + " '" + conninfo + "' --vessel Бриз 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("sent " + std::to_string(objects) + " objects; the queue is empty"), std::string::npos) << out;
  EXPECT_EQ(Queued(file), 0);

  const std::string layers = Shell("ogrinfo -ro -q -oo LIST_ALL_TABLES=YES PG:'" + conninfo + "' 2>&1");
  EXPECT_NE(layers.find("lotvel_objects"), std::string::npos) << layers;
  EXPECT_NE(layers.find("lotvel_maps"), std::string::npos) << layers;
  const auto rows = ReadBack(conninfo);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(objects));
  int tracks = 0, fixes = 0;
  for (const auto& [key, f] : rows) {
    const json& p = f["properties"];
    EXPECT_EQ(p["vessel"], "Бриз");
    EXPECT_EQ(p["map_uid"], uid);
    EXPECT_EQ(p["deleted"], false);
    const json semantics = p["semantics"].is_string() ? json::parse(p["semantics"].get<std::string>()) : p["semantics"];
    if (p["kind"] == "TRACK_POINT" || p["kind"] == "FIX_POINT") {
      const bool track = p["kind"] == "TRACK_POINT";
      const int i = track ? tracks++ : 20 + fixes++;
      const auto& c = f["geometry"]["coordinates"];
      EXPECT_LT(Metres(c[1].get<double>(), c[0].get<double>(), positions[i].lat, positions[i].lon), 0.01)
          << "key " << key;
      ASSERT_TRUE(semantics.contains("TIME")) << semantics;
      if (!track) {
        EXPECT_EQ(semantics["FIXNO"], std::to_string(fixes));
        EXPECT_EQ(semantics["TACK"], "g-1");
      }
    } else if (p["kind"] == "FIX_LABEL") {
      EXPECT_FALSE(p["text"].get<std::string>().empty());
      EXPECT_EQ(f["geometry"]["type"], "LineString");
    } else {
      EXPECT_EQ(p["kind"], "FIX_LINE");
      EXPECT_EQ(semantics["TACK"], "g-1");
    }
  }
  EXPECT_EQ(tracks, 20);
  EXPECT_EQ(fixes, 5);
  // The WGS-84 points put back on the map's plane by PROJ's cs2cs with the
  // GOST shift, written apart from the sender's pipeline: within 1 cm of
  // the points the map holds.
  const std::vector<maptool::Row> inMap = maptool::Rows(file, dir.Path());
  ASSERT_EQ(inMap.size(), rows.size());
  std::vector<std::pair<double, double>> lonLat, mapPlane;
  auto it = rows.begin();
  for (const maptool::Row& row : inMap) {
    const json& f = (it++)->second;
    if (f["geometry"]["type"] != "Point") continue;
    lonLat.emplace_back(f["geometry"]["coordinates"][0].get<double>(), f["geometry"]["coordinates"][1].get<double>());
    mapPlane.push_back(row.Points().at(0));
  }
  ASSERT_EQ(lonLat.size(), 25u);
  const auto projPlane = maptool::ProjPlane(lonLat, 22, dir.Path());
  ASSERT_EQ(projPlane.size(), mapPlane.size());
  for (std::size_t i = 0; i < projPlane.size(); ++i)
    EXPECT_LT(std::hypot(projPlane[i].first - mapPlane[i].first, projPlane[i].second - mapPlane[i].second), 0.01)
        << "point " << i << ": cs2cs " << projPlane[i].first << " " << projPlane[i].second << ", map "
        << mapPlane[i].first << " " << mapPlane[i].second;
  EXPECT_EQ(Server().Sql(database, "SELECT vessel || ' ' || zone || ' ' || srid FROM lotvel_maps")[0], "Бриз 22 928422");

  const std::string again = Shell(kMapTool + " push " + file + " '" + conninfo + "' --vessel Бриз 2>&1", &status);
  EXPECT_EQ(status, 0) << again;
  EXPECT_NE(again.find("sent 0 objects"), std::string::npos) << again;
  EXPECT_EQ(InDatabase(), objects);
}

// The sender reads the next batch while the server writes the last one. An
// object of that batch changed or deleted in the meantime still reaches the
// database as it finally stands, once, and nothing stays queued.
TEST_F(Sending, ObjectsChangedWhileTheirBatchWasReadAhead) {
  const HMAP map = Survey("survey.sit", 6, 0);
  const std::string file = dir / "survey.sit";
  std::vector<int32_t> keys(6);
  ASSERT_EQ(mapGetObjectKeys(map, map, keys.data(), 6), 6);
  dbsync::Sender sender(SettingsFor(map, file, conninfo, 2));
  EXPECT_EQ(sender.SendBatch(), 2u);  // keys 0 and 1 sent; 2 and 3 read ahead
  NameAndDelete(map, keys[2], keys[3]);
  EXPECT_EQ(sender.Queued(), 4);
  std::size_t sent = 0;
  while (const std::size_t n = sender.SendBatch()) sent += n;
  EXPECT_EQ(sent, 4u);
  EXPECT_EQ(sender.Queued(), 0);
  EXPECT_EQ(InDatabase(), 6);
  EXPECT_EQ(Server().Sql(database, "SELECT string_agg(objkey::text, ' ') FROM lotvel_objects WHERE deleted")[0],
            std::to_string(keys[3]));
  EXPECT_EQ(Server().Sql(database, "SELECT semantics->>'NAME' FROM lotvel_objects WHERE objkey = " + std::to_string(keys[2]))[0], "Mark");
  mapCloseData(map);
}

// A changed object is sent as it now stands, a deleted one marked deleted;
// the database keeps one row per object. Pulled into a fresh map the objects
// are the same; a second pull adds nothing, a deletion pulled deletes.
TEST_F(Sending, ChangesDeletionsAndPull) {
  const HMAP map = Survey("survey.sit", 6, 3);
  const std::string file = dir / "survey.sit";
  dbsync::Sender sender(SettingsFor(map, file, conninfo));
  while (sender.SendBatch()) {
  }
  const int objects = mapGetObjectKeys(map, map, nullptr, 0);
  std::vector<int32_t> keys(static_cast<std::size_t>(objects));
  mapGetObjectKeys(map, map, keys.data(), objects);
  NameAndDelete(map, keys[1], keys[2]);
  EXPECT_EQ(sender.Queued(), 2);
  EXPECT_EQ(sender.SendBatch(), 2u);
  EXPECT_EQ(sender.SendBatch(), 0u);
  EXPECT_EQ(InDatabase(), objects);
  EXPECT_EQ(InDatabase("deleted"), 1);
  EXPECT_EQ(Server().Sql(database, "SELECT semantics->>'NAME' FROM lotvel_objects WHERE objkey = " + std::to_string(keys[1]))[0], "Mark");

  // Into a fresh map of the same zone.
  const std::string office = dir / "office.sit";
  ASSERT_EQ(Shell(kMapTool + " create-site " + office + " " + LOTVEL_BIN_DIR + "/plan501.rsc --zone 22 2>&1"), "");
  int status = -1;
  std::string out = Shell(kMapTool + " pull '" + conninfo + "' " + office + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(std::to_string(objects - 1) + " new"), std::string::npos) << out;
  const std::string source = Shell(kMapTool + " list " + file);
  const std::string pulled = Shell(kMapTool + " list " + office);
  // Same objects: codes, localizations, layers, points to the millimetre
  // (list prints three decimals), texts; keys may differ.
  auto strip = [](const std::string& list) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < list.size()) {
      const auto end = list.find('\n', from);
      std::vector<std::string> fields;
      const std::string line = list.substr(from, end - from);
      for (std::size_t at = 0; at <= line.size();) {
        const auto tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        at = tab == std::string::npos ? line.size() + 1 : tab + 1;
      }
      // Without the key and the sheet (the map's own name on a user map).
      std::string kept;
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (i != 0 && i != 4) kept += fields[i] + '\t';
      lines.push_back(kept);
      from = end == std::string::npos ? list.size() : end + 1;
    }
    return lines;
  };
  EXPECT_EQ(strip(pulled), strip(source));
  out = Shell(kMapTool + " pull '" + conninfo + "' " + office + " --vessel Бриз 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("0 new, 0 changed, 0 deleted, " + std::to_string(objects - 1) + " unchanged"), std::string::npos)
      << out;
  // Another deletion at sea reaches the office map.
  const HOBJ more = mapReadObjectByKey(map, map, keys[3]);
  ASSERT_EQ(mapDeleteObject(more), 1);
  mapFreeObject(more);
  EXPECT_EQ(sender.SendBatch(), 1u);
  out = Shell(kMapTool + " pull '" + conninfo + "' " + office + " 2>&1", &status);
  EXPECT_NE(out.find("0 new, 0 changed, 1 deleted"), std::string::npos) << out;
  EXPECT_EQ(strip(Shell(kMapTool + " list " + office)), strip(Shell(kMapTool + " list " + file)));
  mapCloseData(map);
}

}  // namespace

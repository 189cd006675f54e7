// lotvel-map import from the outside: sources made by GDAL's own tools and
// writers, positions against PROJ's cs2cs, the map file read back by
// ogrinfo.
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "mapfiles.h"
#include "maptool.h"
#include "s57cell.h"

namespace {

using namespace maptool;
using LonLat = std::pair<double, double>;

constexpr int kZone = 22;  // 126..132 E: Peter the Great Gulf

class Import : public MapTool {
 protected:
  std::string Site(const std::string& name = "s.sit") {
    const std::string map = dir + "/" + name;
    EXPECT_EQ(Run("create-site " + map + " " + Rsc() + " --zone " + std::to_string(kZone) + " --scale 10000").status, 0);
    return map;
  }
  // A GeoPackage made by ogr2ogr from GeoJSON text, one layer per call.
  void Layer(const std::string& gpkg, const std::string& layer, const std::string& features) {
    const std::string json = dir + "/" + layer + ".geojson";
    std::ofstream(json) << R"({"type": "FeatureCollection", "features": [)" << features << "]}";
    const Result r = Sh("ogr2ogr -f GPKG " + std::string(std::ifstream(gpkg).good() ? "-update " : "") + gpkg + " " +
                        json + " -nln " + layer);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string Rules(const std::string& text) {
    const std::string file = dir + "/rules.json";
    std::ofstream(file) << text;
    return file;
  }
  // Each point of the row at the position PROJ gives for the source's.
  void ExpectAt(const Row& row, const std::vector<LonLat>& source) {
    const auto expected = ProjPlane(source, kZone, dir);
    const auto got = row.Points();
    ASSERT_EQ(got.size(), expected.size()) << row.wkt;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_LE(std::hypot(got[i].first - expected[i].first, got[i].second - expected[i].second), 0.01)
          << "point " << i << " of object " << row.key << ": " << got[i].first << " " << got[i].second << " vs "
          << expected[i].first << " " << expected[i].second;
  }
};

// Soundings with attributes, a coastline, a shoal with a hole, in WGS-84:
// at PROJ's SK-42 positions to the centimetre, attributes as semantics, and
// back out to GeoJSON at the same longitudes and latitudes.
TEST_F(Import, GeoPackageFromAnotherGis) {
  const std::string gpkg = dir + "/chart.gpkg";
  Layer(gpkg, "soundings",
        R"({"type": "Feature", "properties": {"depth_m": 12.5, "name": "Банка Северная"},
            "geometry": {"type": "Point", "coordinates": [131.91, 43.05]}},
           {"type": "Feature", "properties": {"depth_m": 7.25, "name": null},
            "geometry": {"type": "Point", "coordinates": [131.9234567, 43.0612345]}})");
  Layer(gpkg, "coast",
        R"({"type": "Feature", "properties": {},
            "geometry": {"type": "LineString", "coordinates": [[131.90, 43.00], [131.95, 43.02], [131.97, 43.05]]}})");
  Layer(gpkg, "shoals",
        R"({"type": "Feature", "properties": {"depth_m": 3},
            "geometry": {"type": "Polygon", "coordinates": [
              [[131.90, 43.00], [131.99, 43.00], [131.99, 43.08], [131.90, 43.08], [131.90, 43.00]],
              [[131.93, 43.03], [131.95, 43.03], [131.95, 43.05], [131.93, 43.05], [131.93, 43.03]]]}})");
  const std::string rules = Rules(R"({"format": "lotvel-import-rules", "version": 1, "rules": [
      {"layer": "soundings", "code": 22100000, "semantics": {"DEPTH": "depth_m", "NAME": "name"}},
      {"layer": "coast", "code": 31110000},
      {"layer": "shoals", "code": 22300000, "local": "square", "semantics": {"DEPTH": "depth_m"}}]})");
  const std::string map = Site();
  const Result r = Run("import " + gpkg + " " + map + " --rules " + rules);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("imported 4 objects from 4 features; 0 not placed; 0 without a rule"), std::string::npos) << r.out;

  const auto rows = Rows(map, dir);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].code, 22100000);
  EXPECT_EQ(rows[0].local, 2);
  EXPECT_EQ(rows[0].Semantic(4), "12.5");
  EXPECT_EQ(rows[0].Semantic(9), "Банка Северная");
  ExpectAt(rows[0], {{131.91, 43.05}});
  EXPECT_EQ(rows[1].Semantic(4), "7.25");
  EXPECT_EQ(rows[1].Semantic(9), "") << "a null attribute gives no semantic";
  ExpectAt(rows[1], {{131.9234567, 43.0612345}});
  EXPECT_EQ(rows[2].code, 31110000);
  EXPECT_EQ(rows[2].local, 0);
  ExpectAt(rows[2], {{131.90, 43.00}, {131.95, 43.02}, {131.97, 43.05}});
  EXPECT_EQ(rows[3].code, 22300000);
  EXPECT_EQ(rows[3].local, 1);
  EXPECT_EQ(rows[3].wkt.rfind("POLYGON ((", 0), 0u);
  EXPECT_NE(rows[3].wkt.find("),("), std::string::npos) << "the hole is a second ring: " << rows[3].wkt;
  ExpectAt(rows[3], {{131.90, 43.00}, {131.99, 43.00}, {131.99, 43.08}, {131.90, 43.08}, {131.90, 43.00},
                     {131.93, 43.03}, {131.95, 43.03}, {131.95, 43.05}, {131.93, 43.05}, {131.93, 43.03}});

  // A user map's extent grows to what came in.
  const Result info = Run("info " + map);
  EXPECT_EQ(info.out.find("extent\t0.000\t0.000\t1000.000\t1000.000"), std::string::npos) << info.out;

  // Back out to GeoJSON: the same positions within a centimetre.
  const std::string out = dir + "/back.geojson";
  const Result e = Run("export " + map + " " + out);
  ASSERT_EQ(e.status, 0) << e.err;
  const auto back = nlohmann::json::parse(ReadFile(out));
  ASSERT_EQ(back["features"].size(), 4u);
  const auto& line = back["features"][2];
  EXPECT_EQ(line["properties"]["code"], 31110000);
  EXPECT_EQ(line["geometry"]["type"], "LineString");
  const std::vector<LonLat> coast{{131.90, 43.00}, {131.95, 43.02}, {131.97, 43.05}};
  for (std::size_t i = 0; i < coast.size(); ++i) {
    const double lon = line["geometry"]["coordinates"][i][0], lat = line["geometry"]["coordinates"][i][1];
    EXPECT_LE(std::hypot((lon - coast[i].first) * 111320 * std::cos(lat * M_PI / 180), (lat - coast[i].second) * 111320),
              0.01);
  }
  const auto& sounding = back["features"][0];
  EXPECT_EQ(sounding["properties"]["depth"], 12.5) << "the depth goes out as a number";
  EXPECT_EQ(sounding["properties"]["NAME"], "Банка Северная");
  EXPECT_EQ(back["features"][3]["geometry"]["coordinates"].size(), 2u) << "the hole comes back";
}

// GDAL's S57 writer makes a small cell; with no rules given the nautical
// chart rules shipped beside the program classify it, enumerated values
// by their names, and the map draws it in the classifier's look.
TEST_F(Import, S57CellWithTheShippedRules) {
  const std::string cell = dir + "/RU000001.000";
  {
    S57Cell c(cell);
    ASSERT_TRUE(c.Ok()) << "GDAL's S57 writer";
    c.Area("LNDARE", {{131.900, 43.000}, {131.920, 43.000}, {131.920, 43.020}, {131.900, 43.020}}, {{"OBJNAM", "Ostrov"}});
    c.Point("LNDARE", {131.905, 43.030}, {{"OBJNAM", "Kamen"}});  // an islet as a point
    c.Line("COALNE", {{131.900, 43.000}, {131.920, 43.000}, {131.920, 43.020}}, {});
    c.Point("COALNE", {131.906, 43.030}, {});  // a coastline as a point: no rule takes it
    c.Area("DEPARE", {{131.920, 43.000}, {131.930, 43.000}, {131.930, 43.020}, {131.920, 43.020}},
           {{"DRVAL1", "-1"}, {"DRVAL2", "0"}});
    c.Area("DEPARE", {{131.930, 43.000}, {131.950, 43.000}, {131.950, 43.020}, {131.930, 43.020}},
           {{"DRVAL1", "0"}, {"DRVAL2", "10"}});
    c.Area("DEPARE", {{131.950, 43.000}, {131.990, 43.000}, {131.990, 43.020}, {131.950, 43.020}},
           {{"DRVAL1", "10"}, {"DRVAL2", "20"}});
    c.Line("DEPCNT", {{131.930, 43.000}, {131.935, 43.010}, {131.930, 43.020}}, {{"VALDCO", "10"}});
    c.Soundings({{131.940, 43.010, 7.3}, {131.960, 43.012, 14.1}});
    c.Point("BOYLAT", {131.951, 43.030}, {{"OBJNAM", "No 1"}, {"COLOUR", "3"}, {"CATLAM", "1"}, {"BOYSHP", "2"}});
    c.Point("BCNLAT", {131.952, 43.030}, {{"OBJNAM", "B 2"}});
    c.Point("LIGHTS", {131.953, 43.030},
            {{"LITCHR", "2"}, {"HEIGHT", "12"}, {"SIGGRP", "(2)"}, {"SIGPER", "10"}, {"VALNMR", "5"},
             {"SECTR1", "120"}, {"SECTR2", "240"}, {"COLOUR", "1,3"}});
    c.Point("WRECKS", {131.954, 43.030}, {{"VALSOU", "4.2"}, {"CATWRK", "2"}, {"WATLEV", "3"}});
    c.Point("OBSTRN", {131.955, 43.030}, {{"VALSOU", "1.5"}});
    c.Line("CBLSUB", {{131.960, 43.040}, {131.970, 43.045}}, {{"CATCBL", "1"}});
    c.Line("PIPSOL", {{131.960, 43.041}, {131.970, 43.046}}, {});
    c.Point("PILPNT", {131.956, 43.030}, {});
    c.Point("TOPMAR", {131.951, 43.030}, {{"TOPSHP", "1"}});
    c.Area("FAIRWY", {{131.975, 43.040}, {131.985, 43.040}, {131.985, 43.050}, {131.975, 43.050}}, {});
    ASSERT_TRUE(c.Close());
  }
  const std::string map = Site();
  const Result r = Run("import " + cell + " " + map);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("not placed: COALNE #"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no rule of the layer takes a point"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("layers no rule takes, not read: DSID\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("imported 19 objects from 20 features; 1 not placed; 0 without a rule\n"), std::string::npos)
      << r.out;

  struct Expected {
    int code, local;
    std::map<int, std::string> semantics;
  };
  // In the order GDAL lists the cell's layers, then features.
  std::vector<Row> rows = Rows(map, dir);
  std::map<std::pair<int, int>, std::vector<const Row*>> byKind;
  for (const Row& row : rows) byKind[{row.code, row.local}].push_back(&row);
  const Expected expected[] = {
      {31130000, 1, {{9, "Ostrov"}}},
      {31130000, 2, {{9, "Kamen"}}},
      {31110000, 0, {}},
      {22410000, 1, {{5, "-1"}}},
      {22420000, 1, {{6, "10"}}},
      {22430000, 1, {{5, "10"}}},
      {22200000, 0, {{4, "10"}}},
      {53100000, 2, {{9, "No 1"}, {50, "красный"}, {53, "знак левой стороны"}, {52, "цилиндрический"}}},
      {53200000, 2, {{9, "B 2"}}},
      {53600000, 2,
       {{60, "проблесковый"}, {31, "12"}, {62, "(2)"}, {61, "10"}, {63, "5"}, {64, "120"}, {65, "240"},
        {50, "белый, красный"}}},
      {53400000, 2, {{4, "4.2"}, {53, "опасное затонувшее судно"}, {54, "всегда под водой"}}},
      {53500000, 2, {{4, "1.5"}}},
      {54100000, 0, {{53, "силовой кабель"}}},
      {54300000, 0, {}},
      {53710000, 2, {}},
      {53110000, 2, {{52, "конус вершиной вверх"}}},
      {25100000, 1, {}},
  };
  for (const Expected& e : expected) {
    const auto& kind = byKind[std::pair(e.code, e.local)];
    ASSERT_EQ(kind.size(), 1u) << e.code << " " << e.local;
    const Row& row = *kind[0];
    for (const auto& [semantic, value] : e.semantics) EXPECT_EQ(row.Semantic(semantic), value) << e.code << " " << semantic;
  }
  const auto& soundings = byKind[std::pair(22100000, 2)];
  ASSERT_EQ(soundings.size(), 2u) << "two soundings, each a depth point";
  EXPECT_EQ(soundings[0]->Semantic(4), "7.3");
  EXPECT_EQ(soundings[1]->Semantic(4), "14.1");
  EXPECT_EQ(soundings[0]->Semantic(8), "наинизший теоретический уровень") << "the cell's sounding datum";
  ExpectAt(*soundings[0], {{131.940, 43.010}});
  ExpectAt(*byKind[std::pair(53100000, 2)][0], {{131.951, 43.030}});

  // The classifier's look: land, drying, shallow and deep water, each at
  // its area's centre in a picture drawn by the library.
  const struct {
    LonLat at;
    QColor fill;
  } looks[] = {{{131.910, 43.005}, QColor("#EBD9A5")},
               {{131.925, 43.005}, QColor("#C8DCB4")},
               {{131.945, 43.005}, QColor("#B4D8F8")},
               {{131.970, 43.005}, QColor("#E8F4FF")}};
  for (const auto& look : looks) {
    const auto plane = ProjPlane({look.at}, kZone, dir);
    const std::string png = dir + "/look.png";
    const Result render = Run("render " + map + " --out " + png + " --scale 10000 --size 21x21 --center " +
                              std::to_string(plane[0].second) + "," + std::to_string(plane[0].first));
    ASSERT_EQ(render.status, 0) << render.err;
    const QColor got = QImage(QString::fromStdString(png)).pixelColor(10, 10);
    EXPECT_LE(std::abs(got.red() - look.fill.red()) + std::abs(got.green() - look.fill.green()) +
                  std::abs(got.blue() - look.fill.blue()),
              6)
        << look.fill.name().toStdString() << " wanted, " << got.name().toStdString() << " drawn";
  }
}

// A cell that gives depths and heights in feet (GDAL's writer always says
// metres: the DSID record's DUNI and HUNI are set afterwards, as another
// producer writes them): the map holds metres, and the rules compare
// metres.
TEST_F(Import, S57CellInFeet) {
  const std::string cell = dir + "/US000001.000";
  {
    S57Cell c(cell);
    ASSERT_TRUE(c.Ok());
    c.Area("DEPARE", {{131.930, 43.000}, {131.950, 43.000}, {131.950, 43.020}, {131.930, 43.020}},
           {{"DRVAL1", "30"}, {"DRVAL2", "36"}});
    c.Soundings({{131.940, 43.010, 10}});
    c.Point("LIGHTS", {131.953, 43.030}, {{"HEIGHT", "50"}});
    ASSERT_TRUE(c.Close());
  }
  // DSPM: ... CSCL, DUNI, HUNI, PUNI, COUN, COMF 10 000 000, SOMF 10.
  std::string bytes = ReadFile(cell);
  const std::string units("\x01\x01\x01\x01\x80\x96\x98\x00\x0a\x00\x00\x00", 12);
  const auto at = bytes.find(units);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(units, at + 1), std::string::npos);
  bytes[at] = 3;      // depths in feet
  bytes[at + 1] = 2;  // heights in feet
  std::ofstream(cell, std::ios::binary) << bytes;
  ASSERT_NE(Sh("ogrinfo -ro -q " + cell + " DSID").out.find("DSPM_DUNI (Integer) = 3"), std::string::npos);

  const std::string map = Site();
  const Result r = Run("import " + cell + " " + map);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("note: the cell gives depths in feet, heights in feet; the map holds them in metres\n"),
            std::string::npos)
      << r.out;
  std::map<int, const Row*> byCode;
  const auto rows = Rows(map, dir);
  for (const Row& row : rows) byCode[row.code] = &row;
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_TRUE(byCode.count(22420000)) << "30 ft is 9.144 m: an area under 10 m";
  EXPECT_EQ(byCode[22420000]->Semantic(5), "9.144");
  EXPECT_EQ(byCode[22420000]->Semantic(6), "10.9728");
  EXPECT_EQ(byCode[22100000]->Semantic(4), "3.048");
  EXPECT_EQ(byCode[53600000]->Semantic(31), "15.24");
}

// An unknown value is no value, in any attribute. S-57 says a value is
// unknown with an empty one, which GDAL gives as no number or an empty
// text; some producers write "UNKNOWN" into a number, which GDAL gives as 0
// (with a warning). None of these becomes a semantic; a real 0 stays 0, and
// the feature's other attributes come in as usual. GDAL's writer writes
// neither "UNKNOWN" into a number nor an empty number: the cell is written
// with texts of the same length in their place, and the attribute codes
// (ATTL) are set afterwards.
TEST_F(Import, UnknownValuesGiveNoSemantic) {
  const std::string cell = dir + "/RU000002.000";
  {
    S57Cell c(cell);
    ASSERT_TRUE(c.Ok());
    c.Point("OBSTRN", {131.951, 43.030}, {{"VALSOU", "0"}, {"CATOBS", "1"}, {"WATLEV", "3"}});
    c.Point("OBSTRN", {131.952, 43.030}, {{"OBJNAM", "AAAAAAA"}, {"CATOBS", "1"}, {"WATLEV", "3"}});
    c.Point("OBSTRN", {131.953, 43.030}, {{"OBJNAM", "BBBBBBB"}, {"VALSOU", "2.5"}});
    c.Point("OBSTRN", {131.954, 43.030}, {{"OBJNAM", "CCCCCCC"}, {"INFORM", ""}});
    c.Point("OBSTRN", {131.955, 43.030}, {{"OBJNAM", ""}, {"VALSOU", "7"}});
    ASSERT_TRUE(c.Close());
  }
  // S-57 attribute codes: OBJNAM 116, INFORM 102, VALSOU 179, CATOBS 42.
  std::string bytes = ReadFile(cell);
  const std::pair<std::string, std::string> patches[] = {
      {std::string("\x74\x00" "AAAAAAA\x1f", 10), std::string("\xb3\x00" "UNKNOWN\x1f", 10)},  // VALSOU
      {std::string("\x74\x00" "BBBBBBB\x1f", 10), std::string("\x2a\x00" "UNKNOWN\x1f", 10)},  // CATOBS
      {std::string("\x66\x00\x1f", 3), std::string("\xb3\x00\x1f", 3)},                         // VALSOU empty
  };
  for (const auto& [from, to] : patches) {
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(from, at + 1), std::string::npos);
    bytes.replace(at, from.size(), to);
  }
  std::ofstream(cell, std::ios::binary) << bytes;
  const Result info = Sh("ogrinfo -ro -q " + cell + " OBSTRN");
  ASSERT_EQ(info.out.find("OBJNAM (String) = AAAAAAA"), std::string::npos) << info.out;
  ASSERT_NE(info.err.find("'UNKNOWN' of field OBSTRN.VALSOU"), std::string::npos) << info.err;
  ASSERT_NE(info.err.find("'UNKNOWN' of field OBSTRN.CATOBS"), std::string::npos) << info.err;

  const std::string map = Site();
  const Result r = Run("import " + cell + " " + map);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("imported 5 objects from 5 features"), std::string::npos) << r.out;
  // DEPTH 4, NAME 9, CATEGORY 53, WATER_LEVEL 54; null: none.
  const std::map<int, const char*> expected[] = {
      {{4, "0"}, {9, nullptr}, {53, "топляк, пень"}, {54, "всегда под водой"}},  // a real 0
      {{4, nullptr}, {53, "топляк, пень"}, {54, "всегда под водой"}},            // VALSOU "UNKNOWN"
      {{4, "2.5"}, {53, nullptr}},                                               // CATOBS "UNKNOWN"
      {{4, nullptr}, {9, "CCCCCCC"}},                                            // VALSOU empty
      {{4, "7"}, {9, nullptr}},                                                  // OBJNAM empty
  };
  const auto rows = Rows(map, dir);
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].code, 53500000);
    for (const auto& [semantic, value] : expected[i]) {
      if (value) {
        EXPECT_EQ(rows[i].Semantic(semantic), value) << semantic;
      } else {
        EXPECT_FALSE(rows[i].semantics.contains(std::to_string(semantic))) << semantic << ": " << rows[i].semantics;
      }
    }
  }

  // A real cell: OBSTRN 113 and 118 of 1R7EMS04 hold VALSOU "UNKNOWN" (118's
  // note says "diepte onbekend", depth unknown). At their places the map has
  // obstructions with their water level and no depth.
  const std::string real = std::string(LOTVEL_CHARTS_DIR) + "/1R7EMS04.000";
  const std::string ems = dir + "/ems04.sit";
  ASSERT_EQ(Run("create-site " + ems + " " + Rsc() + " --zone 2 --scale 25000").status, 0);
  const Result e = Run("import " + real + " " + ems + " --layer OBSTRN");
  ASSERT_EQ(e.status, 0) << e.err;
  const auto obstructions = Rows(ems, dir);
  const struct {
    int fid;
    const char* waterLevel;
  } unknown[] = {{113, "всегда под водой"}, {118, "осыхает"}};
  for (const auto& u : unknown) {
    SCOPED_TRACE(u.fid);
    const std::string feature = Sh("ogrinfo -ro -q " + real + " OBSTRN -fid " + std::to_string(u.fid)).out;
    ASSERT_NE(feature.find("VALSOU (Real) = 0"), std::string::npos) << "GDAL's 0 for it: " << feature;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(feature, m, std::regex(R"(POINT \(([-0-9.]+) ([-0-9.]+)\))"))) << feature;
    const auto at = ProjPlane({{std::stod(m[1]), std::stod(m[2])}}, 2, dir)[0];
    const Row* found = nullptr;
    for (const Row& row : obstructions) {
      const auto points = row.Points();
      if (points.size() == 1 && std::hypot(points[0].first - at.first, points[0].second - at.second) < 0.01) found = &row;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code, 53500000);
    EXPECT_FALSE(found->semantics.contains("4")) << found->semantics;
    EXPECT_EQ(found->Semantic(54), u.waterLevel);
  }
}

// A source without a coordinate system (a Shapefile from a CSV of plane
// coordinates) goes onto a plan as it is: x east, y north.
TEST_F(Import, PlaneShapefileOntoAPlan) {
  std::ofstream(dir + "/points.csv") << "x,y,depth\n150.5,320.25,4.5\n900,100,11\n";
  ASSERT_EQ(Sh("ogr2ogr -f 'ESRI Shapefile' " + dir + "/points.shp " + dir +
               "/points.csv -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y")
                .status,
            0);
  const std::string plan = dir + "/p.map";
  ASSERT_EQ(Run("create-plan " + plan + " " + Rsc()).status, 0);
  const Result r = Run("import " + dir + "/points.shp " + plan + " --code 22100000 --local mark");
  ASSERT_EQ(r.status, 0) << r.err;
  const Result list = Run("list " + plan);
  EXPECT_EQ(list.out,
            "1\t22100000\t2\t3\tб.Патрокл\t1\t320.250\t150.500\t\n"
            "2\t22100000\t2\t3\tб.Патрокл\t1\t100.000\t900.000\t\n");
  const auto rows = Rows(plan, dir);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Semantic(4), "4.5") << "the attribute named like a semantic key fills it";
  const Result info = Run("info " + plan);
  EXPECT_NE(info.out.find("extent\t0.000\t0.000\t1000.000\t1000.000"), std::string::npos) << "a plan keeps its sheet";
}

// Bad input: one line on standard error, exit status 1, the map file as it
// was to the byte.
TEST_F(Import, BadInputLeavesTheMapAsItWas) {
  const std::string gpkg = dir + "/src.gpkg";
  Layer(gpkg, "pts", R"({"type": "Feature", "properties": {"v": 1},
                        "geometry": {"type": "Point", "coordinates": [131.91, 43.05]}})");
  const std::string map = Site();
  ASSERT_EQ(Run("add " + map + " --code 22100000 --local 2 4772000 22737000").status, 0);
  const std::string plan = dir + "/p.map";
  ASSERT_EQ(Run("create-plan " + plan + " " + Rsc()).status, 0);
  auto rules = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name) << text;
    return dir + "/" + name;
  };
  const std::string head = R"({"format": "lotvel-import-rules", "version": 1, "rules": [)";
  const struct {
    std::string args, says;
  } cases[] = {
      {"import " + dir + "/none.gpkg " + map + " --code 22100000", "no such file"},
      {"import " + gpkg + " " + map + " --code 22100000 --layer nolayer", "has no layer nolayer"},
      {"import " + gpkg + " " + map + " --rules " + rules("a.json", "{\"format\": "), "not valid JSON"},
      {"import " + gpkg + " " + map + " --rules " + rules("b.json", head + R"({"layer": "pts", "code": 99999999}]})"),
       "code 99999999 is not in the map's classifier"},
      {"import " + gpkg + " " + map + " --rules " +
           rules("c.json", head + R"({"layer": "pts", "code": 22100000, "semantics": {"DEEP": "v"}}]})"),
       "semantic DEEP is not in the map's classifier"},
      {"import " + gpkg + " " + map + " --rules " +
           rules("c2.json", head + R"({"layer": "pts", "code": 22100000, "semantics": {"DEPTH": "depth"}}]})"),
       "rule 1 (layer pts): the layer has no attribute depth"},
      {"import " + gpkg + " " + map + " --rules " +
           rules("c3.json", head + R"({"layer": "other", "code": 31110000},
                                       {"layer": "pts", "code": 22100000, "text": "name"}]})"),
       "rule 2 (layer pts): the layer has no attribute name"},
      {"import " + gpkg + " " + map + " --rules " +
           rules("c4.json", head + R"({"layer": "pts", "code": 22100000, "semantics": {"NAME": "DSID.DSNM"}}]})"),
       "rule 1 (layer pts): the source has no DSID.DSNM"},
      {"import " + gpkg + " " + map + " --rules " +
           rules("c5.json", head + R"({"layer": "pts", "code": 22100000}], "values": {"v": "w"}})"),
       "the values of v name no table: w"},
      {"import " + gpkg + " " + map + " --rules " +
           rules("d.json", head + R"({"layer": "pts", "code": 22100000, "local": "square"}]})"),
       "only as mark, not as square"},
      {"import " + gpkg + " " + map + " --rules " +
           rules("e.json", head + R"({"layer": "pts", "where": "v <<< 2", "code": 22100000}]})"),
       "bad condition"},
      {"import " + gpkg + " " + map + " --rules " + rules("f.json", R"({"format": "other"})"), "not a rules file"},
      {"import " + gpkg + " " + map + " --rules " + dir + "/missing.json", "cannot read the rules file"},
      {"import " + gpkg + " " + map + " --code 22100000 --rules " + rules("g.json", head + "]}"), "not both"},
      {"import " + gpkg + " " + map, "give --rules FILE or --code CODE"},
      {"import " + gpkg + " " + map + " --code 22100000 --local 7", "--local must be"},
      {"import " + gpkg + " " + plan + " --code 22100000", "plain plane without a coordinate system"},
      {"import " + gpkg + " " + dir + "/nomap.sit --code 22100000", "cannot open"},
  };
  const std::string mapBytes = ReadFile(map), planBytes = ReadFile(plan);
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    ASSERT_FALSE(r.err.empty()) << c.args;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_TRUE(ReadFile(map) == mapBytes) << "the map changed: " << c.args;
    EXPECT_TRUE(ReadFile(plan) == planBytes) << "the plan changed: " << c.args;
  }
  EXPECT_NE(Run("info " + map).out.find("objects\t1\n"), std::string::npos);
}

// A feature the reader reports a fault of (an object class S-57 does not
// know, in a real cell) is left out with GDAL's reason; the import goes on
// and the rest comes in.
TEST_F(Import, FeatureGdalCannotReadIsLeftOut) {
  const std::string map = dir + "/ems.sit";
  ASSERT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 2").status, 0);
  const Result r = Run("import " + std::string(LOTVEL_CHARTS_DIR) + "/1R7EMS04.000 " + map +
                       " --layer Generic --layer TOPMAR --code 53500000");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("not read: Generic #486: Invalid index : -1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("layer Generic: 1 features: 0 objects, 0 not placed, 0 without a rule, 1 not read\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("imported 26 objects from 27 features; 0 not placed; 0 without a rule; 1 not read\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Rows(map, dir).size(), 26u);
}

// A large import killed while it writes (its progress bar is on the
// terminal) leaves the map as it was.
TEST_F(Import, KilledImportLeavesTheMapAsItWas) {
  const std::string csv = dir + "/many.csv";
  {
    std::ofstream out(csv);
    out << "lon,lat,depth\n";
    for (int i = 0; i < 100000; ++i) out << 131.9 + (i % 1000) * 1e-5 << ',' << 43.0 + (i / 1000) * 1e-5 << ',' << i % 30 << '\n';
  }
  const std::string gpkg = dir + "/many.gpkg";
  ASSERT_EQ(Sh("ogr2ogr -f GPKG " + gpkg + " " + csv +
               " -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat -a_srs EPSG:4326 -nln depths")
                .status,
            0);
  const std::string map = Site();
  ASSERT_EQ(Run("add " + map + " --code 22100000 --local 2 4772000 22737000").status, 0);
  const std::string before = ReadFile(map);

  std::string seen;
  ASSERT_TRUE(KillWhileWorking({"import", gpkg, map, "--code", "22100000"}, "importing", seen))
      << "not killed while it wrote: " << seen;
  const Result info = Run("info " + map);
  EXPECT_NE(info.out.find("objects\t1\n"), std::string::npos) << info.out;
  const Result check = Sh("ogrinfo -ro -q " + map + " -sql 'PRAGMA integrity_check'");
  EXPECT_NE(check.out.find("= ok"), std::string::npos) << check.out;
  EXPECT_EQ(Rows(map, dir).size(), 1u);
  EXPECT_TRUE(ReadFile(map) == before) << "the map file changed";
}

}  // namespace

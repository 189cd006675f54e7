// lotvel-map export and add-raster from the outside: a recorded survey to
// GPX and CSV read back by ogrinfo, rasters warped under a map.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "mapfiles.h"
#include "maptool.h"

namespace {

using namespace maptool;

constexpr int kZone = 22;

class Export : public MapTool {
 protected:
  // A survey as the recorder writes it: track points with their UTC time,
  // fix points with number, tack and time, labels and the line between fixes.
  std::string Survey() {
    const std::string map = dir + "/survey.sit";
    EXPECT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 22 --scale 10000").status, 0);
    // Track points across midnight in recording order; the fifth was
    // written late, its time between the first two.
    const char* const times[] = {"23:59:58.00", "23:59:59.00", "00:00:00.50", "00:00:01.00", "23:59:58.50"};
    for (int i = 0; i < 5; ++i)
      Add(map, "--code 12120000 --local 2 --semantic TIME=" + std::string(times[i]) + " " +
                   std::to_string(4772000 + i * 5) + " " + std::to_string(22737000 + i * 5));
    Add(map, "--code 11200000 --local 2 --semantic FIXNO=1 --semantic TACK=г-1 "
             "--semantic TIME=2026-06-01T23:59:58.500Z 4772002 22737002");
    Add(map, "--code 93150000 --local 3 --text 1 4772012 22737012 4772012 22737032");
    Add(map, "--code 93150000 --local 3 --text г-1 4771992 22736992 4771992 22736972");
    Add(map, "--code 11200000 --local 2 --semantic FIXNO=2 --semantic TACK=г-1 4772100 22737100");
    Add(map, "--code 13210000 --local 0 4772002 22737002 4772100 22737100");
    return map;
  }
  void Add(const std::string& map, const std::string& args) {
    const Result r = Run("add " + map + " " + args);
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
  }
  // Values of one field of a layer (empty: every layer), in the order
  // ogrinfo lists the features.
  std::vector<std::string> Field(const std::string& file, const std::string& layer, const std::string& field) {
    const Result r = Sh("ogrinfo -ro -q " + file + " " + (layer.empty() ? "-al" : layer));
    std::vector<std::string> values;
    const std::regex line("^  " + field + " \\([A-Za-z]+\\) = (.*)$");
    std::istringstream lines(r.out);
    std::string l;
    std::smatch m;
    while (std::getline(lines, l))
      if (std::regex_match(l, m, line)) values.push_back(m[1]);
    return values;
  }
};

TEST_F(Export, SurveyToGpx) {
  const std::string map = Survey();
  const std::string gpx = dir + "/survey.gpx";
  const Result r = Run("export " + map + " " + gpx);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "exported 7 objects to " + gpx +
                       "\nleft out 3 objects that are not points (GPX holds waypoints and tracks)\n");
  // The fixes as waypoints named by tack and fix number, the dated one with its time.
  EXPECT_EQ(Field(gpx, "waypoints", "name"), (std::vector<std::string>{"г-1 1", "г-1 2"}));
  EXPECT_EQ(Field(gpx, "waypoints", "time"), (std::vector<std::string>{"2026/06/01 23:59:58.500+00"}));
  EXPECT_EQ(Field(gpx, "waypoints", "ogr_FIXNO"), (std::vector<std::string>{"1", "2"}));
  // The track points as one track, in time order across midnight.
  const std::string tracks = Sh("ogrinfo -ro -q " + gpx + " tracks").out;
  EXPECT_EQ(tracks.find("OGRFeature"), tracks.rfind("OGRFeature")) << "one track: " << tracks;
  EXPECT_NE(tracks.find("OGRFeature"), std::string::npos) << tracks;
  EXPECT_EQ(std::count(tracks.begin(), tracks.end(), ','), 4) << "five points in one part: " << tracks;
  EXPECT_EQ(Field(gpx, "track_points", "ogr_key"), (std::vector<std::string>{"1", "5", "2", "3", "4"}));
  EXPECT_EQ(Field(gpx, "track_points", "ogr_sem_TIME"),
            (std::vector<std::string>{"23:59:58.00", "23:59:58.50", "23:59:59.00", "00:00:00.50", "00:00:01.00"}));
  // The first fix at the WGS-84 position PROJ takes back to its plane point.
  const Result where = Sh("ogrinfo -ro -q " + gpx + " waypoints");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(where.out, m, std::regex(R"(POINT \(([0-9.]+) ([0-9.]+)\))"))) << where.out;
  const auto plane = ProjPlane({{std::stod(m[1]), std::stod(m[2])}}, kZone, dir);
  EXPECT_LE(std::hypot(plane[0].first - 22737002, plane[0].second - 4772002), 0.01);
}

TEST_F(Export, SurveyToCsv) {
  const std::string map = Survey();
  const std::string csv = dir + "/survey.csv";
  const Result r = Run("export " + map + " " + csv);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(ReadFile(csv));
  std::string header, line;
  std::getline(lines, header);
  EXPECT_EQ(header, "key,code,kind,local,time,X,Y,text,FIXNO,TACK,wkt");
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 10u) << "one row per object";
  EXPECT_EQ(rows[0], "1,12120000,TRACK_POINT,mark,23:59:58.00,4772000,22737000,,,,POINT (22737000 4772000)");
  EXPECT_EQ(rows[5], "6,11200000,FIX_POINT,mark,2026-06-01T23:59:58.500Z,4772002,22737002,,1,г-1,POINT (22737002 4772002)");
  EXPECT_EQ(rows[6], "7,93150000,FIX_LABEL,text,,4772012,22737012,1,,,\"LINESTRING (22737012 4772012,22737032 4772012)\"");
  // ogrinfo reads it as a table with the same rows.
  const Result read = Sh("ogrinfo -ro -q " + csv + " -sql 'SELECT COUNT(*) AS n FROM survey'");
  EXPECT_NE(read.out.find("n (Integer) = 10"), std::string::npos) << read.out;
}

// The fix quality the recorder gives each track point and fix (semantics
// QUALITY, SATELLITES, HDOP) comes out in typed columns of its own: quality,
// satellites, hdop; in GPX as the points' sat and hdop.
TEST_F(Export, FixQualityColumns) {
  const std::string map = dir + "/quality.sit";
  ASSERT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 22 --scale 10000").status, 0);
  Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:00.00Z --semantic QUALITY=4 "
           "--semantic SATELLITES=17 --semantic HDOP=0.6 4772000 22737000");
  Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:01.00Z --semantic QUALITY=2 "
           "--semantic SATELLITES=9 --semantic HDOP=1.25 4772005 22737005");
  Add(map, "--code 11200000 --local 2 --semantic FIXNO=1 --semantic TACK=г-1 --semantic QUALITY=5 "
           "--semantic SATELLITES=12 --semantic HDOP=0.8 4772002 22737002");
  Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:02.00Z 4772010 22737010");

  const std::string csv = dir + "/quality.csv";
  ASSERT_EQ(Run("export " + map + " " + csv).status, 0);
  std::istringstream lines(ReadFile(csv));
  std::string header, line;
  std::getline(lines, header);
  EXPECT_EQ(header, "key,code,kind,local,time,quality,satellites,hdop,X,Y,text,FIXNO,TACK,wkt");
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "1,12120000,TRACK_POINT,mark,2026-06-01T10:00:00.00Z,4,17,0.6,4772000,22737000,,,,POINT (22737000 4772000)");
  EXPECT_EQ(rows[2], "3,11200000,FIX_POINT,mark,,5,12,0.8,4772002,22737002,,1,г-1,POINT (22737002 4772002)");
  EXPECT_EQ(rows[3], "4,12120000,TRACK_POINT,mark,2026-06-01T10:00:02.00Z,,,,4772010,22737010,,,,POINT (22737010 4772010)");

  const std::string json = dir + "/quality.geojson";
  ASSERT_EQ(Run("export " + map + " " + json).status, 0);
  // The last track point carries none: GeoJSON leaves the properties out.
  EXPECT_EQ(Field(json, "", "quality"), (std::vector<std::string>{"4", "2", "5"}));
  EXPECT_EQ(Field(json, "", "satellites"), (std::vector<std::string>{"17", "9", "12"}));
  EXPECT_EQ(Field(json, "", "hdop"), (std::vector<std::string>{"0.6", "1.25", "0.8"}));
  const std::string types = Sh("ogrinfo -ro -so " + json + " -al").out;
  EXPECT_NE(types.find("quality: Integer"), std::string::npos) << types;
  EXPECT_NE(types.find("hdop: Real"), std::string::npos) << types;

  const std::string gpx = dir + "/quality.gpx";
  ASSERT_EQ(Run("export " + map + " " + gpx).status, 0);
  EXPECT_EQ(Field(gpx, "track_points", "sat"), (std::vector<std::string>{"17", "9"}));
  EXPECT_EQ(Field(gpx, "track_points", "hdop"), (std::vector<std::string>{"0.6", "1.25"}));
  EXPECT_EQ(Field(gpx, "track_points", "ogr_QUALITY"), (std::vector<std::string>{"4", "2"}));
  EXPECT_EQ(Field(gpx, "waypoints", "sat"), (std::vector<std::string>{"12"}));
}

// Codes choose the objects; KML and GeoPackage take them with their
// attributes; refusals say why in one line.
TEST_F(Export, CodesFormatsAndRefusals) {
  const std::string map = Survey();
  const std::string kml = dir + "/fixes.kml";
  ASSERT_EQ(Run("export " + map + " " + kml + " --codes 11200000,13210000").status, 0);
  EXPECT_EQ(Field(kml, "", "code"), (std::vector<std::string>{"11200000", "11200000", "13210000"}));
  EXPECT_EQ(Field(kml, "", "FIXNO"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Field(kml, "", "Name"), (std::vector<std::string>{"г-1 1", "г-1 2", "Линия между оперативками"}));
  const std::string gpkg = dir + "/all.data";
  ASSERT_EQ(Run("export " + map + " " + gpkg + " --format gpkg").status, 0);
  const std::string none = "(null)";
  EXPECT_EQ(Field(gpkg, "objects", "TACK"),
            (std::vector<std::string>{none, none, none, none, none, "г-1", none, none, "г-1", none}));
  const Result objects = Sh("ogrinfo -ro -q " + gpkg + " objects -fid 6");
  EXPECT_NE(objects.out.find("POINT (22737002 4772002)"), std::string::npos) << "key and plane kept: " << objects.out;
  EXPECT_NE(Sh("ogrinfo -ro -so " + gpkg + " objects").out.find("Gauss-Kruger zone 22"), std::string::npos);

  const std::string plan = dir + "/p.map";
  ASSERT_EQ(Run("create-plan " + plan + " " + Rsc()).status, 0);
  const struct {
    std::string args, says;
  } cases[] = {
      {"export " + map + " " + kml, "already exists"},
      {"export " + map + " " + dir + "/x.txt", "unknown format txt"},
      {"export " + map + " " + dir + "/noext", "has no extension to tell the format by"},
      {"export " + map + " " + dir + "/x.csv --codes 1,b", "bad code: b"},
      {"export " + plan + " " + dir + "/p.gpx", "goes only to csv or gpkg"},
      {"export " + dir + "/none.sit " + dir + "/n.csv", "cannot open"},
      {"export " + map + " " + dir + "/no/folder.geojson", "cannot write"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_FALSE(std::ifstream(dir + "/p.gpx").good()) << "nothing left behind";
}

class AddRaster : public MapTool {
 protected:
  // A GeoTIFF by gdal_create: `srs` (empty: none), corners ulx uly lrx lry.
  std::string Raster(const std::string& name, const std::string& srs, const std::string& corners, int bands = 3) {
    const std::string path = dir + "/" + name;
    const Result r = Sh("gdal_create -q -of GTiff -outsize 200 100 -bands " + std::to_string(bands) +
                        " -burn 10 -burn 200 -burn 30 " + (srs.empty() ? "" : "-a_srs " + srs + " ") + "-a_ullr " +
                        corners + " " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
  }
  std::vector<double> Printed(const std::string& out) {
    std::istringstream fields(out.substr(out.find('\t') + 1));
    std::vector<double> v(4);
    for (double& x : v) fields >> x;
    return v;
  }
};

// A chart in WGS-84 is warped onto the zone's plane through the survey's
// datum shift: its corners where PROJ puts them, drawn under the map.
TEST_F(AddRaster, WarpedFromWgs84) {
  const std::string map = dir + "/s.sit";
  ASSERT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 22 --scale 10000").status, 0);
  const std::string chart = Raster("chart.tif", "EPSG:4326", "131.90 43.08 131.99 43.00");
  const Result r = Run("add-raster " + map + " " + chart);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rsw = dir + "/chart.rsw";
  ASSERT_EQ(r.out.substr(0, r.out.find('\t')), rsw);
  const auto corners = ProjPlane({{131.90, 43.08}, {131.99, 43.08}, {131.99, 43.00}, {131.90, 43.00}}, kZone, dir);
  double west = 1e18, east = -1e18, south = 1e18, north = -1e18;
  for (const auto& [e, n] : corners)
    west = std::min(west, e), east = std::max(east, e), south = std::min(south, n), north = std::max(north, n);
  const auto extent = Printed(r.out);  // south, west, north, east
  const double pixel = 60;  // the warped grid keeps about the source's resolution (~40 m)
  EXPECT_NEAR(extent[1], west, 0.01) << "the west corner lies on the grid's origin";
  EXPECT_NEAR(extent[2], north, 0.01);
  EXPECT_NEAR(extent[0], south, pixel);
  EXPECT_NEAR(extent[3], east, pixel);
  const Result info = Sh("gdalinfo " + rsw);
  EXPECT_NE(info.out.find("Gauss-Kruger zone 22"), std::string::npos);
  EXPECT_NE(info.out.find("BOUNDCRS"), std::string::npos) << "the survey's shift declared: " << info.out;

  const std::string png = dir + "/under.png";
  const double x = (corners[0].second + corners[2].second) / 2, y = (corners[0].first + corners[2].first) / 2;
  const Result render = Run("render " + map + " --out " + png + " --size 21x21 --raster " + rsw + " --center " +
                            std::to_string(x) + "," + std::to_string(y));
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_EQ(QImage(QString::fromStdString(png)).pixelColor(10, 10), QColor(10, 200, 30));
  EXPECT_EQ(Run("add-raster " + map + " " + chart).status, 1) << "never overwrites";
}

// A raster without a coordinate system lies on the plane already: copied,
// its georeference unchanged; refusals in one line.
TEST_F(AddRaster, OnThePlaneAndRefusals) {
  const std::string plan = dir + "/p.map";
  ASSERT_EQ(Run("create-plan " + plan + " " + Rsc()).status, 0);
  const std::string scan = Raster("scan.tif", "", "100 600 300 500", 1);
  const Result r = Run("add-raster " + plan + " " + scan + " --out " + dir + "/scan.rsw");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir + "/scan.rsw\t500.000\t100.000\t600.000\t300.000\n");

  const std::string bare = dir + "/bare.tif";
  ASSERT_EQ(Sh("gdal_create -q -of GTiff -outsize 10 10 -bands 1 " + bare).status, 0);
  const struct {
    std::string args, says;
  } cases[] = {
      {"add-raster " + plan + " " + dir + "/none.tif", "no such file"},
      {"add-raster " + plan + " " + bare, "has no georeference"},
      {"add-raster " + plan + " " + Raster("geo.tif", "EPSG:4326", "131.9 43.1 132.0 43.0"),
       "plain plane without a coordinate system"},
      {"add-raster " + plan + " " + scan + " --out " + dir + "/scan.rsw", "already exists"},
      {"add-raster " + plan + " " + plan, "not a raster"},
  };
  for (const auto& c : cases) {
    const Result e = Run(c.args);
    EXPECT_EQ(e.status, 1) << c.args;
    EXPECT_EQ(e.err.find('\n'), e.err.size() - 1) << c.args << ": " << e.err;
    EXPECT_NE(e.err.find(c.says), std::string::npos) << c.args << ": " << e.err;
  }
}

}  // namespace

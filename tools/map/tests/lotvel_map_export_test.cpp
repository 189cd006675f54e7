// lotvel-map export and add-raster from the outside: a recorded survey to
// every format, each read back by another program (ogrinfo, xmllint,
// gpsbabel), rasters warped under a map. GPX is validated against the GPX
// 1.1 schema kept beside the tests (schemas/); the KML 2.2 schema is in no
// Debian package: KML is checked well formed, its elements in their
// namespace by XPath, and read by both of GDAL's KML drivers and gpsbabel.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QXmlStreamReader>

#include "mapfiles.h"
#include "maptool.h"

namespace {

// A CSV file's header line and its rows, as text.
std::pair<std::string, std::vector<std::string>> CsvTable(const std::string& path) {
  std::istringstream lines(maptool::ReadFile(path));
  std::string header, line;
  std::getline(lines, header);
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  return {header, rows};
}

using namespace maptool;

constexpr int kZone = 22;
constexpr const char* kGpxNs = "g=http://www.topografix.com/GPX/1/1";
constexpr const char* kLotvelNs = "l=urn:lotvel:gpx-extensions:1";
constexpr const char* kKmlNs = "k=http://www.opengis.net/kml/2.2";

class Export : public MapTool {
 protected:
  // A survey as the recorder writes it: track points with their UTC time,
  // fix points with number, tack and time, labels and the line between fixes.
  std::string Survey() {
    const std::string map = NewSite("survey.sit", 10000);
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
  // Depths as the recorder writes them: on track points and a fix with the
  // draft, a sounding, and a line without any.
  std::string DepthSurvey() {
    const std::string map = NewSite("depths.sit", 2000);
    Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:00.00Z --semantic DEPTH=7.29 "
             "--semantic DRAFT=0.35 4772000 22737000");
    Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:01.00Z 4772005 22737005");
    Add(map, "--code 11200000 --local 2 --semantic FIXNO=1 --semantic TACK=г-1 --semantic DEPTH=7.40 "
             "--semantic DRAFT=0.35 4772002.5 22737002.25");
    Add(map, "--code 22100000 --local 2 --semantic DEPTH=7.29 --semantic VDATUM=мгновенный\\ уровень "
             "4772000 22737000");
    Add(map, "--code 13210000 --local 0 4772000 22737000 4772005 22737005");
    return map;
  }
  // A new user map in the test's folder, of zone 22 at the scale.
  std::string NewSite(const std::string& name, int scale) {
    const std::string map = dir + "/" + name;
    EXPECT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 22 --scale " + std::to_string(scale)).status, 0);
    return map;
  }
  // The map exported into a file of the test's folder; its path.
  std::string Exported(const std::string& map, const std::string& name) {
    const std::string out = dir + "/" + name;
    const Result r = Run("export " + map + " " + out);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return out;
  }
  // The value of a header variable of a DXF drawing, read from its pairs of
  // lines (group code, value); "" when the header has none.
  std::string DxfHeader(const std::string& dxf, const std::string& variable) {
    std::istringstream lines(ReadFile(dxf));
    auto trimmed = [](std::string s) {
      s.erase(0, s.find_first_not_of(" \r"));
      s.erase(s.find_last_not_of(" \r") + 1);
      return s;
    };
    std::string code, value, name;
    while (std::getline(lines, code) && std::getline(lines, value)) {
      code = trimmed(code), value = trimmed(value);
      if (code == "0" && value == "ENDSEC") break;  // the header ends
      if (!name.empty() && name == variable) return value;
      name = code == "9" ? value : "";
    }
    return "";
  }
  // xmllint's verdict on a GPX against the GPX 1.1 schema: "" when valid.
  std::string GpxSchemaErrors(const std::string& gpx) {
    const Result r = Sh("xmllint --noout --schema " LOTVEL_SCHEMAS_DIR "/gpx-1.1.xsd " + gpx);
    return r.status == 0 ? std::string() : r.err;
  }
  // The type ogrinfo gives each column of a layer (empty: every layer).
  std::map<std::string, std::string> Types(const std::string& file, const std::string& layer,
                                           const std::string& open = "") {
    const Result r = Sh("ogrinfo -ro -so " + open + " " + file + " " + (layer.empty() ? "-al" : layer));
    std::map<std::string, std::string> types;
    const std::regex line("^([A-Za-z0-9_]+): ([A-Za-z]+) \\(");
    std::istringstream lines(r.out);
    std::smatch m;
    for (std::string l; std::getline(lines, l);)
      if (std::regex_search(l, m, line)) types[m[1]] = m[2];
    types.erase("Geometry");  // the layer's, not a column's
    return types;
  }
  void Add(const std::string& map, const std::string& args) {
    const Result r = Run("add " + map + " " + args);
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
  }
  // Values of one field of a layer (empty: every layer), in the order
  // ogrinfo lists the features.
  // `open`: ogrinfo's options to open it with.
  std::vector<std::string> Field(const std::string& file, const std::string& layer, const std::string& field,
                                 const std::string& open = "") {
    const Result r = Sh("ogrinfo -ro -q " + open + " " + file + " " + (layer.empty() ? "-al" : layer));
    std::vector<std::string> values;
    const std::regex line("^  " + field + " \\([A-Za-z0-9]+\\) = (.*)$");
    std::istringstream lines(r.out);
    std::string l;
    std::smatch m;
    while (std::getline(lines, l))
      if (std::regex_match(l, m, line)) values.push_back(m[1]);
    return values;
  }
  // Metres between the first WGS-84 point of an ogrinfo listing and plane
  // point east, north of the zone, by PROJ.
  double FromPlane(const std::string& listing, double east, double north) {
    std::smatch m;
    if (!std::regex_search(listing, m, std::regex(R"(POINT (?:Z )?\(([-0-9.]+) ([-0-9.]+))"))) {
      ADD_FAILURE() << "no point in " << listing;
      return HUGE_VAL;
    }
    const auto plane = ProjPlane({{std::stod(m[1]), std::stod(m[2])}}, kZone, dir);
    return std::hypot(plane[0].first - east, plane[0].second - north);
  }
  // The value of an XPath expression over an XML file, by xmllint's shell
  // with namespace prefixes bound ("g=URI").
  std::string XPath(const std::string& file, const std::vector<std::string>& namespaces, const std::string& expression) {
    const std::string script = dir + "/xpath.in";
    {
      std::ofstream out(script);
      for (const std::string& ns : namespaces) out << "setns " << ns << '\n';
      out << "xpath " << expression << '\n';
    }
    const Result r = Sh("xmllint --shell " + file + " < " + script);
    std::smatch m;
    if (!std::regex_search(r.out, m, std::regex("Object is an? [a-zA-Z-]+ : ([^\n]*)"))) return "no value: " + r.out;
    // The shell writes each byte past ASCII as #XX.
    const std::string shown = m[1];
    std::string value;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == '#' && i + 2 < shown.size() && std::isxdigit(static_cast<unsigned char>(shown[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(shown[i + 2]))) {
        value += static_cast<char>(std::stoi(shown.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        value += shown[i];
      }
    }
    return value;
  }
  // gpsbabel's reading of a file: one CSV line per waypoint (or with -t per
  // track point), its columns by the header's names.
  std::vector<std::map<std::string, std::string>> Babel(const std::string& format, const std::string& file,
                                                        bool track = false) {
    const Result r = Sh("gpsbabel " + std::string(track ? "-t " : "") + "-i " + format + " -f " + file +
                        " -o unicsv,utc=0 -F -");
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(lines, line)) {
      std::vector<std::string> cells(1);
      bool quoted = false;
      for (char c : line) {
        if (c == '\r') continue;  // lines end in CR LF
        if (c == '"') {
          quoted = !quoted;
        } else if (c == ',' && !quoted) {
          cells.emplace_back();
        } else {
          cells.back() += c;
        }
      }
      if (header.empty()) {
        header = cells;
        continue;
      }
      auto& row = rows.emplace_back();
      for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i) row[header[i]] = cells[i];
    }
    return rows;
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
  EXPECT_EQ(Field(gpx, "waypoints", "lotvel_fixno"), (std::vector<std::string>{"1", "2"}));
  // The track points as one track, in time order across midnight.
  const std::string tracks = Sh("ogrinfo -ro -q " + gpx + " tracks").out;
  EXPECT_EQ(tracks.find("OGRFeature"), tracks.rfind("OGRFeature")) << "one track: " << tracks;
  EXPECT_NE(tracks.find("OGRFeature"), std::string::npos) << tracks;
  EXPECT_EQ(std::count(tracks.begin(), tracks.end(), ','), 4) << "five points in one part: " << tracks;
  EXPECT_EQ(Field(gpx, "track_points", "lotvel_key"), (std::vector<std::string>{"1", "5", "2", "3", "4"}));
  EXPECT_EQ(Field(gpx, "track_points", "lotvel_sem_time"),
            (std::vector<std::string>{"23:59:58.00", "23:59:58.50", "23:59:59.00", "00:00:00.50", "00:00:01.00"}));
  // The first fix at the WGS-84 position PROJ takes back to its plane point.
  EXPECT_LE(FromPlane(Sh("ogrinfo -ro -q " + gpx + " waypoints").out, 22737002, 4772002), 0.01);
}

TEST_F(Export, SurveyToCsv) {
  const std::string map = Survey();
  const std::string csv = dir + "/survey.csv";
  const Result r = Run("export " + map + " " + csv);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto [header, rows] = CsvTable(csv);
  EXPECT_EQ(header, "key,code,kind,local,time,X,Y,text,FIXNO,TACK,wkt");
  ASSERT_EQ(rows.size(), 10u) << "one row per object";
  EXPECT_EQ(rows[0], "1,12120000,TRACK_POINT,mark,23:59:58.00,4772000,22737000,,,,POINT (22737000 4772000)");
  EXPECT_EQ(rows[5], "6,11200000,FIX_POINT,mark,2026-06-01T23:59:58.500Z,4772002,22737002,,1,г-1,POINT (22737002 4772002)");
  EXPECT_EQ(rows[6], "7,93150000,FIX_LABEL,text,,4772012,22737012,1,,,\"LINESTRING (22737012 4772012,22737032 4772012)\"");
  // ogrinfo reads it as a table with the same rows.
  const Result read = Sh("ogrinfo -ro -q " + csv + " -sql 'SELECT COUNT(*) AS n FROM survey'");
  EXPECT_NE(read.out.find("n (Integer) = 10"), std::string::npos) << read.out;
}

// CSV's columns typed for GDAL and QGIS by the .csvt beside it: numbers as
// Integer and Real, the shape as WKT, the survey's times as DateTime when
// every one is dated, Time when every one is a time of day, else text. A
// .csvt in the way is never overwritten.
TEST_F(Export, CsvColumnsTyped) {
  const struct {
    const char* name;
    std::vector<std::string> times;
    const char* type;
    std::vector<std::string> read;
  } cases[] = {
      {"dated", {"2026-06-01T10:00:00.25Z", "2026-06-01T10:00:01.00Z"}, "DateTime",
       {"2026/06/01 10:00:00.250+00", "2026/06/01 10:00:01+00"}},
      {"ofday", {"23:59:59.00", "00:00:00.50"}, "Time", {"23:59:59", "00:00:00.500"}},
      {"mixed", {"2026-06-01T10:00:00.25Z", "10:00:01.00"}, "String", {"2026-06-01T10:00:00.25Z", "10:00:01.00", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string map = NewSite(std::string(c.name) + ".sit", 10000);
    for (std::size_t i = 0; i < c.times.size(); ++i)
      Add(map, "--code 12120000 --local 2 --semantic TIME=" + c.times[i] +
                   " --semantic DEPTH=5.5 --semantic SATELLITES=9 " + std::to_string(4772000 + i * 5) + " " +
                   std::to_string(22737000 + i * 5));
    Add(map, "--code 11200000 --local 2 --semantic FIXNO=1 --semantic TACK=г-1 4772002 22737002");
    const std::string csv = Exported(map, std::string(c.name) + ".csv");
    const std::map<std::string, std::string> types{
        {"key", "Integer"}, {"code", "Integer"}, {"kind", "String"}, {"local", "String"}, {"time", c.type},
        {"satellites", "Integer"}, {"depth", "Real"}, {"X", "Real"}, {"Y", "Real"}, {"text", "String"},
        {"FIXNO", "String"}, {"TACK", "String"}, {"wkt", "String"}};
    EXPECT_EQ(Types(csv, ""), types);
    EXPECT_EQ(Field(csv, "", "time"), c.read);
    EXPECT_EQ(Field(csv, "", "depth"), (std::vector<std::string>{"5.5", "5.5"}));
    const std::string listing = Sh("ogrinfo -ro -q " + csv + " -al -where key=3").out;
    EXPECT_NE(listing.find("\n  POINT (22737002 4772002)"), std::string::npos) << "the shape from the wkt column: " << listing;
  }
  const std::string map = dir + "/dated.sit", csvt = dir + "/other.csvt";
  std::ofstream(csvt) << "mine";
  const Result r = Run("export " + map + " " + dir + "/other.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("other.csvt already exists"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(csvt), "mine");
  EXPECT_FALSE(std::ifstream(dir + "/other.csv").good());
}

// The fix quality the recorder gives each track point and fix (semantics
// QUALITY, SATELLITES, HDOP) comes out in typed columns of its own: quality,
// satellites, hdop; in GPX as the points' sat and hdop.
TEST_F(Export, FixQualityColumns) {
  const std::string map = NewSite("quality.sit", 10000);
  Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:00.00Z --semantic QUALITY=4 "
           "--semantic SATELLITES=17 --semantic HDOP=0.6 4772000 22737000");
  Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:01.00Z --semantic QUALITY=2 "
           "--semantic SATELLITES=9 --semantic HDOP=1.25 4772005 22737005");
  Add(map, "--code 11200000 --local 2 --semantic FIXNO=1 --semantic TACK=г-1 --semantic QUALITY=5 "
           "--semantic SATELLITES=12 --semantic HDOP=0.8 4772002 22737002");
  Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:02.00Z 4772010 22737010");

  const auto [header, rows] = CsvTable(Exported(map, "quality.csv"));
  EXPECT_EQ(header, "key,code,kind,local,time,quality,satellites,hdop,X,Y,text,FIXNO,TACK,wkt");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "1,12120000,TRACK_POINT,mark,2026-06-01T10:00:00.00Z,4,17,0.6,4772000,22737000,,,,POINT (22737000 4772000)");
  EXPECT_EQ(rows[2], "3,11200000,FIX_POINT,mark,,5,12,0.8,4772002,22737002,,1,г-1,POINT (22737002 4772002)");
  EXPECT_EQ(rows[3], "4,12120000,TRACK_POINT,mark,2026-06-01T10:00:02.00Z,,,,4772010,22737010,,,,POINT (22737010 4772010)");

  const std::string json = Exported(map, "quality.geojson");
  // The last track point carries none: GeoJSON leaves the properties out.
  EXPECT_EQ(Field(json, "", "quality"), (std::vector<std::string>{"4", "2", "5"}));
  EXPECT_EQ(Field(json, "", "satellites"), (std::vector<std::string>{"17", "9", "12"}));
  EXPECT_EQ(Field(json, "", "hdop"), (std::vector<std::string>{"0.6", "1.25", "0.8"}));
  const std::string types = Sh("ogrinfo -ro -so " + json + " -al").out;
  EXPECT_NE(types.find("quality: Integer"), std::string::npos) << types;
  EXPECT_NE(types.find("hdop: Real"), std::string::npos) << types;

  const std::string gpx = Exported(map, "quality.gpx");
  EXPECT_EQ(Field(gpx, "track_points", "sat"), (std::vector<std::string>{"17", "9"}));
  EXPECT_EQ(Field(gpx, "track_points", "hdop"), (std::vector<std::string>{"0.6", "1.25"}));
  EXPECT_EQ(Field(gpx, "track_points", "lotvel_quality"), (std::vector<std::string>{"4", "2"}));
  EXPECT_EQ(Field(gpx, "track_points", "lotvel_satellites"), (std::vector<std::string>{"17", "9"}));
  EXPECT_EQ(Field(gpx, "waypoints", "sat"), (std::vector<std::string>{"12"}));
}

// Depths go where other tools look for them: a typed column depth (and
// draft) in CSV, GeoJSON and KML's extended data, and X Y DEPTH lines for
// gridding tools, which GDAL reads as numbers by the .csvt beside them.
TEST_F(Export, DepthsForOtherTools) {
  const std::string map = DepthSurvey();
  const auto [header, rows] = CsvTable(Exported(map, "depths.csv"));
  EXPECT_EQ(header, "key,code,kind,local,time,depth,draft,X,Y,text,FIXNO,TACK,VDATUM,wkt");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "1,12120000,TRACK_POINT,mark,2026-06-01T10:00:00.00Z,7.29,0.35,4772000,22737000,,,,,POINT (22737000 4772000)");
  EXPECT_EQ(rows[1], "2,12120000,TRACK_POINT,mark,2026-06-01T10:00:01.00Z,,,4772005,22737005,,,,,POINT (22737005 4772005)");

  const std::string json = Exported(map, "depths.geojson");
  EXPECT_EQ(Field(json, "", "depth"), (std::vector<std::string>{"7.29", "7.4", "7.29"}));
  EXPECT_NE(Sh("ogrinfo -ro -so " + json + " -al").out.find("depth: Real"), std::string::npos);

  const std::string kml = Exported(map, "depths.kml");
  EXPECT_EQ(Field(kml, "", "depth"), (std::vector<std::string>{"7.29", "7.4", "7.29"}));
  EXPECT_NE(ReadFile(kml).find("<SimpleData name=\"depth\">7.29</SimpleData>"), std::string::npos);

  // The name's .csvt is the CSV's: never overwritten, nothing written.
  const Result taken = Run("export " + map + " " + dir + "/depths.xyz --format xyz");
  EXPECT_EQ(taken.status, 1);
  EXPECT_NE(taken.err.find("depths.csvt already exists"), std::string::npos) << taken.err;
  EXPECT_FALSE(std::ifstream(dir + "/depths.xyz").good());

  const std::string xyz = dir + "/grid.xyz";
  const Result r = Run("export " + map + " " + xyz + " --format xyz");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "exported 3 objects to " + xyz + "\nleft out 2 objects that are no points with a depth\n");
  EXPECT_EQ(ReadFile(xyz),
            "4772000.000 22737000.000 7.29\n"
            "4772002.500 22737002.250 7.40\n"
            "4772000.000 22737000.000 7.29\n");
  const std::map<std::string, std::string> real{{"field_1", "Real"}, {"field_2", "Real"}, {"field_3", "Real"}};
  EXPECT_EQ(Types("CSV:" + xyz, ""), real);
  EXPECT_EQ(Field("CSV:" + xyz, "", "field_3"), (std::vector<std::string>{"7.29", "7.4", "7.29"}));
  const std::string soundings = dir + "/soundings.xyz";
  ASSERT_EQ(Run("export " + map + " " + soundings + " --codes 22100000 --format xyz").status, 0);
  EXPECT_EQ(ReadFile(soundings), "4772000.000 22737000.000 7.29\n");
  const Result again = Run("export " + map + " " + xyz + " --format xyz");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_FALSE(std::ifstream(xyz + ".part").good());
}

// GPX depths for GDAL, GPS units and gpsbabel, in a file the GPX 1.1
// schema takes: GDAL reads lotvel_depth as a number and Garmin's elements
// as text (never as a false depth of 0 with a warning a point); a track
// point's depth is in Garmin's TrackPointExtension, a waypoint's in its
// WaypointExtension, where gpsbabel reads it.
TEST_F(Export, GpxDepthsForGdalAndGpsUnits) {
  const std::string gpx = Exported(DepthSurvey(), "depths.gpx");
  EXPECT_EQ(GpxSchemaErrors(gpx), "");
  const struct {
    const char* layer;
    std::vector<std::string> depths;
  } layers[] = {{"track_points", {"7.29"}}, {"waypoints", {"7.4", "7.29"}}};
  for (const auto& l : layers) {
    SCOPED_TRACE(l.layer);
    const Result read = Sh(std::string("ogrinfo -ro -q ") + gpx + " " + l.layer);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.err, "") << "GDAL has nothing to warn of";
    EXPECT_EQ(Field(gpx, l.layer, "lotvel_depth"), l.depths);
    const auto types = Types(gpx, l.layer);
    EXPECT_EQ(types.count("lotvel_depth") ? types.at("lotvel_depth") : "", "Real");
    for (const auto& [field, type] : types) {
      if (field.rfind("gpxtpx_", 0) == 0 || field.rfind("gpxx_", 0) == 0) {
        EXPECT_EQ(type, "String") << field << " is no number GDAL can read";
      }
    }
  }

  QXmlStreamReader xml(QByteArray::fromStdString(ReadFile(gpx)));
  xml.setNamespaceProcessing(true);
  const QString tpe = "http://www.garmin.com/xmlschemas/TrackPointExtension/v2",
                gpxx = "http://www.garmin.com/xmlschemas/GpxExtensions/v3";
  std::vector<std::string> trackDepths, waypointDepths;
  QString in, wrapper;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == u"trkpt" || xml.name() == u"wpt") in = xml.name().toString();
    if ((xml.namespaceUri() == tpe && xml.name() == u"TrackPointExtension") ||
        (xml.namespaceUri() == gpxx && xml.name() == u"WaypointExtension"))
      wrapper = xml.name().toString();
    if (in == "trkpt" && wrapper == "TrackPointExtension" && xml.namespaceUri() == tpe && xml.name() == u"depth")
      trackDepths.push_back(xml.readElementText().toStdString());
    if (in == "wpt" && wrapper == "WaypointExtension" && xml.namespaceUri() == gpxx && xml.name() == u"Depth")
      waypointDepths.push_back(xml.readElementText().toStdString());
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(trackDepths, (std::vector<std::string>{"7.29"}));
  EXPECT_EQ(waypointDepths, (std::vector<std::string>{"7.40", "7.29"}));

  const auto waypoints = Babel("gpx", gpx);
  ASSERT_EQ(waypoints.size(), 2u);
  EXPECT_EQ(waypoints[0].count("Depth") ? waypoints[0].at("Depth") : "", "7.400");
  EXPECT_EQ(waypoints[1].count("Depth") ? waypoints[1].at("Depth") : "", "7.290");
  EXPECT_EQ(Babel("gpx", gpx, true).size(), 2u) << "the two track points";
}

// A reduced sounding's measured depth and the level taken off go into
// typed columns of their own; a wreck's WATER_LEVEL (its position to the
// water) beside the sounding's water_level keeps its own column, in every
// table format, even those whose names are the same in any case.
TEST_F(Export, ReducedSoundingsBesideAChartsWreck) {
  const std::string map = NewSite("reduced.sit", 2000);
  Add(map, "--code 22100000 --local 2 --semantic DEPTH=9.03 --semantic MEASURED_DEPTH=9.93 --semantic "
           "TIDE_LEVEL=0.90 --semantic TIME=2026-06-09T10:30:00.00Z 4772000 22737000");
  Add(map, "--code 53400000 --local 2 --semantic DEPTH=4.2 --semantic WATER_LEVEL=всегда\\ под\\ водой 4772010 22737010");
  const auto [header, rows] = CsvTable(Exported(map, "reduced.csv"));
  EXPECT_EQ(header, "key,code,kind,local,time,depth,measured_depth,water_level,X,Y,text,WATER_LEVEL_54,wkt");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "1,22100000,DEPTH_POINT,mark,2026-06-09T10:30:00.00Z,9.03,9.93,0.9,4772000,22737000,,,"
                     "POINT (22737000 4772000)");
  EXPECT_NE(rows[1].find(",всегда под водой,"), std::string::npos) << rows[1];
  for (const char* name : {"reduced.gpkg", "reduced.shp", "reduced.geojson"}) {
    SCOPED_TRACE(name);
    const std::string out = dir + "/" + name;
    const Result r = Run("export " + map + " " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fields = Sh("ogrinfo -ro -so -al " + dir + "/" +
                                  (std::string(name) == "reduced.shp" ? "reduced_points.shp" : name)).out;
    // A Shapefile cuts names to ten characters (water_leve, WATER_LE_1).
    EXPECT_TRUE(std::regex_search(fields, std::regex("\nwater_leve(l)?: Real"))) << fields;
    EXPECT_TRUE(std::regex_search(fields, std::regex("\nmeasured_d(epth)?: Real"))) << fields;
    EXPECT_TRUE(std::regex_search(fields, std::regex("\nWATER_LE(VEL_54|_1): String"))) << fields;
  }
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
      {"export " + map + " " + dir + "/b.gpx --bom", "--bom goes only with csv"},
      {"export " + map + " " + dir + "/noext", "has no extension to tell the format by"},
      {"export " + map + " " + dir + "/x.csv --codes 1,b", "bad code: b"},
      {"export " + plan + " " + dir + "/p.gpx", "goes only to csv, gpkg, shp or dxf"},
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

// GPX as other programs read it: valid GPX 1.1, every extension
// in Lotvel's own namespace under the semantic's key, the fix quality in
// GPX's own elements too; gpsbabel takes the waypoints and the track.
TEST_F(Export, GpxExtensionsInLotvelsNamespace) {
  const std::string map = Survey();
  Add(map, "--code 11200000 --local 2 --semantic FIXNO=3 --semantic TACK=г-2 --semantic SATELLITES=12 "
           "--semantic HDOP=0.8 4772200 22737200");
  const std::string gpx = dir + "/s.gpx";
  ASSERT_EQ(Run("export " + map + " " + gpx).status, 0);
  EXPECT_EQ(GpxSchemaErrors(gpx), "");
  EXPECT_EQ(XPath(gpx, {kGpxNs}, "string(/g:gpx/@version)"), "1.1");
  EXPECT_EQ(XPath(gpx, {kGpxNs, kLotvelNs}, "count(/g:gpx/g:wpt/g:extensions/l:fixno)"), "3");
  EXPECT_EQ(XPath(gpx, {kGpxNs, kLotvelNs}, "string(/g:gpx/g:wpt[3]/g:extensions/l:tack)"), "г-2");
  EXPECT_EQ(XPath(gpx, {kGpxNs, kLotvelNs}, "count(//g:trkpt/g:extensions/l:sem_time)"), "5");
  EXPECT_EQ(XPath(gpx, {kGpxNs, kLotvelNs}, "string(/g:gpx/g:wpt[3]/g:extensions/l:satellites)"), "12");
  EXPECT_EQ(XPath(gpx, {kGpxNs}, "string(/g:gpx/g:wpt[3]/g:sat)"), "12");
  EXPECT_EQ(XPath(gpx, {kGpxNs}, "count(//g:extensions/*[namespace-uri() != 'urn:lotvel:gpx-extensions:1'])"), "0");

  const auto waypoints = Babel("gpx", gpx);
  ASSERT_EQ(waypoints.size(), 3u);
  EXPECT_EQ(waypoints[0].at("Name"), "г-1 1");
  EXPECT_EQ(waypoints[0].at("Time"), "23:59:58.500");
  EXPECT_EQ(waypoints[2].at("Name"), "г-2 3");
  EXPECT_EQ(waypoints[2].at("Satellites"), "12");
  EXPECT_EQ(Babel("gpx", gpx, true).size(), 5u) << "the five track points";
}

// A GPX of Lotvel's own comes back by the names of its extensions: the
// waypoints as fix points with their fix number, tack and time, the track
// points with their receiver times, and nothing from GPX's own fields
// twice. Another program's GPX gives its names and dated times.
TEST_F(Export, GpxComesBackWithFixNumberTackAndTime) {
  const std::string map = Survey();
  const std::string gpx = dir + "/s.gpx";
  ASSERT_EQ(Run("export " + map + " " + gpx).status, 0);
  const std::string back = dir + "/back.sit";
  ASSERT_EQ(Run("create-site " + back + " " + Rsc() + " --zone 22").status, 0);
  const Result w = Run("import " + gpx + " " + back + " --layer waypoints --code 11200000");
  ASSERT_EQ(w.status, 0) << w.err;
  const Result t = Run("import " + gpx + " " + back + " --layer track_points --code 12120000");
  ASSERT_EQ(t.status, 0) << t.err;
  const auto rows = Rows(back, dir);
  ASSERT_EQ(rows.size(), 7u);
  const nlohmann::json fix1 = {{"100", "1"}, {"101", "г-1"}, {"102", "2026-06-01T23:59:58.500Z"}};
  const nlohmann::json fix2 = {{"100", "2"}, {"101", "г-1"}};
  EXPECT_EQ(rows[0].semantics, fix1);
  EXPECT_EQ(rows[1].semantics, fix2) << "no NAME from the waypoint's name, no TIME it has not";
  const std::vector<std::string> times{"23:59:58.00", "23:59:58.50", "23:59:59.00", "00:00:00.50", "00:00:01.00"};
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(rows[2 + i].semantics, nlohmann::json({{"102", times[i]}})) << i;
  const auto plane = rows[0].Points();
  ASSERT_EQ(plane.size(), 1u);
  EXPECT_LE(std::hypot(plane[0].first - 22737002, plane[0].second - 4772002), 0.001);

  const std::string csv = dir + "/other.csv", other = dir + "/other.gpx";
  std::ofstream(csv) << "name,time,lon,lat\nМыс,2026-06-01T08:30:15.250Z,131.95,43.05\n";
  const Result made = Sh("ogr2ogr -f GPX " + other + " " + csv +
                         " -nln waypoints -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat -oo AUTODETECT_TYPE=YES");
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(Run("import " + other + " " + back + " --layer waypoints --code 11200000").status, 0);
  const nlohmann::json named = {{"9", "Мыс"}, {"102", "2026-06-01T08:30:15.250Z"}};
  EXPECT_EQ(Rows(back, dir).back().semantics, named);
}

// KML for viewers: the map's title names the document (its XML's own
// characters escaped), every id is an XML identifier (the title, with
// spaces and a dash, is none), the placemarks' data name their schema,
// both of GDAL's KML readers and gpsbabel read every placemark back where
// PROJ puts the plane points.
TEST_F(Export, KmlDocumentNamedAfterTheMap) {
  const std::string map = dir + "/titled.sit";
  const std::string title = "Бухта <А> & мыс — промер";
  ASSERT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 22 --name '" + title + "'").status, 0);
  Add(map, "--code 11200000 --local 2 --semantic FIXNO=1 --semantic TACK=г-1 4772002 22737002");
  Add(map, "--code 22300000 --local 1 --semantic NAME=Мыс 4772000 22737000 4772000 22737100 4772100 22737100");
  Add(map, "--code 12120000 --local 2 --semantic TIME=2026-06-01T10:00:00.00Z 4772010 22737010");
  const std::string kml = dir + "/t.kml";
  const Result r = Run("export " + map + " " + kml);
  ASSERT_EQ(r.status, 0) << r.err;
  const Result lint = Sh("xmllint --noout " + kml);
  EXPECT_EQ(lint.status, 0) << lint.err;
  EXPECT_EQ(XPath(kml, {kKmlNs}, "string(/k:kml/k:Document/k:name) = '" + title + "'"), "true");
  EXPECT_EQ(XPath(kml, {kKmlNs}, "count(//k:Placemark)"), "3");
  EXPECT_EQ(XPath(kml, {kKmlNs}, "count(//k:SchemaData[@schemaUrl = concat('#', //k:Schema/@id)])"), "3");
  EXPECT_EQ(XPath(kml, {kKmlNs}, "string(//k:Placemark[3]/k:name)"), "Точка пути");
  const std::string text = ReadFile(kml);
  const std::regex id(R"rx( id="([^"]*)")rx");
  std::vector<std::string> ids;
  for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) {
    ids.push_back((*it)[1].str());
    EXPECT_TRUE(std::regex_match(ids.back(), std::regex("[A-Za-z_][A-Za-z0-9._-]*"))) << "not an xs:ID: " << ids.back();
  }
  EXPECT_GE(ids.size(), 2u) << "the document's and the schema's: " << text;

  const std::vector<std::string> names{"г-1 1", "Мыс", "Точка пути"};
  for (const std::string open : {"", "--config GDAL_SKIP LIBKML"}) {
    SCOPED_TRACE(open.empty() ? "LIBKML" : "KML");
    const std::string info = Sh("ogrinfo -ro " + open + " " + kml + " -al -so").out;
    EXPECT_NE(info.find(open.empty() ? "driver `LIBKML'" : "driver `KML'"), std::string::npos) << info;
    EXPECT_EQ(Field(kml, "", "Name", open), names);
  }
  EXPECT_EQ(Field(kml, "", "FIXNO"), (std::vector<std::string>{"1"}));
  const auto babel = Babel("kml", kml);
  ASSERT_EQ(babel.size(), 2u) << "the fix point and the track point";
  EXPECT_EQ(babel[0].at("Name"), "г-1 1");
  const auto plane = ProjPlane({{std::stod(babel[0].at("Longitude")), std::stod(babel[0].at("Latitude"))}}, kZone, dir);
  EXPECT_LE(std::hypot(plane[0].first - 22737002, plane[0].second - 4772002), 0.2) << "gpsbabel's 6 decimals";
  EXPECT_LE(FromPlane(Sh("ogrinfo -ro -q " + kml + " -where \"FIXNO = '1'\" -al").out, 22737002, 4772002), 0.01);
}

// GeoJSON features carry the name a viewer shows, as GPX waypoints and KML
// placemarks do, beside the NAME semantic; CSV begins with a byte order
// mark only when asked, and reads the same either way.
TEST_F(Export, GeoJsonNamesAndCsvByteOrderMark) {
  const std::string map = Survey();
  Add(map, "--code 22300000 --local 1 --semantic NAME=Мыс 4772000 22737000 4772000 22737100 4772100 22737100");
  const std::string geojson = dir + "/s.geojson";
  ASSERT_EQ(Run("export " + map + " " + geojson).status, 0);
  const auto doc = nlohmann::json::parse(ReadFile(geojson));
  ASSERT_EQ(doc["features"].size(), 11u);
  EXPECT_EQ(doc["features"][0]["properties"].value("name", ""), "Точка пути") << "no name of its own: its kind's";
  EXPECT_EQ(doc["features"][5]["properties"].value("name", ""), "г-1 1");
  EXPECT_EQ(doc["features"][6]["properties"].value("name", ""), "1") << "a label: its text";
  EXPECT_EQ(doc["features"][10]["properties"].value("name", ""), "Мыс");
  EXPECT_EQ(doc["features"][10]["properties"].value("NAME", ""), "Мыс");
  EXPECT_EQ(Field(geojson, "", "name").size(), 11u) << "GDAL reads the name of each";

  const std::string plain = dir + "/plain.csv", bom = dir + "/bom.csv";
  ASSERT_EQ(Run("export " + map + " " + plain).status, 0);
  ASSERT_EQ(Run("export " + map + " " + bom + " --bom").status, 0);
  EXPECT_EQ(ReadFile(plain).substr(0, 4), "key,");
  EXPECT_EQ(ReadFile(bom).substr(0, 7), "\xEF\xBB\xBFkey,");
  EXPECT_EQ(ReadFile(bom).substr(3), ReadFile(plain));
  EXPECT_EQ(Field(bom, "", "key"), Field(plain, "", "key")) << "GDAL takes the first column's name past the mark";
  EXPECT_EQ(Field(bom, "", "TACK"), Field(plain, "", "TACK"));
}

// Shapefiles: a set for each kind of shape, attributes as in a table,
// texts declared UTF-8 (.cpg) and cut between characters where a
// Shapefile's 254 bytes end (said), the map's system with the survey's shift
// in the .prj; GDAL reads each back on the plane. An existing set is never
// overwritten, and a refused export leaves nothing.
TEST_F(Export, ShapefilesForEachKindOfShape) {
  const std::string map = Survey();
  std::string longText;
  for (int i = 0; i < 150; ++i) longText += "ж";
  Add(map, "--code 22300000 --local 1 --semantic NAME=" + longText +
               " 4772000 22737000 4772000 22737100 4772100 22737100");
  Add(map, "--code 22100000 --local 2 --semantic DEPTH=4.5 4772300 22737300 4772310 22737310");
  const std::string base = dir + "/survey";
  const Result r = Run("export " + map + " " + base + ".shp");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "exported 7 objects to " + base + "_points.shp\nexported 1 objects to " + base +
                       "_multipoints.shp\nexported 3 objects to " + base + "_lines.shp\nexported 1 objects to " + base +
                       "_polygons.shp\nnote: cut 1 texts of column NAME to the 254 bytes a Shapefile column holds\n");
  for (const char* set : {"_points", "_multipoints", "_lines", "_polygons"}) {
    SCOPED_TRACE(set);
    EXPECT_EQ(ReadFile(base + set + ".cpg"), "UTF-8");
    EXPECT_NE(ReadFile(base + set + ".prj").find("TOWGS84[23.92"), std::string::npos);
    const std::string info = Sh("ogrinfo -ro -so " + base + set + ".shp -al").out;
    EXPECT_NE(info.find("BOUNDCRS"), std::string::npos) << "GDAL reads the shift: " << info;
    EXPECT_NE(info.find("Gauss-Kruger zone 22"), std::string::npos) << info;
  }
  const std::string points = base + "_points.shp";
  EXPECT_EQ(Field(points, "", "key"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "9"}));
  const std::string none = "(null)";
  EXPECT_EQ(Field(points, "", "TACK"), (std::vector<std::string>{none, none, none, none, none, "г-1", "г-1"}));
  EXPECT_NE(Sh("ogrinfo -ro -q " + points + " -al -where key=6").out.find("POINT (22737002 4772002)"),
            std::string::npos);
  EXPECT_EQ(Field(base + "_lines.shp", "", "text"), (std::vector<std::string>{"1", "г-1", none}));
  EXPECT_NE(Sh("ogrinfo -ro -q " + base + "_multipoints.shp -al").out.find(
                "MULTIPOINT ((22737300 4772300),(22737310 4772310))"),
            std::string::npos);
  const auto name = Field(base + "_polygons.shp", "", "NAME");
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0], longText.substr(0, 254)) << "127 whole letters";

  const std::string again = ReadFile(points);
  const Result twice = Run("export " + map + " " + base + ".shp");
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find(base + "_points.shp already exists"), std::string::npos) << twice.err;
  EXPECT_EQ(ReadFile(points), again);
  // Only the set of lines is in the way: refused before any is written.
  std::ofstream(dir + "/other_lines.dbf") << "mine";
  const Result blocked = Run("export " + map + " " + dir + "/other --format shp");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("other_lines.dbf already exists"), std::string::npos) << blocked.err;
  EXPECT_FALSE(std::ifstream(dir + "/other_points.shp").good());
  EXPECT_EQ(ReadFile(dir + "/other_lines.dbf"), "mine");
}

// DXF for drafting programs: points, lines and area outlines on a layer per
// kind, the labels as texts read from below (the second turned round and
// ending at its point, as the map draws it), 2.5 mm high at the map's scale,
// on the plane; a plan without a coordinate system goes too.
TEST_F(Export, DxfDrawing) {
  const std::string map = Survey();
  Add(map, "--code 22300000 --local 1 4772000 22737000 4772000 22737100 4772100 22737100");
  const std::string dxf = dir + "/s.dxf";
  const Result r = Run("export " + map + " " + dxf);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "exported 11 objects to " + dxf + "\n");
  EXPECT_EQ(Field(dxf, "", "Layer"),
            (std::vector<std::string>{"TRACK_POINT", "TRACK_POINT", "TRACK_POINT", "TRACK_POINT", "TRACK_POINT",
                                      "FIX_POINT", "FIX_LABEL", "FIX_LABEL", "FIX_POINT", "FIX_LINE", "SHOAL"}));
  EXPECT_EQ(Field(dxf, "", "Text"), (std::vector<std::string>{"1", "г-1"}));
  const std::string all = Sh("ogrinfo -ro -q " + dxf + " -al").out;
  for (const char* drawn : {"POINT (22737002 4772002)", "POINT (22737012 4772012)", "POINT (22736992 4771992)",
                            "LINESTRING (22737002 4772002,22737100 4772100)",
                            "(22737000 4772000,22737100 4772000,22737100 4772100,22737000 4772000)"})
    EXPECT_NE(all.find(drawn), std::string::npos) << drawn << " in " << all;
  const std::regex label(R"rx(LABEL\(f:"DejaVu Sans",t:"([^"]*)",(a:[-0-9.]+,)?s:25g,p:([0-9]))rx");
  std::vector<std::string> labels;
  for (std::sregex_iterator it(all.begin(), all.end(), label), end; it != end; ++it)
    labels.push_back((*it)[1].str() + " " + (*it)[2].str() + "p" + (*it)[3].str());
  EXPECT_EQ(labels, (std::vector<std::string>{"1 p1", "г-1 p3"})) << all;
  EXPECT_EQ(all.find("BRUSH"), std::string::npos) << "outlines, not filled hatches";
  // Metres declared, so that drafting programs insert the plan unscaled.
  EXPECT_EQ(DxfHeader(dxf, "$INSUNITS"), "6") << "metres";
  EXPECT_EQ(DxfHeader(dxf, "$MEASUREMENT"), "1") << "metric";

  const std::string plan = dir + "/p.map", pdxf = dir + "/p.dxf";
  ASSERT_EQ(Run("create-plan " + plan + " " + Rsc()).status, 0);
  Add(plan, "--code 31110000 --local 0 100 200 300 400");
  ASSERT_EQ(Run("export " + plan + " " + pdxf).status, 0);
  EXPECT_NE(Sh("ogrinfo -ro -q " + pdxf + " -al").out.find("LINESTRING (200 100,400 300)"), std::string::npos);
  EXPECT_EQ(DxfHeader(pdxf, "$INSUNITS"), "6");
  EXPECT_EQ(DxfHeader(pdxf, "$MEASUREMENT"), "1");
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

// From a raw record to the survey's product through lotvel-map, on a
// made-up survey of known truth (synthsurvey.h: a seabed with a swell and a
// shoal, a tide, 0.5 m draft, 3 cm of noise, 7 main and 3 cross lines, one
// main line's sounder 0.6 m deep): the soundings rebuilt onto a zone-6 map,
// reduced, compared at the crossings, gridded and contoured, each checked
// against the truth and against GDAL's own tools on the same points.
#include <gdal_priv.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "mapfiles.h"
#include "maptool.h"
#include "synthsurvey.h"

namespace {

using namespace maptool;

// 7 main and 3 cross lines; with LOTVEL_FULL_SURVEY set in the
// environment, the 21 main and 5 cross lines of 600 m of synthsurvey.h, for
// a run by hand that reports the full figures.
synth::Layout SmallSurvey() { return std::getenv("LOTVEL_FULL_SURVEY") ? synth::Layout() : synth::Small(); }

const char* const kDatum = "наинизший теоретический уровень";

// A row of a CSV without quoted commas, by column name.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> header;
  auto split = [](const std::string& l) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(l);
    while (std::getline(in, field, ',')) {
      if (!field.empty() && field.back() == '\r') field.pop_back();
      if (field.size() >= 2 && field.front() == '"') field = field.substr(1, field.size() - 2);
      fields.push_back(field);
    }
    return fields;
  };
  while (std::getline(lines, line)) {
    if (header.empty()) {
      header = split(line);
      continue;
    }
    const std::vector<std::string> fields = split(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::string& text) { return std::stod(text); }

// A word for the shell, whatever quotes it holds.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// "2026-06-09T10:20:30.25Z" as seconds since 1970, read here on its own.
double UtcSeconds(const std::string& text) {
  std::tm tm{};
  double second = 0;
  std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lfZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
              &second);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return double(timegm(&tm)) + second;
}

class Processing : public MapTool {
 protected:
  // The survey written and rebuilt once for all the tests; each works on a
  // copy of the map.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/lotvel-processing-suite-XXXXXX";
    suite_ = ::mkdtemp(pattern);
    survey_ = new synth::Survey(SmallSurvey());
    survey_->WriteRecord(suite_ + "/survey.2026-06-09.nmea");
    std::ofstream(suite_ + "/levels.csv") << survey_->LevelsCsv(600);
    const std::string bin = LOTVEL_BIN_DIR;
    const synth::Layout l = SmallSurvey();
    char frame[128];
    std::snprintf(frame, sizeof frame, " --frame %.0f,%.0f,%.0f,%.0f", l.x0 - 100, l.y0 - 100, l.x0 + l.length + 100,
                  l.y0 + (l.mainLines - 1) * l.spacing + 100);
    const Result made = Shell(bin + "/lotvel-map create-site " + suite_ + "/base.sit " + bin +
                                  "/plan501.rsc --zone 6 --scale 2000" + frame,
                              suite_);
    ASSERT_EQ(made.status, 0) << made.err;
    const Result rebuilt = Shell(bin + "/lotvel-map soundings " + suite_ + "/survey.2026-06-09.nmea " + suite_ +
                                     "/base.sit --draft 0.5",
                                 suite_);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  }
  static void TearDownTestSuite() {
    delete survey_;
    std::filesystem::remove_all(suite_);
  }

  std::string Map() {
    const std::string map = dir + "/survey.sit";
    std::filesystem::copy_file(suite_ + "/base.sit", map);
    return map;
  }
  std::string Levels() const { return suite_ + "/levels.csv"; }
  const synth::Survey& Truth() const { return *survey_; }
  std::vector<Row> OfCode(const std::string& map, int code) {
    std::vector<Row> rows;
    for (const Row& r : Rows(map, dir))
      if (r.code == code) rows.push_back(r);
    return rows;
  }
  // A reduced copy of the survey's map.
  std::string Reduced() {
    const std::string map = Map();
    const Result r = Run("tide " + map + " --levels " + Levels());
    EXPECT_EQ(r.status, 0) << r.err;
    return map;
  }
  // The GeoTIFF's cells as GDAL reads them.
  struct Grid {
    double t[6];
    int columns, rows;
    std::vector<float> cells;
    double nodata;
    bool hasNodata;
    float At(int c, int r) const { return cells[static_cast<std::size_t>(r) * columns + c]; }
    bool Has(int c, int r) const { return c >= 0 && r >= 0 && c < columns && r < rows && At(c, r) != float(nodata); }
    // Centre of a cell, plane X north and Y east.
    double X(int r) const { return t[3] + (r + 0.5) * t[5]; }
    double Y(int c) const { return t[0] + (c + 0.5) * t[1]; }
  };
  static Grid Read(const std::string& tif) {
    GDALAllRegister();
    Grid g{};
    GDALDatasetUniquePtr ds(GDALDataset::Open(tif.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    EXPECT_TRUE(ds) << tif;
    if (!ds) return g;
    ds->GetGeoTransform(g.t);
    g.columns = ds->GetRasterXSize();
    g.rows = ds->GetRasterYSize();
    g.cells.resize(static_cast<std::size_t>(g.columns) * g.rows);
    int has = 0;
    g.nodata = ds->GetRasterBand(1)->GetNoDataValue(&has);
    g.hasNodata = has != 0;
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, g.columns, g.rows, g.cells.data(), g.columns, g.rows,
                                             GDT_Float32, 0, 0, nullptr),
              CE_None);
    return g;
  }

  static std::string suite_;
  static synth::Survey* survey_;
};

std::string Processing::suite_;
synth::Survey* Processing::survey_ = nullptr;

TEST_F(Processing, TideBringsTheDepthsToTheSeabedAndAgainChangesNothing) {
  const std::string map = Map();
  const Result first = Run("tide " + map + " --levels " + Levels());
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<Row> soundings = OfCode(map, 22100000);
  ASSERT_GT(soundings.size(), 300u);
  EXPECT_NE(first.out.find("reduced to «" + std::string(kDatum) + "»: " + std::to_string(soundings.size()) + " soundings"),
            std::string::npos) << first.out;
  EXPECT_NE(first.out.find("outside the levels' time span: 0\n"), std::string::npos) << first.out;
  // The sounder's noise (3 cm) is all that is left: no bias, its spread,
  // nothing far beyond it.
  double worst = 0, sum = 0, squares = 0;
  int faulty = 0, compared = 0;
  for (const Row& s : soundings) {
    const auto p = s.Points()[0];  // east, north
    const double depth = Number(s.Semantic(4)), measured = Number(s.Semantic(114)), level = Number(s.Semantic(115));
    const double seabed = Truth().Seabed(p.second, p.first);
    EXPECT_EQ(std::llround(depth * 100), std::llround(measured * 100) - std::llround(level * 100)) << s.key;
    EXPECT_NEAR(level, Truth().Tide(UtcSeconds(s.Semantic(102))), 0.006) << s.key;
    EXPECT_EQ(s.Semantic(8), kDatum);
    if (Truth().FaultyAt(UtcSeconds(s.Semantic(102)))) {
      // The faulty sounder's 0.6 m stays in its depths: nothing hides it.
      EXPECT_NEAR(depth - seabed, 0.6, 0.17) << s.key;
      ++faulty;
      continue;
    }
    const double error = depth - seabed;
    worst = std::max(worst, std::abs(error));
    sum += error;
    squares += error * error;
    ++compared;
  }
  const double mean = sum / compared, rms = std::sqrt(squares / compared);
  EXPECT_LT(std::abs(mean), 0.01);
  EXPECT_GT(rms, 0.02);
  EXPECT_LT(rms, 0.045);
  EXPECT_LT(worst, 0.17);
  EXPECT_GT(faulty, 20);
  std::printf("reduced depths against the seabed: mean %+.4f m, rms %.4f m, worst %.3f m over %d soundings "
              "(%d of the faulty line aside)\n",
              mean, rms, worst, compared, faulty);

  // Again: nothing written, the file's objects as they were.
  const Result again = Run("tide " + map + " --levels " + Levels());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("written: 0 "), std::string::npos) << again.out;
  const std::vector<Row> after = OfCode(map, 22100000);
  ASSERT_EQ(after.size(), soundings.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].semantics, soundings[i].semantics);

  // The export's depth is the reduced one, beside the measured depth and
  // the level.
  const Result exported = Run("export " + map + " " + dir + "/s.csv --codes 22100000");
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto rows = CsvRows(ReadFile(dir + "/s.csv"));
  ASSERT_EQ(rows.size(), soundings.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_DOUBLE_EQ(Number(rows[i].at("depth")), Number(soundings[i].Semantic(4)));
    EXPECT_DOUBLE_EQ(Number(rows[i].at("measured_depth")), Number(soundings[i].Semantic(114)));
    EXPECT_DOUBLE_EQ(Number(rows[i].at("water_level")), Number(soundings[i].Semantic(115)));
  }

  // Other levels, half a metre higher and ending mid-survey: reduced again from
  // the measured depths; those after the levels' end are named and stand
  // at the water surface again.
  std::istringstream in(ReadFile(Levels()));
  std::string line, shifted = "time,level\n";
  std::getline(in, line);
  std::vector<std::string> readings;
  while (std::getline(in, line)) readings.push_back(line);
  for (std::size_t i = 0; i < readings.size() / 2; ++i) {
    const auto comma = readings[i].find(',');
    char level[32];
    std::snprintf(level, sizeof level, "%.3f", Number(readings[i].substr(comma + 1)) + 0.5);
    shifted += readings[i].substr(0, comma + 1) + level + "\n";
  }
  std::ofstream(dir + "/shifted.csv") << shifted;
  const Result other = Run("tide " + map + " --levels " + dir + "/shifted.csv --datum 'условный нуль'");
  ASSERT_EQ(other.status, 0) << other.err;
  int outside = 0;
  for (const Row& s : OfCode(map, 22100000)) {
    const auto it = std::find_if(soundings.begin(), soundings.end(), [&](const Row& r) { return r.key == s.key; });
    ASSERT_NE(it, soundings.end());
    EXPECT_EQ(s.Semantic(114), it->Semantic(114));
    if (s.Semantic(8) == "мгновенный уровень") {
      ++outside;
      EXPECT_EQ(s.Semantic(4), s.Semantic(114));
      EXPECT_EQ(s.Semantic(115), "");
      EXPECT_NE(other.out.find("  key " + std::to_string(s.key) + " at " + s.Semantic(102)), std::string::npos);
    } else {
      EXPECT_EQ(s.Semantic(8), "условный нуль");
      EXPECT_EQ(std::llround(Number(s.Semantic(4)) * 100), std::llround(Number(it->Semantic(4)) * 100) - 50) << s.key;
    }
  }
  EXPECT_GT(outside, 0);
  EXPECT_NE(other.out.find("outside the levels' time span: " + std::to_string(outside) + "\n"), std::string::npos);
}

TEST_F(Processing, TheCrosscheckFindsEveryCrossingAndFlagsTheFaultyLine) {
  const std::string map = Reduced();
  const std::string report = dir + "/report.csv";
  const Result r = Run("crosscheck " + map + " --order special --out " + report);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = CsvRows(ReadFile(report));
  const synth::Layout l = SmallSurvey();
  ASSERT_EQ(rows.size(), std::size_t(l.mainLines * l.crossLines));
  const int all = l.mainLines * l.crossLines, passing = all - l.crossLines;
  EXPECT_NE(r.out.find("crossings: " + std::to_string(all) + "\n"), std::string::npos) << r.out;
  const double faultyY = l.y0 + (l.faultyLine - 1) * l.spacing;
  std::set<double> crossLines;
  int flagged = 0;
  for (const auto& row : rows) {
    const double x = Number(row.at("X")), y = Number(row.at("Y"));
    const double a = Number(row.at("depth_a")), b = Number(row.at("depth_b")), d = Number(row.at("difference"));
    const double allowed = Number(row.at("allowed"));
    EXPECT_NEAR(d, a - b, 1e-9);
    EXPECT_NEAR(allowed, std::hypot(0.25, 0.0075 * (a + b) / 2), 0.005 + 1e-9);
    EXPECT_EQ(row.at("within"), std::abs(d) <= allowed + 1e-9 ? "yes" : "no");
    crossLines.insert(std::round(x));
    const bool faulty = std::abs(y - faultyY) < 0.05;
    if (row.at("within") == "no") {
      ++flagged;
      EXPECT_TRUE(faulty) << x << ' ' << y;
    }
    // The main line was sailed first: its depth is depth_a.
    EXPECT_NEAR(a - (faulty ? 0.6 : 0), Truth().Seabed(x, y), 0.12);
    EXPECT_NEAR(b, Truth().Seabed(x, y), 0.12);
    EXPECT_LT(row.at("time_a"), row.at("time_b"));
  }
  EXPECT_EQ(flagged, l.crossLines);
  EXPECT_EQ(crossLines.size(), std::size_t(l.crossLines));
  char share[128];
  std::snprintf(share, sizeof share, "within the allowed (special, a 0.25 m, b 0.0075): %d of %d (%.1f %%)", passing,
                all, 100.0 * passing / all);
  EXPECT_NE(r.out.find(share), std::string::npos) << r.out;
  EXPECT_EQ(OfCode(map, 13230000).size(), std::size_t(passing));
  EXPECT_EQ(OfCode(map, 13240000).size(), std::size_t(l.crossLines));
  std::printf("%s", r.out.c_str());

  // Again at order 2: everything passes, and the map's crossings are
  // replaced, not doubled; the report is never overwritten.
  EXPECT_EQ(Run("crosscheck " + map + " --order 2 --out " + report).status, 1);
  const Result loose = Run("crosscheck " + map + " --order 2");
  ASSERT_EQ(loose.status, 0) << loose.err;
  EXPECT_NE(loose.out.find(std::to_string(all) + " of " + std::to_string(all)), std::string::npos) << loose.out;
  EXPECT_EQ(OfCode(map, 13230000).size(), std::size_t(all));
  EXPECT_TRUE(OfCode(map, 13240000).empty());
  for (const Row& c : OfCode(map, 13230000)) EXPECT_EQ(c.Semantic(118), "разряд 2");
}

TEST_F(Processing, TheSurfaceIsTheSeabedAsGdalGridsItAndPlacesIt) {
  const std::string map = Reduced();
  const std::string tif = dir + "/surface.tif";
  const Result r = Run("surface " + map + " " + tif + " --cell 5");
  ASSERT_EQ(r.status, 0) << r.err;
  const Grid ours = Read(tif);
  ASSERT_TRUE(ours.hasNodata);
  EXPECT_DOUBLE_EQ(ours.t[1], 5);
  EXPECT_DOUBLE_EQ(ours.t[5], -5);
  EXPECT_DOUBLE_EQ(std::fmod(ours.t[0], 5), 0);
  EXPECT_DOUBLE_EQ(std::fmod(ours.t[3], 5), 0);
  EXPECT_EQ(Run("surface " + map + " " + tif + " --cell 5").status, 1);  // never overwritten

  // Against the truth, inside the survey and away from the faulty line.
  const synth::Layout l = SmallSurvey();
  double worst = 0;
  int cells = 0, empty = 0;
  for (int row = 0; row < ours.rows; ++row)
    for (int column = 0; column < ours.columns; ++column) {
      const double x = ours.X(row), y = ours.Y(column);
      if (!Truth().Inside(x, y, 5)) continue;
      if (!ours.Has(column, row)) {
        ++empty;
        continue;
      }
      if (Truth().NearFaultyLine(x, y, l.spacing / 2)) continue;
      worst = std::max(worst, std::abs(ours.At(column, row) - Truth().Seabed(x, y)));
      ++cells;
    }
  EXPECT_EQ(empty, 0);
  EXPECT_GT(cells, 500);
  EXPECT_LT(worst, 0.15);
  std::printf("surface against the seabed: worst %.3f m over %d cells of 5 m\n", worst, cells);

  // gdal_grid on the same points (the map's soundings, read by GDAL from the
  // map file itself) gives the same cells and the same hull.
  const std::string points =
      "-sql " + Quoted("SELECT geom, CAST(json_extract(semantics, '$.\"4\"') AS REAL) AS depth FROM objects "
                       "WHERE code = 22100000") + " -zfield depth ";
  char extent[256];
  std::snprintf(extent, sizeof extent, " -txe %.3f %.3f -tye %.3f %.3f -outsize %d %d -ot Float32 ", ours.t[0],
                ours.t[0] + 5 * ours.columns, ours.t[3], ours.t[3] - 5 * ours.rows, ours.columns, ours.rows);
  for (const auto& [method, gdal] : {std::pair{"tin", "linear:radius=0:nodata=-32768"},
                                     std::pair{"idw", "invdistnn:power=2:radius=50:max_points=12:min_points=1:nodata=-32768"}}) {
    SCOPED_TRACE(method);
    const std::string mine = dir + "/" + method + ".tif", theirs = dir + "/gdal-" + method + ".tif";
    if (std::string(method) != "tin") {
      ASSERT_EQ(Run("surface " + map + " " + mine + " --cell 5 --method " + method).status, 0);
    }
    const Result g = Sh("gdal_grid -q -a " + std::string(gdal) + extent + points + map + " " + theirs);
    ASSERT_EQ(g.status, 0) << g.err;
    const Grid a = Read(std::string(method) == "tin" ? tif : mine), b = Read(theirs);
    ASSERT_EQ(a.columns, b.columns);
    ASSERT_EQ(a.rows, b.rows);
    int compared = 0;
    for (int row = 0; row < a.rows; ++row)
      for (int column = 0; column < a.columns; ++column) {
        if (std::string(method) == "tin") {
          EXPECT_EQ(a.Has(column, row), b.At(column, row) != -32768.f) << row << ' ' << column;
        }
        if (!a.Has(column, row)) continue;
        EXPECT_NEAR(a.At(column, row), b.At(column, row), 1e-3) << row << ' ' << column;
        ++compared;
      }
    EXPECT_GT(compared, 1000);
  }

  // GDAL puts the receiver's positions where the survey's GOST chain does
  // (lotvel-nmea's plane coordinates of the same GGA sentences), within a
  // centimetre, and reads the depth of the cell the survey put them in.
  std::ifstream record(suite_ + "/survey.2026-06-09.nmea");
  std::ofstream ggas(dir + "/gga.nmea"), lonLat(dir + "/lonlat.txt");
  std::vector<std::pair<double, double>> wgs;
  int n = 0;
  for (std::string line; std::getline(record, line);) {
    const auto at = line.find("$GPGGA");
    if (at == std::string::npos || n++ % 10 != 0) continue;
    const std::string gga = line.substr(at, line.find_last_not_of("\r") + 1 - at);
    ggas << gga << "\r\n";
    std::vector<std::string> f;
    std::istringstream fields(gga);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    const double lat = std::stod(f[2].substr(0, 2)) + std::stod(f[2].substr(2)) / 60;
    const double lon = std::stod(f[4].substr(0, 3)) + std::stod(f[4].substr(3)) / 60;
    wgs.emplace_back(lon, lat);
    char text[64];
    std::snprintf(text, sizeof text, "%.10f %.10f\n", lon, lat);
    lonLat << text;
  }
  ggas.close();
  lonLat.close();
  const Result gost = Sh(std::string(LOTVEL_BIN_DIR) + "/lotvel-nmea " + dir + "/gga.nmea");
  ASSERT_EQ(Sh("gdalsrsinfo -o wkt1 --single-line " + tif + " > " + dir + "/surface.wkt").status, 0);
  const Result placed = Sh("gdaltransform -s_srs EPSG:4326 -t_srs " + dir + "/surface.wkt < " + dir + "/lonlat.txt");
  std::istringstream gostLines(gost.out), placedLines(placed.out);
  for (std::size_t i = 0; i < wgs.size(); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(gostLines, line));
    // Time, latitude and longitude as received, X, Y: tab-separated.
    std::vector<std::string> f;
    std::istringstream tabs(line);
    for (std::string field; std::getline(tabs, field, '\t');) f.push_back(field);
    ASSERT_EQ(f.size(), 5u) << line;
    double east = 0, north = 0, h = 0;
    ASSERT_TRUE(placedLines >> east >> north >> h);
    EXPECT_NEAR(east, Number(f[4]), 0.01);
    EXPECT_NEAR(north, Number(f[3]), 0.01);
  }
  EXPECT_GT(wgs.size(), 50u);

  // GDAL reads at a cell's centre, given in WGS-84, that cell's depth.
  std::ofstream centres(dir + "/centres.txt");
  std::vector<std::pair<int, int>> centred;
  for (int row = 1; row < ours.rows; row += 7)
    for (int column = 1; column < ours.columns; column += 7) {
      if (!ours.Has(column, row)) continue;
      const auto [lon, lat] = Truth().LonLat(ours.X(row), ours.Y(column));
      char text[64];
      std::snprintf(text, sizeof text, "%.10f %.10f\n", lon, lat);
      centres << text;
      centred.emplace_back(column, row);
    }
  centres.close();
  const Result values = Sh("gdallocationinfo -valonly -wgs84 " + tif + " < " + dir + "/centres.txt");
  std::istringstream valueLines(values.out);
  for (const auto& [column, row] : centred) {
    std::string value;
    ASSERT_TRUE(std::getline(valueLines, value));
    EXPECT_NEAR(Number(value), ours.At(column, row), 1e-4) << row << ' ' << column;
  }
  EXPECT_GT(centred.size(), 20u);
}

TEST_F(Processing, IsobathsLieAtTheirDepthAsGdalContourDrawsThem) {
  const std::string map = Reduced();
  const std::string tif = dir + "/surface.tif";
  ASSERT_EQ(Run("surface " + map + " " + tif + " --cell 5").status, 0);
  // An isobath of a chart brought in: never the step's to replace.
  ASSERT_EQ(Run("add " + map + " --code 22200000 --local 0 --semantic DEPTH=20 4930000 6540000 4930010 6540010").status, 0);
  const Result r = Run("contours " + map + " --interval 1 --surface " + tif);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Row> lines;
  for (const Row& row : OfCode(map, 22200000))
    if (!row.Semantic(122).empty()) lines.push_back(row);
  ASSERT_FALSE(lines.empty());
  const Grid grid = Read(tif);
  double worst = 0;
  std::size_t vertices = 0;
  std::map<std::string, std::size_t> ours;
  for (const Row& line : lines) {
    EXPECT_EQ(line.Semantic(8), kDatum);
    EXPECT_EQ(line.Semantic(122), "surface.tif");
    const double depth = Number(line.Semantic(4));
    EXPECT_EQ(depth, std::round(depth));
    for (const auto& [east, north] : line.Points()) {
      ++ours[line.Semantic(4)];
      // Away from the faulty line and the grid's border cells, which GDAL
      // carries on flat.
      if (Truth().NearFaultyLine(north, east, SmallSurvey().spacing / 2) || !Truth().Inside(north, east, 5)) continue;
      worst = std::max(worst, std::abs(Truth().Seabed(north, east) - depth));
      ++vertices;
    }
  }
  EXPECT_GT(vertices, 100u);
  EXPECT_LT(worst, 0.25);
  std::printf("isobath vertices against the seabed: worst %.3f m over %zu vertices\n", worst, vertices);

  // gdal_contour on the same surface: the same lines, vertex for vertex.
  const Result g = Sh("gdal_contour -q -i 1 -a depth -f CSV -lco GEOMETRY=AS_WKT " + tif + " " + dir + "/gdal.csv");
  ASSERT_EQ(g.status, 0) << g.err;
  std::map<std::string, std::size_t> theirs;
  std::size_t gdalLines = 0;
  for (const auto& row : CsvRows(Sh("ogr2ogr -f CSV /vsistdout/ " + dir + "/gdal.csv -sql 'SELECT depth, "
                                      "ST_NumPoints(GEOMETRY) AS n FROM gdal' -dialect SQLite").out)) {
    char level[32];
    std::snprintf(level, sizeof level, "%g", Number(row.at("depth")));
    theirs[level] += static_cast<std::size_t>(Number(row.at("n")));
    ++gdalLines;
  }
  EXPECT_EQ(gdalLines, lines.size());
  EXPECT_EQ(ours, theirs);

  // Again, and once more from a surface made on the fly at the map's own
  // cell (5 m at 1:2000): replaced, never doubled; the chart's isobath stays.
  const Result again = Run("contours " + map + " --interval 1");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("replaced, drawn before: " + std::to_string(lines.size())), std::string::npos) << again.out;
  std::size_t now = 0, chart = 0;
  for (const Row& row : OfCode(map, 22200000)) {
    if (row.Semantic(122).empty())
      ++chart;
    else {
      ++now;
      EXPECT_EQ(row.Semantic(122), "TIN, ячейка 5 м");
    }
  }
  EXPECT_EQ(now, lines.size());
  EXPECT_EQ(chart, 1u);
}

TEST_F(Processing, BadInputSaysWhyAndLeavesTheMapAsItWas) {
  const std::string map = Reduced();
  std::ofstream(dir + "/bad.csv") << "time,level\n2026-06-09T10:00:00Z,1.0\n2026-06-09T10:10,one\n";
  const std::string before = ReadFile(map);
  const struct {
    std::string args, says;
  } cases[] = {
      {"tide " + map + " --levels " + dir + "/bad.csv", "line 3: not a level in metres: one"},
      {"tide " + map + " --levels " + dir + "/none.csv", "cannot read " + dir + "/none.csv"},
      {"tide " + map, "usage: lotvel-map tide"},
      {"crosscheck " + map + " --order 3", "the order must be special, 1a, 1b or 2: 3"},
      {"surface " + map + " " + dir + "/s.tif --cell 0", "the cell size must be a positive number"},
      {"surface " + map + " " + dir + "/s.tif --cell 0.001", "is too large: give a larger cell"},
      {"surface " + map + " " + dir + "/s.tif --cell 5 --method kriging", "the method must be tin or idw"},
      {"surface " + map + " " + dir + "/s.tif", "usage: lotvel-map surface"},
      {"contours " + map + " --interval -1", "the interval must be a positive number"},
      {"contours " + map + " --interval 1 --surface " + dir + "/none.tif", "cannot read"},
      {"contours " + map + " --interval 1 --surface x.tif --cell 5", "give either --surface or"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_TRUE(ReadFile(map) == before) << "the map file changed";
}

}  // namespace

// The coordinate system Lotvel's maps and exports declare, read by other
// GIS: GDAL's ogr2ogr reprojecting a map or a GeoPackage export to WGS-84
// lands where Lotvel's own GeoJSON does, and a GeoPackage export comes back
// onto the plane it left, in zones across the whole range.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mapfiles.h"
#include "maptool.h"

namespace {

using namespace maptool;
using LonLat = std::pair<double, double>;

// Every position of every feature of a GeoJSON file, feature by feature.
std::vector<std::vector<LonLat>> Positions(const std::string& file) {
  const auto doc = nlohmann::json::parse(ReadFile(file));
  std::vector<std::vector<LonLat>> all;
  std::function<void(const nlohmann::json&, std::vector<LonLat>&)> walk = [&](const nlohmann::json& c,
                                                                               std::vector<LonLat>& out) {
    if (c.is_array() && !c.empty() && c[0].is_number()) {
      out.emplace_back(c[0].get<double>(), c[1].get<double>());
    } else if (c.is_array()) {
      for (const auto& item : c) walk(item, out);
    }
  };
  for (const auto& f : doc["features"]) {
    all.emplace_back();
    if (!f["geometry"].is_null()) walk(f["geometry"]["coordinates"], all.back());
  }
  return all;
}

// Metres between two WGS-84 positions a few centimetres apart.
double Apart(const LonLat& a, const LonLat& b) {
  const double dLon = std::remainder(a.first - b.first, 360.0);
  return std::hypot(dLon * 111320 * std::cos(a.second * M_PI / 180), (a.second - b.second) * 110570);
}

class Crs : public MapTool {
 protected:
  // A user map in `zone` with a point, a line and an area from the zone's
  // middle to near its edges, at about 54 N.
  std::string ZoneMap(int zone, const std::string& name) {
    const std::string map = dir + "/" + name;
    const long long y0 = zone * 1000000LL + 500000;
    const Result c = Run("create-site " + map + " " + Rsc() + " --zone " + std::to_string(zone) +
                         " --scale 10000 --frame 5990000," + std::to_string(y0 - 200000) + ",6030000," +
                         std::to_string(y0 + 200000));
    EXPECT_EQ(c.status, 0) << c.err;
    auto at = [y0](double x, double dy) { return std::to_string(x) + " " + std::to_string(y0 + dy); };
    Add(map, "--code 22100000 --local 2 --semantic DEPTH=4.5 " + at(6000000.123, -150000.456));
    Add(map, "--code 31110000 --local 0 " + at(6001000.5, -1000.25) + " " + at(6010000, 0) + " " +
                 at(6020000.5, 190000.25));
    Add(map, "--code 22300000 --local 1 " + at(6000000, 100000) + " " + at(6000000, 101000) + " " +
                 at(6001000, 101000) + " " + at(6001000, 100000));
    return map;
  }
  void Add(const std::string& map, const std::string& args) {
    const Result r = Run("add " + map + " " + args);
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
  }
  // GDAL's own reprojection of a file's layer to WGS-84.
  std::string Reprojected(const std::string& source, const std::string& layer, const std::string& name) {
    const std::string out = dir + "/" + name;
    const Result r = Sh("ogr2ogr -f GeoJSON -t_srs EPSG:4326 -lco COORDINATE_PRECISION=10 " + out + " " + source +
                        " " + layer);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }
  void ExpectSame(const std::vector<std::vector<LonLat>>& got, const std::vector<std::vector<LonLat>>& lotvel,
                  double within, const std::string& what) {
    ASSERT_EQ(got.size(), lotvel.size()) << what;
    for (std::size_t f = 0; f < got.size(); ++f) {
      ASSERT_EQ(got[f].size(), lotvel[f].size()) << what << " feature " << f;
      for (std::size_t i = 0; i < got[f].size(); ++i)
        EXPECT_LE(Apart(got[f][i], lotvel[f][i]), within)
            << what << " feature " << f << " point " << i << ": " << got[f][i].first << " " << got[f][i].second
            << " against Lotvel's " << lotvel[f][i].first << " " << lotvel[f][i].second;
    }
  }
  // Plane points of every object, as `list` prints them.
  std::vector<std::vector<double>> Listed(const std::string& map) {
    std::vector<std::vector<double>> objects;
    std::istringstream lines(Run("list " + map).out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string field;
      std::vector<std::string> all;
      while (std::getline(fields, field, '\t')) all.push_back(field);
      const int n = std::stoi(all.at(5));
      objects.emplace_back();
      for (int i = 0; i < 2 * n; ++i) objects.back().push_back(std::stod(all.at(6 + i)));
    }
    return objects;
  }
};

// In zones 2 and 3 (where EPSG's Pulkovo 1942 codes are deprecated and GDAL
// would put another datum in their place), 10, 22 and 32: other GIS put the
// map and its GeoPackage and Shapefile exports where Lotvel does, and the export comes back
// to the millimetre.
TEST_F(Crs, OtherGisPlaceMapsAndExportsWhereLotvelDoes) {
  const std::string rules = dir + "/rules.json";
  std::ofstream(rules) << R"({"format": "lotvel-import-rules", "version": 1, "rules": [
      {"layer": "objects", "where": "code = 22100000", "code": 22100000, "semantics": {"DEPTH": "DEPTH"}},
      {"layer": "objects", "where": "code = 31110000", "code": 31110000},
      {"layer": "objects", "where": "code = 22300000", "code": 22300000}]})";
  for (int zone : {2, 3, 10, 22, 32}) {
    SCOPED_TRACE("zone " + std::to_string(zone));
    const std::string z = std::to_string(zone);
    const std::string map = ZoneMap(zone, "z" + z + ".sit");
    const std::string lotvel = dir + "/lotvel" + z + ".geojson", gpkg = dir + "/export" + z + ".gpkg";
    ASSERT_EQ(Run("export " + map + " " + lotvel).status, 0);
    ASSERT_EQ(Run("export " + map + " " + gpkg).status, 0);
    const auto own = Positions(lotvel);
    ASSERT_EQ(own.size(), 3u);
    ExpectSame(Positions(Reprojected(map, "objects", "map" + z + ".geojson")), own, 0.01, "the map");
    ExpectSame(Positions(Reprojected(gpkg, "objects", "gpkg" + z + ".geojson")), own, 0.01, "the export");
    // The Shapefile sets, one object each, by the .prj written beside them;
    // a Shapefile turns an outer ring clockwise, so the area's corners are
    // compared in one order.
    ASSERT_EQ(Run("export " + map + " " + dir + "/shp" + z + ".shp").status, 0);
    const char* const sets[] = {"_points", "_lines", "_polygons"};
    for (std::size_t s = 0; s < 3; ++s) {
      const std::string shp = dir + "/shp" + z + sets[s];
      auto got = Positions(Reprojected(shp + ".shp", "", "shp" + z + sets[s] + ".geojson"));
      auto expected = std::vector<std::vector<LonLat>>{own[s]};
      if (s == 2 && got.size() == 1) {
        std::sort(got[0].begin(), got[0].end());
        std::sort(expected[0].begin(), expected[0].end());
      }
      ExpectSame(got, expected, 0.01, shp);
    }
    const std::string declared = Sh("ogrinfo -ro -so " + map + " objects").out;
    EXPECT_NE(declared.find("BOUNDCRS"), std::string::npos) << declared;
    EXPECT_EQ(declared.find("1942(58)"), std::string::npos) << declared;

    const std::string back = dir + "/back" + z + ".sit";
    ASSERT_EQ(Run("create-site " + back + " " + Rsc() + " --zone " + z).status, 0);
    const Result r = Run("import " + gpkg + " " + back + " --rules " + rules);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = Listed(map), after = Listed(back);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t o = 0; o < before.size(); ++o) {
      ASSERT_EQ(after[o].size(), before[o].size()) << "object " << o;
      for (std::size_t i = 0; i < before[o].size(); ++i)
        EXPECT_NEAR(after[o][i], before[o][i], 0.001) << "object " << o << " coordinate " << i;
    }
  }
}

// A map written before maps declared the survey's shift (its objects table
// on EPSG's Pulkovo 1942 zone) still opens, takes objects and exports; what
// it exports declares the survey's shift.
TEST_F(Crs, MapsOfEarlierVersionsKeepOpening) {
  const std::string map = ZoneMap(22, "old.sit");
  const std::string epsg = Sh("gdalsrsinfo -o wkt1 EPSG:28422").out;
  ASSERT_NE(epsg.find("Pulkovo 1942 / Gauss-Kruger zone 22"), std::string::npos) << epsg;
  std::string definition;
  for (char c : epsg)
    if (c != '\n' && c != '\r') definition += c == '\'' ? std::string("''") : std::string(1, c);
  std::ofstream(dir + "/old.sql") << "UPDATE gpkg_spatial_ref_sys SET organization = 'EPSG', "
                                     "organization_coordsys_id = 28422, definition = '"
                                  << definition
                                  << "' WHERE srs_id = (SELECT srs_id FROM gpkg_geometry_columns "
                                     "WHERE table_name = 'objects')";
  const Result u = Sh("ogrinfo " + map + " -q -sql @" + dir + "/old.sql");
  ASSERT_EQ(u.status, 0) << u.err;
  ASSERT_NE(Sh("ogrinfo -ro -so " + map + " objects").out.find("Pulkovo 1942 / Gauss-Kruger zone 22"),
            std::string::npos);

  const auto before = Listed(map);
  ASSERT_EQ(before.size(), 3u);
  Add(map, "--code 22100000 --local 2 6000500 22500500");
  EXPECT_EQ(Listed(map).size(), 4u);
  const std::string gpkg = dir + "/old.gpkg", lotvel = dir + "/old.geojson";
  ASSERT_EQ(Run("export " + map + " " + gpkg).status, 0);
  ASSERT_EQ(Run("export " + map + " " + lotvel).status, 0);
  EXPECT_NE(Sh("ogrinfo -ro -so " + gpkg + " objects").out.find("BOUNDCRS"), std::string::npos);
  ExpectSame(Positions(Reprojected(gpkg, "objects", "old-gpkg.geojson")), Positions(lotvel), 0.01, "the export");
}

}  // namespace

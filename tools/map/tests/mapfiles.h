// Outside oracles for the map tool's tests: a map file read back by
// ogrinfo, positions from PROJ's own cs2cs.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "maptool.h"

namespace maptool {

// One object as the map file holds it.
struct Row {
  int key = 0, code = 0, local = 0;
  nlohmann::json semantics;  // semantic code (text) -> value
  std::string text, wkt;
  // The geometry's points in the file's order: east, north.
  std::vector<std::pair<double, double>> Points() const {
    std::vector<std::pair<double, double>> points;
    static const std::regex pair(R"((-?[0-9.]+(?:e[-+]?[0-9]+)?) (-?[0-9.]+(?:e[-+]?[0-9]+)?))");
    for (std::sregex_iterator it(wkt.begin(), wkt.end(), pair), end; it != end; ++it)
      points.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return points;
  }
  std::string Semantic(int code) const {
    const auto it = semantics.find(std::to_string(code));
    return it == semantics.end() ? std::string() : it->get<std::string>();
  }
};

// The objects of a map in key order, through ogrinfo.
inline std::vector<Row> Rows(const std::string& map, const std::string& dir) {
  const Result r = Shell("ogrinfo -ro -q " + map +
                             " -sql 'SELECT objkey, code, local, semantics, text, geom FROM objects ORDER BY objkey'",
                         dir);
  std::vector<Row> rows;
  std::istringstream lines(r.out);
  std::string line;
  auto value = [](const std::string& l) { return l.substr(l.find(" = ") + 3); };
  while (std::getline(lines, line)) {
    if (line.rfind("OGRFeature(SELECT):", 0) == 0) {
      rows.emplace_back();
      rows.back().key = std::stoi(line.substr(19));
    } else if (rows.empty() || line.size() < 3) {
      continue;
    } else if (line.rfind("  code ", 0) == 0) {
      rows.back().code = std::stoi(value(line));
    } else if (line.rfind("  local ", 0) == 0) {
      rows.back().local = std::stoi(value(line));
    } else if (line.rfind("  semantics ", 0) == 0) {
      const std::string v = value(line);
      rows.back().semantics = v == "(null)" ? nlohmann::json::object() : nlohmann::json::parse(v);
    } else if (line.rfind("  text ", 0) == 0) {
      rows.back().text = value(line) == "(null)" ? "" : value(line);
    } else if (line.rfind("  ", 0) == 0 && std::isupper(static_cast<unsigned char>(line[2]))) {
      rows.back().wkt = line.substr(2);
    }
  }
  return rows;
}

// WGS-84 longitude, latitude to SK-42 Gauss-Krueger zone `zone` by PROJ's
// cs2cs with the survey's datum shift in PROJ's one-step +towgs84 form (the
// two GOST steps added up, under a millimetre from their composition):
// written apart from the tool's own pipeline. Returns east, north.
inline std::vector<std::pair<double, double>> ProjPlane(const std::vector<std::pair<double, double>>& lonLat, int zone,
                                                        const std::string& dir) {
  const std::string input = dir + "/cs2cs.in";
  {
    std::ofstream out(input);
    out.precision(12);
    for (const auto& [lon, lat] : lonLat) out << lon << ' ' << lat << '\n';
  }
  const Result r = Shell("cs2cs -f %.5f +proj=longlat +datum=WGS84 +no_defs +to +proj=tmerc +lat_0=0 +lon_0=" +
                             std::to_string(6 * zone - 3) + " +k=1 +x_0=" + std::to_string(zone * 1000000 + 500000) +
                             " +y_0=0 +ellps=krass +towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m +no_defs < " +
                             input,
                         dir);
  std::vector<std::pair<double, double>> plane;
  std::istringstream lines(r.out);
  double e = 0, n = 0, h = 0;
  while (lines >> e >> n >> h) plane.emplace_back(e, n);
  return plane;
}

}  // namespace maptool

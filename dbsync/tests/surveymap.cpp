/*
 * Builds survey maps for tests through the map library. Positions are laid out in WGS-84 degrees
 * and converted by TGeodesy to plane metres; a map is created in the given zone with the plan501
 * classifier from LOTVEL_BIN_DIR; objects are written through Commit. RecordFix groups its point,
 * label and line in one site batch, so they are committed together, and it returns 0 if the batch
 * cannot begin or commit.
 */
#include "surveymap.h"

#include <cstdio>
#include <string>

#include "geodesy.h"

namespace pgtest {
namespace {

constexpr int kKind = 0x7FFD7FFD;

// A time on a fixed day that starts at hour 8. For example, second 3725 gives hour 8 + 1 = 9,
// minute 62 % 60 = 2, second 5, so "09:02:05.25".
std::string Time(int second) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "2026-06-01T%02d:%02d:%02d.25Z", 8 + second / 3600, second / 60 % 60, second % 60);
  return buffer;
}

// Creates the object, registers it, adds its points, text and semantics, commits it where it lies,
// and frees the handle; it returns the key that mapCommitWithPlace gives.
int Commit(HMAP map, int code, int local, const std::vector<std::pair<double, double>>& points, const char* text,
           const std::vector<std::pair<int, std::string>>& semantics) {
  const HOBJ obj = mapCreateObject(map, 1, kKind, 0);
  mapRegisterObject(obj, code, local);
  for (const auto& [x, y] : points) mapAppendPointPlane(obj, x, y, 0);
  if (text) mapPutText(obj, text, 0);
  for (const auto& [code, value] : semantics) mapAppendSemantic(obj, code, value.c_str());
  mapSetObjectBotScale(obj, 1);
  const int key = mapCommitWithPlace(obj);
  mapFreeObject(obj);
  return key;
}

}  // namespace

std::vector<SurveyPosition> SurveyPositions(int count, int seed, double lat, double lon) {
  std::vector<SurveyPosition> out;
  TGeodesy g;
  for (int i = 0; i < count; ++i) {
    // Each position moves by a fixed step per index and per seed; for example, i = 1 with seed 0
    // lies 0.00007° north and 0.00011° east of (lat, lon).
    SurveyPosition p{lat + 0.00007 * i + 0.001 * seed, lon + 0.00011 * i - 0.0007 * seed, 0, 0};
    g.Wgs84ToSk42(p.lat, p.lon);
    // No zone is passed, so the projection takes the zone that the SK-42 longitude falls in.
    g.GeoToGaussKruger(g.Latitude, g.Longitude);
    p.x = g.GaussX;
    p.y = g.GaussY;
    out.push_back(p);
  }
  return out;
}

HMAP CreateSurveyMap(const std::string& file, bool outbox, int zone) {
  MAPSITEREC r{};
  r.Length = sizeof r;
  std::snprintf(r.Name, sizeof r.Name, "Survey");
  r.Zone = zone;
  r.Kind = 2;
  r.Scale = 2000;
  const std::string rsc = std::string(LOTVEL_BIN_DIR) + "/plan501.rsc";
  const HMAP map = mapCreateSite(file.c_str(), rsc.c_str(), &r);
  // The outbox is set only on a map that was actually created.
  if (map && outbox) mapSetSiteOutbox(map, map);
  return map;
}

int RecordTrackPoint(HMAP map, const SurveyPosition& p, int second) {
  return Commit(map, 12120000, LOCAL_MARK, {{p.x, p.y}}, nullptr, {{102, Time(second)}});
}

int RecordFix(HMAP map, const SurveyPosition& p, const SurveyPosition* previous, int number) {
  // Nothing is written when the batch cannot begin.
  if (!mapBeginSiteBatch(map, map)) return 0;
  const std::string n = std::to_string(number);
  const int key = Commit(map, 11200000, LOCAL_MARK, {{p.x, p.y}}, nullptr, {{100, n}, {101, "g-1"}, {102, Time(number)}});
  Commit(map, 93150000, LOCAL_TEXT, {{p.x + 2, p.y + 2}, {p.x + 2, p.y + 6}}, n.c_str(), {});
  if (previous) Commit(map, 13210000, LOCAL_LINE, {{previous->x, previous->y}, {p.x, p.y}}, nullptr, {{101, "g-1"}});
  // The fix point's key is returned only if the whole batch commits.
  return mapCommitSiteBatch(map, map) ? key : 0;
}

}  // namespace pgtest

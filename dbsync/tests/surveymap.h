// A map with a recorded survey, written through the map library's calls as
// the recorder makes them, at positions given in WGS-84 and converted by the
// survey's own chain.
#pragma once

#include <string>
#include <vector>

#include "zuvedoza.h"

namespace pgtest {

struct SurveyPosition {
  double lat, lon;  // WGS-84 degrees
  double x, y;      // plane metres, X north, Y east (zone in front)
};

// `count` positions about a kilometre across from (lat, lon), by default in
// Patrokl Bay (zone 22), each `seed` apart from another map's.
std::vector<SurveyPosition> SurveyPositions(int count, int seed = 0, double lat = 43.05, double lon = 131.90);

// A user map in `zone`, with its outbox on (unless asked not to); the open
// document.
HMAP CreateSurveyMap(const std::string& file, bool outbox = true, int zone = 22);

// A track point with its time, as a tick writes it; its key.
int RecordTrackPoint(HMAP map, const SurveyPosition& p, int second);
// A fix as the recorder writes it: point, number label, a line from the
// previous fix when there is one; the fix point's key.
int RecordFix(HMAP map, const SurveyPosition& p, const SurveyPosition* previous, int number);

}  // namespace pgtest

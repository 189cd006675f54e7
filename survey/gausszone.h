// The SK-42 Gauss-Krueger zone of an open map: a user map's own, or the one
// a plan's sheet in zone coordinates says (the library's geodetic frame).
#pragma once

#include "zuvedoza.h"

// 1 to 60; 0 for a map without a known projection (a plan on a local
// plane) or none.
int GaussKrugerZone(HMAP map);

// Synthetic maps for benchmarks and painting: a 20 x 20 km plan of N objects
// (points, lines, areas and texts with plan501.rsc codes). The plan is
// created through the GIS library; the objects are then written by plain OGR
// in one transaction, as any GeoPackage writer could, so that maps of
// hundreds of thousands of objects are made in seconds.
#pragma once

#include <string>

#include "zuvedoza.h"

namespace benchmap {

// A new empty plan 1000 x 1000 m at 1:2000 bound to `rsc`, left open; 0 when
// the library refuses it.
HMAP CreateSmallPlan(const std::string& file, const std::string& rsc);

struct Mix {
  double points = 0.70, lines = 0.15, areas = 0.10;  // the rest are texts
};

// Writes `count` objects into a new plan `file` bound to `rsc`, its sheet
// from (originX, originY) 20 km north and east. Returns false with a message
// on standard error when something fails.
bool Generate(const std::string& file, const std::string& rsc, int count, Mix mix, unsigned seed = 1,
              double originX = 0, double originY = 0);

}  // namespace benchmap

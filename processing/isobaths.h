// Isobaths: lines of equal depth drawn by GDAL through a depth surface at a
// fixed interval, written into the map as the classifier's «Изобата» with
// the depth in «Глубина». Those a step wrote carry the surface they were
// drawn from (SURFACE), so that drawing them again replaces them and never
// touches isobaths of a chart brought in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "surface.h"

namespace processing {

struct Isobath {
  double depth = 0;
  std::vector<std::pair<double, double>> points;  // plane X north, Y east
};

// The isobaths of a surface at every whole multiple of `interval` metres
// within its depths. Throws Failure for an interval that is no positive
// number or would draw more than 10 000 levels.
std::vector<Isobath> Contours(const Surface& surface, double interval);

// Writes the isobaths into the map, replacing those drawn before, in one
// batch; `surfaceName` says what they were drawn from. Returns how many it
// replaced. Throws Failure (the map as it was).
long long WriteIsobaths(HMAP map, const std::vector<Isobath>& isobaths, const std::string& datum,
                        const std::string& surfaceName);

}  // namespace processing

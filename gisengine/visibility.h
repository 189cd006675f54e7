// What painting draws of a site, the one rule that painting and picking
// share: a site shown, an object within its scales, taken by the site's view
// context, and with something to draw (a label needs its text).
#pragma once

#include <functional>

#include "engine.h"

namespace gis {

// Visits the objects of the site drawn at show scale `scale` whose extent
// meets `box`, each with its internal code (0 for a code the classifier
// lacks).
void VisitDrawn(const Site& site, const PlaneBox& box, int scale,
                const std::function<void(const VectorMap::View&, int incode)>& visit);
// The same filtered by `select` instead of the site's view context, the
// site's view flag left to the caller.
void VisitDrawn(const Site& site, const SelectContext& select, const PlaneBox& box, int scale,
                const std::function<void(const VectorMap::View&, int incode)>& visit);

}  // namespace gis

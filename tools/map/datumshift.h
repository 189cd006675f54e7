// Positions between other coordinate systems and a map's plane, by PROJ.
// Every way between SK-42 and another datum goes through WGS-84 with the
// survey's own datum shift written into the pipeline: the GOST R 51794-2001
// elements, WGS-84 -> PZ-90 -> SK-42, each an exact seven-element Helmert
// step. PROJ's own pick of a Pulkovo 1942 transformation can differ from it
// by a metre, and an imported chart and a recorded track must agree to the
// centimetre.
#pragma once

#include <memory>
#include <string>

#include "sk42system.h"  // the pipelines of the zones

namespace mapcli {

// Coordinates of a source into the map's plane.
class ToMapPlane {
 public:
  // sourceWkt: the source's coordinate system, empty when it has none (its
  // coordinates are then taken as the map's plane: x east, y north). zone:
  // the map's, 0 for a plain plane map, which takes only sources without a
  // coordinate system. Throws Failure when the source cannot go on the map.
  ToMapPlane(const std::string& sourceWkt, int zone);
  ~ToMapPlane();
  ToMapPlane(const ToMapPlane&) = delete;
  ToMapPlane& operator=(const ToMapPlane&) = delete;

  // (x, y) in the source's GIS order (east or longitude first) become plane
  // X (north) and Y (east). Returns nullptr, or why the point cannot be
  // placed (it is then left as it was).
  const char* Transform(double& x, double& y) const;
  // The whole chain as one PROJ pipeline from the source's GIS order to
  // (easting, northing); empty when the source's coordinates are the plane's.
  std::string Pipeline() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The plane of SK-42 Gauss-Krueger zone `zone` to WGS-84.
class PlaneToWgs84 {
 public:
  explicit PlaneToWgs84(int zone);
  ~PlaneToWgs84();
  PlaneToWgs84(const PlaneToWgs84&) = delete;
  PlaneToWgs84& operator=(const PlaneToWgs84&) = delete;

  // Plane X (north), Y (east) to longitude and latitude in degrees; false
  // when the point has no position.
  bool Transform(double x, double y, double& lon, double& lat) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mapcli

// Geodetic coordinates of a Gauss-Krueger zone map of SK-42, for the GIS
// engine: B and L in radians on the Krasovsky ellipsoid, plane X north and Y
// east with the zone number in front of Y. The zone's projection is the one
// the survey records in (sk42system.h), computed by PROJ.
#pragma once

#include <memory>

namespace gis {

class GeoFrame {
 public:
  // nullptr for a zone outside 1 to 60, or when PROJ cannot build it.
  static std::unique_ptr<GeoFrame> ForZone(int zone);
  ~GeoFrame();
  GeoFrame(const GeoFrame&) = delete;
  GeoFrame& operator=(const GeoFrame&) = delete;

  bool PlaneToGeo(double& x, double& y) const;  // (X, Y) -> (B, L) radians
  bool GeoToPlane(double& b, double& l) const;  // (B, L) radians -> (X, Y)

 private:
  GeoFrame() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gis

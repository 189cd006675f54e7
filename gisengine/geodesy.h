// Geodetic coordinates of a Gauss-Krueger zone map of SK-42 through PROJ:
// B and L in radians on the Krasovsky ellipsoid (EPSG:4284), plane X north
// and Y east with the zone number in front of Y (EPSG:28400 + zone).
#pragma once

#include <memory>

namespace gis {

class GeoFrame {
 public:
  // nullptr when PROJ has no such zone.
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

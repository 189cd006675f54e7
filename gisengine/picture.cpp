#include "picture.h"

#include <algorithm>
#include <cmath>

namespace gis {

Picture Picture::Make(const PlaneBox& extent, double scale, int dpi) {
  const double metresPerDot = 0.0254 / dpi;
  const double span = std::max(extent.x2 - extent.x1, extent.y2 - extent.y1);
  // The smallest scale whose picture still fits MAPPICTURE_MAX pixels.
  const double smallest = std::ceil(span / (MAPPICTURE_MAX * metresPerDot));
  double s = std::isfinite(scale) ? std::round(scale) : MAPSCALE_MAX;
  s = std::clamp(s, std::max<double>(MAPSCALE_MIN, smallest), double{MAPSCALE_MAX});
  Picture p;
  p.scale_ = static_cast<int>(s);
  p.pixel_ = s * metresPerDot;
  p.north_ = extent.x2;
  p.west_ = extent.y1;
  p.width_ = static_cast<int>(std::ceil((extent.y2 - extent.y1) / p.pixel_));
  p.height_ = static_cast<int>(std::ceil((extent.x2 - extent.x1) / p.pixel_));
  return p;
}

void Picture::PlaneToPicture(double& x, double& y) const {
  const double px = (y - west_) / pixel_;
  const double py = (north_ - x) / pixel_;
  x = px;
  y = py;
}

void Picture::PictureToPlane(double& x, double& y) const {
  const double north = north_ - y * pixel_;
  const double east = west_ + x * pixel_;
  x = north;
  y = east;
}

}  // namespace gis

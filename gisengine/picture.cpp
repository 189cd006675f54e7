#include "picture.h"

#include <algorithm>
#include <cmath>

namespace gis {

Picture Picture::Make(const PlaneBox& extent, double scale, int dpi) {
  const double metresPerDot = 0.0254 / dpi;
  const double span = std::max(extent.x2 - extent.x1, extent.y2 - extent.y1);
  // The smallest scale whose picture still fits MAPPICTURE_MAX pixels.
  const double smallest = std::ceil(span / (MAPPICTURE_MAX * metresPerDot));
  const double lowest = std::isfinite(smallest) ? std::clamp<double>(smallest, MAPSCALE_MIN, MAPSCALE_MAX) : MAPSCALE_MAX;
  double s = std::isfinite(scale) ? std::round(scale) : MAPSCALE_MAX;
  s = std::clamp(s, lowest, double{MAPSCALE_MAX});
  Picture p;
  p.scale_ = static_cast<int>(s);
  p.pixel_ = s * metresPerDot;
  p.north_ = extent.x2;
  p.west_ = extent.y1;
  // An extent too wide even at the smallest scale is cut at the picture's
  // limit rather than overflowing.
  auto pixels = [&](double metres) {
    const double n = std::ceil(metres / p.pixel_);
    return std::isfinite(n) ? static_cast<int>(std::clamp(n, 0.0, double{MAPPICTURE_MAX})) : 0;
  };
  p.width_ = pixels(extent.y2 - extent.y1);
  p.height_ = pixels(extent.x2 - extent.x1);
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

// The picture of a document: its pixels at the show scale. One picture pixel
// is scale x 0.0254 m / dpi of the plane; the picture's origin is the
// north-west corner of the document's extent, x grows east, y grows south.
#pragma once

#include "mapstore.h"

namespace gis {

class Picture {
 public:
  // Builds the picture of `extent` at `scale`, clamped to the accepted range
  // (see MAPSCALE_MIN, MAPSCALE_MAX, MAPPICTURE_MAX).
  static Picture Make(const PlaneBox& extent, double scale, int dpi);

  int Scale() const { return scale_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  double PixelSize() const { return pixel_; }  // metres of plane per pixel

  void PlaneToPicture(double& x, double& y) const;  // (north, east) -> (px, py)
  void PictureToPlane(double& x, double& y) const;  // (px, py) -> (north, east)

 private:
  double north_ = 0, west_ = 0, pixel_ = 1;
  int scale_ = 1, width_ = 0, height_ = 0;
};

}  // namespace gis

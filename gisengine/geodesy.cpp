/*
 * Converts between SK-42 geodetic coordinates and one zone's plane coordinates through a PROJ
 * operation that GeoFrame owns via Impl. PlaneToGeo runs it inverse and GeoToPlane forward,
 * changing radians to or from PROJ's degrees, and both answer false instead of a non-finite
 * result.
 */
#include "geodesy.h"

#include <proj.h>

#include <cmath>
#include <string>

namespace gis {

struct GeoFrame::Impl {
  PJ_CONTEXT* ctx = nullptr;
  PJ* op = nullptr;
  ~Impl() {
    if (op) proj_destroy(op);
    if (ctx) proj_context_destroy(ctx);
  }
};

// Zones outside 1..60 give nullptr before any PROJ context exists; on a failed operation the frame
// is dropped and Impl frees the context.
std::unique_ptr<GeoFrame> GeoFrame::ForZone(int zone) {
  if (zone < 1 || zone > 60) return nullptr;
  std::unique_ptr<GeoFrame> frame(new GeoFrame);
  frame->impl_ = std::make_unique<Impl>();
  Impl& i = *frame->impl_;
  i.ctx = proj_context_create();
  proj_log_level(i.ctx, PJ_LOG_NONE);
  const std::string target = "EPSG:" + std::to_string(28400 + zone);
  // Both CRS keep their authority axis order: latitude, longitude in
  // degrees; northing, easting in metres.
  i.op = proj_create_crs_to_crs(i.ctx, "EPSG:4284", target.c_str(), nullptr);
  if (!i.op) return nullptr;
  return frame;
}

GeoFrame::~GeoFrame() = default;

bool GeoFrame::PlaneToGeo(double& x, double& y) const {
  PJ_COORD c = proj_coord(x, y, 0, 0);
  c = proj_trans(impl_->op, PJ_INV, c);
  if (!std::isfinite(c.v[0]) || !std::isfinite(c.v[1]) || c.v[0] == HUGE_VAL) return false;
  x = c.v[0] * M_PI / 180.0;
  y = c.v[1] * M_PI / 180.0;
  return true;
}

bool GeoFrame::GeoToPlane(double& b, double& l) const {
  // Latitudes beyond ±π/2 and longitudes beyond ±2π are refused before PROJ is asked.
  if (!std::isfinite(b) || !std::isfinite(l) || std::fabs(b) > M_PI / 2 || std::fabs(l) > 2 * M_PI) return false;
  PJ_COORD c = proj_coord(b * 180.0 / M_PI, l * 180.0 / M_PI, 0, 0);
  c = proj_trans(impl_->op, PJ_FWD, c);
  if (!std::isfinite(c.v[0]) || !std::isfinite(c.v[1]) || c.v[0] == HUGE_VAL) return false;
  b = c.v[0];
  l = c.v[1];
  return true;
}

}  // namespace gis

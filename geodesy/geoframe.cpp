/*
 * Wraps a PROJ context and one transverse Mercator operation for an SK-42 zone. ForZone builds
 * both, and Impl's destructor releases them. The two conversions run the operation inverse or
 * forward on the caller's variables in place, and return false, leaving them unchanged, when the
 * input or the result is not finite.
 */
#include "geoframe.h"

#include "sk42system.h"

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

std::unique_ptr<GeoFrame> GeoFrame::ForZone(int zone) {
  if (!IsZone(zone)) return nullptr;
  std::unique_ptr<GeoFrame> frame(new GeoFrame);
  frame->impl_ = std::make_unique<Impl>();
  Impl& i = *frame->impl_;
  i.ctx = proj_context_create();
  // Logging is off, so a failed build prints nothing and shows only as the nullptr.
  proj_log_level(i.ctx, PJ_LOG_NONE);
  // Longitude and latitude in radians to easting and northing in metres.
  i.op = proj_create(i.ctx, Sk42ZoneProjection(zone).c_str());
  // On failure the frame is released, and Impl's destructor destroys the context that was already
  // created.
  if (!i.op) return nullptr;
  return frame;
}

GeoFrame::~GeoFrame() = default;

bool GeoFrame::PlaneToGeo(double& x, double& y) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  // Y, the easting, goes in first and X second. The inverse result comes back as longitude and
  // latitude in radians, which are stored with B in x and L in y.
  PJ_COORD c = proj_coord(y, x, 0, 0);
  c = proj_trans(impl_->op, PJ_INV, c);
  if (!std::isfinite(c.lp.lam) || !std::isfinite(c.lp.phi) || c.lp.lam == HUGE_VAL) return false;
  x = c.lp.phi;
  y = c.lp.lam;
  return true;
}

bool GeoFrame::GeoToPlane(double& b, double& l) const {
  // Refuses a latitude beyond ±π/2 or a longitude beyond ±2π before projecting.
  if (!std::isfinite(b) || !std::isfinite(l) || std::fabs(b) > M_PI / 2 || std::fabs(l) > 2 * M_PI) return false;
  PJ_COORD c = proj_coord(l, b, 0, 0);
  c = proj_trans(impl_->op, PJ_FWD, c);
  if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y) || c.xy.x == HUGE_VAL) return false;
  b = c.xy.y;
  l = c.xy.x;
  return true;
}

}  // namespace gis

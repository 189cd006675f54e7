#include "datumshift.h"

#include <proj.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "sk42system.h"
#include "mapcli.h"

namespace mapcli {
namespace {

// The steps of a PROJ string, to be put into a longer pipeline.
std::string Steps(const std::string& proj) {
  constexpr std::string_view head = "+proj=pipeline";
  if (proj.rfind(head, 0) == 0) return proj.substr(head.size());
  return " +step " + proj;
}

struct Context {
  PJ_CONTEXT* ctx = proj_context_create();
  Context() { proj_log_level(ctx, PJ_LOG_NONE); }
  ~Context() { proj_context_destroy(ctx); }
};

struct Pj {
  PJ* p = nullptr;
  Pj() = default;
  explicit Pj(PJ* pj) : p(pj) {}
  ~Pj() { proj_destroy(p); }
  Pj(const Pj&) = delete;
  Pj& operator=(const Pj&) = delete;
  Pj& operator=(PJ* pj) {
    proj_destroy(p);
    p = pj;
    return *this;
  }
};

// Whether a bound system is SK-42 with the survey's own shift attached: on
// the Krasovsky ellipsoid, its TOWGS84 the GOST steps' sum (to a millimetre,
// a thousandth of an arc second and of a part per million, so the sum's
// published rounding is one too).
bool CarriesSurveyShift(PJ_CONTEXT* ctx, const PJ* bound, const PJ* geodetic) {
  Pj op(proj_crs_get_coordoperation(ctx, bound));
  double v[7];
  if (!op.p || !proj_coordoperation_get_towgs84_values(ctx, op.p, v, 7, 0)) return false;
  Pj ellipsoid(proj_get_ellipsoid(ctx, geodetic));
  double a = 0, b = 0, invFlattening = 0;
  int computed = 0;
  if (!ellipsoid.p || !proj_ellipsoid_get_parameters(ctx, ellipsoid.p, &a, &b, &computed, &invFlattening)) return false;
  if (std::fabs(a - 6378245) > 1e-3 || std::fabs(invFlattening - 298.3) > 1e-6) return false;
  const std::array<double, 7> gost = Sk42ToWgs84Towgs84();
  for (int i = 0; i < 7; ++i)
    if (std::fabs(v[i] - gost[i]) > 1e-3) return false;
  return true;
}

bool Finite(const PJ_COORD& c) { return std::isfinite(c.v[0]) && std::isfinite(c.v[1]) && c.v[0] != HUGE_VAL; }

}  // namespace

struct ToMapPlane::Impl {
  Context context;
  int zone = 0;
  Pj toHub;    // source -> longitude, latitude on the hub datum; none when the source is that already
  Pj toPlane;  // hub longitude, latitude -> easting, northing; none when the source is the plane
  std::string pipeline;
};

ToMapPlane::ToMapPlane(const std::string& sourceWkt, int zone) : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  PJ_CONTEXT* ctx = i.context.ctx;
  i.zone = zone;
  if (sourceWkt.empty()) return;
  Pj source(proj_create(ctx, sourceWkt.c_str()));
  if (!source.p) throw Failure("the source's coordinate system is not one PROJ knows");
  const std::string name = proj_get_name(source.p) ? proj_get_name(source.p) : "its coordinate system";
  if (zone == 0)
    throw Failure("the map is a plain plane without a coordinate system; a source in " + name +
                  " cannot be placed on it (use a user map in a Gauss-Kruger zone)");
  // A system with its own shift to WGS-84 attached (a TOWGS84): its base.
  const bool bound = proj_get_type(source.p) == PJ_TYPE_BOUND_CRS;
  Pj base(bound ? proj_get_source_crs(ctx, source.p) : nullptr);
  const PJ* crs = bound ? base.p : source.p;
  Pj geodetic(crs ? proj_crs_get_geodetic_crs(ctx, crs) : nullptr);
  Pj datum(geodetic.p ? proj_crs_get_datum_forced(ctx, geodetic.p) : nullptr);
  if (!datum.p) throw Failure("the source's coordinate system " + name + " has no datum");
  // Sources on SK-42 itself (Pulkovo 1942, or the system Lotvel's own maps
  // and exports declare) need no datum shift; all others go to WGS-84 first
  // (PROJ's choice, exact for WGS-84 and its realizations; the attached
  // shift of a datum PROJ does not know), then take the survey's shift.
  Pj pulkovo(proj_create_from_database(ctx, "EPSG", "6284", PJ_CATEGORY_DATUM, 0, nullptr));
  const bool sk42 = (pulkovo.p && proj_is_equivalent_to_with_ctx(ctx, datum.p, pulkovo.p, PJ_COMP_EQUIVALENT)) ||
                    (bound && CarriesSurveyShift(ctx, source.p, geodetic.p));
  if (sk42 && bound) source = proj_clone(ctx, base.p);
  Pj hub(proj_create(ctx, sk42 ? "EPSG:4284" : "EPSG:4326"));
  const bool onHub = proj_get_type(source.p) == PJ_TYPE_GEOGRAPHIC_2D_CRS &&
                     proj_is_equivalent_to_with_ctx(ctx, source.p, hub.p, PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS);
  const std::string toPlane = sk42 ? Sk42ToZonePipeline(zone) : Wgs84ToZonePipeline(zone);
  i.toPlane = proj_create(ctx, toPlane.c_str());
  if (!i.toPlane.p) throw Failure("PROJ cannot build the datum shift to SK-42");
  i.pipeline = "+proj=pipeline";
  if (!onHub) {
    PJ_OPERATION_FACTORY_CONTEXT* factory = proj_create_operation_factory_context(ctx, nullptr);
    proj_operation_factory_context_set_grid_availability_use(
        ctx, factory, PROJ_GRID_AVAILABILITY_DISCARD_OPERATION_IF_MISSING_GRID);
    PJ_OBJ_LIST* ops = proj_create_operations(ctx, source.p, hub.p, factory);
    proj_operation_factory_context_destroy(factory);
    // The first operation is PROJ's best for the whole area of the source.
    Pj op(ops && proj_list_get_count(ops) > 0 ? proj_list_get(ctx, ops, 0) : nullptr);
    proj_list_destroy(ops);
    if (op.p) i.toHub = proj_normalize_for_visualization(ctx, op.p);
    const char* text = i.toHub.p ? proj_as_proj_string(ctx, i.toHub.p, PJ_PROJ_5, nullptr) : nullptr;
    if (!text) throw Failure("PROJ has no way from " + name + " to " + (sk42 ? "SK-42" : "WGS 84"));
    i.pipeline += Steps(text);
  }
  i.pipeline += Steps(toPlane);
}

ToMapPlane::~ToMapPlane() = default;

const char* ToMapPlane::Transform(double& x, double& y) const {
  const Impl& i = *impl_;
  if (!std::isfinite(x) || !std::isfinite(y)) return "a coordinate is not a number";
  if (!i.toPlane.p) {
    if (std::fabs(x) >= 1e12 || std::fabs(y) >= 1e12) return "coordinates beyond the plane's range";
    std::swap(x, y);  // east, north -> X north, Y east
    return nullptr;
  }
  PJ_COORD c = proj_coord(x, y, 0, 0);
  if (i.toHub.p) {
    c = proj_trans(i.toHub.p, PJ_FWD, c);
    if (!Finite(c)) return "PROJ cannot transform the position";
  }
  const double lon = c.v[0], lat = c.v[1];
  if (!(std::fabs(lat) < 89) || !WithinZoneReach(i.zone, lon))
    return "outside the domain of the map's zone";
  c = proj_trans(i.toPlane.p, PJ_FWD, c);
  if (!Finite(c)) return "PROJ cannot transform the position";
  x = c.v[1];
  y = c.v[0];
  return nullptr;
}

std::string ToMapPlane::Pipeline() const { return impl_->pipeline; }

struct PlaneToWgs84::Impl {
  Context context;
  Pj op;
};

PlaneToWgs84::PlaneToWgs84(int zone) : impl_(std::make_unique<Impl>()) {
  impl_->op = proj_create(impl_->context.ctx, Wgs84ToZonePipeline(zone).c_str());
  if (!impl_->op.p) throw Failure("PROJ cannot build the datum shift from SK-42");
}

PlaneToWgs84::~PlaneToWgs84() = default;

bool PlaneToWgs84::Transform(double x, double y, double& lon, double& lat) const {
  PJ_COORD c = proj_trans(impl_->op.p, PJ_INV, proj_coord(y, x, 0, 0));
  if (!Finite(c)) return false;
  lon = c.v[0];
  lat = c.v[1];
  return true;
}

}  // namespace mapcli

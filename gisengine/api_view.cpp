// Show scale, picture geometry, display settings and coordinate frames.
#include <cmath>
#include <limits>

#include "engine.h"

using namespace gis;

namespace {

// Map units: 1/1024 metre, exact in binary floating point both ways.
constexpr double kMapUnitsPerMetre = 1024.0;

// Rounds to the nearest integer and returns 0 for anything not strictly inside the int32_t range.
// Because the tests are negated comparisons, NaN also gives 0, since every comparison with NaN is
// false.
int32_t ToPixel(double v) {
  const double r = std::round(v);
  if (!(r > std::numeric_limits<int32_t>::min()) || !(r < std::numeric_limits<int32_t>::max())) return 0;
  return static_cast<int32_t>(r);
}

// Keeps the plane point under the pixel (*x,*y) fixed while the scale changes. The pixel goes to
// plane coordinates through the old picture, the picture is rebuilt, and the same plane point
// comes back to pixels through the new one. With factor set, newScale multiplies the current
// scale, so 2.0 on a scale of 10000 asks for 20000. Otherwise newScale is the new scale itself.
// The scale the rebuilt picture reports is returned.
int Rescale(HMAP map, int32_t* x, int32_t* y, double newScale, bool factor) {
  return Guard(0, [&] {
    Document* d = Engine::Get().Doc(map);
    // A zero, negative, infinite or NaN scale returns 0 before anything changes, and *x and *y
    // stay as they were.
    if (!d || !x || !y || !std::isfinite(newScale) || newScale <= 0) return 0;
    double px = *x, py = *y;
    d->picture.PictureToPlane(px, py);
    d->RebuildPicture(factor ? d->picture.Scale() * newScale : newScale);
    d->picture.PlaneToPicture(px, py);
    *x = ToPixel(px);
    *y = ToPixel(py);
    return d->picture.Scale();
  });
}

// Both pointers must be non-null and both inputs finite, and then f converts them in place; a
// false from f becomes 0. Because f works on *x and *y directly, a conversion that can fail works
// on copies.
template <class F>
int Convert(HMAP map, double* x, double* y, F&& f) {
  return Guard(0, [&] {
    Document* d = Engine::Get().Doc(map);
    if (!d || !x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return 0;
    return f(*d, *x, *y) ? 1 : 0;
  });
}

template <class F>
int Setting(HMAP map, F&& f) {
  return WithDoc(map, 0, std::forward<F>(f));
}

}  // namespace

extern "C" {

int mapGetShowScale(HMAP map) {
  return Setting(map, [](Document& d) { return d.picture.Scale(); });
}

int mapSetViewScale(HMAP map, int32_t* x, int32_t* y, float scale) { return Rescale(map, x, y, scale, false); }

// Here the float is a factor on the current scale, not an absolute scale.
int mapChangeViewScale(HMAP map, int32_t* x, int32_t* y, float change) { return Rescale(map, x, y, change, true); }

int mapGetPictureWidth(HMAP map) {
  return Setting(map, [](Document& d) { return d.picture.Width(); });
}

int mapGetPictureHeight(HMAP map) {
  return Setting(map, [](Document& d) { return d.picture.Height(); });
}

// Both outputs are zeroed first, so they read 0 by 0 rather than stale values whenever the lambda
// does not store a size.
int mapGetPictureSize(HMAP map, int32_t* width, int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  return Setting(map, [&](Document& d) {
    if (!width || !height) return 0;
    *width = d.picture.Width();
    *height = d.picture.Height();
    return 1;
  });
}

int mapGetViewType(HMAP map) {
  return Setting(map, [](Document& d) { return d.viewType; });
}

int mapSetViewType(HMAP map, int type) {
  return Setting(map, [&](Document& d) {
    if (type < 1 || type > 8) return 0;  // screen 1..4, print 3..8 (see zuvedoza.h)
    d.viewType = type;
    return type;
  });
}

int mapGetBright(HMAP map) {
  return Setting(map, [](Document& d) { return d.bright; });
}

int mapSetBright(HMAP map, int bright) {
  return Setting(map, [&](Document& d) {
    // Brightness and contrast share the range -4..4. An out-of-range value returns 0, which a
    // valid 0 also returns, so 0 alone does not show success.
    if (bright < -4 || bright > 4) return 0;
    d.bright = bright;
    return bright;
  });
}

int mapGetContrast(HMAP map) {
  return Setting(map, [](Document& d) { return d.contrast; });
}

int mapSetContrast(HMAP map, int contrast) {
  return Setting(map, [&](Document& d) {
    if (contrast < -4 || contrast > 4) return 0;
    d.contrast = contrast;
    return contrast;
  });
}

uint32_t mapGetBackColor(HMAP map) {
  return Guard(0u, [&] {
    Document* d = Engine::Get().Doc(map);
    return d ? d->backColor : 0u;
  });
}

uint32_t mapSetBackColor(HMAP map, uint32_t color) {
  return Guard(0u, [&] {
    Document* d = Engine::Get().Doc(map);
    if (!d) return 0u;
    const uint32_t old = d->backColor;
    // Only the low 24 bits are kept, so 0xFF123456 is stored as 0x123456. The previous colour is
    // returned, and 0 for an unknown map.
    d->backColor = color & 0xFFFFFFu;
    return old;
  });
}

uint32_t mapGetPaperColor(HMAP map) {
  return Guard(MAPCOLOR_NONE, [&] {
    Document* d = Engine::Get().Doc(map);
    return d ? d->paperColor : MAPCOLOR_NONE;
  });
}

uint32_t mapSetPaperColor(HMAP map, uint32_t color) {
  return Guard(MAPCOLOR_NONE, [&] {
    Document* d = Engine::Get().Doc(map);
    if (!d) return MAPCOLOR_NONE;
    const uint32_t old = d->paperColor;
    // MAPCOLOR_NONE is stored as given; any other value keeps only its low 24 bits.
    d->paperColor = color == MAPCOLOR_NONE ? MAPCOLOR_NONE : color & 0xFFFFFFu;
    return old;
  });
}

int mapGetPalette(HMAP map) {
  return Guard(-1, [&] {
    Document* d = Engine::Get().Doc(map);
    return d ? d->palette : -1;
  });
}

int mapSetPalette(HMAP map, int palette) {
  return Guard(-1, [&] {
    Document* d = Engine::Get().Doc(map);
    // Only the two palette constants are accepted. Anything else, like an unknown map, returns -1
    // and leaves the palette unchanged.
    if (!d || (palette != MAPPALETTE_DAY && palette != MAPPALETTE_NIGHT)) return -1;
    d->palette = palette;
    return palette;
  });
}

int mapPlaneToPicture(HMAP map, double* x, double* y) {
  return Convert(map, x, y, [](Document& d, double& a, double& b) {
    d.picture.PlaneToPicture(a, b);
    return true;
  });
}

int mapPictureToPlane(HMAP map, double* x, double* y) {
  return Convert(map, x, y, [](Document& d, double& a, double& b) {
    d.picture.PictureToPlane(a, b);
    return true;
  });
}

int mapPlaneToMap(HMAP map, double* x, double* y) {
  return Convert(map, x, y, [](Document&, double& a, double& b) {
    // With 1024 units per metre, 2.5 m becomes 2560.0. The document is only checked for existence
    // and is not otherwise used.
    a *= kMapUnitsPerMetre;
    b *= kMapUnitsPerMetre;
    return true;
  });
}

int mapMapToPlane(HMAP map, double* x, double* y) {
  return Convert(map, x, y, [](Document&, double& a, double& b) {
    a /= kMapUnitsPerMetre;
    b /= kMapUnitsPerMetre;
    return true;
  });
}

int mapPlaneToGeo(HMAP map, double* b, double* l) {
  // The conversion works on copies, so when PlaneToGeo fails *b and *l keep their input values. A
  // document opened without a geodetic frame returns 0 here.
  return Convert(map, b, l, [](Document& d, double& x, double& y) {
    if (!d.geo) return false;
    double u = x, v = y;
    if (!d.geo->PlaneToGeo(u, v)) return false;
    x = u;
    y = v;
    return true;
  });
}

int mapGeoToPlane(HMAP map, double* b, double* l) {
  return Convert(map, b, l, [](Document& d, double& x, double& y) {
    if (!d.geo) return false;
    double u = x, v = y;
    if (!d.geo->GeoToPlane(u, v)) return false;
    x = u;
    y = v;
    return true;
  });
}

int mapIsGeoSupported(HMAP map) {
  // Returns 1 only when opening gave the document a geodetic frame. Rasters and vector maps with
  // neither a zone nor a zone-bearing plan get none.
  return Setting(map, [](Document& d) { return d.geo ? 1 : 0; });
}

}  // extern "C"

#include "visibility.h"

namespace gis {

namespace {

// The bottom scale is the smallest denominator shown, the top scale (0:
// none) the largest.
bool ScaleAdmits(int bot, int top, int scale) { return bot <= scale && (top == 0 || scale <= top); }

bool HasSomethingToDraw(const VectorMap::View& v) {
  if (v.count == 0) return false;
  if (v.local != LOCAL_TEXT && v.local != LOCAL_MIXED) return true;
  return v.texts && !v.texts->empty() && !v.texts->front().empty();
}

}  // namespace

void VisitDrawn(const Site& site, const PlaneBox& box, int scale,
                const std::function<void(const VectorMap::View&, int incode)>& visit) {
  if (site.viewFlag) VisitDrawn(site, site.viewSelect, box, scale, visit);
}

void VisitDrawn(const Site& site, const SelectContext& select, const PlaneBox& box, int scale,
                const std::function<void(const VectorMap::View&, int incode)>& visit) {
  if (!site.map) return;
  const Classifier* rsc = site.rsc.get();
  site.map->Visit(box, [&](const VectorMap::View& v) {
    if (!ScaleAdmits(v.bot, v.top, scale) || !HasSomethingToDraw(v)) return;
    const RscKind* kind = rsc ? rsc->KindByCode(v.excode, v.local) : nullptr;
    const int incode = kind ? kind->incode : 0;
    if (select.Admits(v, incode)) visit(v, incode);
  });
}

}  // namespace gis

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
  auto take = [&](const VectorMap::View& v) {
    if (!ScaleAdmits(v.bot, v.top, scale) || !HasSomethingToDraw(v)) return;
    const RscKind* kind = rsc ? rsc->KindByCode(v.excode, v.local) : nullptr;
    const int incode = kind ? kind->incode : 0;
    if (select.Admits(v, incode)) visit(v, incode);
  };
  // A context of one key (an object drawn alone over the screen) finds it
  // by its key rather than among everything in the box.
  if (select.keyFirst > 0 && select.keyFirst == select.keyLast)
    site.map->VisitKey(select.keyFirst, box, take);
  else
    site.map->Visit(box, take);
}

}  // namespace gis

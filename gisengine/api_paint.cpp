// Painting at the C boundary: the "device context" is a QPainter active on
// its target; the caller keeps it.
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "cp1251.h"
#include "engine.h"
#include "paint.h"
#include "soundings.h"

using namespace gis;

namespace {

// A null context, or a painter not active on a device, is refused.
bool Usable(void* dc) { return dc && static_cast<QPainter*>(dc)->isActive(); }

// A rectangle some device could show, as a QRect; empty when refused.
QRect Drawable(const MAPRECT* rect) {
  // A rectangle with zero or negative width or height is refused; for example, left 10 and right
  // 10 gives width 0.
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return {};
  // Widths are taken in 64 bits, so right minus left cannot overflow int even for extreme
  // coordinates.
  const int64_t w = int64_t{rect->right} - rect->left, h = int64_t{rect->bottom} - rect->top;
  // Sides longer than 65536 pixels are refused.
  if (w > 1 << 16 || h > 1 << 16) return {};
  return QRect(rect->left, rect->top, static_cast<int>(w), static_cast<int>(h));
}

// The view a job record describes; false when the record is refused.
bool ViewOfJob(const Document& d, const MAPPAINTJOB& job, PaintView& view) {
  // The record's Length must equal this build's structure size, or the whole job is refused.
  if (job.Length != sizeof(MAPPAINTJOB)) return false;
  const PlaneBox box{job.X1, job.Y1, job.X2, job.Y2};
  for (double v : {box.x1, box.y1, box.x2, box.y2})
    if (!std::isfinite(v)) return false;
  // The box must have positive width and height.
  if (!(box.x2 > box.x1) || !(box.y2 > box.y1)) return false;
  if (job.Scale < MAPSCALE_MIN || job.Scale > MAPSCALE_MAX || job.ViewType < 1 || job.ViewType > 8) return false;
  if (job.Palette != MAPPALETTE_DAY && job.Palette != MAPPALETTE_NIGHT) return false;
  if (job.Bright < -4 || job.Bright > 4 || job.Contrast < -4 || job.Contrast > 4) return false;
  // A job naming sites must carry at least one of the Selects and ViewFlags arrays.
  if (job.SiteCount < 0 || (job.SiteCount > 0 && !job.Selects && !job.ViewFlags)) return false;
  view.picture = Picture::Make(box, job.Scale, Engine::Get().dpi);
  view.settings.viewType = job.ViewType;
  view.settings.bright = job.Bright;
  view.settings.contrast = job.Contrast;
  view.settings.night = job.Palette == MAPPALETTE_NIGHT;
  // Only the low 24 bits of a colour are kept. MAPCOLOR_NONE for paper passes through unmasked.
  view.settings.back = job.BackColor & 0xFFFFFFu;
  view.settings.paper = job.PaperColor == MAPCOLOR_NONE ? MAPCOLOR_NONE : job.PaperColor & 0xFFFFFFu;
  // Entries beyond the document's own site count are ignored.
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(job.SiteCount), d.sites.size());
  auto& selects = Engine::Get().selects;
  for (std::size_t n = 0; n < count; ++n) {
    const HSELECT id = job.Selects ? job.Selects[n] : 0;
    const SelectContext* select = nullptr;
    if (id) {
      const auto it = selects.find(id);
      // Each nonzero select id must still exist in the engine. An id of 0 puts a null context in
      // that slot.
      if (it == selects.end()) return false;  // a stale context is refused, never guessed at
      select = it->second.get();
    }
    view.selects.push_back(select);
    const int32_t flag = job.ViewFlags ? job.ViewFlags[n] : -1;
    // Without a flags array each site gets -1; any flag outside -1..1 refuses the job.
    if (flag < -1 || flag > 1) return false;
    view.flags.push_back(flag);
  }
  return true;
}

}  // namespace

extern "C" {

// Paints the document with its own settings into the checked area; the erase argument is ignored.
int mapPaint95(HMAP map, void* dc, int /*erase*/, const MAPRECT* rect) {
  return WithDoc(map, 0, [&](Document& d) {
    const QRect area = Drawable(rect);
    if (!Usable(dc) || area.isEmpty()) return 0;  // a rectangle no device could show is refused
    PaintDocument(d, *static_cast<QPainter*>(dc), area);
    return 1;
  });
}

// The job is fully validated before anything is painted. A refused record returns 0 and the
// painter is untouched.
int mapPaintJob(HMAP map, void* dc, const MAPPAINTJOB* job, const MAPRECT* rect) {
  return WithDoc(map, 0, [&](Document& d) {
    const QRect area = Drawable(rect);
    PaintView view;
    if (!Usable(dc) || area.isEmpty() || !job || !ViewOfJob(d, *job, view)) return 0;
    PaintDocument(d, *static_cast<QPainter*>(dc), area, view);
    return 1;
  });
}

// Collects the areas where each shown site's thinned sounding choice changed. If any site's
// TakeChanges returns false, the answer is -1 and no frames are written.
int mapTakeSoundingChanges(HMAP map, MAPDFRAME* frames, int size) {
  return WithDoc(map, 0, [&](Document& d) {
    std::vector<PlaneBox> boxes;
    bool all = false;
    for (Site& site : d.sites) {
      if (!site.map || !site.viewFlag) continue;
      // The style table is built on first need, so this call can be the one that creates it.
      if (!site.styles) site.styles = StyleTable::Make(site.rsc.get());
      if (!site.styles->soundingsThinned) continue;
      SoundingChoice& choice = ChooseSoundings(site, site.viewSelect, d.picture.Scale(), d.baseScale);
      all |= !choice.TakeChanges(boxes);
    }
    if (all) return -1;
    // A negative size is treated as 0. The count returned is the total found, even when fewer
    // frames fit.
    for (std::size_t i = 0; frames && i < boxes.size() && i < static_cast<std::size_t>(std::max(size, 0)); ++i)
      frames[i] = {boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
    return static_cast<int>(std::min<std::size_t>(boxes.size(), std::numeric_limits<int>::max()));
  });
}

int mapIsObjectOverlaid(HMAP map, HSITE site, int key) {
  return WithDoc(map, 0, [&](Document& d) {
    int number = -1;
    // SiteOf gives the site's index within the document, and IsOverlaid is asked by that index; an
    // unknown site gives 0.
    if (!Engine::Get().SiteOf(d, site, &number) || number < 0) return 0;
    return IsOverlaid(d, static_cast<std::size_t>(number), key) ? 1 : 0;
  });
}

// Each shown site with thinned soundings grows the frame through Grow. The enlarged frame is
// written back, and the sum of Grow's results is returned.
int mapTakeSoundingFigures(HMAP map, MAPDFRAME* frame) {
  return WithDoc(map, 0, [&](Document& d) {
    if (!frame) return 0;
    PlaneBox box{frame->X1, frame->Y1, frame->X2, frame->Y2};
    int taken = 0;
    for (Site& site : d.sites) {
      if (!site.map || !site.viewFlag) continue;
      if (!site.styles) site.styles = StyleTable::Make(site.rsc.get());
      if (site.styles->soundingsThinned)
        taken += ChooseSoundings(site, site.viewSelect, d.picture.Scale(), d.baseScale).Grow(box);
    }
    *frame = {box.x1, box.y1, box.x2, box.y2};
    return taken;
  });
}

int mapGetDepthBand(HMAP map, int number, double* from, double* to, uint32_t* color) {
  return WithDoc(map, 0, [&](Document& d) {
    if (d.sites.empty()) return 0;
    Site& own = d.sites[0];
    if (!own.styles) own.styles = StyleTable::Make(own.rsc.get());
    const std::vector<DepthBand>& bands = own.styles->depths.bands;
    const int count = static_cast<int>(bands.size());
    // The band count is always returned. Only numbers 1..count fill the outputs, so number 0 just
    // asks for the count.
    if (number < 1 || number > count) return count;
    const DepthBand& band = bands[number - 1];
    if (from) *from = band.from;
    if (to) *to = band.to;
    if (color) {
      QColor c = Adjust(band.color, d.bright, d.contrast);
      // The colour follows the document's brightness, contrast and palette, then is packed red
      // into the low byte; pure red gives 0x0000FF.
      if (d.palette == MAPPALETTE_NIGHT) c = Night(c);
      *color = static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
               static_cast<uint32_t>(c.blue()) << 16;
    }
    return count;
  });
}

int64_t mapGetDepthColoured(HMAP map) {
  return WithDoc(map, int64_t{0}, [](Document& d) { return d.depthColoured; });
}

int mapViewMapObject(HMAP map, void* dc, const double* origin, const PAINTPARM* parm, HOBJ object, int /*place*/) {
  return WithDoc(map, 0, [&](Document& d) {
    ObjectHandle* o = Engine::Get().Obj(object);
    // The context must be usable and the object must belong to this document.
    if (!Usable(dc) || !origin || !parm || !o || o->doc != d.id) return 0;
    if (!std::isfinite(origin[0]) || !std::isfinite(origin[1])) return 0;
    // Only modes 13 and 6 are accepted; 6 sets the invert flag.
    if (parm->Mode != 13 && parm->Mode != 6) return 0;
    Highlight how;
    how.image = parm->Image;
    how.invert = parm->Mode == 6;
    // Parm is read as the record type matching Image: IMGLINE, IMGSQUARE or IMGOBJECT. The line
    // and square images require it; for the object image it is optional.
    switch (parm->Image) {
      case 128: {
        if (!parm->Parm) return 0;
        const auto* line = static_cast<const IMGLINE*>(parm->Parm);
        how.color = FromBgr(line->Color);
        // Thickness is clamped to 1..20000 and divided by 1000 into millimetres, so 250 gives 0.25
        // and 0 gives 0.001.
        how.thickMm = std::clamp(line->Thick, 1u, 20000u) / 1000.0;
        break;
      }
      case 135: {
        if (!parm->Parm) return 0;
        how.color = FromBgr(static_cast<const IMGSQUARE*>(parm->Parm)->Color);
        break;
      }
      case 255: {
        if (parm->Parm) {
          const auto* own = static_cast<const IMGOBJECT*>(parm->Parm);
          // A Color of -1 leaves the highlight's own colour. A non-positive Code gives internal
          // code 0.
          if (own->Color != -1) how.color = FromBgr(static_cast<uint32_t>(own->Color));
          how.incode = own->Code > 0 ? own->Code : 0;
        }
        break;
      }
      default:
        return 0;
    }
    return PaintHighlight(d, *static_cast<QPainter*>(dc), origin[0], origin[1], *o, how) ? 1 : 0;
  });
}

int mapSetDialogStringFont(const char* family, int size) {
  return Guard(0, [&] {
    // The family must be given and the size must lie in 0..200.
    if (!family || size < 0 || size > 200) return 0;
    Engine& e = Engine::Get();
    e.dialogFont = cp1251::ToUtf8(family);
    e.dialogFontSize = size;
    return 1;
  });
}

const char* mapGetDialogStringFont(int* size) {
  return Guard(Empty(), [&]() -> const char* {
    // Thread-local, so the returned pointer stays valid until the same thread calls again.
    thread_local std::string answer;
    Engine& e = Engine::Get();
    if (size) *size = e.dialogFontSize;
    answer = cp1251::FromUtf8Lossy(e.dialogFont);
    return answer.c_str();
  });
}

}  // extern "C"

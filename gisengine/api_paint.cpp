// Painting at the C boundary: the "device context" is a QPainter active on
// its target; the caller keeps it.
#include <QPainter>

#include "cp1251.h"
#include "engine.h"
#include "paint.h"

using namespace gis;

namespace {

QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

bool Usable(void* dc) { return dc && static_cast<QPainter*>(dc)->isActive(); }

}  // namespace

extern "C" {

int mapPaint95(HMAP map, void* dc, int /*erase*/, const MAPRECT* rect) {
  return WithDoc(map, 0, [&](Document& d) {
    if (!Usable(dc) || !rect || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
    // A rectangle no device could show is refused rather than drawn.
    const int64_t w = int64_t{rect->right} - rect->left, h = int64_t{rect->bottom} - rect->top;
    if (w > 1 << 16 || h > 1 << 16) return 0;
    PaintDocument(d, *static_cast<QPainter*>(dc),
                  QRect(rect->left, rect->top, static_cast<int>(w), static_cast<int>(h)));
    return 1;
  });
}

int mapViewMapObject(HMAP map, void* dc, const double* origin, const PAINTPARM* parm, HOBJ object, int /*place*/) {
  return WithDoc(map, 0, [&](Document& d) {
    ObjectHandle* o = Engine::Get().Obj(object);
    if (!Usable(dc) || !origin || !parm || !o || o->doc != d.id) return 0;
    if (!std::isfinite(origin[0]) || !std::isfinite(origin[1])) return 0;
    if (parm->Mode != 13 && parm->Mode != 6) return 0;
    Highlight how;
    how.image = parm->Image;
    how.invert = parm->Mode == 6;
    switch (parm->Image) {
      case 128: {
        if (!parm->Parm) return 0;
        const auto* line = static_cast<const IMGLINE*>(parm->Parm);
        how.color = FromBgr(line->Color);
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
    if (!family || size < 0 || size > 200) return 0;
    Engine& e = Engine::Get();
    e.dialogFont = cp1251::ToUtf8(family);
    e.dialogFontSize = size;
    return 1;
  });
}

const char* mapGetDialogStringFont(int* size) {
  return Guard(Empty(), [&]() -> const char* {
    thread_local std::string answer;
    Engine& e = Engine::Get();
    if (size) *size = e.dialogFontSize;
    answer = cp1251::FromUtf8Lossy(e.dialogFont);
    return answer.c_str();
  });
}

}  // extern "C"

// Painting a document's picture onto a QPainter: rasters, matrices, then the
// vector objects of its sites in the classifier's styles.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QVector>

#include <vector>

#include "engine.h"
#include "picture.h"

class QPainter;

namespace gis {

// Sounding: no symbol, the value of the kind's label semantic written as
// charts write a depth (its metres, the decimetres smaller and lowered).
enum class Symbol { Square, Dot, Circle, Depth, Buoy, Triangle, Star, Cross, Sounding };

// A kind's look, read once from its classifier entry. Sizes in millimetres.
struct Style {
  QColor color, fill;  // invalid when the kind has none
  double width = 0, size = 0, height = 0;
  Symbol symbol = Symbol::Square;
  QVector<qreal> dash;  // millimetres, on and off
  QString font;
  int label = 0;  // semantic code written beside a point, 0 none
  bool scalable = false;
  // Sizes follow the show scale below the base scale only (labels placed
  // a set distance of the map from their point keep clear of it).
  bool shrink = false;
  double halo = 0;  // millimetres of paper around the letters, 0 none
  int order = 0;    // drawing order, 0: by localization (see OrderOf)
};

// The styles of a classifier by internal code; [0] the fallback of unknown
// codes.
struct StyleTable {
  std::vector<Style> byIncode;
  static std::shared_ptr<const StyleTable> Make(const Classifier* rsc);
  const Style& Fallback() const { return byIncode[0]; }
};

// What is drawn over what: areas 10, lines 20, points 30, texts 40, unless
// the style says otherwise; equal orders go by site, then by key.
int OrderOf(const Style& style, int local);

// Display settings of one paint.
struct PaintSettings {
  int viewType = 1;
  int bright = 0, contrast = 0;
  bool night = false;
  uint32_t back = 0xFFFFFF;          // 0x00BBGGRR
  uint32_t paper = MAPCOLOR_NONE;    // the sheet's colour, or none
};

// What one paint draws from: the picture (scale and origin), the settings,
// and by site number a context and a view flag that stand in for the
// site's own (missing, null or -1: its own).
struct PaintView {
  Picture picture;
  PaintSettings settings;
  std::vector<const SelectContext*> selects;
  std::vector<int> flags;

  // The document as the screen has it.
  static PaintView Of(const Document& doc);
};

// Draws picture rectangle `rect` (device pixels) of the document with its
// top-left at the painter's origin: from the document's own settings, or
// from those of `view`.
void PaintDocument(Document& doc, QPainter& painter, const QRect& rect);
void PaintDocument(Document& doc, QPainter& painter, const QRect& rect, const PaintView& view);

// Draws one object over the map in a highlight manner; `origin` is the
// picture point at the painter's (0, 0).
struct Highlight {
  int image = 255;
  QColor color;        // invalid: the object's own colours
  double thickMm = 0.5;
  int incode = 0;      // look of this kind instead of the object's, 0 own
  bool invert = false;
};
bool PaintHighlight(Document& doc, QPainter& painter, double originX, double originY, const ObjectHandle& object,
                    const Highlight& how);

// A colour given as 0x00BBGGRR.
QColor FromBgr(uint32_t bgr);

// Brightness and contrast (-4..4) applied to a colour.
QColor Adjust(QColor c, int bright, int contrast);

// A colour of the day palette as the night palette shows it.
QColor Night(const QColor& c);

}  // namespace gis

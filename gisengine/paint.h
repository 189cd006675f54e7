// Painting a document's picture onto a QPainter: rasters, matrices, then the
// vector objects of its sites in the classifier's styles.
#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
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
  // Soundings: drawn only where their figures overlap no shoaler
  // sounding's at the scale shown (see soundings.h); false: every one.
  bool thin = true;
  // Drawn in the colour of the band of the classifier's depth scale its
  // depth falls in; in its own colour without a depth.
  bool byDepth = false;
  bool inDepthColour = false;  // such a kind's style in a band's colour
};

// The classifier's depth colour scale: bands of depth (metres below the
// surface), each up to the next one's start, the last without an end.
struct DepthBand {
  double from, to;  // -HUGE_VAL, HUGE_VAL at the scale's ends
  QColor color;
};
struct DepthScale {
  int semantic = 0;  // the depth's semantic code; 0: no scale
  std::vector<DepthBand> bands;
  // The band of a depth; -1 for none.
  int BandOf(double depth) const;
};

// The styles of a classifier by internal code; [0] the fallback of unknown
// codes.
struct StyleTable {
  std::vector<Style> byIncode;
  DepthScale depths;
  // By internal code, the kind's style in each band's colour; empty for a
  // kind not drawn by depth.
  std::vector<std::vector<Style>> byDepth;
  bool soundingsThinned = false;  // some kind's soundings are thinned
  static std::shared_ptr<const StyleTable> Make(const Classifier* rsc);
  const Style& Fallback() const { return byIncode[0]; }
  // How an object of kind `incode` is drawn: its kind's style, in its
  // depth's colour where the kind is drawn by depth.
  const Style& Of(int incode, const VectorMap::View& object) const;
};

// Millimetres of the picture a style's sizes take at show scale `scale` of
// a document of base scale `baseScale` for each millimetre given.
double SizeFactor(const Style& s, int scale, int baseScale);

// Where a sounding's figures lie about its point: millimetres of the
// picture (x right, y down) at the style's own size.
QRectF SoundingInk(const Style& s, const std::string& value);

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

// Whether something the screen's paints draw after object `key` of site
// `siteNumber` (a kind drawn over it, a sounding's figures) lies where it is
// drawn: drawing it alone over a picture would cover that.
bool IsOverlaid(Document& doc, std::size_t siteNumber, int32_t key);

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

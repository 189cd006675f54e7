// Painting a document's picture onto a QPainter: rasters, matrices, then the
// vector objects of its sites in the classifier's styles.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QVector>

#include <vector>

#include "engine.h"

class QPainter;

namespace gis {

enum class Symbol { Square, Dot, Circle, Depth, Buoy, Triangle, Star, Cross };

// A kind's look, read once from its classifier entry. Sizes in millimetres.
struct Style {
  QColor color, fill;  // invalid when the kind has none
  double width = 0, size = 0, height = 0;
  Symbol symbol = Symbol::Square;
  QVector<qreal> dash;  // millimetres, on and off
  QString font;
  int label = 0;  // semantic code written beside a point, 0 none
  bool scalable = false;
};

// The styles of a classifier by internal code; [0] the fallback of unknown
// codes.
struct StyleTable {
  std::vector<Style> byIncode;
  static std::shared_ptr<const StyleTable> Make(const Classifier* rsc);
  const Style& Fallback() const { return byIncode[0]; }
};

// Display settings of one paint.
struct PaintSettings {
  int viewType = 1;
  int bright = 0, contrast = 0;
};

// Draws picture rectangle `rect` (device pixels) of the document with its
// top-left at the painter's origin.
void PaintDocument(Document& doc, QPainter& painter, const QRect& rect);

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

// Brightness and contrast (-4..4) applied to a colour.
QColor Adjust(QColor c, int bright, int contrast);

}  // namespace gis

#include "paint.h"

#include <gdal_priv.h>

#include <QFont>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "soundings.h"
#include "visibility.h"

namespace gis {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Room around the rectangle in which objects are looked for, so that tiles
// join without seams: millimetres of the picture. Labels run far from their
// points; each object found is then drawn only when its own ink reaches the
// rectangle (InkReach).
constexpr double kLabelMarginMm = 40;

QColor ParseColor(const nlohmann::json& style, const char* name) {
  const auto it = style.find(name);
  if (it == style.end() || !it->is_string()) return {};
  const QColor c(QString::fromStdString(it->get<std::string>()));
  return c.isValid() ? c : QColor();
}

double ParseNumber(const nlohmann::json& style, const char* name, double fallback) {
  const auto it = style.find(name);
  if (it == style.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) && v >= 0 && v <= 1000 ? v : fallback;
}

Symbol ParseSymbol(const nlohmann::json& style) {
  const auto it = style.find("symbol");
  const std::string name = it != style.end() && it->is_string() ? it->get<std::string>() : std::string();
  static const std::pair<const char*, Symbol> names[] = {{"dot", Symbol::Dot},       {"circle", Symbol::Circle},
                                                         {"depth", Symbol::Depth},   {"buoy", Symbol::Buoy},
                                                         {"triangle", Symbol::Triangle}, {"star", Symbol::Star},
                                                         {"square", Symbol::Square}, {"cross", Symbol::Cross},
                                                         {"sounding", Symbol::Sounding}};
  for (const auto& [n, s] : names)
    if (name == n) return s;
  return Symbol::Square;
}

Style ParseStyle(const RscKind& kind) {
  Style s;
  const nlohmann::json& j = kind.style;
  s.scalable = kind.scalable;
  if (!j.is_object()) {
    s.color = Qt::black;
    s.width = 0.2;
    s.size = 1.5;
    s.height = 2.5;
    return s;
  }
  s.color = ParseColor(j, "color");
  s.fill = ParseColor(j, "fill");
  if (!s.color.isValid() && !s.fill.isValid()) s.color = Qt::black;
  s.width = ParseNumber(j, "width", kind.local == 1 ? 0 : 0.2);
  s.size = ParseNumber(j, "size", 1.5);
  s.height = ParseNumber(j, "height", 2.5);
  s.symbol = ParseSymbol(j);
  const auto dash = j.find("dash");
  if (dash != j.end() && dash->is_array() && dash->size() >= 2 && dash->size() % 2 == 0 && dash->size() <= 16) {
    for (const auto& d : *dash)
      if (d.is_number() && d.get<double>() > 0 && d.get<double>() < 100) s.dash.push_back(d.get<double>());
    if (s.dash.size() != static_cast<qsizetype>(dash->size())) s.dash.clear();
  }
  const auto font = j.find("font");
  s.font = font != j.end() && font->is_string() ? QString::fromStdString(font->get<std::string>()) : "DejaVu Sans";
  const auto label = j.find("label");
  if (label != j.end() && label->is_number_integer()) {
    const long long code = label->get<long long>();
    if (code > 0 && code <= 0x7FFFFFFF) s.label = static_cast<int>(code);  // never a wider code cut short
  }
  const auto shrink = j.find("shrink");
  s.shrink = shrink != j.end() && shrink->is_boolean() && shrink->get<bool>();
  s.halo = std::min(5.0, ParseNumber(j, "halo", 0));
  const auto order = j.find("order");
  if (order != j.end() && order->is_number_integer() && order->get<long long>() >= 1 && order->get<long long>() <= 1000)
    s.order = static_cast<int>(order->get<long long>());
  const auto thin = j.find("thin");
  s.thin = thin == j.end() || !thin->is_boolean() || thin->get<bool>();
  const auto byDepth = j.find("byDepth");
  s.byDepth = byDepth != j.end() && byDepth->is_boolean() && byDepth->get<bool>();
  return s;
}

// The classifier's depth scale: {"semantic": code, "bands": [{"to": metres,
// "color": "#RRGGBB"}, ..., {"color": ...}]}, each band's end above the
// last one's; anything else gives no scale.
DepthScale ParseDepthScale(const nlohmann::json& j) {
  DepthScale scale;
  if (!j.is_object()) return scale;
  const auto semantic = j.find("semantic");
  const auto bands = j.find("bands");
  if (semantic == j.end() || !semantic->is_number_integer() || bands == j.end() || !bands->is_array() ||
      bands->empty() || bands->size() > 64)
    return scale;
  const long long code = semantic->get<long long>();
  if (code <= 0 || code > 0x7FFFFFFF) return scale;
  double from = -HUGE_VAL;
  for (std::size_t i = 0; i < bands->size(); ++i) {
    const nlohmann::json& band = (*bands)[i];
    const QColor color = band.is_object() ? ParseColor(band, "color") : QColor();
    const auto to = band.is_object() ? band.find("to") : band.end();
    const bool last = i + 1 == bands->size();
    if (!color.isValid() || (!last && (to == band.end() || !to->is_number())) || (last && to != band.end()))
      return {};
    const double end = last ? HUGE_VAL : to->get<double>();
    if (!(end > from)) return {};
    scale.bands.push_back({from, end, color});
    from = end;
  }
  scale.semantic = static_cast<int>(code);
  return scale;
}

// Codes the classifier lacks: thin magenta, easy to spot and to fix.
Style FallbackStyle() {
  Style s;
  s.color = QColor(255, 0, 255);
  s.width = 0.25;
  s.size = 2;
  s.height = 2.5;
  s.symbol = Symbol::Cross;
  s.font = "DejaVu Sans";
  return s;
}

struct Item {
  const Style* style;
  VectorMap::View v;
  int site;
  int order;
};

// Everything one paint needs to place and size what it draws.
class Canvas {
 public:
  Canvas(const Document& doc, const Picture& picture, QPainter& p, double left, double top, double ratio,
         const PaintSettings& settings)
      : picture_(picture), p_(p), left_(left), top_(top), ratio_(ratio), settings_(settings) {
    mmPx_ = Engine::Get().dpi * ratio / 25.4;
    scale_ = picture.Scale();
    baseScale_ = doc.baseScale;
  }

  QPointF Device(const PlanePoint& pt) const {
    double x = pt.x, y = pt.y;
    picture_.PlaneToPicture(x, y);
    return {x * ratio_ - left_, y * ratio_ - top_};
  }
  double Px(const Style& s, double mm) const { return mm * mmPx_ * SizeFactor(s, scale_, baseScale_); }
  // A colour as this paint shows it: brightness, contrast, palette.
  QColor C(const QColor& c) const {
    const QColor adjusted = Adjust(c, settings_.bright, settings_.contrast);
    return settings_.night ? Night(adjusted) : adjusted;
  }
  // A colour of the sheet itself (background, paper, frame): the palette
  // only, brightness and contrast being for the map's own colours.
  QColor Sheet(const QColor& c) const { return settings_.night ? Night(c) : c; }
  // What lies under the map's ink: the colour haloes are drawn in.
  void SetHalo(const QColor& c) { halo_ = c; }
  const QColor& Halo() const { return halo_; }
  QPainter& P() { return p_; }
  const PaintSettings& Settings() const { return settings_; }
  double MmPx() const { return mmPx_; }

  // Point symbols are drawn once per paint into small images and copied,
  // on raster targets drawn without scaling or turning (printers get them
  // drawn as shapes).
  void UseSprites(bool on) { sprites_ = on; }
  bool Sprites() const { return sprites_; }
  // The image of a symbol placed at device point `at`: the symbol is drawn
  // into it at a quarter-pixel phase of `at`; `corner` gets where the image
  // goes in the painter's own coordinates. Null for a symbol too big to be
  // worth it (a scalable one close up).
  const QImage* Sprite(const Style& s, const QPointF& at, QPointF& corner);

  // Parts of an object as device polygons, into reused buffers.
  template <class F>
  void ForParts(const VectorMap::View& v, F&& f) {
    uint32_t start = 0;
    auto flush = [&](uint32_t end) {
      poly_.clear();
      for (uint32_t i = start; i < end && i < v.count; ++i) poly_.append(Device(v.points[i]));
      if (!poly_.isEmpty()) f(poly_);
      start = end;
    };
    if (v.partEnds && !v.partEnds->empty()) {
      for (uint32_t end : *v.partEnds) flush(end);
    } else {
      flush(v.count);
    }
  }

 private:
  const Picture& picture_;
  QPainter& p_;
  double left_, top_, ratio_, mmPx_ = 1;
  int scale_ = 1, baseScale_ = 0;
  PaintSettings settings_;
  QColor halo_ = Qt::white;
  QPolygonF poly_;
  bool sprites_ = false;
  std::map<std::pair<const Style*, int>, QImage> spriteOf_;  // by style and phase
};

// A point symbol's radius and pen width in device pixels, and how far its
// ink reaches from its centre (a buoy stands 1.6 radii tall): drawing,
// sprites and culling all take it from here.
struct SymbolSize {
  double r, w;
  double Reach() const { return 1.7 * r + w; }
};
SymbolSize SizeOf(const Canvas& c, const Style& s) {
  return {std::max(1.5, c.Px(s, s.size) / 2), std::max(1.0, c.Px(s, s.width > 0 ? s.width : 0.2))};
}

QPen LinePen(Canvas& c, const Style& s, const QColor& color, double widthMm) {
  QPen pen(c.C(color));
  const double w = c.Px(s, widthMm);
  pen.setWidthF(std::max(1.0, w));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  if (!s.dash.isEmpty()) {
    QVector<qreal> pattern;  // Qt counts dashes in pen widths
    for (qreal d : s.dash) pattern.append(std::max(0.5, c.Px(s, d) / pen.widthF()));
    pen.setDashPattern(pattern);
    pen.setCapStyle(Qt::FlatCap);
  }
  return pen;
}

void DrawArea(Canvas& c, const Item& it) {
  const Style& s = *it.style;
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  c.ForParts(it.v, [&](const QPolygonF& ring) {
    path.addPolygon(ring);
    path.closeSubpath();
  });
  QPainter& p = c.P();
  const int type = c.Settings().viewType;
  const bool contour = type == 2 || type == 5 || type == 8;
  const bool glass = type == 4 || type == 7;
  QColor fill = s.fill;
  QColor edge = s.color.isValid() ? s.color : (s.fill.isValid() ? s.fill.darker(150) : QColor(Qt::black));
  if (contour || !fill.isValid()) {
    p.setBrush(Qt::NoBrush);
  } else {
    QColor f = c.C(fill);
    if (glass) f.setAlpha(96);
    p.setBrush(f);
  }
  if (s.color.isValid() || contour) {
    p.setPen(LinePen(c, s, edge, std::max(s.width, contour ? 0.15 : 0.0)));
  } else {
    p.setPen(Qt::NoPen);
  }
  p.drawPath(path);
}

// A vector's direction: an open arrowhead at its last point.
void DrawArrowHead(QPainter& p, const QPolygonF& part, double length) {
  const QPointF tip = part.back();
  for (qsizetype i = part.size() - 2; i >= 0; --i) {
    const QPointF d = tip - part[i];
    const double n = std::hypot(d.x(), d.y());
    if (n < 1e-9) continue;
    const QPointF u = d / n, side(-u.y(), u.x());
    p.drawPolyline(QPolygonF({tip - u * length + side * length * 0.5, tip, tip - u * length - side * length * 0.5}));
    return;
  }
}

void DrawLine(Canvas& c, const Item& it) {
  const Style& s = *it.style;
  QPainter& p = c.P();
  p.setBrush(Qt::NoBrush);
  const QPen pen = LinePen(c, s, s.color.isValid() ? s.color : s.fill, s.width);
  p.setPen(pen);
  const bool closed = it.v.local == LOCAL_SQUARE, vector = it.v.local == LOCAL_VECTOR;
  c.ForParts(it.v, [&](const QPolygonF& part) {
    if (part.size() == 1) {
      p.drawPoint(part[0]);
    } else if (closed) {
      p.drawPolygon(part);
    } else {
      p.drawPolyline(part);
      if (vector) {
        QPen solid = pen;
        solid.setStyle(Qt::SolidLine);
        p.setPen(solid);
        DrawArrowHead(p, part, std::max(6.0, c.Px(s, 2.0)));
        p.setPen(pen);
      }
    }
  });
}

QString TextOf(const VectorMap::View& v, int part = 0) {
  if (!v.texts || static_cast<std::size_t>(part) >= v.texts->size()) return {};
  return QString::fromStdString((*v.texts)[part]);
}

// A point symbol centred on `at`, drawn with painter `p`.
void DrawSymbol(QPainter& p, Canvas& c, const Style& s, const QPointF& at) {
  const QColor color = c.C(s.color.isValid() ? s.color : s.fill);
  const SymbolSize size = SizeOf(c, s);
  const double r = size.r, w = size.w;
  QPen pen(color, w);
  pen.setJoinStyle(Qt::MiterJoin);
  switch (s.symbol) {
    case Symbol::Dot:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(at, r, r);
      break;
    case Symbol::Circle:
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(at, r, r);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(at, w, w);
      break;
    case Symbol::Depth:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(at, std::max(1.0, r / 4), std::max(1.0, r / 4));
      break;
    case Symbol::Buoy: {
      // A buoy: a body on a short stem, standing on its position.
      p.setPen(pen);
      p.setBrush(color);
      const QRectF body(at.x() - r * 0.6, at.y() - r * 1.6, r * 1.2, r * 1.0);
      p.drawEllipse(body);
      p.drawLine(at, QPointF(at.x(), at.y() - r * 0.6));
      p.drawLine(QPointF(at.x() - r * 0.8, at.y()), QPointF(at.x() + r * 0.8, at.y()));
      break;
    }
    case Symbol::Triangle: {
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      const QPolygonF t({QPointF(at.x(), at.y() - r), QPointF(at.x() + r * 0.87, at.y() + r * 0.5),
                         QPointF(at.x() - r * 0.87, at.y() + r * 0.5)});
      p.drawPolygon(t);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(at, w * 0.8, w * 0.8);
      break;
    }
    case Symbol::Star: {
      QPolygonF star;
      for (int k = 0; k < 10; ++k) {
        const double a = -kPi / 2 + k * kPi / 5, rr = k % 2 ? r * 0.45 : r;
        star.append(QPointF(at.x() + rr * std::cos(a), at.y() + rr * std::sin(a)));
      }
      p.setPen(QPen(color.darker(160), 1));
      p.setBrush(color);
      p.drawPolygon(star);
      break;
    }
    case Symbol::Cross:
      p.setPen(pen);
      p.drawLine(QPointF(at.x() - r, at.y() - r), QPointF(at.x() + r, at.y() + r));
      p.drawLine(QPointF(at.x() - r, at.y() + r), QPointF(at.x() + r, at.y() - r));
      break;
    case Symbol::Square:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
      break;
    case Symbol::Sounding:
      break;  // the figures are the sounding
  }
}

const QImage* Canvas::Sprite(const Style& s, const QPointF& at, QPointF& corner) {
  constexpr int kLargest = 64;  // pixels from the centre
  // Where `at` falls on the device: whole pixels, and the quarter pixel
  // the symbol is drawn at within its image.
  const QTransform& t = p_.transform();
  const double dx = at.x() + t.dx(), dy = at.y() + t.dy();
  if (!(std::fabs(dx) < 1e8 && std::fabs(dy) < 1e8)) return nullptr;
  int px = static_cast<int>(std::floor(dx)), py = static_cast<int>(std::floor(dy));
  int qx = static_cast<int>(std::lround((dx - px) * 4)), qy = static_cast<int>(std::lround((dy - py) * 4));
  if (qx == 4) ++px, qx = 0;
  if (qy == 4) ++py, qy = 0;
  const double reach = SizeOf(*this, s).Reach();
  if (!(reach < kLargest)) return nullptr;
  const int room = static_cast<int>(std::ceil(reach)) + 2;
  corner = QPointF(px - room - t.dx(), py - room - t.dy());
  QImage& sprite = spriteOf_[{&s, qx * 4 + qy}];
  if (sprite.isNull()) {
    sprite = QImage(2 * room + 2, 2 * room + 2, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHints(p_.renderHints());
    DrawSymbol(p, *this, s, QPointF(room + qx / 4.0, room + qy / 4.0));
  }
  return &sprite;
}

QFont FontOfPixels(const Style& s, double pixels) {
  QFont f(s.font.isEmpty() ? QStringLiteral("DejaVu Sans") : s.font);
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

QFont FontOf(Canvas& c, const Style& s, double heightMm) { return FontOfPixels(s, c.Px(s, heightMm)); }

// A text with its baseline starting at `at` in the painter's current
// coordinates; with a halo, the letters are first outlined in the colour
// under the map so that they read over lines and points.
void DrawLetters(Canvas& c, const Style& s, const QPointF& at, const QString& text, const QFont& font,
                 const QColor& color) {
  QPainter& p = c.P();
  if (s.halo <= 0) {
    p.setFont(font);
    p.setPen(color);
    p.drawText(at, text);
    return;
  }
  const double r = c.Px(s, s.halo);
  if (!dynamic_cast<QPagedPaintDevice*>(p.device())) {
    // On screens and images: the letters drawn in the halo's colour around
    // themselves, in rings no further apart than a letter's stroke is wide
    // (so that they close up), from the glyph cache; an outlined path costs
    // many times more for every label of a paint.
    p.setFont(font);
    p.setPen(c.Halo());
    const int rings = std::max(1, static_cast<int>(std::ceil(r / std::max(1.0, font.pixelSize() / 10.0))));
    for (int ring = 1; ring <= rings; ++ring) {
      const double d = r * ring / rings;
      const int steps = std::clamp(static_cast<int>(std::ceil(2 * kPi * d)), 8, 32);
      for (int k = 0; k < steps; ++k)
        p.drawText(at + QPointF(d * std::cos(2 * kPi * k / steps), d * std::sin(2 * kPi * k / steps)), text);
    }
    p.setPen(color);
    p.drawText(at, text);
    return;
  }
  // On paper the outline is exact.
  QPainterPath path;
  path.addText(at, font, text);
  QPen outline(c.Halo(), 2 * r);
  outline.setJoinStyle(Qt::RoundJoin);
  p.strokePath(path, outline);
  p.fillPath(path, color);
}

// A depth as charts write it: whole metres, and the decimetres after them
// smaller and lowered; a depth is cut down to its decimetre, never rounded
// up to show more water than there is. Empty metres for a value that is no
// depth (a drying height, a text).
struct SoundingFigures {
  QString metres, decimetres;
};
SoundingFigures FiguresOf(const std::string& value) {
  std::string text = value;
  for (char& ch : text)
    if (ch == ',') ch = '.';
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string decimals = point == std::string::npos ? std::string() : text.substr(point + 1);
  auto digits = [](const std::string& d) { return d.find_first_not_of("0123456789") == std::string::npos; };
  if (whole.empty() || !digits(whole) || !digits(decimals)) return {};
  const std::size_t lead = std::min(whole.find_first_not_of('0'), whole.size() - 1);
  SoundingFigures f{QString::fromStdString(whole.substr(lead)), {}};
  if (!decimals.empty() && decimals[0] != '0') f.decimetres = QString(QChar(decimals[0]));
  return f;
}

// Where a sounding's figures go, for figures `height` pixels high, about
// the point (0, 0): the metres centred on it, the decimetres at 0.7 of their
// height after them, their baseline lowered by a third of the height.
struct SoundingLayout {
  QString metres, decimetres;
  QFont big, small;
  QPointF metresAt, decimetresAt;  // where each baseline starts
};
double SoundingHeight(const Style& s) { return s.size > 0 ? s.size : 2.5; }
SoundingLayout LayoutSounding(const Style& s, double height, const std::string& value) {
  SoundingLayout l;
  const SoundingFigures f = FiguresOf(value);
  l.metres = f.metres.isEmpty() ? QString::fromStdString(value) : f.metres;
  l.decimetres = f.decimetres;
  l.big = FontOfPixels(s, height);
  l.small = FontOfPixels(s, height * 0.7);
  const QFontMetricsF big(l.big);
  l.metresAt = QPointF(-big.horizontalAdvance(l.metres) / 2, (big.ascent() - big.descent()) / 2);
  l.decimetresAt = QPointF(l.metresAt.x() + big.horizontalAdvance(l.metres), l.metresAt.y() + height / 3);
  return l;
}

void DrawSounding(Canvas& c, const Style& s, const QPointF& at, const std::string& value, const QColor& color) {
  const SoundingLayout l = LayoutSounding(s, c.Px(s, SoundingHeight(s)), value);
  DrawLetters(c, s, at + l.metresAt, l.metres, l.big, color);
  if (!l.decimetres.isEmpty()) DrawLetters(c, s, at + l.decimetresAt, l.decimetres, l.small, color);
}

void DrawPoint(Canvas& c, const Item& it) {
  if (it.v.count == 0) return;
  const Style& s = *it.style;
  const QPointF at = c.Device(it.v.points[0]);
  if (s.symbol == Symbol::Sounding) {
    if (!s.label || !it.v.semantics) return;
    const auto value = it.v.semantics->find(s.label);
    if (value != it.v.semantics->end() && !value->second.empty())
      DrawSounding(c, s, at, value->second, c.C(s.color.isValid() ? s.color : QColor(Qt::black)));
    return;
  }
  QPointF corner;
  if (const QImage* sprite = c.Sprites() ? c.Sprite(s, at, corner) : nullptr) {
    c.P().drawImage(corner, *sprite);
  } else {
    DrawSymbol(c.P(), c, s, at);
  }
  if (s.label && it.v.semantics) {
    const auto value = it.v.semantics->find(s.label);
    if (value != it.v.semantics->end() && !value->second.empty())
      DrawLetters(c, s, QPointF(at.x() + c.Px(s, 0.6), at.y() + c.Px(s, 0.8)), QString::fromStdString(value->second),
                  FontOf(c, s, std::max(1.5, s.size)), c.C(s.color.isValid() ? s.color : QColor(Qt::black)));
  }
}

// A label runs from `a` toward `b`, its letters on the left of that
// direction, `lift` pixels clear of the line. One that would then read
// upside down is turned upright into the same place: it ends at `a` and
// hangs below the line (a tack label written west of a fix stays south of
// it, clear of the fix and of the number label north of it).
void DrawAlong(Canvas& c, const Style& s, const QPointF& a, const QPointF* b, const QString& text, double lift) {
  double angle = 0;
  if (b && *b != a) angle = std::atan2(b->y() - a.y(), b->x() - a.x()) * 180 / kPi;
  QPainter& p = c.P();
  const QFont font = FontOf(c, s, s.height > 0 ? s.height : 2.5);
  p.save();
  p.translate(a);
  QPointF at(0, -lift);
  if (angle > 90.5 || angle < -90.5) {
    angle += angle > 0 ? -180 : 180;
    const QFontMetricsF metrics(font);
    at = QPointF(-metrics.horizontalAdvance(text), metrics.ascent() - metrics.descent() + lift);
  }
  p.rotate(angle);
  DrawLetters(c, s, at, text, font, c.C(s.color.isValid() ? s.color : QColor(Qt::black)));
  p.restore();
}

void DrawText(Canvas& c, const Item& it) {
  const QString text = TextOf(it.v);
  if (text.isEmpty() || it.v.count == 0) return;
  const QPointF a = c.Device(it.v.points[0]);
  const QPointF b = it.v.count > 1 ? c.Device(it.v.points[1]) : a;
  DrawAlong(c, *it.style, a, &b, text, 0);
}

// The value of a line's `label` semantic written at its start along its
// first segment, half a millimetre clear of it.
void DrawLineLabel(Canvas& c, const Item& it) {
  const Style& s = *it.style;
  if (!s.label || !it.v.semantics || it.v.count < 2) return;
  const auto value = it.v.semantics->find(s.label);
  if (value == it.v.semantics->end() || value->second.empty()) return;
  const QPointF a = c.Device(it.v.points[0]);
  const uint32_t firstEnd = it.v.partEnds && !it.v.partEnds->empty() ? (*it.v.partEnds)[0] : it.v.count;
  if (firstEnd < 2) return;
  const QPointF b = c.Device(it.v.points[1]);
  DrawAlong(c, s, a, &b, QString::fromStdString(value->second), c.Px(s, 0.5));
}

// How far a text drawn from a point can reach, in pixels, for a font
// `height` pixels high: no glyph of the fonts used is wider than 1.1 of its
// height, and the line itself takes at most 1.5 heights.
double TextReach(double height, const std::string& utf8) {
  return (1.1 * static_cast<double>(CharacterCount(utf8)) + 1.5) * height;
}

// How far beyond its points an object's ink reaches, in device pixels, as
// the Draw functions below draw it (with two pixels for antialiasing).
// A paint draws an object only when this much around it meets the
// rectangle: a narrow strip then draws only what shows in it.
double InkReach(Canvas& c, const Style& s, const VectorMap::View& v) {
  const double kEdge = 2 + (s.halo > 0 ? c.Px(s, s.halo) : 0);
  switch (v.local) {
    case LOCAL_MARK: {
      if (s.symbol == Symbol::Sounding) {
        // The figures about the point, the decimetres lowered below it.
        std::string text;
        if (s.label && v.semantics) {
          const auto value = v.semantics->find(s.label);
          if (value != v.semantics->end()) text = value->second;
        }
        return TextReach(c.Px(s, s.size > 0 ? s.size : 2.5), text) + kEdge;
      }
      double reach = SizeOf(c, s).Reach();
      if (s.label && v.semantics) {
        const auto value = v.semantics->find(s.label);
        if (value != v.semantics->end())
          reach = std::max(reach, c.Px(s, 1.4) + TextReach(c.Px(s, std::max(1.5, s.size)), value->second));
      }
      return reach + kEdge;
    }
    case LOCAL_TEXT:
    case LOCAL_MIXED:
      return (v.texts && !v.texts->empty() ? TextReach(c.Px(s, s.height > 0 ? s.height : 2.5), (*v.texts)[0]) : 0) + kEdge;
    case LOCAL_SQUARE:
      return std::max(1.0, c.Px(s, std::max(s.width, 0.15))) / 2 + kEdge;
    case LOCAL_VECTOR:
      return std::max(1.0, c.Px(s, s.width)) / 2 + std::max(6.0, c.Px(s, 2.0)) + kEdge;
    default: {
      double reach = std::max(1.0, c.Px(s, s.width)) / 2;
      if (s.label && v.semantics) {
        const auto value = v.semantics->find(s.label);
        if (value != v.semantics->end())
          reach = std::max(reach, c.Px(s, 0.5) + TextReach(c.Px(s, s.height > 0 ? s.height : 2.5), value->second));
      }
      return reach + kEdge;
    }
  }
}

void DrawItem(Canvas& c, const Item& it) {
  switch (it.v.local) {
    case LOCAL_SQUARE: DrawArea(c, it); break;
    case LOCAL_MARK: DrawPoint(c, it); break;
    case LOCAL_TEXT:
    case LOCAL_MIXED: DrawText(c, it); break;
    default:  // lines and vectors
      DrawLine(c, it);
      DrawLineLabel(c, it);
      break;
  }
}


// Raster pixels: brightness and contrast applied, matrices as colour layers
// of height (water blue through green to brown).
QRgb HeightColor(float h, float low, float high) {
  static const QColor ramp[] = {QColor(40, 90, 180), QColor(120, 180, 230), QColor(90, 170, 90),
                                QColor(210, 200, 120), QColor(150, 100, 60)};
  double t = high > low ? (h - low) / (high - low) : 0.5;
  t = std::clamp(t, 0.0, 1.0) * 4;
  const int k = std::min(3, static_cast<int>(t));
  const double f = t - k;
  const QColor& a = ramp[k];
  const QColor& b = ramp[k + 1];
  return qRgb(static_cast<int>(a.red() + (b.red() - a.red()) * f), static_cast<int>(a.green() + (b.green() - a.green()) * f),
              static_cast<int>(a.blue() + (b.blue() - a.blue()) * f));
}

// The part of a raster to read: raster pixels [x0, x1) x [y0, y1), drawn
// as w x h pixels over `target` on the device.
struct RasterWindow {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0, w = 0, h = 0;
  QRectF target;
};

// Where `whole` (the raster's device rectangle, rw x rh pixels) meets the
// area; false when it does not.
bool WindowOf(const QRectF& whole, int rw, int rh, const QRect& area, RasterWindow& win) {
  const QRectF shown = whole.intersected(QRectF(area));
  if (shown.width() < 0.5 || shown.height() < 0.5 || whole.width() <= 0 || whole.height() <= 0) return false;
  const double sx = rw / whole.width(), sy = rh / whole.height();
  win.x0 = std::clamp(static_cast<int>(std::floor((shown.left() - whole.left()) * sx)), 0, rw - 1);
  win.y0 = std::clamp(static_cast<int>(std::floor((shown.top() - whole.top()) * sy)), 0, rh - 1);
  win.x1 = std::clamp(static_cast<int>(std::ceil((shown.right() - whole.left()) * sx)), win.x0 + 1, rw);
  win.y1 = std::clamp(static_cast<int>(std::ceil((shown.bottom() - whole.top()) * sy)), win.y0 + 1, rh);
  win.target = QRectF(whole.left() + win.x0 / sx, whole.top() + win.y0 / sy, (win.x1 - win.x0) / sx, (win.y1 - win.y0) / sy);
  // Never more pixels than the area shows: a zoomed-out raster is read
  // reduced, not whole.
  win.w = std::clamp(static_cast<int>(std::ceil(win.target.width())), 1, std::max(1, area.width() + 2));
  win.h = std::clamp(static_cast<int>(std::ceil(win.target.height())), 1, std::max(1, area.height() + 2));
  return true;
}

CPLErr Read(GDALRasterBand* band, const RasterWindow& win, void* into, GDALDataType type) {
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = GRIORA_NearestNeighbour;
  return band->RasterIO(GF_Read, win.x0, win.y0, win.x1 - win.x0, win.y1 - win.y0, into, win.w, win.h, type, 0, 0,
                        &extra);
}

// A matrix as colour layers of height; cells without data stay clear. The
// range of heights is learnt once per matrix.
template <class Adjuster>
bool FillFromMatrix(RasterEntry& e, const RasterWindow& win, Adjuster&& adjust, QImage& image) {
  GDALRasterBand* band = e.dataset->GetRasterBand(1);
  if (!e.heights) {
    double minmax[2] = {0, 0};
    if (band->ComputeRasterMinMax(TRUE, minmax) != CE_None) return false;
    e.heights = {minmax[0], minmax[1]};
  }
  std::vector<float> heights(static_cast<std::size_t>(win.w) * win.h);
  if (Read(band, win, heights.data(), GDT_Float32) != CE_None) return false;
  int hasNoData = 0;
  const float noData = static_cast<float>(band->GetNoDataValue(&hasNoData));
  const float low = static_cast<float>(e.heights->first), high = static_cast<float>(e.heights->second);
  for (int y = 0; y < win.h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < win.w; ++x) {
      const float v = heights[static_cast<std::size_t>(y) * win.w + x];
      const bool none = !std::isfinite(v) || (hasNoData && v == noData);
      line[x] = none ? 0u : adjust(HeightColor(v, low, high));
    }
  }
  return true;
}

// A picture: three bands as RGB, one band through its palette or as grey.
template <class Adjuster>
bool FillFromBands(GDALDataset& ds, const RasterWindow& win, Adjuster&& adjust, QImage& image) {
  const int bands = ds.GetRasterCount() >= 3 ? 3 : 1;
  const std::size_t plane = static_cast<std::size_t>(win.w) * win.h;
  std::vector<uint8_t> planes(plane * bands);
  for (int b = 0; b < bands; ++b)
    if (Read(ds.GetRasterBand(b + 1), win, planes.data() + plane * b, GDT_Byte) != CE_None) return false;
  const GDALColorTable* table = bands == 1 ? ds.GetRasterBand(1)->GetColorTable() : nullptr;
  for (int y = 0; y < win.h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < win.w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * win.w + x;
      QRgb v = qRgb(planes[i], planes[i], planes[i]);
      if (table) {
        const GDALColorEntry* ce = table->GetColorEntry(planes[i]);
        v = ce ? qRgba(ce->c1, ce->c2, ce->c3, ce->c4) : qRgb(0, 0, 0);
      } else if (bands == 3) {
        v = qRgb(planes[i], planes[i + plane], planes[i + 2 * plane]);
      }
      line[x] = adjust(v);
    }
  }
  return true;
}

void DrawRaster(Canvas& c, RasterEntry& e, bool matrix, const QRect& area) {
  const QRectF whole(c.Device({e.extent.x2, e.extent.y1}), c.Device({e.extent.x1, e.extent.y2}));
  if (!whole.intersects(QRectF(area)) || !e.dataset) return;
  GDALDataset& ds = *e.dataset;
  RasterWindow win;
  if (!WindowOf(whole, ds.GetRasterXSize(), ds.GetRasterYSize(), area, win)) return;
  QImage image(win.w, win.h, QImage::Format_ARGB32);
  if (image.isNull()) return;  // no room for it: like a raster that cannot be read
  const PaintSettings& st = c.Settings();
  auto adjust = [&](QRgb v) {
    if (st.bright || st.contrast) v = Adjust(QColor::fromRgba(v), st.bright, st.contrast).rgba();
    // At night pictures are dimmed, not turned over: a photograph stays one.
    if (st.night) v = qRgba(qRed(v) * 3 / 8, qGreen(v) * 3 / 8, qBlue(v) * 3 / 8, qAlpha(v));
    return v;
  };
  if (matrix ? FillFromMatrix(e, win, adjust, image) : FillFromBands(ds, win, adjust, image))
    c.P().drawImage(win.target, image);
}

// The device's own resolution counts only on printers; everything else is
// drawn at the library's screen resolution, the picture's own.
double DeviceRatio(QPainter& p) {
  QPaintDevice* device = p.device();
  if (!device) return 1;
  if (!dynamic_cast<QPagedPaintDevice*>(device)) return 1;
  const int dpi = device->logicalDpiY();
  return dpi > 0 ? static_cast<double>(dpi) / Engine::Get().dpi : 1;
}

}  // namespace

QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QColor Adjust(QColor c, int bright, int contrast) {
  if (!bright && !contrast) return c;
  const double k = 1 + 0.15 * contrast;
  auto one = [&](int v) { return std::clamp(static_cast<int>(std::lround((v - 128) * k + 128 + 16 * bright)), 0, 255); };
  return QColor(one(c.red()), one(c.green()), one(c.blue()), c.alpha());
}

// The night palette turns the perceived brightness over into a dim range:
// white paper goes almost black, black ink a soft grey, light tints dark
// tints of the same hue. Hues are kept and tints made a little stronger, so
// that land, water and depth areas stay told apart in the dark.
QColor Night(const QColor& c) {
  const double r = c.redF(), g = c.greenF(), b = c.blueF();
  const double brightness = std::sqrt(0.299 * r * r + 0.587 * g * g + 0.114 * b * b);
  // Strong colours (the survey's reds, a road's orange) keep enough light
  // to be seen on the dark paper.
  const double top = std::max({r, g, b}), saturation = top > 0 ? (top - std::min({r, g, b})) / top : 0;
  const double target = std::max(0.07 + 0.55 * (1 - brightness), 0.42 * saturation);
  const double mean = (r + g + b) / 3;
  double out[3] = {r, g, b};
  for (double& v : out) v = std::clamp(mean + (v - mean) * 1.6, 0.0, 1.0);
  auto perceived = [&] { return std::sqrt(0.299 * out[0] * out[0] + 0.587 * out[1] * out[1] + 0.114 * out[2] * out[2]); };
  const double now = perceived();
  if (now < 1e-6) {
    for (double& v : out) v = target;
  } else {
    for (double& v : out) v = std::min(1.0, v * target / now);
    // A strong colour clipped short of its brightness is lifted with grey.
    const double reached = perceived();
    if (reached < target && reached < 1) {
      const double t = (target - reached) / (1 - reached);
      for (double& v : out) v += (1 - v) * t;
    }
  }
  return QColor::fromRgbF(static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]), c.alphaF());
}

int OrderOf(const Style& style, int local) {
  if (style.order > 0) return style.order;
  switch (local) {
    case LOCAL_SQUARE: return 10;
    case LOCAL_MARK: return 30;
    case LOCAL_TEXT:
    case LOCAL_MIXED: return 40;
    default: return 20;  // lines and vectors
  }
}

std::shared_ptr<const StyleTable> StyleTable::Make(const Classifier* rsc) {
  auto t = std::make_shared<StyleTable>();
  const int count = rsc ? rsc->KindCount() : 0;
  t->byIncode.resize(count + 1);
  t->byDepth.resize(count + 1);
  t->byIncode[0] = FallbackStyle();
  if (rsc) t->depths = ParseDepthScale(rsc->DepthScale());
  for (int i = 1; i <= count; ++i) {
    const RscKind* k = rsc->KindByIncode(i);
    const Style& style = t->byIncode[i] = k ? ParseStyle(*k) : FallbackStyle();
    t->soundingsThinned |= style.symbol == Symbol::Sounding && style.thin;
    if (style.byDepth)
      for (const DepthBand& band : t->depths.bands) {
        Style coloured = style;
        coloured.color = band.color;
        if (coloured.fill.isValid()) coloured.fill = band.color;
        coloured.inDepthColour = true;
        t->byDepth[i].push_back(coloured);
      }
  }
  return t;
}

const Style& StyleTable::Of(int incode, const VectorMap::View& object) const {
  if (incode <= 0 || static_cast<std::size_t>(incode) >= byIncode.size()) return Fallback();
  const std::vector<Style>& coloured = byDepth[incode];
  if (!coloured.empty() && object.semantics) {
    const auto value = object.semantics->find(depths.semantic);
    if (value != object.semantics->end())
      if (const std::optional<double> depth = DepthOf(value->second))
        if (const int band = depths.BandOf(*depth); band >= 0) return coloured[band];
  }
  return byIncode[incode];
}

int DepthScale::BandOf(double depth) const {
  for (std::size_t i = 0; i < bands.size(); ++i)
    if (depth < bands[i].to) return static_cast<int>(i);
  return -1;
}

double SizeFactor(const Style& s, int scale, int baseScale) {
  const double grow = baseScale > 0 ? static_cast<double>(baseScale) / std::max(1, scale) : 1.0;
  return s.scalable ? grow : s.shrink ? std::min(1.0, grow) : 1.0;
}

QRectF SoundingInk(const Style& s, const std::string& value) {
  // Laid out 100 pixels high, the figures' outlines scaled to millimetres.
  constexpr double kHeight = 100;
  const SoundingLayout l = LayoutSounding(s, kHeight, value);
  QRectF ink = QFontMetricsF(l.big).tightBoundingRect(l.metres).translated(l.metresAt);
  if (!l.decimetres.isEmpty()) ink |= QFontMetricsF(l.small).tightBoundingRect(l.decimetres).translated(l.decimetresAt);
  const double mm = SoundingHeight(s) / kHeight;
  return QRectF(ink.left() * mm, ink.top() * mm, ink.width() * mm, ink.height() * mm);
}

PaintView PaintView::Of(const Document& doc) {
  PaintView view;
  view.picture = doc.picture;
  view.settings.viewType = doc.viewType;
  view.settings.bright = doc.bright;
  view.settings.contrast = doc.contrast;
  view.settings.night = doc.palette == MAPPALETTE_NIGHT;
  view.settings.back = doc.backColor;
  view.settings.paper = doc.paperColor;
  return view;
}

void PaintDocument(Document& doc, QPainter& painter, const QRect& rect) {
  PaintDocument(doc, painter, rect, PaintView::Of(doc));
}

void PaintDocument(Document& doc, QPainter& painter, const QRect& rect, const PaintView& view) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const double ratio = DeviceRatio(painter);
  const PaintSettings& settings = view.settings;
  const int type = settings.viewType;
  const int scale = view.picture.Scale();

  // The caller's painter is handed back as it came, whatever happens here.
  struct Saved {
    QPainter& p;
    explicit Saved(QPainter& painter) : p(painter) { p.save(); }
    ~Saved() { p.restore(); }
  } saved(painter);
  const QRect area(0, 0, rect.width(), rect.height());
  painter.setClipRect(area, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  Canvas canvas(doc, view.picture, painter, rect.left(), rect.top(), ratio, settings);
  canvas.UseSprites(!dynamic_cast<QPagedPaintDevice*>(painter.device()) &&
                    painter.transform().type() <= QTransform::TxTranslate &&
                    painter.compositionMode() == QPainter::CompositionMode_SourceOver);

  // Background, and on it the sheet of the document's own map in the paper
  // colour; what lies under the map's ink is what haloes are drawn in.
  std::optional<QRectF> sheet;
  canvas.SetHalo(canvas.Sheet(Qt::white));
  if (type <= 2) {
    const QColor back = canvas.Sheet(FromBgr(settings.back));
    painter.fillRect(area, back);
    canvas.SetHalo(back);
    const Site* own = doc.sites.empty() ? nullptr : &doc.sites[0];
    if (settings.paper != MAPCOLOR_NONE && own && own->map) {
      const PlaneBox e = own->map->Extent();
      sheet = QRectF(canvas.Device({e.x2, e.y1}), canvas.Device({e.x1, e.y2}));
      const QColor paper = canvas.Sheet(FromBgr(settings.paper));
      painter.fillRect(*sheet, paper);
      canvas.SetHalo(paper);
    }
  }
  if (type <= 2 || type >= 6) {
    for (RasterEntry& r : doc.rasters)
      if (r.view) DrawRaster(canvas, r, false, area);
    for (RasterEntry& m : doc.matrices)
      if (m.view) DrawRaster(canvas, m, true, area);
  }

  // Plane boxes of the rectangle with room for labels and for symbols.
  auto planeBox = [&](double marginMm) {
    const double margin = marginMm * canvas.MmPx();
    double ax = (rect.left() - margin) / ratio, ay = (rect.top() - margin) / ratio;
    double bx = (rect.right() + 1 + margin) / ratio, by = (rect.bottom() + 1 + margin) / ratio;
    view.picture.PictureToPlane(ax, ay);  // north-west
    view.picture.PictureToPlane(bx, by);  // south-east
    return PlaneBox{bx, ay, ax, by};
  };
  const PlaneBox box = planeBox(kLabelMarginMm), exact = planeBox(0);
  const double metresPerPx = (exact.y2 - exact.y1) / rect.width();
  // Whether an object's extent grown by its ink's reach meets the rectangle.
  auto shows = [&](const PlaneBox& e, double reachPx) {
    const double m = reachPx * metresPerPx;
    return e.x1 - m <= exact.x2 && exact.x1 <= e.x2 + m && e.y1 - m <= exact.y2 && exact.y1 <= e.y2 + m;
  };

  // What is drawn, in drawing order; kept between paints so that a paint
  // allocates only when more is visible than ever before.
  thread_local std::vector<Item> items;
  items.clear();
  for (std::size_t n = 0; n < doc.sites.size(); ++n) {
    Site& site = doc.sites[n];
    const int flag = n < view.flags.size() ? view.flags[n] : -1;
    const SelectContext* select = n < view.selects.size() ? view.selects[n] : nullptr;
    if (!site.map || !(flag < 0 ? site.viewFlag : flag != 0)) continue;
    if (!site.styles) site.styles = StyleTable::Make(site.rsc.get());
    const StyleTable& styles = *site.styles;
    const SelectContext& filter = select ? *select : site.viewSelect;
    // The soundings drawn at this scale: chosen over the whole map, so that
    // every piece drawn apart agrees.
    const SoundingChoice* soundings =
        styles.soundingsThinned ? &ChooseSoundings(site, filter, scale, doc.baseScale) : nullptr;
    VisitDrawn(site, filter, box, scale, [&](const VectorMap::View& v, int incode) {
      const Style* style = &styles.Of(incode, v);
      if (soundings && style->symbol == Symbol::Sounding && style->thin && !soundings->Shows(v.key)) return;
      if (!shows(v.extent, InkReach(canvas, *style, v))) return;
      if (style->inDepthColour) ++doc.depthColoured;
      items.push_back({style, v, static_cast<int>(n), OrderOf(*style, v.local)});
    });
  }
  std::sort(items.begin(), items.end(), [](const Item& l, const Item& r) {
    if (l.order != r.order) return l.order < r.order;
    return l.site != r.site ? l.site < r.site : l.v.key < r.v.key;
  });
  for (const Item& it : items) DrawItem(canvas, it);
  // After a paint of the whole map the next ones are small again: the room
  // is given back rather than held for good.
  if (items.capacity() > 65536 && items.size() < items.capacity() / 4) std::vector<Item>().swap(items);

  // The sheet's frame over everything at its edge.
  if (sheet) {
    QPen frame(canvas.Sheet(QColor(0x40, 0x40, 0x40)), std::max(1.0, 0.3 * canvas.MmPx()));
    frame.setJoinStyle(Qt::MiterJoin);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*sheet);
  }
}

bool IsOverlaid(Document& doc, std::size_t siteNumber, int32_t key) {
  if (siteNumber >= doc.sites.size()) return false;
  // Sizes as the screen's paints take them; nothing is drawn.
  QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&nothing);
  const PaintView view = PaintView::Of(doc);
  Canvas canvas(doc, view.picture, painter, 0, 0, 1, view.settings);
  const int scale = view.picture.Scale();
  const double metresPerPx = view.picture.PixelSize();
  // Where an object's ink lies (a sounding's figures exactly, anything else
  // as far as its ink can reach), and its place in the drawing order.
  struct Drawn {
    PlaneBox ink;
    int order, site;
    int32_t key;
  };
  auto drawn = [&](Site& site, const SelectContext& filter, const PlaneBox& box, int number, auto&& take) {
    if (!site.map || !site.viewFlag) return;
    if (!site.styles) site.styles = StyleTable::Make(site.rsc.get());
    const StyleTable& styles = *site.styles;
    const SoundingChoice* soundings =
        styles.soundingsThinned ? &ChooseSoundings(site, site.viewSelect, scale, doc.baseScale) : nullptr;
    VisitDrawn(site, filter, box, scale, [&](const VectorMap::View& v, int incode) {
      const Style& style = styles.Of(incode, v);
      if (soundings && style.symbol == Symbol::Sounding && style.thin && !soundings->Shows(v.key)) return;
      const int order = OrderOf(style, v.local);
      const std::string* value = nullptr;
      if (style.label && v.semantics)
        if (const auto it = v.semantics->find(style.label); it != v.semantics->end()) value = &it->second;
      if (style.symbol == Symbol::Sounding && v.local == LOCAL_MARK && value && v.count > 0) {
        const double mm = canvas.Px(style, 1) * metresPerPx;
        const double clear = (canvas.Px(style, style.halo) + 2) * metresPerPx;
        const QRectF ink = SoundingInk(style, *value);
        const PlanePoint& at = v.points[0];
        take(Drawn{{at.x - ink.bottom() * mm - clear, at.y + ink.left() * mm - clear, at.x - ink.top() * mm + clear,
                    at.y + ink.right() * mm + clear},
                   order, number, v.key});
        return;
      }
      const double reach = InkReach(canvas, style, v) * metresPerPx;
      take(Drawn{{v.extent.x1 - reach, v.extent.y1 - reach, v.extent.x2 + reach, v.extent.y2 + reach}, order, number,
                 v.key});
    });
  };
  Site& site = doc.sites[siteNumber];
  SelectContext one = site.viewSelect;
  one.keyFirst = one.keyLast = key;
  std::optional<Drawn> object;
  drawn(site, one, PlaneBox{-1e15, -1e15, 1e15, 1e15}, static_cast<int>(siteNumber), [&](const Drawn& d) { object = d; });
  if (!object) return false;
  const auto after = [&](const Drawn& d) {
    if (d.order != object->order) return d.order > object->order;
    return d.site != object->site ? d.site > object->site : d.key > object->key;
  };
  const auto meets = [&](const PlaneBox& a) {
    const PlaneBox& b = object->ink;
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
  };
  // Objects are looked for as far around as a label reaches.
  const double margin = kLabelMarginMm * canvas.MmPx() * metresPerPx;
  const PlaneBox around{object->ink.x1 - margin, object->ink.y1 - margin, object->ink.x2 + margin,
                        object->ink.y2 + margin};
  bool overlaid = false;
  for (std::size_t n = 0; n < doc.sites.size() && !overlaid; ++n)
    drawn(doc.sites[n], doc.sites[n].viewSelect, around, static_cast<int>(n),
          [&](const Drawn& d) { overlaid = overlaid || (after(d) && meets(d.ink)); });
  return overlaid;
}

bool PaintHighlight(Document& doc, QPainter& painter, double originX, double originY, const ObjectHandle& object,
                    const Highlight& how) {
  Engine& e = Engine::Get();
  Site* site = e.SiteOfObject(object);
  if (!site) return false;
  if (!site->styles) site->styles = StyleTable::Make(site->rsc.get());
  const double ratio = DeviceRatio(painter);
  PaintSettings settings;
  settings.viewType = 1;
  settings.night = doc.palette == MAPPALETTE_NIGHT;
  Canvas canvas(doc, doc.picture, painter, originX * ratio, originY * ratio, ratio, settings);

  // The object's points in one run, parts by their ends, as stored ones are.
  std::vector<PlanePoint> points;
  std::vector<uint32_t> ends;
  for (const auto& part : object.data.parts) {
    points.insert(points.end(), part.begin(), part.end());
    ends.push_back(static_cast<uint32_t>(points.size()));
  }
  if (points.empty()) return false;
  Item it{};
  it.v.key = object.data.key;
  it.v.excode = object.data.excode;
  it.v.local = object.data.local;
  it.v.layer = object.data.layer;
  it.v.points = points.data();
  it.v.count = static_cast<uint32_t>(points.size());
  it.v.partEnds = &ends;
  it.v.texts = &object.data.texts;
  it.v.semantics = &object.data.semantics;

  const StyleTable& styles = *site->styles;
  int incode = how.incode > 0 ? how.incode : object.incode;
  if (incode < 0 || static_cast<std::size_t>(incode) >= styles.byIncode.size()) incode = 0;
  Style style = styles.byIncode[incode];
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, !how.invert);
  if (how.invert) painter.setCompositionMode(QPainter::RasterOp_NotDestination);

  const bool area = object.data.local == LOCAL_SQUARE;
  if (how.image == 128 || (how.image == 135 && !area)) {
    // The object's contours as lines of the given colour and thickness.
    Style line;
    line.color = how.color.isValid() ? how.color : QColor(Qt::red);
    line.width = how.image == 128 ? how.thickMm : 0.5;
    if (object.data.local == LOCAL_MARK || object.data.local == LOCAL_TEXT) {
      // A ring round a point, a line under a label.
      line.symbol = Symbol::Circle;
      line.size = 4;
      if (object.data.local == LOCAL_MARK) {
        canvas.P().setBrush(Qt::NoBrush);
        canvas.P().setPen(LinePen(canvas, line, line.color, line.width));
        const QPointF at = canvas.Device(points[0]);
        const double r = canvas.Px(line, line.size) / 2;
        canvas.P().drawEllipse(at, r, r);
        painter.restore();
        return true;
      }
    }
    it.style = &line;
    it.v.local = area ? LOCAL_SQUARE : LOCAL_LINE;
    DrawLine(canvas, it);
  } else if (how.image == 135) {
    Style fill;
    fill.fill = how.color.isValid() ? how.color : QColor(Qt::red);
    it.style = &fill;
    DrawArea(canvas, it);
  } else {
    if (how.color.isValid()) {
      if (style.color.isValid() || !style.fill.isValid()) style.color = how.color;
      if (style.fill.isValid()) style.fill = how.color;
    }
    it.style = &style;
    DrawItem(canvas, it);
  }
  painter.restore();
  return true;
}

}  // namespace gis

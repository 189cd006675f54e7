/*
 * Draws the marks the view lays over the map in screen pixels (the vessel symbol, a scale bar, a
 * north arrow and a depth legend) and tracks the course over ground that turns the vessel symbol.
 * Each mark has a function giving the rectangle it takes in the viewport, for placing it or
 * repainting just that area, and a draw function that takes its colours from TOverlayInk. Each
 * draw function saves the painter's state on entry and restores it before returning, so they can
 * follow one another on one painter in any order. TCourseOverGround keeps up to kKeep recent
 * positions and holds its last course until a far enough earlier position yields a new one.
 */
#include "mapoverlay.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The vessel: body length and beam, and the course line ahead, in pixels.
constexpr double kLength = 30, kBeam = 13, kAhead = 34;

}  // namespace

// ---- course over ground -------------------------------------------------------------

double TCourseOverGround::Add(double x, double y)
{
    // A non-finite position is dropped without touching the history, and the last course comes
    // back unchanged.
    if (!std::isfinite(x) || !std::isfinite(y))
        return course_;
    // A step longer than kJump clears the history and makes the course NaN, so the new point
    // starts a fresh track instead of giving a course across the jump.
    if (!recent_.empty() && std::hypot(x - recent_.back().x, y - recent_.back().y) > kJump)
        Reset();
    recent_.push_back({x, y});
    // Only the last kKeep positions stay; the oldest goes first.
    if (recent_.size() > kKeep)
        recent_.pop_front();
    // The latest earlier position far enough back to tell a direction.
    for (auto it = recent_.rbegin() + 1; it != recent_.rend(); ++it) {
        // With the new point alone, rbegin() + 1 equals rend() and the loop does nothing, so the
        // course stays as it was (NaN after a reset).
        const double north = x - it->x, east = y - it->y;
        if (std::hypot(north, east) >= kMinRun) {
            // atan2 takes east first, so the angle runs clockwise from north: 10 m east gives 90,
            // 10 m south 180, and 10 m west -90, which becomes 270 below.
            double course = std::atan2(east, north) * 180 / kPi;
            if (course < 0)
                course += 360;
            course_ = course;
            // Stops at the newest earlier point at least kMinRun away; when none is that far,
            // course_ keeps its previous value.
            break;
        }
    }
    return course_;
}

void TCourseOverGround::Reset()
{
    recent_.clear();
    course_ = std::numeric_limits<double>::quiet_NaN();
}

// ---- colours ---------------------------------------------------------------------------

TOverlayInk TOverlayInk::Of(bool night)
{
    // Night gives greyer ink and vessel colours on a dark translucent paper; day gives near-black
    // ink on translucent white.
    if (night)
        return {QColor(170, 170, 160), QColor(24, 24, 24, 200), QColor(200, 110, 20)};
    return {QColor(20, 20, 20), QColor(255, 255, 255, 210), QColor(255, 140, 0)};
}

// ---- vessel ------------------------------------------------------------------------------

QRect VesselRect(QPointF at)
{
    // Half the hull, the course line and a 4 px margin: ceil(15 + 34 + 4) = 53 px each way from
    // the floored position, a 108 px square.
    const int reach = static_cast<int>(std::ceil(kLength / 2 + kAhead + 4));
    return QRect(static_cast<int>(std::floor(at.x())) - reach, static_cast<int>(std::floor(at.y())) - reach,
                 2 * reach + 2, 2 * reach + 2);
}

void DrawVessel(QPainter& painter, QPointF at, double courseDeg, const TOverlayInk& ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(at);
    // Under every line a wider one in the paper's colour: the symbol reads
    // over the track and over dark areas alike.
    QPen halo(QColor(ink.paper.red(), ink.paper.green(), ink.paper.blue()), 4);
    // The halo takes the paper's colour without its alpha, so the wide line under each stroke is
    // opaque.
    halo.setJoinStyle(Qt::RoundJoin);
    QPen outline(ink.ink, 1.5);
    outline.setJoinStyle(Qt::RoundJoin);
    // A NaN course draws a circle of radius kBeam / 2 + 1 = 7.5 px with a cross reaching 4 px past
    // it, first in the halo pen, then outlined and filled with the vessel colour.
    if (!std::isfinite(courseDeg)) {
        const double r = kBeam / 2 + 1;
        auto ring = [&](const QPen& pen, const QBrush& fill) {
            painter.setPen(pen);
            painter.setBrush(fill);
            painter.drawEllipse(QPointF(0, 0), r, r);
            painter.drawLine(QPointF(-r - 4, 0), QPointF(r + 4, 0));
            painter.drawLine(QPointF(0, -r - 4), QPointF(0, r + 4));
        };
        ring(halo, Qt::NoBrush);
        ring(outline, ink.vessel);
        painter.restore();
        return;
    }
    painter.rotate(courseDeg);  // the screen's y runs south: clockwise from north
    // Bow up, the position at the middle of the hull.
    const double l = kLength / 2, b = kBeam / 2;
    // Five points: the bow at (0, -15), the full beam of ±6.5 px a quarter of the half-length
    // ahead of the centre, and a stern 0.85 as wide at y = +15.
    const QPolygonF hull({QPointF(0, -l), QPointF(b, -l * 0.25), QPointF(b * 0.85, l), QPointF(-b * 0.85, l),
                          QPointF(-b, -l * 0.25)});
    QPen course(ink.ink, 2, Qt::DashLine);
    QPen courseHalo(halo);
    courseHalo.setWidthF(4.5);
    // The course line's halo and dashes go down first, then the hull's halo, then the filled hull,
    // so each line sits on its own halo.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(courseHalo);
    painter.drawLine(QPointF(0, -l), QPointF(0, -l - kAhead));
    painter.setPen(course);
    painter.drawLine(QPointF(0, -l), QPointF(0, -l - kAhead));
    painter.setPen(halo);
    painter.drawPolygon(hull);
    painter.setPen(outline);
    painter.setBrush(ink.vessel);
    painter.drawPolygon(hull);
    // The position itself, so that it can be read against the track.
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink.ink);
    painter.drawEllipse(QPointF(0, 0), 1.8, 1.8);
    painter.restore();
}

// ---- scale bar ------------------------------------------------------------------------------

double RoundLength(double metresPerPixel, double maxPixels)
{
    // The negated comparisons also catch NaN: a zero, negative or non-finite scale, or a
    // non-positive width, gives 0.
    if (!(metresPerPixel > 0) || !std::isfinite(metresPerPixel) || !(maxPixels > 0))
        return 0;
    const double longest = metresPerPixel * maxPixels;
    // Starts at the largest power of ten not above the longest bar allowed; e.g. 2 m/px and 160 px
    // allow 320 m, power is 100, 500 fails and 200 m is returned, a 100 px bar.
    double power = std::pow(10.0, std::floor(std::log10(longest)));
    // Each pass tries 5, 2 and 1 times the power, then a tenth of it; the 1e-9 slack lets a length
    // equal to the limit pass despite rounding, and below a millimetre it gives up with 0.
    for (;; power /= 10) {
        for (double step : {5.0, 2.0, 1.0})
            if (step * power <= longest * (1 + 1e-9))
                return step * power;
        if (power < 1e-3)
            return 0;
    }
}

QString LengthText(double metres)
{
    // Kilometres from 1000 m, metres from 1 m, centimetres below that; 'g' with six digits drops
    // trailing zeros, so 2000 m prints as 2 in kilometres.
    if (metres >= 1000)
        return QStringLiteral("%1 км").arg(metres / 1000, 0, 'g', 6);
    if (metres >= 1)
        return QStringLiteral("%1 м").arg(metres, 0, 'g', 6);
    return QStringLiteral("%1 см").arg(metres * 100, 0, 'g', 6);
}

QRect ScaleBarRect(const QRect& area)
{
    const QSize size(180, 34);
    // A 180×34 px box 8 px from the left and bottom edges; QRect's bottom() is the last row
    // inside, hence the +1.
    return QRect(QPoint(area.left() + 8, area.bottom() - 8 - size.height() + 1), size);
}

void DrawScaleBar(QPainter& painter, const QRect& box, double metresPerPixel, const TOverlayInk& ink)
{
    // 10 px stay clear at each end, so the bar may take the box's width less 20.
    const double metres = RoundLength(metresPerPixel, box.width() - 20);
    if (metres <= 0)
        return;
    const double length = metres / metresPerPixel;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const QString text = LengthText(metres);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    // The backing widens to the longer of bar and label, with the same 10 px at each side.
    const QRectF back(box.left(), box.top(), std::max(length, textWidth) + 20, box.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink.paper);
    painter.drawRoundedRect(back, 3, 3);
    // Two halves, one filled, under the length written above them.
    const double left = box.left() + 10, top = box.bottom() - 13;
    // The bar is 5 px tall with its top 13 px above the box's bottom row.
    painter.setPen(QPen(ink.ink, 1));
    painter.setBrush(ink.ink);
    painter.drawRect(QRectF(left, top, length / 2, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(left + length / 2, top, length / 2, 5));
    painter.drawText(QRectF(left, box.top() + 2, std::max(length, textWidth), 16), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    painter.restore();
}

// ---- north arrow ----------------------------------------------------------------------------

QRect NorthArrowRect(const QRect& area)
{
    const QSize size(34, 50);
    // The top-right counterpart of ScaleBarRect: 34×50 px, 8 px in, with the same +1 for QRect's
    // inclusive right().
    return QRect(QPoint(area.right() - 8 - size.width() + 1, area.top() + 8), size);
}

void DrawNorthArrow(QPainter& painter, const QRectF& box, const TOverlayInk& ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink.paper);
    painter.drawRoundedRect(box, 3, 3);
    // In the 34×50 overlay box the arrow's half-width is 28% of 34, about 9.5 px, and the letter
    // 32% of 50, 16 px, the tip 2 px under it.
    const double cx = box.center().x(), w = box.width() * 0.28;
    const double letter = box.height() * 0.32;
    const double tip = box.top() + letter + 2, bottom = box.bottom() - 4;
    // Half filled, half open: reads as an arrow at any size, in print too.
    const QPointF head(cx, tip), foot(cx, bottom - (bottom - tip) * 0.25);
    // The pen grows with the box, so the arrow keeps its weight when drawn in a larger box on a
    // printed sheet.
    painter.setPen(QPen(ink.ink, std::max(1.0, box.width() / 30)));
    painter.setBrush(ink.ink);
    // Left half filled, right half outlined; both close along head to foot, the foot a quarter of
    // the way up from the bottom, which makes the notch.
    painter.drawPolygon(QPolygonF({head, QPointF(cx - w, bottom), foot}));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(QPolygonF({head, QPointF(cx + w, bottom), foot}));
    QFont font = painter.font();
    // At least 1 px, so a tiny box still gives a usable font.
    font.setPixelSize(std::max(1, static_cast<int>(letter)));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(box.left(), box.top() + 1, box.width(), letter + 1), Qt::AlignCenter,
                     QStringLiteral("С"));
    painter.restore();
}

// ---- depth colours --------------------------------------------------------------------------

namespace {
constexpr int kLegendLine = 15, kLegendWidth = 86, kLegendTitle = 18;
}  // namespace

QString DepthBandText(const TDepthBand& band)
{
    const auto metres = [](double m) { return QString::number(m, 'g', 6); };
    // An infinite lower bound marks the shallow end and an infinite upper bound the deep end, so
    // each end band shows its one finite bound with a comparison sign.
    if (!std::isfinite(band.from))
        return QStringLiteral("< %1 м").arg(metres(band.to));
    if (!std::isfinite(band.to))
        return QStringLiteral("≥ %1 м").arg(metres(band.from));
    return QStringLiteral("%1–%2 м").arg(metres(band.from), metres(band.to));
}

QRect DepthLegendRect(const QRect& area, int bands)
{
    // Title row, one 15 px line per band and 6 px below: four bands make 18 + 60 + 6 = 84 px tall,
    // 86 wide.
    const QSize size(kLegendWidth, kLegendTitle + bands * kLegendLine + 6);
    return QRect(QPoint(area.right() - 8 - size.width() + 1, area.bottom() - 8 - size.height() + 1), size);
}

void DrawDepthLegend(QPainter& painter, const QRect& box, const std::vector<TDepthBand>& bands,
                     const TOverlayInk& ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink.paper);
    painter.drawRoundedRect(QRectF(box), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(ink.ink);
    painter.drawText(QRectF(box.left() + 6, box.top() + 2, box.width() - 8, kLegendTitle - 2),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Глубина"));
    font.setPixelSize(11);
    painter.setFont(font);
    // Bands go down in the order given: row i starts 18 + 15·i px below the box top, with a 16×10
    // swatch 3 px into it and its text 28 px from the left.
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const double top = box.top() + kLegendTitle + static_cast<double>(i) * kLegendLine;
        painter.setPen(QPen(ink.ink, 0.5));
        painter.setBrush(bands[i].colour);
        painter.drawRect(QRectF(box.left() + 6, top + 3, 16, kLegendLine - 5));
        painter.setPen(ink.ink);
        painter.drawText(QRectF(box.left() + 28, top, box.width() - 30, kLegendLine), Qt::AlignLeft | Qt::AlignVCenter,
                         DepthBandText(bands[i]));
    }
    painter.restore();
}

/*
 * Prints the document's map at its current scale on one or more pages, each with a coordinate
 * grid, a frame, a title and scale above and a footer below. The constructor takes the plane
 * frame, scale and name from the view and copies each site's view selection and view flag, so
 * later changes on screen leave the printout alone. Pages splits the map into the fewest equal
 * pieces that fit the room between the margins. Print walks them row by row, north first, and
 * DrawPage draws each through DrawMap (the library's paint job) and DrawGrid before the header and
 * footer. The copied selections are deleted with the sheet.
 */
#include "mapsheet.h"

#include "mapcmp.h"
#include "mapoverlay.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace {

// The sheet's layout, millimetres of paper.
constexpr double kHeader = 16;     // title and scale
constexpr double kFooter = 8;      // date, grid step, page number
constexpr double kSideLabels = 17; // grid labels left and right of the frame
constexpr double kEndLabels = 6;   // grid labels above and below it
constexpr double kTitleHeight = 5, kScaleHeight = 3.5, kTextHeight = 2.6, kLabelHeight = 2.2;
// The least distance between grid lines on paper, millimetres; GridStep turns it into ground
// metres.
constexpr double kMinGridSpacing = 20;

// Sizes come in device pixels (millimetres through Px), rounded and never below 1.
QFont FontOf(double pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setBold(bold);
    return font;
}

QString Metres(double v)
{
    // Grid labels are whole metres, rounded to nearest.
    return QString::number(static_cast<qint64>(std::llround(v)));
}

}  // namespace

struct TPlanSheet::TPageFrame {
    double dots = 1;  // device pixels per millimetre
    QRectF page;      // the printable area
    QRectF room;      // what the map may take of it
    double Px(double mm) const { return mm * dots; }
};

TPlanSheet::TPlanSheet(TMapView& view)
{
    // Without a map, or with an empty or inverted plane frame, the constructor returns before
    // setting the map handle or copying any site.
    const HMAP h = view.GetMapHandle();
    if (!h)
        return;
    const TMapDFrame frame = view.GetMapFrame(PP_PLANE);
    if (!(frame.X2 > frame.X1) || !(frame.Y2 > frame.Y1))
        return;
    map_ = h;
    scale_ = view.MapScale();
    x1_ = frame.X1;
    y1_ = frame.Y1;
    x2_ = frame.X2;
    y2_ = frame.Y2;
    title_ = view.MapName();
    if (title_.isEmpty())
        title_ = view.MapFileName();
    // What the screen shows now, copied: the sheet keeps it however the
    // screen's selection changes while the job runs.
    const int count = std::max(0, mapGetSiteCount(h));
    // Runs to count inclusive: site 0 is the document's own map and 1..count the user maps. A null
    // copy is still pushed, so selects_ and flags_ keep one entry per site, aligned for the paint
    // job.
    for (int i = 0; i <= count; ++i) {
        const HSITE ident = mapGetSiteIdent(h, i);
        const HSELECT copy = mapCreateSiteSelectContext(h, ident);
        if (copy)
            mapGetSiteViewSelect(h, ident, copy);
        selects_.push_back(copy);
        flags_.push_back(mapGetSiteViewFlag(h, ident) ? 1 : 0);
    }
}

TPlanSheet::~TPlanSheet()
{
    for (const HSELECT select : selects_)
        if (select)
            mapDeleteSelectContext(select);
}

double TPlanSheet::GridStep() const
{
    if (scale_ < 1)
        return 0;
    // At 1:25 000 the 20 mm least spacing is 500 m on the ground: power starts at 100 and 500 is
    // the first of 100, 200, 500 not below it. At 1:30 000 (600 m) none fits and power rises to
    // give 1000.
    const double least = kMinGridSpacing * scale_ / 1000.0;  // metres
    for (double power = std::pow(10.0, std::floor(std::log10(least)));; power *= 10)
        for (double step : {1.0, 2.0, 5.0})
            if (step * power >= least * (1 - 1e-9))
                return step * power;
}

QPageLayout::Orientation TPlanSheet::Orientation() const
{
    // X runs north and Y east, so a map wider east–west than tall north–south takes a landscape
    // page.
    return y2_ - y1_ > x2_ - x1_ ? QPageLayout::Landscape : QPageLayout::Portrait;
}

TPlanSheet::TPageFrame TPlanSheet::FrameOf(const QPrinter& printer) const
{
    TPageFrame f;
    // Device pixels per millimetre, about 23.6 at 600 dpi.
    f.dots = printer.resolution() / 25.4;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    f.page = QRectF(0, 0, page.width(), page.height());  // the painter's origin is the printable area's corner
    // The room leaves 17 mm of grid labels at each side, 22 mm of header and labels at the top,
    // and the footer with its notes plus 6 mm at the bottom.
    f.room = f.page.adjusted(f.Px(kSideLabels), f.Px(kHeader + kEndLabels), -f.Px(kSideLabels),
                             -f.Px(FooterHeight() + kEndLabels));
    return f;
}

double TPlanSheet::FooterHeight() const
{
    // Each note adds a row of 1.4 text heights, 3.64 mm.
    return kFooter + notes_.size() * kTextHeight * 1.4;
}

TPlanSheet::TPages TPlanSheet::Pages(const QPrinter& printer) const
{
    if (Empty())
        return {};
    const TPageFrame f = FrameOf(printer);
    if (f.room.width() < 1 || f.room.height() < 1)
        return {};
    // The map's size on paper, millimetres.
    const double wide = (y2_ - y1_) * 1000 / scale_, tall = (x2_ - x1_) * 1000 / scale_;
    // E.g. 6000 m east–west at 1:25 000 is 240 mm, which in a 176 mm wide room needs 2 pages
    // across; the 1e-9 keeps an exact fit from asking for one more.
    const double across = std::ceil(wide * f.dots / f.room.width() - 1e-9);
    const double down = std::ceil(tall * f.dots / f.room.height() - 1e-9);
    // More than 200 pages, or a NaN or infinite count, gives no pages, and Print then fails.
    if (!(across >= 1 && down >= 1 && across * down <= 200))
        return {};
    return {static_cast<int>(across), static_cast<int>(down)};
}

bool TPlanSheet::Print(QPrinter& printer)
{
    const TPages pages = Pages(printer);
    if (pages.Count() < 1)
        return false;
    printer.setDocName(title_ + QStringLiteral(" (1:%1)").arg(scale_));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const TPageFrame frame = FrameOf(printer);
    int number = 0;
    for (int row = 0; row < pages.down; ++row) {
        for (int column = 0; column < pages.across; ++column) {
            // Each page after the first needs newPage; if that fails the painter is ended and the
            // whole print reports failure.
            if (number > 0 && !printer.newPage()) {
                painter.end();
                return false;
            }
            DrawPage(painter, frame, row, column, pages, ++number);
        }
    }
    // Success after all pages rests on ending the painter.
    return painter.end();
}

void TPlanSheet::DrawPage(QPainter& painter, const TPageFrame& frame, int row, int column, const TPages& pages,
                          int number)
{
    // This page's share of the map: an even part of it, north first.
    const double north = x2_ - (x2_ - x1_) * row / pages.down;
    // Row 0 takes the northernmost strip (from x2 down) and column 0 the westernmost, each an
    // equal share, so every page's piece has the same size.
    const double south = x2_ - (x2_ - x1_) * (row + 1) / pages.down;
    const double west = y1_ + (y2_ - y1_) * column / pages.across;
    const double east = y1_ + (y2_ - y1_) * (column + 1) / pages.across;
    // Device pixels per ground metre: 1000 / scale millimetres of paper per metre, times pixels
    // per millimetre.
    const double perMetre = frame.Px(1000.0 / scale_);
    const QSizeF size((east - west) * perMetre, (north - south) * perMetre);
    // The piece is centred in the room; with the page counts rounded up in Pages it fits inside
    // it.
    const QRectF box(frame.room.left() + (frame.room.width() - size.width()) / 2,
                     frame.room.top() + (frame.room.height() - size.height()) / 2, size.width(), size.height());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The grid and the 0.5 mm frame come after the map so they lie over it.
    DrawMap(painter, box, south, west, north, east);
    DrawGrid(painter, frame, box, south, west, north, east);
    QPen edge(Qt::black, frame.Px(0.5));
    edge.setJoinStyle(Qt::MiterJoin);
    painter.setPen(edge);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);

    // Title and scale over the frame, the north arrow at the right.
    const QRectF head(frame.page.left(), frame.page.top(), frame.page.width(), frame.Px(kHeader));
    painter.setPen(Qt::black);
    painter.setFont(FontOf(frame.Px(kTitleHeight), true));
    // The title takes the top 7.5 mm of the header and the scale line starts 8 mm down.
    painter.drawText(QRectF(head.left(), head.top(), head.width(), frame.Px(kTitleHeight * 1.5)),
                     Qt::AlignHCenter | Qt::AlignTop, title_);
    painter.setFont(FontOf(frame.Px(kScaleHeight)));
    painter.drawText(QRectF(head.left(), head.top() + frame.Px(kTitleHeight * 1.6), head.width(),
                            frame.Px(kScaleHeight * 1.5)),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Масштаб 1:%1").arg(scale_));
    // A 10 mm wide box 1 mm in from the page's right, 1 mm shorter than the header, always in the
    // day colours.
    const QRectF arrow(head.right() - frame.Px(11), head.top(), frame.Px(10), frame.Px(kHeader - 1));
    DrawNorthArrow(painter, arrow, TOverlayInk::Of(false));

    // The notes, then date, grid step and page number under it.
    painter.setPen(Qt::black);
    painter.setFont(FontOf(frame.Px(kTextHeight)));
    for (int i = 0; i < notes_.size(); ++i) {
        // With one note its row starts 10.04 mm above the page bottom and ends 6.4 mm above it,
        // right where the footer line begins; further notes stack upward from the bottom.
        const double top = frame.page.bottom() - frame.Px(FooterHeight() - kFooter * 0.2 - i * kTextHeight * 1.4);
        painter.drawText(QRectF(frame.page.left(), top, frame.page.width(), frame.Px(kTextHeight * 1.4)),
                         Qt::AlignLeft | Qt::AlignBottom, notes_[i]);
    }
    // The footer line is the bottom 6.4 mm: date at the left, grid step centred, page number at
    // the right.
    const QRectF foot(frame.page.left(), frame.page.bottom() - frame.Px(kFooter * 0.8), frame.page.width(),
                      frame.Px(kFooter * 0.8));
    painter.setPen(Qt::black);
    painter.setFont(FontOf(frame.Px(kTextHeight)));
    painter.drawText(foot, Qt::AlignLeft | Qt::AlignBottom,
                     QStringLiteral("Дата: %1").arg(date_.toString(QStringLiteral("dd.MM.yyyy"))));
    painter.drawText(foot, Qt::AlignHCenter | Qt::AlignBottom,
                     QStringLiteral("Сетка через %1").arg(LengthText(GridStep())));
    // A single page carries no page number.
    if (pages.Count() > 1)
        painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Лист %1 из %2").arg(number).arg(pages.Count()));
    painter.restore();
}

bool TPlanSheet::DrawMap(QPainter& painter, const QRectF& box, double x1, double y1, double x2, double y2)
{
    // Zero-filled first, with Length giving the library the structure's size.
    MAPPAINTJOB job{};
    job.Length = sizeof job;
    job.X1 = x1;
    job.Y1 = y1;
    job.X2 = x2;
    job.Y2 = y2;
    job.Scale = scale_;
    job.ViewType = MAPVIEW_PRINTRST;  // on paper: no background, rasters under the vectors
    job.Palette = MAPPALETTE_DAY;
    job.BackColor = 0xFFFFFF;
    job.PaperColor = MAPCOLOR_NONE;
    // Both arrays were filled together in the constructor, one entry per site, so one count serves
    // both.
    job.SiteCount = static_cast<int32_t>(selects_.size());
    job.Selects = selects_.data();
    job.ViewFlags = flags_.data();
    // The target rectangle is the box in device pixels, rounded; the painter is clipped to the box
    // and moved to its corner, so the library paints from (0, 0).
    const MAPRECT rect{0, 0, static_cast<int32_t>(std::lround(box.width())),
                       static_cast<int32_t>(std::lround(box.height()))};
    painter.save();
    painter.setClipRect(box);
    painter.translate(box.topLeft());
    const bool drawn = mapPaintJob(map_, &painter, &job, &rect) != 0;
    painter.restore();
    return drawn;
}

void TPlanSheet::DrawGrid(QPainter& painter, const TPageFrame& frame, const QRectF& box, double x1, double y1,
                          double x2, double y2)
{
    const double step = GridStep();
    if (!(step > 0))
        return;
    // One factor serves both directions: the box's width over the east–west span.
    const double perMetre = box.width() / (y2 - y1);
    painter.save();
    // Labels sit outside the frame in the margins, so no clip may cut them off.
    painter.setClipping(false);
    const QFont font = FontOf(frame.Px(kLabelHeight));
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const QPen line(QColor(90, 90, 90), frame.Px(0.12));
    const double gap = frame.Px(1);
    // Lines of equal X (north) run across the page, labelled left and right.
    for (double x = std::ceil(x1 / step) * step; x <= x2; x += step) {
        // Lines start at the first multiple of step at or above x1 (x1 = 1230 with step 500 gives
        // 1500); y is measured up from the box bottom, north being up.
        const double y = box.bottom() - (x - x1) * perMetre;
        // A line within half a pixel of the frame is skipped; the frame drawn afterwards marks
        // that edge.
        if (y <= box.top() + 0.5 || y >= box.bottom() - 0.5)
            continue;
        painter.setPen(line);
        painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        const QString text = Metres(x);
        const double half = metrics.height() / 2;
        if (y - half < box.top() || y + half > box.bottom())
            continue;  // a label would run past the frame's corner
        painter.setPen(Qt::black);
        // The left label is right-aligned into the 17 mm margin with a 1 mm gap to the frame; the
        // right one is left-aligned past the same gap.
        painter.drawText(QRectF(box.left() - frame.Px(kSideLabels), y - half, frame.Px(kSideLabels) - gap, 2 * half),
                         Qt::AlignRight | Qt::AlignVCenter, text);
        painter.drawText(QRectF(box.right() + gap, y - half, frame.Px(kSideLabels), 2 * half),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // Lines of equal Y (east) run down the page, labelled above and below.
    for (double y = std::ceil(y1 / step) * step; y <= y2; y += step) {
        const double x = box.left() + (y - y1) * perMetre;
        if (x <= box.left() + 0.5 || x >= box.right() - 0.5)
            continue;
        painter.setPen(line);
        painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
        const QString text = Metres(y);
        // These labels are centred on their line, so half the text width decides whether they fit
        // between the frame's corners.
        const double half = metrics.horizontalAdvance(text) / 2;
        if (x - half < box.left() || x + half > box.right())
            continue;
        painter.setPen(Qt::black);
        const double high = metrics.height();
        // One label 1 mm above the frame, one 1 mm below it.
        painter.drawText(QRectF(x - half, box.top() - gap - high, 2 * half, high), Qt::AlignCenter, text);
        painter.drawText(QRectF(x - half, box.bottom() + gap, 2 * half, high), Qt::AlignCenter, text);
    }
    painter.restore();
}

#include "shownpicture.h"

#include "maptype.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The view type that draws what `type` draws of the vectors, and nothing
// under them: no background, no rasters.
int VectorsOnly(int type)
{
    switch (type) {
    case MAPVIEW_PLAIN: return MAPVIEW_PRINT;
    case MAPVIEW_CONTOUR: return MAPVIEW_PRINTCONTOUR;
    case MAPVIEW_PRINTRST: return MAPVIEW_PRINT;
    case MAPVIEW_PRINTGLASSRST: return MAPVIEW_PRINTGLASS;
    case MAPVIEW_PRINTCONTOURRST: return MAPVIEW_PRINTCONTOUR;
    default: return type;
    }
}

// The device pixels of picture pixels `r` in an image whose top-left
// corner is picture pixel `origin`.
QRectF DeviceRect(const QRect& r, QPoint origin, qreal ratio)
{
    const QRect local = r.translated(-origin);
    return {local.x() * ratio, local.y() * ratio, local.width() * ratio, local.height() * ratio};
}

// Moves the image's pixels by `by`: what lay at p lies at p + by; what
// comes in keeps whatever it held.
void Shift(QImage& image, QPoint by)
{
    const int w = image.width(), h = image.height();
    const int cols = w - std::abs(by.x()), rows = h - std::abs(by.y());
    if (cols <= 0 || rows <= 0 || by.isNull())
        return;
    const int depth = image.depth() / 8;
    const int fromX = std::max(0, -by.x()), toX = std::max(0, by.x());
    uchar* bits = image.bits();
    const qsizetype line = image.bytesPerLine();
    // Rows in the order that reads each before it is written over.
    for (int i = 0; i < rows; ++i) {
        const int to = by.y() > 0 ? h - 1 - i : i;
        const int from = to - by.y();
        std::memmove(bits + to * line + toX * depth, bits + from * line + fromX * depth,
                     static_cast<std::size_t>(cols) * depth);
    }
}

}  // namespace

TShownPicture::Settings TShownPicture::Settings::Of(HMAP map, qreal ratio, unsigned selection)
{
    Settings s;
    s.map = map;
    s.ratio = ratio;
    s.selection = selection;
    if (!map)
        return s;
    s.scale = mapGetShowScale(map);
    s.viewType = mapGetViewType(map);
    s.bright = mapGetBright(map);
    s.contrast = mapGetContrast(map);
    s.palette = mapGetPalette(map);
    s.back = mapGetBackColor(map);
    s.paper = mapGetPaperColor(map);
    double north = 0, west = 0;
    if (mapPictureToPlane(map, &north, &west)) {
        s.north = north;
        s.west = west;
    }
    int32_t width = 0, height = 0;
    if (mapGetPictureSize(map, &width, &height)) {
        s.width = width;
        s.height = height;
    }
    s.sites = mapGetSiteCount(map);
    s.rasters = mapGetRstCount(map);
    s.matrices = mapGetMtrCount(map);
    for (int n = 0; n <= s.sites && n < 32; ++n)
        if (mapGetSiteViewFlag(map, mapGetSiteIdent(map, n)))
            s.sitesShown |= 1u << n;
    for (int n = 1; n <= s.matrices && n <= 32; ++n)
        if (mapGetMtrView(map, n))
            s.matricesShown |= 1u << (n - 1);
    return s;
}

void TShownPicture::Follow(const Settings& settings, const QRect& area)
{
    if (!(settings == settings_)) {
        settings_ = settings;
        Forget();
    }
    const QSize pixels = (QSizeF(area.size()) * settings.ratio).toSize();
    if (area == area_ && image_.size() == pixels)
        return;
    // Scrolled: what still shows moves within the image; the rest (and a
    // resized or fractionally scaled image) is drawn anew.
    const QPointF by = QPointF(area_.topLeft() - area.topLeft()) * settings.ratio;
    const bool whole = by == QPointF(by.toPoint());
    if (image_.size() == pixels && whole && !drawn_.isEmpty()) {
        Shift(image_, by.toPoint());
        drawn_ &= area;
    } else {
        if (image_.size() != pixels)
            image_ = pixels.isEmpty() ? QImage() : QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(settings.ratio);
        drawn_ = QRegion();
    }
    area_ = area;
    kept_ &= area;
}

void TShownPicture::Forget()
{
    drawn_ = QRegion();
    kept_ = QRegion();
    added_.clear();
}

void TShownPicture::Forget(const QRegion& region)
{
    drawn_ -= region;
    kept_ -= region;
}

void TShownPicture::Keep(const QRegion& region)
{
    kept_ += region;
}

void TShownPicture::Added(HSITE site, int key, const QRect& area)
{
    added_.push_back({site, key, area});
    kept_ += area;
}

QRegion TShownPicture::Prepare(const QRegion& region, const QColor& erase)
{
    drawn_ -= region - kept_;
    kept_ -= region;
    QRegion beyond = ForgetSoundingChanges() - region;
    for (const AddedObject& object : added_) {
        const QRegion where = drawn_ & object.area;
        if (where.isEmpty())
            continue;
        // Drawn alone it would lie over what the map draws over it (a
        // sounding's figures, a fix over a track point): drawn anew there,
        // with every figure it cuts whole.
        if (mapIsObjectOverlaid(settings_.map, object.site, object.key)) {
            const QRegion anew = WithWholeFigures(where.boundingRect());
            drawn_ -= anew;
            beyond += anew - region;
            ++objectsRedrawn_;
        } else {
            DrawAlone(object, where);
        }
    }
    added_.clear();
    DrawMissing(region & area_, erase);
    return beyond;
}

QRegion TShownPicture::ForgetSoundingChanges()
{
    // Where a sounding came or went (a new shoaler one put a deeper one
    // out of the library's choice), drawn anew: a figure drawn alone over
    // the picture would lie over the one it displaces.
    std::vector<MAPDFRAME> frames(64);
    const int count = mapTakeSoundingChanges(settings_.map, frames.data(), int(frames.size()));
    QRegion changed;
    if (count < 0 || count > int(frames.size())) {
        changed = area_;
    } else {
        for (int i = 0; i < count; ++i)
            changed += PictureRect(frames[size_t(i)]);
        changed &= area_;
    }
    drawn_ -= changed;
    kept_ -= changed;
    return changed;
}

QRegion TShownPicture::WithWholeFigures(const QRect& area) const
{
    // The south-west and north-east corners, as plane (north, east).
    double x1 = area.left(), y1 = area.bottom() + 1, x2 = area.right() + 1, y2 = area.top();
    if (!mapPictureToPlane(settings_.map, &x1, &y1) || !mapPictureToPlane(settings_.map, &x2, &y2))
        return area;
    MAPDFRAME frame{x1, y1, x2, y2};
    if (mapTakeSoundingFigures(settings_.map, &frame) == 0)
        return area;
    return (QRegion(area) + PictureRect(frame)) & area_;
}

QRect TShownPicture::PictureRect(const MAPDFRAME& frame) const
{
    // The north-west and south-east corners, a pixel of rounding around.
    double left = frame.X2, top = frame.Y1, right = frame.X1, bottom = frame.Y2;
    if (!mapPlaneToPicture(settings_.map, &left, &top) || !mapPlaneToPicture(settings_.map, &right, &bottom))
        return {};
    return QRect(QPoint(int(std::floor(left)) - 1, int(std::floor(top)) - 1),
                 QPoint(int(std::ceil(right)) + 1, int(std::ceil(bottom)) + 1));
}

void TShownPicture::DrawMissing(const QRegion& region, const QColor& erase)
{
    const QRegion missing = region - drawn_;
    if (missing.isEmpty() || image_.isNull() || !settings_.map)
        return;
    // In one paint where the pieces lie together, so that a text across
    // two of them is drawn once (pieces drawn apart may differ at their
    // seams in a letter's edge); apart where they are scattered, so that
    // the library does not draw what lies between them.
    const QRect box = missing.boundingRect();
    long long pixels = 0;
    for (const QRect& r : missing)
        pixels += static_cast<long long>(r.width()) * r.height();
    const bool together = static_cast<long long>(box.width()) * box.height() <= 2 * pixels;
    QPainter picture(&image_);
    for (const QRect& r : together ? std::vector<QRect>{box} : std::vector<QRect>(missing.begin(), missing.end())) {
        picture.save();
        picture.setClipRegion((missing & r).translated(-area_.topLeft()));
        picture.translate(r.topLeft() - area_.topLeft());
        picture.fillRect(QRect(QPoint(0, 0), r.size()), erase);
        const MAPRECT rect = ToMapRect(r);
        mapPaint95(settings_.map, &picture, 0, &rect);
        picture.restore();
    }
    drawnPixels_ += pixels;
    drawn_ += missing;
}

void TShownPicture::Show(QPainter& painter, const QRect& clip, const QColor& erase)
{
    if (image_.isNull() || !settings_.map)
        return;
    const QRect wanted = clip.translated(area_.topLeft()) & area_;
    DrawMissing(QRegion(wanted), erase);
    painter.drawImage(QRectF(wanted.translated(-area_.topLeft())), image_,
                      DeviceRect(wanted, area_.topLeft(), settings_.ratio));
}

// Through a paint job of the screen's own picture, settings and view
// context, narrowed to the object's key and drawing nothing under the
// vectors: exactly the object as the library draws it on the map, over
// what the picture holds.
void TShownPicture::DrawAlone(const AddedObject& object, const QRegion& where)
{
    const HMAP map = settings_.map;
    const int number = mapGetSiteNumber(map, object.site);
    const int sites = mapGetSiteCount(map) + 1;
    if (number < 0 || number >= sites)
        return;
    const HSELECT select = mapCreateSiteSelectContext(map, object.site);
    if (!select)
        return;
    int first = 0, last = 0;
    mapGetSiteViewSelect(map, object.site, select);
    mapGetSelectKeyRange(select, &first, &last);
    const bool shown = (first == 0 && last == 0) || (object.key >= first && (last == 0 || object.key <= last));
    if (shown && mapSelectKeyRange(select, object.key, object.key)) {
        std::vector<HSELECT> selects(static_cast<std::size_t>(sites), 0);
        std::vector<int32_t> flags(static_cast<std::size_t>(sites), 0);
        selects[static_cast<std::size_t>(number)] = select;
        flags[static_cast<std::size_t>(number)] = -1;  // as the site is shown
        MAPPAINTJOB job{};
        job.Length = sizeof job;
        job.X1 = mapGetMapX1(map);
        job.Y1 = mapGetMapY1(map);
        job.X2 = mapGetMapX2(map);
        job.Y2 = mapGetMapY2(map);
        job.Scale = settings_.scale;
        job.ViewType = VectorsOnly(settings_.viewType);
        job.Palette = settings_.palette;
        job.Bright = settings_.bright;
        job.Contrast = settings_.contrast;
        job.BackColor = settings_.back;
        job.PaperColor = settings_.paper;
        job.SiteCount = sites;
        job.Selects = selects.data();
        job.ViewFlags = flags.data();
        const QRect box = where.boundingRect();
        QPainter painter(&image_);
        painter.setClipRegion(where.translated(-area_.topLeft()));
        painter.translate(box.topLeft() - area_.topLeft());
        const MAPRECT rect = ToMapRect(box);
        if (mapPaintJob(map, &painter, &job, &rect))
            ++objectsAlone_;
    }
    mapDeleteSelectContext(select);
}

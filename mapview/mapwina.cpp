/*
 * Implements the map window: it scrolls over the document's picture, draws it through a cached
 * picture and the library, paints overlays on top (vessel, scale bar, north arrow, depth legend),
 * and renders bitmaps and printed pages. Display settings (scale, view type, palette, selections)
 * live in the document, so each setter goes through the library and then repaints unless
 * rendering_ is off. Every map-change code passes through NotifyMapChange: the view handles it
 * first in DoMapChange, then each linked component and both selections get it. A paint event
 * prepares the cache for its whole region, then PaintMap draws each rectangle with codes 0 and 1
 * around the picture, then the paint signals, then the overlay. Bitmaps and print jobs draw
 * through Job, which puts its own state into the document only while one piece draws.
 */
#include "mapwina.h"

#include "mapcompa.h"
#include "mappoina.h"
#include "mapselt.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// View types 1..4 as the pair (platform rendering, contour).
bool IsWinApi(int type) { return type == 3 || type == 4; }
bool IsContour(int type) { return type == 2 || type == 4; }
// The inverse of the two predicates: (false, false) gives 1, (false, true) 2, (true, false) 3 and
// (true, true) 4.
int ViewType(bool winApi, bool contour) { return 1 + (winApi ? 2 : 0) + (contour ? 1 : 0); }

int PrintViewType(TPrintMapType type)
{
    switch (type) {
    case PT_PRINT: return MAPVIEW_PRINT;
    case PT_PRINTGLASS: return MAPVIEW_PRINTGLASS;
    case PT_PRINTCONTOUR: return MAPVIEW_PRINTCONTOUR;
    case PT_PRINTRST: return MAPVIEW_PRINTRST;
    case PT_PRINTGLASSRST: return MAPVIEW_PRINTGLASSRST;
    case PT_PRINTCONTOURRST: return MAPVIEW_PRINTCONTOURRST;
    }
    // A value outside the enumerators prints as plain MAPVIEW_PRINT.
    return MAPVIEW_PRINT;
}

// Rectangles of at most `step` covering `frame`, row by row, left to right.
// Explicit steps: an empty frame gives none, a zero step is taken as 1.
std::vector<QRect> Tiles(const QRect& frame, QSize step)
{
    std::vector<QRect> tiles;
    if (frame.isEmpty())
        return tiles;
    // Clamped so that each loop advances by at least one pixel.
    const int w = std::max(1, step.width()), h = std::max(1, step.height());
    // Counters are 64-bit, so that top + h near INT_MAX does not overflow an int before the loop
    // test ends the loop.
    for (int64_t top = frame.top(); top <= frame.bottom(); top += h)
        for (int64_t left = frame.left(); left <= frame.right(); left += w)
            tiles.push_back(QRect(static_cast<int>(left), static_cast<int>(top), w, h).intersected(frame));
    return tiles;
}

// save() and restore() around a scope, also when a handler throws.
class PainterState {
public:
    // Each save() is paired with exactly one restore() in the destructor, so nested states unwind
    // in order.
    explicit PainterState(QPainter& painter) : painter_(painter) { painter_.save(); }
    ~PainterState() { painter_.restore(); }
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter& painter_;
};

int64_t CeilDiv(int64_t a, int64_t b)
{
    // Rounds up for a non-negative a: CeilDiv(100, 40) = 3. A divisor of zero or less gives 0
    // pieces.
    return b > 0 ? (a + b - 1) / b : 0;
}

// How many pieces Tiles() cuts the frame into, without making them.
int64_t PageCount(const QRect& frame, QSize page)
{
    // Gives the same count as Tiles(). A frame of 100×50 with a 40×40 page gives 3 × 2 = 6.
    return CeilDiv(frame.width(), page.width()) * CeilDiv(frame.height(), page.height());
}

}  // namespace

// A bitmap or print job renders from its own copy of what it draws: the
// print scale, the view type and every site's print selection, taken when
// the job starts. The document carries one show scale, view type and view
// selection, which the open view uses too; the job puts its own into the
// document only while it draws a piece (no event is handled then) and puts
// the view's back at once. Between pieces the event loop runs (a progress
// dialog), and whatever runs then (the survey following the vessel, a
// repaint) sees the open view exactly as it was.
class TMapViewWindow::Job {
public:
    // The handle and the print scale are taken once, so the whole job draws at the print scale
    // current when it started. A viewType of 0 or less keeps the document's current type.
    Job(TMapViewWindow& view, int viewType) : view_(view), handle_(view.GetMapHandle()), scale_(view.PrintScale())
    {
        viewType_ = viewType > 0 ? viewType : mapGetViewType(handle_);
        // Sites run from 0 through count inclusive, which is count + 1 entries.
        const int count = std::max(0, mapGetSiteCount(handle_));
        TMapSelect* print = view_.PrintSelect();
        for (int i = 0; i <= count; ++i) {
            const HSELECT context = print->Context(i);
            // Each site's print selection is copied. A site with none gets 0, and while drawing it
            // keeps whatever view selection the document already has.
            sites_.push_back({mapGetSiteIdent(handle_, i), context ? mapCreateCopySelectContext(context) : 0});
        }
    }

    // The copies belong to the job and are deleted with it.
    ~Job()
    {
        for (const Site& site : sites_)
            if (site.print)
                mapDeleteSelectContext(site.print);
    }

    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The job's state in the document for as long as it lives; the view's
    // own (show scale, view type, each site's view selection and flag) back
    // when it ends, however it ends.
    class Applied {
    public:
        // Everything it changes is saved first: show scale, view type, the rendering flag, and
        // each site's view selection and view flag. The palette is saved just before it is
        // switched.
        explicit Applied(Job& job) : job_(job), view_(job.view_), handle_(job.handle_)
        {
            scale_ = mapGetShowScale(handle_);
            viewType_ = mapGetViewType(handle_);
            rendering_ = view_.rendering_;
            // With rendering_ off, view setters reached while the piece draws skip their own
            // repaints.
            view_.rendering_ = false;
            for (const Site& site : job_.sites_) {
                // A fresh context is filled from the site's current view selection. If none could
                // be made, only the site's view flag is put back afterwards.
                const HSELECT saved = mapCreateSiteSelectContext(handle_, site.ident);
                if (saved)
                    mapGetSiteViewSelect(handle_, site.ident, saved);
                saved_.push_back({site.ident, saved, mapGetSiteViewFlag(handle_, site.ident)});
            }
            int32_t x = 0, y = 0;
            // The centre passed in and out is not used: the window's scroll bars are left
            // untouched while the job's scale is set.
            mapSetViewScale(handle_, &x, &y, static_cast<float>(job_.scale_));
            mapSetViewType(handle_, job_.viewType_);
            // Paper and pictures keep the day's colours, whatever the screen
            // shows at night.
            palette_ = mapGetPalette(handle_);
            mapSetPalette(handle_, MAPPALETTE_DAY);
            for (const Site& site : job_.sites_)
                if (site.print)
                    mapSetSiteViewSelect(handle_, site.ident, site.print);
        }
        // Restores the selections and flags, then the palette, view type, scale and rendering
        // flag. deviceContext_ is cleared because it points at the job's painter.
        ~Applied()
        {
            for (const Saved& site : saved_) {
                if (site.context) {
                    mapSetSiteViewSelect(handle_, site.ident, site.context);
                    mapDeleteSelectContext(site.context);
                }
                mapSetSiteViewFlag(handle_, site.ident, site.flag);
            }
            mapSetPalette(handle_, palette_);
            mapSetViewType(handle_, viewType_);
            int32_t x = 0, y = 0;
            mapSetViewScale(handle_, &x, &y, static_cast<float>(scale_));
            view_.rendering_ = rendering_;
            view_.deviceContext_ = nullptr;
        }
        Applied(const Applied&) = delete;
        Applied& operator=(const Applied&) = delete;

    private:
        struct Saved {
            HSITE ident;
            HSELECT context;
            int flag;
        };
        Job& job_;
        TMapViewWindow& view_;
        HMAP handle_;
        int scale_ = 0;
        int viewType_ = 1;
        int palette_ = MAPPALETTE_DAY;
        bool rendering_ = true;
        std::vector<Saved> saved_;
    };

    // Draws one piece: codes 0 and 1 around the library's paint, then the
    // paint events. `offset` is where the piece's top-left lies on the device.
    bool Paint(QPainter& painter, const QRect& piece, QPoint offset, QPoint pictureOrigin, int type)
    {
        // Applied lives for the whole call, signals included, so every handler sees the job's
        // scale, type and selection.
        const Applied applied(*this);
        // deviceContext_ and paintRect_ tell MC_BEFOREPAINT and MC_AFTERPAINT listeners which
        // device and which picture area are being drawn.
        view_.deviceContext_ = &painter;
        view_.paintRect_ = piece;
        view_.NotifyMapChange(MC_BEFOREPAINT);
        bool drawn = false;
        {
            PainterState state(painter);
            // The library's output for the piece is shifted by offset on the device. For a bitmap
            // that is the piece's place inside the image; for a page it is the origin.
            painter.translate(offset);
            const MAPRECT rect = ToMapRect(piece);
            drawn = mapPaint95(handle_, &painter, 0, &rect) != 0;
        }
        // MC_AFTERPAINT is sent after the painter state is restored, so listeners draw without the
        // piece's translation.
        view_.NotifyMapChange(MC_AFTERPAINT);
        emit view_.OnMapPaintObject(&view_, &painter, piece, offset.x(), offset.y(), type);
        // Handlers of OnMapPaint draw in picture pixels. Translating by -pictureOrigin puts
        // picture point pictureOrigin at the device origin: the frame's top-left for a bitmap, the
        // page's own top-left for a page.
        PainterState state(painter);
        painter.translate(-pictureOrigin);
        emit view_.OnMapPaint(&view_, &painter, piece);
        return drawn;
    }

private:
    struct Site {
        HSITE ident;
        HSELECT print;  // the job's copy of the site's print selection
    };
    TMapViewWindow& view_;
    HMAP handle_;
    int scale_;
    int viewType_ = 1;
    std::vector<Site> sites_;
};

TMapViewWindow::TMapViewWindow(QWidget* parent) : TMapViewAcces(parent)
{
    // Throws EZuvEdozasVersion before any widget setup when the library is too old.
    CheckZuvEdozasVersion();
    resize(50, 50);
    // Picture pixels are logical pixels: the library gets the logical dpi.
    mapSetScreenResolution(logicalDpiY());

    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    // Puts the initial backColor_ into the viewport palette. No document is open yet, so this only
    // sets the palette and repaints.
    SetBackColor(backColor_);

    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setSingleStep(8);
        bar->setTracking(false);  // a dragged thumb takes effect when released
    }
    // Scroll actions are passed on with their action code. Changes of position itself arrive
    // through scrollContentsBy.
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { emit OnHScroll(this, action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { emit OnVScroll(this, action); });

    // The view selection also carries the converter that ConvertPoint and ConvertFrame use, so it
    // must exist before either is called.
    viewSelect_ = std::make_unique<TMapSelect>(this);
    printSelect_ = std::make_unique<TMapSelect>(this);
}

TMapViewWindow::~TMapViewWindow()
{
    // The selections delete their contexts before the window goes.
    lastApplied_ = nullptr;
    // lastApplied_ is cleared first because it may point at viewSelect_, which is destroyed here
    // after the print selection.
    printSelect_.reset();
    viewSelect_.reset();
}

// ---- showing, scroll ranges ------------------------------------------------

void TMapViewWindow::SetMapView(bool value)
{
    if (value == mapView_)
        return;
    // Hiding saves the bars' position first, because once the map is hidden the stored values are
    // the only record of it.
    if (!value) {
        storedLeft_ = horizontalScrollBar()->value();
        storedTop_ = verticalScrollBar()->value();
    }
    mapView_ = value;
    // Without a document only the flag changes. MC_OPENED sets the ranges up when a document
    // opens.
    if (!GetMapHandle())
        return;
    // Ranges first, so the stored position is not clamped to an empty range.
    UpdateScrollRanges();
    // Showing restores the position saved when the map was hidden, clamped to the new ranges.
    if (value)
        SetBarsQuietly(storedLeft_, storedTop_);
    // The opaque-paint attribute depends on mapView_, so it is recomputed on every change.
    UpdateErase();
    Repaint();
}

void TMapViewWindow::UpdateScrollRanges()
{
    const HMAP h = GetMapHandle();
    // When the map is hidden or no document is open, both ranges collapse to 0..0.
    const bool shown = mapView_ && h;
    const int width = shown ? mapGetPictureWidth(h) : 0;
    const int height = shown ? mapGetPictureHeight(h) : 0;
    const QSize area = viewport()->size();
    // The page step is one viewport, at least 1, so a page-down scrolls a full screen.
    horizontalScrollBar()->setPageStep(std::max(1, area.width()));
    verticalScrollBar()->setPageStep(std::max(1, area.height()));
    // The maximum is the picture size minus the viewport. A 5000-pixel picture in an 800-pixel
    // viewport scrolls 0..4200; a picture smaller than the viewport gives 0.
    horizontalScrollBar()->setRange(0, std::max(0, width - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, height - area.height()));
}

void TMapViewWindow::SetBarsQuietly(int left, int top)
{
    // quietScroll_ makes scrollContentsBy skip the viewport scroll, because the callers repaint or
    // rearrange the view themselves.
    quietScroll_ = true;
    horizontalScrollBar()->setValue(std::max(0, left));
    verticalScrollBar()->setValue(std::max(0, top));
    quietScroll_ = false;
    // The stored values are re-read so that they hold the bars' clamped result, not the requested
    // one.
    if (BarsHoldPosition()) {
        storedLeft_ = horizontalScrollBar()->value();
        storedTop_ = verticalScrollBar()->value();
    }
}

void TMapViewWindow::scrollContentsBy(int dx, int dy)
{
    // The stored position follows every bar change, quiet or not.
    if (BarsHoldPosition()) {
        storedLeft_ = horizontalScrollBar()->value();
        storedTop_ = verticalScrollBar()->value();
    }
    if (quietScroll_)
        return;
    // Moves what is drawn; only the uncovered strip is painted anew, and
    // what stays put on the screen where it was and where the move took it.
    viewport()->scroll(dx, dy);
    for (const QRect& fixed : FixedOverlay()) {
        // UpdateKept queues the area for repaint from the cached picture, not a library redraw.
        UpdateKept(fixed);
        UpdateKept(fixed.translated(dx, dy));
    }
}

void TMapViewWindow::resizeEvent(QResizeEvent* event)
{
    TMapViewAcces::resizeEvent(event);
    // A new viewport size changes both scroll maxima and page steps.
    UpdateScrollRanges();
}

void TMapViewWindow::Repaint()
{
    // Discards the whole cached picture, so the next paint has the library draw everything.
    // RepaintWindow alone reuses the cache.
    picture_.Forget();
    RepaintWindow();
}

void TMapViewWindow::RepaintWindow()
{
    // A visible viewport paints at once. A hidden one only queues an update.
    if (viewport()->isVisible())
        viewport()->repaint();
    else
        viewport()->update();
}

void TMapViewWindow::RedrawArea(const QRect& area)
{
    // area is in viewport pixels and the cache is in picture pixels, hence the shift by the scroll
    // position.
    picture_.Forget(QRegion(area.translated(MapLeft(), MapTop())));
    viewport()->update(area);
}

void TMapViewWindow::ObjectAdded(HSITE site, int key, const QRect& area)
{
    // The cache learns which site and key the new object under this area belongs to, in picture
    // pixels.
    picture_.Added(site, key, area.translated(MapLeft(), MapTop()));
    viewport()->update(area);
}

void TMapViewWindow::UpdateKept(const QRect& area)
{
    picture_.Keep(QRegion(area.translated(MapLeft(), MapTop())));
    viewport()->update(area);
}

void TMapViewWindow::UpdateErase()
{
    const HMAP h = GetMapHandle();
    const int type = h ? mapGetViewType(h) : 0;
    // Opaque painting applies only with a shown map and view type 1 or 2, the types without
    // platform rendering. Qt then does not clear the background before each paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, mapView_ && h > 0 && type >= 1 && type <= 2);
}

// ---- frames, scale, display settings ----------------------------------------

TPPLACE TMapViewWindow::PlaceOut() const
{
    // Without a document, PP_PLANE is reported whatever was set.
    return GetMapHandle() ? placeOut_ : PP_PLANE;
}

void TMapViewWindow::SetPlaceOut(TPPLACE place)
{
    // The call is ignored without a document, or for an int that names no frame.
    if (!IsPlace(place) || !GetMapHandle() || place == placeOut_)
        return;
    placeOut_ = place;
}

int TMapViewWindow::ViewScale() const
{
    const HMAP h = GetMapHandle();
    // Returns 0 without a document.
    return h ? mapGetShowScale(h) : 0;
}

void TMapViewWindow::SetViewScale(int scale)
{
    const HMAP h = GetMapHandle();
    if (!h || scale < 1)
        return;
    const int oldScale = mapGetShowScale(h);
    if (oldScale == scale)
        return;
    // Rendering is off during the change so that nothing repaints halfway. The saved flag is
    // restored before the final repaint.
    const bool rendering = rendering_;
    rendering_ = false;

    const QSize area = viewport()->size();
    // The scale changes about the viewport centre in picture pixels. After the call, cx and cy are
    // treated as that centre's place at the new scale.
    int32_t cx = MapLeft() + area.width() / 2;
    int32_t cy = MapTop() + area.height() / 2;
    const int taken = mapSetViewScale(h, &cx, &cy, static_cast<float>(scale));
    // When the call returns 0, the scale actually in force is read back from the document.
    const int newScale = taken ? taken : mapGetShowScale(h);

    // With an 800×600 viewport and the centre landing at (4400, 3300), the position becomes (4000,
    // 3000).
    storedLeft_ = cx - area.width() / 2;
    storedTop_ = cy - area.height() / 2;
    if (mapView_) {
        // The position is copied before UpdateScrollRanges, because new ranges can clamp the bars
        // and scrollContentsBy would then overwrite storedLeft_ and storedTop_.
        const int left = storedLeft_, top = storedTop_;
        UpdateScrollRanges();
        SetBarsQuietly(left, top);
    }
    rendering_ = rendering;
    // The signal fires only when the scale actually changed, and carries the old and new values.
    if (newScale != oldScale)
        emit OnChangeViewScale(this, oldScale, newScale);
    if (rendering_)
        Repaint();
}

void TMapViewWindow::ScaleToPoint(int scale, TCompMapPoint* point)
{
    // The scale before is kept, so that the end can choose between a full repaint and a
    // scroll-only update.
    const int scaleBefore = ViewScale();
    const bool rendering = rendering_;
    rendering_ = false;
    const QSize area = viewport()->size();
    std::unique_ptr<TCompMapPoint> temporary;
    TPPLACE placeOut = PP_PICTURE;
    // With no point given, a temporary point at the current viewport centre in picture pixels is
    // used, so the view keeps its centre at the new scale.
    if (!point) {
        temporary = std::make_unique<TCompMapPoint>(GetMapViewAcces());
        point = temporary.get();
        point->SetPlaceInp(PP_PICTURE);
        point->SetPlaceOut(PP_PICTURE);
        point->SetPoint(MapLeft() + area.width() / 2, MapTop() + area.height() / 2);
    } else {
        // A caller's point is read in picture pixels, and its own output frame is put back before
        // return.
        placeOut = point->PlaceOut();
        point->SetPlaceOut(PP_PICTURE);
    }
    // A scale of 0 keeps the current scale and only recentres.
    if (scale != 0)
        SetViewScale(scale);
    if (GetMapHandle()) {
        // Read after SetViewScale, so X and Y are picture pixels at the new scale. The top-left is
        // the point minus half the viewport.
        SetMapTop(TruncToInt(point->Y() - area.height() / 2.0));
        SetMapLeft(TruncToInt(point->X() - area.width() / 2.0));
    }
    if (!temporary)
        point->SetPlaceOut(placeOut);
    rendering_ = rendering;
    // With rendering off, the caller repaints when it is ready.
    if (!rendering_)
        return;
    // Only scrolled (the survey following the vessel): what still shows is
    // taken from the picture, the strips uncovered drawn.
    if (ViewScale() != scaleBefore) {
        Repaint();
        return;
    }
    picture_.Keep(QRegion(viewport()->rect().translated(MapLeft(), MapTop())));
    RepaintWindow();
}

bool TMapViewWindow::MapContour() const
{
    const HMAP h = GetMapHandle();
    return h && IsContour(mapGetViewType(h));
}

void TMapViewWindow::SetMapContour(bool value)
{
    const HMAP h = GetMapHandle();
    if (!h)
        return;
    const int type = mapGetViewType(h);
    // Only types 1..4 are recombined. Any other type is left as it is, but the erase mode is still
    // refreshed and the map repainted.
    if (type >= 1 && type <= 4) {
        if (IsContour(type) == value)
            return;
        // Type 3 (platform, no contour) with value true becomes ViewType(true, true) = 4.
        mapSetViewType(h, ViewType(IsWinApi(type), value));
    }
    UpdateErase();
    if (rendering_)
        Repaint();
}

bool TMapViewWindow::MapWinAPI() const
{
    const HMAP h = GetMapHandle();
    return h && IsWinApi(mapGetViewType(h));
}

void TMapViewWindow::SetMapWinAPI(bool value)
{
    const HMAP h = GetMapHandle();
    if (!h)
        return;
    const int type = mapGetViewType(h);
    if (type >= 1 && type <= 4) {
        if (IsWinApi(type) == value)
            return;
        mapSetViewType(h, ViewType(value, IsContour(type)));
    }
    UpdateErase();
    if (rendering_)
        Repaint();
}

int TMapViewWindow::MapBright() const
{
    const HMAP h = GetMapHandle();
    return h ? mapGetBright(h) : 0;
}

void TMapViewWindow::SetMapBright(int value)
{
    // Values outside -4..4 are ignored, as is any call without a document. No repaint follows.
    if (const HMAP h = GetMapHandle(); h && value >= -4 && value <= 4)
        mapSetBright(h, value);
}

int TMapViewWindow::MapContrast() const
{
    const HMAP h = GetMapHandle();
    return h ? mapGetContrast(h) : 0;
}

void TMapViewWindow::SetMapContrast(int value)
{
    // The same range rule as brightness applies, and no repaint follows either.
    if (const HMAP h = GetMapHandle(); h && value >= -4 && value <= 4)
        mapSetContrast(h, value);
}

// ---- view selection -----------------------------------------------------------

void TMapViewWindow::SetViewSelectEnabled(bool value)
{
    if (value == viewSelectEnabled_)
        return;
    viewSelectEnabled_ = value;
    if (!GetMapHandle())
        return;
    // When enabling, the selection goes in now and is marked changed, so the next FollowPicture
    // applies it again and counts the change. When disabling, this call returns at once because
    // the flag is already false, and the reset below shows everything.
    ApplyViewSelect(viewSelect_.get(), true);
    if (value)
        viewSelect_->SetChanged(true);
    else
        ApplyViewSelect(nullptr, true);
    // Repaints only when the map is shown and rendering is on.
    if (mapView_ && rendering_)
        Repaint();
}

void TMapViewWindow::ApplyViewSelect(TMapSelect* select, bool force)
{
    const HMAP h = GetMapHandle();
    if (!h)
        return;
    const int count = std::max(0, mapGetSiteCount(h));
    if (!select) {
        // Every map and every object shown again.
        for (int i = 0; i <= count; ++i) {
            const HSITE ident = mapGetSiteIdent(h, i);
            const HSELECT all = mapCreateSiteSelectContext(h, ident);
            if (all) {
                mapSetSiteViewSelect(h, ident, all);
                mapDeleteSelectContext(all);
            }
            mapSetSiteViewFlag(h, ident, 1);
        }
        lastApplied_ = nullptr;
        // selectionChanges_ counts every application. FollowPicture hands it to the picture
        // settings, so each change makes a new setting for the cache.
        ++selectionChanges_;
        return;
    }
    // Skipped while disabled, or when this selection is already in the document, unchanged and not
    // forced.
    if (!viewSelectEnabled_ || (select == lastApplied_ && !force && !select->Changed()))
        return;
    // The changed mark is cleared before the sites are set, so a change made by a handler during
    // the loop is still seen next time.
    select->SetChanged(false);
    lastApplied_ = select;
    ++selectionChanges_;
    for (int i = 0; i <= count; ++i) {
        const HSITE ident = mapGetSiteIdent(h, i);
        // A site's flag follows SiteView(i). Its object selection is set only when the selection
        // has a context for it; otherwise the document keeps the site's current one.
        mapSetSiteViewFlag(h, ident, select->SiteView(i) ? 1 : 0);
        if (const HSELECT context = select->Context(i))
            mapSetSiteViewSelect(h, ident, context);
    }
}

// ---- components and map-change codes ------------------------------------------

void TMapViewWindow::LinkComponent(TMapComponent* component)
{
    if (!component)
        return;
    // Entries whose component is already destroyed are pruned on each link. A component already
    // linked is not added twice.
    std::erase_if(components_, [](const QPointer<TMapComponent>& c) { return c.isNull(); });
    if (std::find(components_.begin(), components_.end(), component) == components_.end())
        components_.emplace_back(component);
}

void TMapViewWindow::UnlinkComponent(TMapComponent* component)
{
    // Removes the given component and any destroyed ones in one pass.
    std::erase_if(components_,
                  [component](const QPointer<TMapComponent>& c) { return c.isNull() || c == component; });
}

void TMapViewWindow::UnlinkAllComponents()
{
    while (!components_.empty()) {
        // The front entry is held in a local QPointer, so the loop can tell afterwards whether the
        // front is still that component.
        QPointer<TMapComponent> component = components_.front();
        // AttachMapView(nullptr) may call UnlinkComponent and so shrink the list itself.
        if (component)
            component->AttachMapView(nullptr);
        // A component that did not unlink itself is dropped all the same.
        if (!components_.empty() && components_.front() == component)
            components_.erase(components_.begin());
    }
}

void TMapViewWindow::NotifyMapChange(int code)
{
    // The view handles the code first (cache, scroll ranges, settings on open), so components see
    // it already updated.
    DoMapChange(code);
    // A component may unlink itself or another while the code is delivered:
    // walk a copy and skip whatever is no longer linked.
    const std::vector<QPointer<TMapComponent>> linked = components_;
    for (const QPointer<TMapComponent>& component : linked) {
        if (!component ||
            std::find(components_.begin(), components_.end(), component) == components_.end())
            continue;
        component->MapChangeNotify(code);
    }
    // The selections get each code after the components, view selection before print selection.
    if (viewSelect_)
        viewSelect_->MapChangeNotify(code);
    if (printSelect_)
        printSelect_->MapChangeNotify(code);
}

void TMapViewWindow::DoMapChange(int code)
{
    const HMAP h = GetMapHandle();
    // Any code other than the two paint codes discards the cached picture.
    if (code != MC_BEFOREPAINT && code != MC_AFTERPAINT)
        picture_.Forget();
    switch (code) {
    case MC_CLOSING:
        // Closing clears the vessel, its course track and the stored position.
        vessel_ = {};
        course_.Reset();
        storedLeft_ = storedTop_ = 0;
        {
            const bool shown = mapView_;
            mapView_ = false;  // the ranges go to 0 without applying a position
            UpdateScrollRanges();
            SetBarsQuietly(0, 0);
            // mapView_ is restored, so the display flag survives closing and the next open shows
            // the map again.
            mapView_ = shown;
        }
        lastApplied_ = nullptr;
        break;
    case MC_OPENED:
        // A new document: lastApplied_ is cleared, so the view selection is applied to it afresh.
        lastApplied_ = nullptr;
        if (!h) {
            mapView_ = false;
            break;
        }
        // The document takes the view's colours and its day or night palette. An invalid paper
        // colour becomes MAPCOLOR_NONE.
        mapSetBackColor(h, Bgr(backColor_));
        mapSetPaperColor(h, paperColor_.isValid() ? Bgr(paperColor_) : MAPCOLOR_NONE);
        mapSetPalette(h, night_ ? MAPPALETTE_NIGHT : MAPPALETTE_DAY);
        if (mapView_) {
            UpdateScrollRanges();
            SetBarsQuietly(0, 0);
        }
        // On every open the print scale starts at the map's own scale.
        SetPrintScale(mapGetMapScale(h));
        UpdateErase();
        break;
    case MC_SITEADDED:
    case MC_EXTENT:
        // A user map appended or a border set can change the extent.
        RefreshPicture();
        break;
    default:
        break;
    }
}

// ---- picture and frames ----------------------------------------------------------

QRect TMapViewWindow::GetPictureRect() const
{
    int32_t width = 0, height = 0;
    const HMAP h = GetMapHandle();
    // Returns an empty rectangle at the origin when no document is open or the size query fails.
    if (!h || !mapGetPictureSize(h, &width, &height))
        return QRect(0, 0, 0, 0);
    return QRect(0, 0, width, height);
}

TMapDFrame TMapViewWindow::GetMapFrame(TPPLACE place)
{
    TMapDFrame frame{};
    const HMAP h = GetMapHandle();
    if (!h)
        return frame;
    // The frame is read in plane metres, then converted to the requested frame. Without a document
    // the result is all zero.
    const TMapDFrame plane{mapGetMapX1(h), mapGetMapY1(h), mapGetMapX2(h), mapGetMapY2(h)};
    ConvertFrame(plane, PP_PLANE, place, frame);
    return frame;
}

int TMapViewWindow::ConvertPoint(double& x, double& y, TPPLACE placeIn, TPPLACE placeOut)
{
    // Returns 1 without a document, and x and y stay as they were.
    if (!GetMapHandle())
        return 1;
    return viewSelect_->Converter().ConvertPoint(x, y, placeIn, placeOut);
}

bool TMapViewWindow::ConvertFrame(const TMapDFrame& source, TPPLACE placeIn, TPPLACE placeOut, TMapDFrame& dest)
{
    dest = {};
    if (!GetMapHandle())
        return false;
    // dest is zeroed first, so a failed call never leaves an earlier frame in it.
    return viewSelect_->Converter().ConvertFrame(source, placeIn, placeOut, dest);
}

bool TMapViewWindow::RefreshPicture()
{
    const HMAP h = GetMapHandle();
    if (!h)
        return false;
    const QSize area = viewport()->size();
    int32_t cx = MapLeft() + area.width() / 2;
    int32_t cy = MapTop() + area.height() / 2;
    const int maxX = horizontalScrollBar()->maximum(), maxY = verticalScrollBar()->maximum();
    // Called with 1.0 about the viewport centre, so the library re-reads the picture at the
    // current scale. The scroll maxima before and after tell whether its size changed.
    mapChangeViewScale(h, &cx, &cy, 1.0f);
    UpdateScrollRanges();
    // Unchanged maxima mean the size held: the position stays, and false is returned.
    if (horizontalScrollBar()->maximum() == maxX && verticalScrollBar()->maximum() == maxY)
        return false;
    // Otherwise the view is recentred on the point the library handed back.
    SetBarsQuietly(cx - area.width() / 2, cy - area.height() / 2);
    return true;
}

// ---- background -------------------------------------------------------------------

QColor TMapViewWindow::BackColor() const
{
    const HMAP h = GetMapHandle();
    // Read from the document while one is open; otherwise the stored colour.
    return h ? FromBgr(mapGetBackColor(h)) : backColor_;
}

void TMapViewWindow::SetBackColor(const QColor& color)
{
    backColor_ = color;
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, color);
    viewport()->setPalette(palette);
    if (const HMAP h = GetMapHandle())
        mapSetBackColor(h, Bgr(color));
    // Repaints when the background shows (no map) or when rendering is on.
    if (!mapView_ || rendering_)
        Repaint();
}

void TMapViewWindow::SetPaperColor(const QColor& color)
{
    paperColor_ = color;
    if (const HMAP h = GetMapHandle())
        mapSetPaperColor(h, color.isValid() ? Bgr(color) : MAPCOLOR_NONE);
    // Paper shows only under the map, so a repaint happens only while the map is shown.
    if (mapView_ && rendering_)
        Repaint();
}

void TMapViewWindow::SetNightMode(bool night)
{
    if (night == night_)
        return;
    night_ = night;
    if (const HMAP h = GetMapHandle())
        mapSetPalette(h, night ? MAPPALETTE_NIGHT : MAPPALETTE_DAY);
    // Repaints on the same terms as SetBackColor.
    if (!mapView_ || rendering_)
        Repaint();
}

void TMapViewWindow::SetShowScaleBar(bool value)
{
    if (value == scaleBar_)
        return;
    scaleBar_ = value;
    // Only the bar's area is refreshed, from the cached picture. DrawOverlay decides whether the
    // bar is drawn there.
    UpdateKept(ScaleBarRect(viewport()->rect()));
}

void TMapViewWindow::SetShowNorthArrow(bool value)
{
    if (value == northArrow_)
        return;
    northArrow_ = value;
    // Only the arrow's area is refreshed, as with the scale bar.
    UpdateKept(NorthArrowRect(viewport()->rect()));
}

void TMapViewWindow::SetBackPicture(const QImage& picture)
{
    backPicture_ = picture;
    // The back picture is drawn only while the map is hidden, so only then is there a repaint.
    if (!mapView_)
        Repaint();
}

void TMapViewWindow::SetBackStretch(bool value)
{
    if (value == backStretch_)
        return;
    backStretch_ = value;
    if (!mapView_)
        Repaint();
}

void TMapViewWindow::SetBackTile(bool value)
{
    if (value == backTile_)
        return;
    backTile_ = value;
    if (!mapView_)
        Repaint();
}

bool TMapViewWindow::BorderStyle() const
{
    return frameShape() != QFrame::NoFrame;
}

void TMapViewWindow::SetBorderStyle(bool single)
{
    setFrameStyle(single ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

void TMapViewWindow::DrawBackground(QPainter& painter, const QRect& clip)
{
    const QRect client = viewport()->rect();
    // Order of choice: stretched picture, tiled, plain at the top-left, otherwise a fill. At night
    // the fill is dark grey instead of backColor_.
    if (!backPicture_.isNull() && backStretch_) {
        painter.drawImage(client, backPicture_);
    } else if (!backPicture_.isNull() && backTile_) {
        const int w = backPicture_.width(), h = backPicture_.height();
        // Counts run 0 through width / w inclusive, so the last partial tile is drawn. A client
        // 1000 wide with a 300-wide image draws at 0, 300, 600 and 900.
        for (int i = 0; i <= client.width() / w; ++i)
            for (int j = 0; j <= client.height() / h; ++j)
                painter.drawImage(QPoint(w * i, h * j), backPicture_);
    } else if (!backPicture_.isNull()) {
        painter.drawImage(QPoint(0, 0), backPicture_);
    } else {
        painter.fillRect(clip, night_ ? QColor(40, 40, 40) : backColor_);
    }
}

// ---- over the map ---------------------------------------------------------------------

double TMapViewWindow::MetresPerPixel() const
{
    const HMAP h = GetMapHandle();
    if (!h)
        return 0;
    // Along a picture row of 1000 pixels: the library's own pixel size.
    double x1 = 0, y1 = 0, x2 = 1000, y2 = 0;
    if (!mapPictureToPlane(h, &x1, &y1) || !mapPictureToPlane(h, &x2, &y2))
        return 0;
    // hypot measures the row's length whatever its direction in plane coordinates. Ends 250 m
    // apart give 0.25 m per pixel.
    return std::hypot(x2 - x1, y2 - y1) / 1000;
}

bool TMapViewWindow::VesselAt(QPointF& at) const
{
    // While the map is shown the scroll bars hold the position.
    return VesselAt(at, QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

bool TMapViewWindow::VesselAt(QPointF& at, QPoint origin) const
{
    const HMAP h = GetMapHandle();
    // Not drawn when the vessel is hidden, no document is open or the map is hidden.
    if (!vessel_.shown || !h || !mapView_)
        return false;
    double x = vessel_.x, y = vessel_.y;
    // The vessel is kept in plane metres and converted at each call, so it follows scale changes.
    if (!mapPlaneToPicture(h, &x, &y) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    at = QPointF(x - origin.x(), y - origin.y());
    // A position more than 1e7 pixels from the origin counts as not shown.
    return std::abs(at.x()) < 1e7 && std::abs(at.y()) < 1e7;
}

void TMapViewWindow::UpdateVessel()
{
    QPointF at;
    if (VesselAt(at))
        UpdateKept(VesselRect(at));
}

void TMapViewWindow::SetVessel(double x, double y, double courseDeg)
{
    // Non-finite positions are ignored entirely: neither the track nor the marker changes.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    // The track is fed first. Its worked course stands in when courseDeg is not finite.
    const double worked = course_.Add(x, y);
    UpdateVessel();  // where it was
    vessel_.shown = true;
    vessel_.x = x;
    vessel_.y = y;
    // The double fmod folds any angle into [0, 360). For -30: fmod gives -30, plus 360 gives 330,
    // which stays 330. For 725: 5, then 365, then 5.
    vessel_.course = std::isfinite(courseDeg) ? std::fmod(std::fmod(courseDeg, 360) + 360, 360) : worked;
    UpdateVessel();  // where it is
}

void TMapViewWindow::ClearVessel()
{
    // The old marker area is refreshed before the state is cleared, while VesselAt can still find
    // it.
    UpdateVessel();
    vessel_ = {};
    course_.Reset();
}

std::vector<QRect> TMapViewWindow::FixedOverlay() const
{
    // Overlays drawn at fixed viewport places, whose pixels a scroll carries along with the map.
    // The vessel moves with the map and is not among them.
    std::vector<QRect> fixed;
    if (scaleBar_)
        fixed.push_back(ScaleBarRect(viewport()->rect()));
    if (northArrow_)
        fixed.push_back(NorthArrowRect(viewport()->rect()));
    if (depthLegendBands_ > 0)
        fixed.push_back(DepthLegendRect(viewport()->rect(), depthLegendBands_));
    return fixed;
}

std::vector<TDepthBand> TMapViewWindow::DepthLegend() const
{
    std::vector<TDepthBand> bands;
    const HMAP h = GetMapHandle();
    if (!h || mapGetDepthColoured(h) == 0)
        return bands;
    // Index 0 asks only for the count. Each band 1..count is kept only when its query returns that
    // same count.
    const int count = mapGetDepthBand(h, 0, nullptr, nullptr, nullptr);
    for (int n = 1; n <= count; ++n) {
        TDepthBand band{};
        uint32_t colour = 0;
        if (mapGetDepthBand(h, n, &band.from, &band.to, &colour) == count) {
            band.colour = FromBgr(colour);
            bands.push_back(band);
        }
    }
    return bands;
}

void TMapViewWindow::FollowDepthLegend()
{
    const int bands = static_cast<int>(DepthLegend().size());
    if (bands == depthLegendBands_)
        return;
    const QRect area = viewport()->rect();
    // Both the old and the new legend areas are refreshed, because the band count sets the
    // legend's size.
    if (depthLegendBands_ > 0)
        UpdateKept(DepthLegendRect(area, depthLegendBands_));
    depthLegendBands_ = bands;
    if (bands > 0)
        UpdateKept(DepthLegendRect(area, bands));
}

void TMapViewWindow::DrawOverlay(QPainter& painter, const QRect& clip)
{
    PainterState state(painter);
    // Reset to viewport pixels. The bars' values give the picture origin for placing the vessel.
    painter.resetTransform();
    DrawOverlayIn(painter, viewport()->rect(), clip,
                  QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), TOverlayInk::Of(night_), true);
}

void TMapViewWindow::DrawOverlayOver(QPainter& painter, const QRect& part) const
{
    PainterState state(painter);
    // area is the part's own size at the origin, and the part's top-left is the picture origin for
    // the vessel.
    const QRect area(QPoint(0, 0), part.size());
    // The depth legend gives the screen's colours: over a picture drawn by
    // day while the screen is at night it would not be the picture's.
    DrawOverlayIn(painter, area, area, part.topLeft(), TOverlayInk::Of(false), !night_);
}

void TMapViewWindow::DrawOverlayIn(QPainter& painter, const QRect& area, const QRect& clip, QPoint origin,
                                   const TOverlayInk& ink, bool legend) const
{
    // Each item is drawn only when its rectangle meets the clip, so a small paint rectangle skips
    // the rest.
    painter.setClipRect(clip);
    if (QPointF at; VesselAt(at, origin) && VesselRect(at).intersects(clip))
        DrawVessel(painter, at, vessel_.course, ink);
    if (scaleBar_ && ScaleBarRect(area).intersects(clip))
        DrawScaleBar(painter, ScaleBarRect(area), MetresPerPixel(), ink);
    if (northArrow_ && NorthArrowRect(area).intersects(clip))
        DrawNorthArrow(painter, NorthArrowRect(area), ink);
    if (legend && depthLegendBands_ > 0 && DepthLegendRect(area, depthLegendBands_).intersects(clip))
        DrawDepthLegend(painter, DepthLegendRect(area, depthLegendBands_), DepthLegend(), ink);
}

void TMapViewWindow::ShowWholeMap()
{
    const HMAP h = GetMapHandle();
    // 16 pixels are spared, leaving a margin around the whole map.
    const QSize area = viewport()->size() - QSize(16, 16);
    const double metres = MetresPerPixel();
    if (!h || area.width() < 1 || area.height() < 1 || metres <= 0)
        return;
    const TMapDFrame frame = GetMapFrame(PP_PLANE);
    const double north = frame.X2 - frame.X1, east = frame.Y2 - frame.Y1;
    if (!(north > 0) || !(east > 0))
        return;
    // Metres per pixel that fit, then the scale that gives them, rounded up
    // to two significant digits so that the status bar reads a plain figure.
    const double fit = std::max(east / area.width(), north / area.height());
    // The scale grows with metres per pixel. At 1:10000 with 2.5 m per pixel and a fit of 7.3,
    // scale is 29200, unit is 10^(4-1) = 1000, and ceil(29.2) gives 1:30000.
    double scale = ViewScale() * fit / metres;
    const double unit = std::pow(10.0, std::floor(std::log10(scale)) - 1);
    // The 1e-9 keeps an exact 29000 from rounding up to 30000 through floating-point error.
    scale = std::ceil(scale / unit - 1e-9) * unit;
    scale = std::clamp(scale, double{MAPSCALE_MIN}, double{MAPSCALE_MAX});
    TCompMapPoint middle(GetMapViewAcces());
    middle.SetPlaceInp(PP_PLANE);
    middle.SetPlaceOut(PP_PLANE);
    // The middle of the plane frame (X north, Y east) becomes the new viewport centre.
    middle.SetPoint((frame.X1 + frame.X2) / 2, (frame.Y1 + frame.Y2) / 2);
    ScaleToPoint(static_cast<int>(std::lround(scale)), &middle);
}

// ---- painting ---------------------------------------------------------------------

void TMapViewWindow::PaintMap(QPainter& painter, const QRect& clip)
{
    const HMAP h = GetMapHandle();
    try {
        int clipLeft = 0, clipTop = 0;
        // With no document or a hidden map, only the background is drawn. With a shown map and
        // rendering off, nothing of the map is drawn.
        if (!h || !mapView_) {
            DrawBackground(painter, clip);
        } else if (rendering_) {
            // clipLeft and clipTop go to OnMapPaintObject as the device offset of the drawn
            // rectangle; they stay 0 when the map was not drawn.
            clipLeft = clip.left();
            clipTop = clip.top();
            FollowPicture();
            // paintRect_ is the clip in picture pixels, for the MC_BEFOREPAINT listeners and the
            // handlers below.
            paintRect_ = clip.translated(MapLeft(), MapTop());
            deviceContext_ = &painter;
            NotifyMapChange(MC_BEFOREPAINT);
            BeforePaint(painter, paintRect_);
            {
                // What the library leaves to the device is the window's
                // background, as the platform clears it.
                PainterState state(painter);
                picture_.Show(painter, clip, viewport()->palette().color(QPalette::Window));
            }
            NotifyMapChange(MC_AFTERPAINT);
        }
        // The paint handlers run whenever a document is open, even with the map hidden.
        if (h) {
            emit OnMapPaintObject(this, &painter, paintRect_, clipLeft, clipTop, 1);
            AfterPaint(painter, paintRect_);
        }
        if (h && mapView_ && rendering_)
            DrawOverlay(painter, clip);
        if (h && mapView_ && rendering_)
            FollowDepthLegend();
    } catch (...) {
        // A failing handler must not take the paint event down with it.
    }
    // One painter serves every rectangle of a paint event, so its transform and deviceContext_ are
    // reset after each.
    painter.resetTransform();
    deviceContext_ = nullptr;
}

void TMapViewWindow::FollowPicture()
{
    const HMAP h = GetMapHandle();
    if (!h || !mapView_)
        return;
    // The view's selection goes into the document before the settings are
    // compared: a changed one is a changed map.
    ApplyViewSelect(viewSelect_.get(), false);
    // The settings combine the document, the device pixel ratio and the selection count. The area
    // followed is the viewport in picture pixels.
    picture_.Follow(TShownPicture::Settings::Of(h, viewport()->devicePixelRatioF(), selectionChanges_),
                    viewport()->rect().translated(MapLeft(), MapTop()));
}

void TMapViewWindow::PreparePicture(const QRegion& region)
{
    if (!GetMapHandle() || !mapView_ || !rendering_)
        return;
    FollowPicture();
    const QPoint origin(MapLeft(), MapTop());
    // The region is shifted to picture pixels. Whatever Prepare returns is shifted back and queued
    // for another paint.
    const QRegion beyond =
        picture_.Prepare(region.translated(origin), viewport()->palette().color(QPalette::Window));
    if (!beyond.isEmpty())
        viewport()->update(beyond.translated(-origin));
}

void TMapViewWindow::BeforePaint(QPainter&, const QRect&) {}

void TMapViewWindow::AfterPaint(QPainter& painter, const QRect& paintRect)
{
    // When nothing is connected, the save, the transform and the emit are skipped.
    if (!isSignalConnected(QMetaMethod::fromSignal(&TMapViewWindow::OnMapPaint)))
        return;
    PainterState state(painter);
    painter.resetTransform();
    painter.translate(-MapLeft(), -MapTop());  // the handler draws in picture pixels
    emit OnMapPaint(this, &painter, paintRect);
}

bool TMapViewWindow::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        // The whole region is prepared before any rectangle is painted, and each rectangle is then
        // painted separately with the one painter.
        PreparePicture(region);
        QPainter painter(viewport());
        for (const QRect& rect : region)
            PaintMap(painter, rect);
        return true;
    }
    case QEvent::Resize: {
        const bool handled = TMapViewAcces::viewportEvent(event);
        // The ranges are updated after the base class has handled the resize.
        UpdateScrollRanges();
        return handled;
    }
    default:
        return TMapViewAcces::viewportEvent(event);
    }
}

bool TMapViewWindow::event(QEvent* event)
{
    // GET writes the scroll position into Point and SET scrolls to it. Both are accepted even
    // without a Point.
    if (event->type() == TMapPositionEvent::WM_GETMAPPOSITION ||
        event->type() == TMapPositionEvent::WM_SETMAPPOSITION) {
        auto* message = static_cast<TMapPositionEvent*>(event);
        if (message->Point) {
            if (event->type() == TMapPositionEvent::WM_GETMAPPOSITION) {
                *message->Point = QPoint(MapLeft(), MapTop());
            } else {
                SetMapLeft(message->Point->x());
                SetMapTop(message->Point->y());
            }
        }
        event->accept();
        return true;
    }
    return TMapViewAcces::event(event);
}

// ---- input --------------------------------------------------------------------------

void TMapViewWindow::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
}

void TMapViewWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit OnMouseMove(this, event->modifiers(), p.x(), p.y());
}

void TMapViewWindow::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // OnClick only for a left release inside the viewport, emitted before OnMouseUp.
    if (event->button() == Qt::LeftButton && viewport()->rect().contains(p))
        emit OnClick(this);
    emit OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
}

void TMapViewWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit OnDblClick(this);
    // After OnDblClick the second click also counts as a press, so OnMouseDown handlers see it.
    mousePressEvent(event);
}

void TMapViewWindow::wheelEvent(QWheelEvent* event)
{
    // Ignored, so the wheel event goes on to the parent and the map does not scroll.
    event->ignore();
}

// ---- bitmap and printing ------------------------------------------------------------

int TMapViewWindow::PrintScale() const
{
    // printScale_ is a float, and truncation clamps, so a value past the int range reads as
    // INT_MAX.
    return TruncToInt(printScale_);
}

void TMapViewWindow::SetPrintScale(int scale)
{
    printScale_ = static_cast<float>(scale);
}

void TMapViewWindow::Report(const QString& message)
{
    QMessageBox::warning(this, QStringLiteral("Лотвел"), message);
}

bool TMapViewWindow::PaintToBitmap(QImage& bitmap)
{
    if (!GetMapHandle() || PrintScale() < 1)
        return false;
    // A viewType of 0 keeps the document's current view type for the bitmap.
    Job job(*this, 0);
    QRect frame;
    {
        // The print selection's region in the picture at the print scale.
        const Job::Applied applied(job);
        printSelect_->GetRegionRect(1, frame);
    }
    // normalized, so a region given with right below left still yields its size.
    frame = frame.normalized();
    if (frame.isEmpty())
        return false;

    // Qt's raster painter draws up to 32767 pixels a side; past that, or
    // when the memory is not there, the bitmap cannot be made.
    constexpr int maxSide = 32767;
    QImage image;
    if (frame.width() <= maxSide && frame.height() <= maxSide) {
        try {
            image = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
        } catch (const std::bad_alloc&) {
            image = QImage();
        }
    }
    if (image.isNull()) {
        Report(QStringLiteral("Не хватает памяти для изображения %1 × %2 точек.")
                   .arg(frame.width())
                   .arg(frame.height()));
        return false;
    }
    image.fill(backColor_);

    const QScreen* display = screen();
    // Tiles are as large as the screen, or 1024×768 when the window has no screen.
    const QSize tile = display ? display->size() : QSize(1024, 768);
    const std::vector<QRect> tiles = Tiles(frame, tile);
    QPainter painter(&image);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        // The progress callback may cancel: returning false ends the job with false, and the
        // bitmap is left alone.
        if (jobProgress_ && !jobProgress_(static_cast<int>(i), static_cast<int>(tiles.size())))
            return false;
        const QRect& piece = tiles[i];
        // Pieces start at the frame's top-left. With a frame at (100, 50) and 1920-wide tiles, the
        // second piece at (2020, 50) goes to image point (1920, 0); type 3 goes to
        // OnMapPaintObject.
        job.Paint(painter, piece, piece.topLeft() - frame.topLeft(), frame.topLeft(), 3);
    }
    painter.end();
    if (jobProgress_)
        jobProgress_(static_cast<int>(tiles.size()), static_cast<int>(tiles.size()));
    bitmap = std::move(image);
    return true;
}

QRect TMapViewWindow::PrintFrame(int dpi)
{
    const HMAP h = GetMapHandle();
    const int scale = PrintScale();
    if (!h || scale < 1 || dpi < 1)
        return {};
    // Printer dots per plane metre at the print scale.
    const double factor = dpi * 100.0 / (2.54 * scale);
    TMapDFrame plane{};
    TCompMapPoint& converter = printSelect_->Converter();
    const TPPLACE placeOut = converter.PlaceOut();
    // The print converter's output frame is switched to plane metres only for the region query,
    // then put back.
    converter.SetPlaceOut(PP_PLANE);
    printSelect_->GetRegionFrame(1, plane);
    converter.SetPlaceOut(placeOut);
    double x0 = 0, y0 = 0;
    // The plane position of picture pixel (0, 0) is the origin the printer frame is laid out from.
    if (!mapPictureToPlane(h, &x0, &y0))
        return {};
    // Clamped to ±1e15 before the cast, so that enormous values stay within int64.
    auto dots = [](double v) {
        return static_cast<int64_t>(std::clamp(v, -1e15, 1e15));
    };
    // Columns come from easting Y and rows from northing X, with north up, so a larger X gives a
    // smaller row.
    int64_t left = dots((plane.Y1 - y0) * factor), top = dots((x0 - plane.X2) * factor);
    int64_t right = dots((plane.Y2 - y0) * factor), bottom = dots((x0 - plane.X1) * factor);
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // Coordinates are bounded by INT_MAX / 2 so that both corners and the size fit an int.
    constexpr int64_t limit = std::numeric_limits<int>::max() / 2;
    if (right - left <= 0 || bottom - top <= 0 || std::max({std::abs(left), std::abs(top), right, bottom}) > limit)
        return {};
    return QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                 QSize(static_cast<int>(right - left), static_cast<int>(bottom - top)));
}

int TMapViewWindow::PrintPageCount(QPrinter& printer)
{
    // The frame and the page are both in printer pixels: logical dpi for the frame, the printer
    // resolution for the paint rectangle.
    const QRect frame = PrintFrame(printer.logicalDpiY());
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    if (frame.isEmpty() || page.isEmpty())
        return 0;
    // The count is capped at INT_MAX.
    return static_cast<int>(std::min<int64_t>(PageCount(frame, page.size()), std::numeric_limits<int>::max()));
}

bool TMapViewWindow::PrintMap(QPrinter& printer)
{
    const HMAP h = GetMapHandle();
    if (!h || PrintScale() < 1)
        return false;
    const QRect frame = PrintFrame(printer.logicalDpiY());
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    if (frame.isEmpty() || page.isEmpty())
        return false;
    // Refused before the pages are laid out: a huge frame would make millions.
    if (PageCount(frame, page.size()) > 200) {
        Report(mapGetMapAccessLanguage() == 2 ? QStringLiteral("Количество листов печати превышает 200!")
                                              : QStringLiteral("Number of print pages exceeds 200!"));
        return false;
    }
    const std::vector<QRect> pages = Tiles(frame, page.size());

    struct WaitCursor {
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    };
    // Held in an optional so the wait cursor can be dropped before a message box; otherwise it
    // lasts until return.
    auto waiting = std::make_optional<WaitCursor>();
    // The job draws with the library's view code for printMapType_.
    Job job(*this, PrintViewType(printMapType_));
    // The document name is the map's name followed by the scale, so a scale of 25000 appends
    // (1:25000).
    printer.setDocName(MapText(mapGetMapName(h)) +
                       QStringLiteral("(1:%1)").arg(PrintScale()));

    QPainter painter;
    if (!painter.begin(&printer)) {
        // A printer that does not start is a failure, not an empty job.
        waiting.reset();
        Report(printer.outputFileName().isEmpty()
                   ? QStringLiteral("Принтер «%1» не начал печать.").arg(printer.printerName())
                   : QStringLiteral("Не удалось создать файл %1.").arg(printer.outputFileName()));
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < pages.size(); ++i) {
        if (jobProgress_ && !jobProgress_(static_cast<int>(i), static_cast<int>(pages.size()))) {
            ok = false;
            break;
        }
        // A new page is started before every page but the first; a refused page ends the job.
        if (i > 0 && !printer.newPage()) {
            ok = false;
            break;
        }
        try {
            // Each page is drawn at the device origin with its own top-left as picture origin;
            // type 2 goes to OnMapPaintObject.
            ok = job.Paint(painter, pages[i], QPoint(0, 0), pages[i].topLeft(), 2);
        } catch (...) {
            ok = false;
        }
    }
    // A cancel, a refused page or a failed draw aborts the printer job before the painter ends.
    if (!ok)
        printer.abort();
    painter.end();
    if (!ok && !printer.outputFileName().isEmpty())
        QFile::remove(printer.outputFileName());  // no half a job left behind
    // The final progress call is made only on success.
    if (ok && jobProgress_)
        jobProgress_(static_cast<int>(pages.size()), static_cast<int>(pages.size()));
    return ok;
}

bool TMapViewWindow::PrintMap()
{
    // Prints to a high-resolution printer with its default settings.
    QPrinter printer(QPrinter::HighResolution);
    return PrintMap(printer);
}

/*
 * Keeps one selection context and one shown flag per site of the view's document, index 0 for the
 * document's own map and 1 upward for its sites. Contexts are made on first use through Context
 * and all deleted when the view changes, the document closes or the object dies; otherwise the
 * vectors only grow. A private point converts the stored plane region into picture pixels or into
 * the point's output frame.
 */
#include "mapselt.h"

#include "mapcmp.h"

#include <cmath>

namespace {

// A picture coordinate as an integer: truncated, with a hair of tolerance
// for the round trip through the plane frame.
int PictureInt(double v)
{
    // Example: 99.9999996 becomes 100 and -3.9999996 becomes -4, where truncating the raw values
    // would give 99 and -3.
    return TruncToInt(v + (v >= 0 ? 1e-6 : -1e-6));
}

}  // namespace

TMapSelect::TMapSelect(TMapViewWindow* view)
{
    SetMapView(view);
}

TMapSelect::~TMapSelect()
{
    DeleteContexts();
}

HMAP TMapSelect::Document() const
{
    return view_ ? view_->GetMapHandle() : 0;
}

void TMapSelect::DeleteContexts()
{
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it)
        if (*it)
            mapDeleteSelectContext(*it);
    contexts_.clear();
    shown_.clear();
}

void TMapSelect::SetMapView(TMapViewWindow* view)
{
    if (view == view_)
        return;
    DeleteContexts();
    view_ = view;
    converter_.SetMapView(view);
    if (Document())
        EnsureSites();
}

void TMapSelect::EnsureSites()
{
    if (!view_)
        return;
    const int count = mapGetSiteCount(Document());
    if (count < 0)
        return;
    // One entry for the document's own map plus one per site: a count of 3 gives 4 entries.
    const std::size_t n = static_cast<std::size_t>(count) + 1;
    if (contexts_.size() < n) {
        contexts_.resize(n, 0);
        shown_.resize(n, true);
    }
}

HSELECT TMapSelect::Context(int index)
{
    const HMAP h = Document();
    if (!h || index < 0 || index > mapGetSiteCount(h))
        return 0;
    EnsureSites();
    HSELECT& entry = contexts_[static_cast<std::size_t>(index)];
    if (!entry) {
        // Index 0 passes the document handle itself as the site.
        const HSITE ident = index == 0 ? h : mapGetSiteIdent(h, index);
        entry = mapCreateSiteSelectContext(h, ident);
        // A newly made context resets the site's flag to shown.
        shown_[static_cast<std::size_t>(index)] = true;
    }
    return entry;
}

bool TMapSelect::SiteView(int index)
{
    if (!Context(index))
        return false;
    return shown_[static_cast<std::size_t>(index)];
}

void TMapSelect::SetSiteView(int number, bool flag)
{
    const HMAP h = Document();
    if (number < -1 || !h)
        return;
    const int count = mapGetSiteCount(h);
    if (number > count)
        return;
    // Number -1 covers every site from 0 to the count.
    const int first = number == -1 ? 0 : number;
    const int last = number == -1 ? count : number;
    for (int i = first; i <= last; ++i) {
        Context(i);  // makes room for the site's entries
        shown_[static_cast<std::size_t>(i)] = flag;
    }
    changed_ = true;
}

void TMapSelect::SetAllSiteView(bool flag)
{
    // Touches only existing entries: it makes no contexts and leaves changed_ as it was.
    shown_.assign(shown_.size(), flag);
}

void TMapSelect::Assign(const TMapSelect& source)
{
    if (&source == this)
        return;
    DeleteContexts();
    view_ = source.view_;
    // The view is bound before the frames are copied, so a geodetic frame is checked against the
    // new document.
    converter_.SetMapView(view_);
    converter_.SetPlaceInp(source.converter_.PlaceInp());
    converter_.SetPlaceOut(source.converter_.PlaceOut());
    region_ = source.region_;
    if (!Document())
        return;
    for (std::size_t i = 0; i < source.contexts_.size(); ++i) {
        shown_.push_back(source.shown_[i]);
        // Each context is copied through the library, so each selection deletes only its own.
        contexts_.push_back(source.contexts_[i] ? mapCreateCopySelectContext(source.contexts_[i]) : 0);
    }
    changed_ = true;
}

bool TMapSelect::GetRegionRect(int mode, QRect& rect)
{
    rect = QRect(0, 0, 0, 0);
    const HMAP h = Document();
    if (!h)
        return false;
    // Mode 1 with X1 and X2 both 0 gives the whole picture.
    if (mode == 1 && region_.X1 == 0 && region_.X2 == 0) {
        rect = view_->GetPictureRect();
        return true;
    }
    // A region with zero width or height becomes, and stays, the document's map frame.
    if (region_.X1 == region_.X2 || region_.Y1 == region_.Y2)
        region_ = {mapGetMapX1(h), mapGetMapY1(h), mapGetMapX2(h), mapGetMapY2(h)};
    // (X1, Y1) is the south-west corner: left and bottom; (X2, Y2) the
    // north-east one: right and top.
    double leftX = region_.X1, bottomY = region_.Y1, rightX = region_.X2, topY = region_.Y2;
    if (converter_.ConvertPoint(leftX, bottomY, PP_PLANE, PP_PICTURE) != 0 ||
        converter_.ConvertPoint(rightX, topY, PP_PLANE, PP_PICTURE) != 0)
        return false;
    const int left = PictureInt(leftX), bottom = PictureInt(bottomY);
    const int right = PictureInt(rightX), top = PictureInt(topY);
    // QRect's corners are inclusive, so right and bottom go back one pixel: left 10 and right 110
    // give a width of 100.
    rect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    return true;
}

bool TMapSelect::GetRegionFrame(int mode, TMapDFrame& frame)
{
    frame = {};
    if (!Document())
        return false;
    if (mode == 1 && region_.X1 == 0 && region_.X2 == 0) {
        frame = view_->GetMapFrame(converter_.PlaceOut());
        return true;
    }
    return converter_.ConvertFrame(region_, PP_PLANE, converter_.PlaceOut(), frame);
}

void TMapSelect::MapChangeNotify(int code)
{
    const HMAP h = Document();
    if (!view_)
        return;
    switch (code) {
    case MC_SITEADDED: {
        auto* view = dynamic_cast<TMapView*>(view_);
        // The site just added is taken as the current one of the view's site list.
        const int number = view && h ? view->MapSites()->Current()->Number() : 0;
        if (number > 0) {
            EnsureSites();
            if (static_cast<std::size_t>(number) < shown_.size())
                shown_[static_cast<std::size_t>(number)] = true;
        }
        break;
    }
    case MC_CLOSING:
        if (h) {
            DeleteContexts();
            // After closing, one empty, shown entry remains for the document's own map.
            contexts_.push_back(0);
            shown_.push_back(true);
        }
        break;
    case MC_OPENED:
        if (h) {
            EnsureSites();
            // On opening every site gets an entry and the document's own context is made.
            Context(0);
        }
        break;
    default:
        break;
    }
}

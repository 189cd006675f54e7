/*
 * Lists of what is attached to the view's document: user maps (sites), rasters, matrices and
 * sheets. Each query asks the library again through the view's current map handle, so nothing is
 * cached except a cursor. Items hands out one shared cursor per list and repoints it on each call,
 * so a pointer from an earlier Items call ends up referring to the latest index. Append opens a
 * file for the document, repoints that cursor at it and emits the view's append signal with the
 * cursor. Without a view or a document, queries return 0, false or an empty string.
 */
#include "maplists.h"

#include "cp1251.h"
#include "mapcmp.h"
#include "mappoina.h"

namespace {

// A null view counts as having no document, so every list below works before it is bound.
HMAP Document(const TMapView* view)
{
    return view ? view->GetMapHandle() : 0;
}

}  // namespace

// ---- sites ----------------------------------------------------------------------

TMapSite::TMapSite(TMapView* view)
    : view_(view),
      point_(std::make_unique<TCompMapPoint>(view)),
      layers_(std::make_unique<TMapLayers>(view, this))
{
}

TMapSite::~TMapSite() = default;

int TMapSite::Number() const
{
    const HMAP h = Document(view_);
    return h && handle_ ? mapGetSiteNumber(h, handle_) : 0;
}

QString TMapSite::FileName() const
{
    const HMAP h = Document(view_);
    return h && handle_ ? MapText(mapGetSiteFileName(h, handle_)) : QString();
}

int TMapSite::SetBorder(const TMapDFrame& frame, TPPLACE place)
{
    const HMAP h = Document(view_);
    const int code = LibraryPlace(place);
    // A frame with X1 equal to X2 is refused as degenerate, and so is a place that LibraryPlace
    // maps to code 0; neither reaches the library.
    if (!h || !handle_ || frame.X1 == frame.X2 || code == 0)
        return 0;
    const int result = mapSetSiteBorder(h, handle_, &frame, code);
    if (!result)
        return 0;
    // Listeners learn that the extent changed even when the view is hidden; only the repaint
    // depends on the map being shown.
    view_->NotifyMapChange(MC_EXTENT);
    if (view_->MapView())
        view_->Repaint();
    return result;
}

// The site cursor is held by pointer and repointed through SetHandle, while the raster and matrix
// lists hold theirs by value and repoint it by number.
TMapSites::TMapSites(TMapView* view) : view_(view), cursor_(std::make_unique<TMapSite>(view)) {}

TMapSites::~TMapSites() = default;

int TMapSites::Count() const
{
    const HMAP h = Document(view_);
    return h ? mapGetSiteCount(h) : 0;
}

TMapSite* TMapSites::Items(int i)
{
    const HMAP h = Document(view_);
    // Index i is turned into a site handle; without a document the cursor gets handle 0, so Number
    // and FileName on it return 0 and "".
    cursor_->SetHandle(h ? mapGetSiteIdent(h, i) : 0);
    return cursor_.get();
}

int TMapSites::Append(const QString& fileName)
{
    const HMAP h = Document(view_);
    if (!h)
        return 0;
    const std::string name = cp1251::FromUtf8(fileName.toStdString());
    // A file that code page 1251 cannot hold throws from FromUtf8 before the library is called; a
    // file the library refuses returns 0 and fires nothing.
    const HSITE site = mapOpenSiteForMap(h, name.c_str(), 0);
    if (!site)
        return 0;
    cursor_->SetHandle(site);
    // Taken before the handlers run: one of them may walk the list.
    const int number = mapGetSiteNumber(h, site);
    // Listeners see MC_SITEADDED before OnAppendSite, and MC_CHANGED last, after every handler has
    // run.
    view_->NotifyMapChange(MC_SITEADDED);
    emit view_->OnAppendSite(view_, cursor_.get());
    view_->NotifyMapChange(MC_CHANGED);
    return number;
}

// ---- rasters ----------------------------------------------------------------------

QString TMapRst::Name() const
{
    const HMAP h = Document(view_);
    return h && number_ ? MapText(mapGetRstName(h, number_)) : QString();
}

TMapRsts::TMapRsts(TMapView* view) : view_(view), cursor_(view) {}

int TMapRsts::Count() const
{
    const HMAP h = Document(view_);
    return h ? mapGetRstCount(h) : 0;
}

TMapRst* TMapRsts::Items(int number)
{
    cursor_.SetNumber(number);
    return &cursor_;
}

int TMapRsts::Append(const QString& fileName)
{
    const HMAP h = Document(view_);
    if (!h)
        return 0;
    const std::string name = cp1251::FromUtf8(fileName.toStdString());
    // Number 0 means the raster did not open: the cursor keeps its old number and OnAppendRst is
    // not emitted.
    const int number = mapOpenRstForMap(h, name.c_str(), 0);
    if (number) {
        cursor_.SetNumber(number);
        emit view_->OnAppendRst(view_, &cursor_);
    }
    return number;
}

// ---- matrices ---------------------------------------------------------------------

TMapMtr::TMapMtr(TMapView* view) : view_(view), point_(std::make_unique<TCompMapPoint>(view)) {}

TMapMtr::~TMapMtr() = default;

QString TMapMtr::Name() const
{
    const HMAP h = Document(view_);
    // Matrix numbers must be positive here, while a raster only needs a nonzero number_.
    return h && number_ > 0 ? MapText(mapGetMtrName(h, number_)) : QString();
}

bool TMapMtr::Visible() const
{
    const HMAP h = Document(view_);
    return h && number_ > 0 && mapGetMtrView(h, number_) != 0;
}

void TMapMtr::SetVisible(bool value)
{
    // Without a document or a positive number the call does nothing and reports nothing.
    if (const HMAP h = Document(view_); h && number_ > 0)
        mapSetMtrView(h, number_, value ? 1 : 0);
}

TMapMtrs::TMapMtrs(TMapView* view) : view_(view), cursor_(view) {}

int TMapMtrs::Count() const
{
    const HMAP h = Document(view_);
    return h ? mapGetMtrCount(h) : 0;
}

TMapMtr* TMapMtrs::Items(int number)
{
    cursor_.SetNumber(number);
    return &cursor_;
}

int TMapMtrs::Append(const QString& fileName)
{
    const HMAP h = Document(view_);
    if (!h)
        return 0;
    const std::string name = cp1251::FromUtf8(fileName.toStdString());
    const int number = mapOpenMtrForMap(h, name.c_str(), 0);
    if (number) {
        cursor_.SetNumber(number);
        emit view_->OnAppendMtr(view_, &cursor_);
    }
    return number;
}

// ---- sheets -------------------------------------------------------------------------

int TMapLists::Count() const
{
    // Sheets are counted on the document's map only; without one the count is 0.
    const HMAP h = Document(view_);
    return h ? mapGetListCount(h) : 0;
}

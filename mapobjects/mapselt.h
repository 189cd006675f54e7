// A view's selection: a library selection context per site (0 the
// document's own map) with a "shown" flag each, and a region. Contexts are
// made on first use and deleted exactly once by this object.
#pragma once

#include "mappoina.h"
#include "maptype.h"

#include <QRect>
#include <vector>

class TMapViewWindow;

class TMapSelect {
public:
    explicit TMapSelect(TMapViewWindow* view);
    ~TMapSelect();
    TMapSelect(const TMapSelect&) = delete;
    TMapSelect& operator=(const TMapSelect&) = delete;

    // Set when contexts or flags changed and the view must push them into
    // the document again; the view clears it when it does.
    bool Changed() const { return changed_; }
    void SetChanged(bool value) { changed_ = value; }

    TMapViewWindow* MapView() const { return view_; }
    // Deletes every context and rebinds to another view.
    void SetMapView(TMapViewWindow* view);
    // Extends the lists to the number of user maps + 1.
    void EnsureSites();
    // The context of site `index`, created on first use (0 = none: no
    // document, an index out of range, or the library refused).
    HSELECT Context(int index);
    // Number of entries held (at least the sites after EnsureSites).
    int Count() const { return static_cast<int>(contexts_.size()); }

    bool SiteView(int index);
    // -1 every site; out-of-range numbers change nothing; sets Changed.
    // Without a document nothing is done.
    void SetSiteView(int number, bool flag);
    // Every existing flag; no context made, Changed not set.
    void SetAllSiteView(bool flag);

    // Becomes a copy of `source` (contexts copied by the library); nothing
    // when source is this object.
    void Assign(const TMapSelect& source);

    TMapDFrame Region() const { return region_; }
    void SetRegion(const TMapDFrame& region) { region_ = region; }
    // The region in picture pixels (mode 1 and an empty region: the whole
    // picture). False and rect zeroed without a document.
    bool GetRegionRect(int mode, QRect& rect);
    // The region in the converter's output frame; zeroed without a document.
    bool GetRegionFrame(int mode, TMapDFrame& frame);

    TCompMapPoint& Converter() { return converter_; }

    // Map-change reactions: 2 deletes every context and leaves one entry,
    // 3 makes the main map's context, 4 shows the site just added.
    void MapChangeNotify(int code);

private:
    void DeleteContexts();
    HMAP Document() const;

    bool changed_ = false;
    std::vector<HSELECT> contexts_;
    TMapViewWindow* view_ = nullptr;  // the owner of this selection
    TCompMapPoint converter_;
    TMapDFrame region_{};
    std::vector<bool> shown_;
};

// The lists a document carries besides its own map: user maps (sites),
// rasters, matrices, layers and sheets. None keeps a collection: each asks
// the library for the count and points one reusable item (a cursor) at the
// entry asked for, so an item is valid until the next access to its list.
#pragma once

#include "maptype.h"

#include <QString>
#include <memory>

class TCompMapPoint;
class TMapView;
class TMapLayers;

// One vector map of the document: index 0 is the document's own map.
class TMapSite {
public:
    explicit TMapSite(TMapView* view);
    ~TMapSite();

    HSITE Handle() const { return handle_; }
    void SetHandle(HSITE handle) { handle_ = handle; }
    // 0 when the handle is 0 or there is no document.
    int Number() const;
    QString FileName() const;
    // Sets the site's border from a frame given in `place` (through the
    // frame-code table). 0 without a document, a site or for X1 = X2; else
    // the library's result; on success the view re-reads the picture
    // (code 7) and repaints when the map is shown.
    int SetBorder(const TMapDFrame& frame, TPPLACE place);

private:
    TMapView* view_;
    HSITE handle_ = 0;
    std::unique_ptr<TCompMapPoint> point_;
    std::unique_ptr<TMapLayers> layers_;
};

class TMapSites {
public:
    explicit TMapSites(TMapView* view);
    ~TMapSites();
    // Number of user maps (the document's own map not counted).
    int Count() const;
    // Points the cursor at site i (0 the document's own map) and returns it.
    TMapSite* Items(int i);
    // The cursor where the last Items or Append left it.
    TMapSite* Current() const { return cursor_.get(); }
    // Opens a user map into the document; returns the number of the site it
    // appended (also when an OnAppendSite handler walks the list) or 0.
    int Append(const QString& fileName);

private:
    TMapView* view_;
    std::unique_ptr<TMapSite> cursor_;
};

class TMapRst {
public:
    explicit TMapRst(TMapView* view) : view_(view) {}
    int Number() const { return number_; }
    void SetNumber(int number) { number_ = number; }
    QString Name() const;

private:
    TMapView* view_;
    int number_ = 0;
};

class TMapRsts {
public:
    explicit TMapRsts(TMapView* view);
    int Count() const;
    TMapRst* Items(int number);  // rasters are numbered from 1
    // Opens a raster into the document; its number or 0. Sends no map-change
    // code and does not repaint.
    int Append(const QString& fileName);

private:
    TMapView* view_;
    TMapRst cursor_;
};

class TMapMtr {
public:
    explicit TMapMtr(TMapView* view);
    ~TMapMtr();
    int Number() const { return number_; }
    void SetNumber(int number) { number_ = number; }
    QString Name() const;
    bool Visible() const;
    void SetVisible(bool value);

private:
    TMapView* view_;
    int number_ = 0;
    std::unique_ptr<TCompMapPoint> point_;
};

class TMapMtrs {
public:
    explicit TMapMtrs(TMapView* view);
    int Count() const;
    TMapMtr* Items(int number);  // matrices are numbered from 1
    int Append(const QString& fileName);

private:
    TMapView* view_;
    TMapMtr cursor_;
};

class TMapLayer {
public:
    TMapLayer(TMapView* view, TMapSite* site) : view_(view), site_(site) {}

private:
    TMapView* view_;
    int index_ = 0;
    TMapSite* site_;
};

class TMapLayers {
public:
    TMapLayers(TMapView* view, TMapSite* site) : layer_(view, site) {}

private:
    TMapLayer layer_;
};

class TMapList {
public:
    explicit TMapList(TMapView* view) : view_(view) {}

private:
    TMapView* view_;
    int index_ = 0;
};

// The document's sheets.
class TMapLists {
public:
    explicit TMapLists(TMapView* view) : view_(view), list_(view) {}
    int Count() const;  // mapGetListCount, 0 without a document

private:
    TMapView* view_;
    TMapList list_;
};

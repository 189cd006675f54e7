// The map view: opening and closing a document by file name with its
// events, the lists of user maps, rasters and matrices, and the creation of
// new map files.
#pragma once

#include "maplists.h"
#include "mapwina.h"

#include <QFont>
#include <QString>

class TMapSemantics;

class TMapView : public TMapViewWindow {
    Q_OBJECT
public:
    // May raise EZuvEdozasVersion (the library is too old).
    explicit TMapView(QWidget* parent = nullptr);
    // Closes the document (OnMapClose, codes 2 and 6), then unlinks every
    // component (each sees OnChangeMapView with a null new view).
    ~TMapView() override;

    // The open document's file name ("" without one). Setting it closes the
    // open document and opens the new one (an empty name only closes);
    // events and codes in this order: OnMapClose, 2, close; open; OnChangeMap;
    // 3, OnMapOpen (only when opened); repaint; 6. A file the library refuses
    // leaves the view closed. A name code page 1251 cannot hold raises
    // cp1251::EncodeError before anything is closed.
    QString MapFileName() const;
    virtual void SetMapFileName(const QString& name);
    // Opens and, when the library reports the same name back, shows or hides
    // the map; false otherwise.
    bool MapOpen(const QString& fileName, bool visible);
    void MapClose();

    int MapScale() const;    // base scale denominator, 0 without a document
    QString MapName() const;  // the map's title
    int MapType() const;

    // Create a map file through the library and close it again; 0 on
    // success, 1 on failure. The record's length fields are set here.
    int CreatePlane(const QString& mapName, const QString& rscName, MAPPLANREC parm);
    int CreateSite(const QString& mapName, const QString& rscName, MAPSITEREC parm);

    // Switches the change log of the document's map (and of every user map
    // when allSites); 0 without a document, else the last call's result.
    int LogAccess(bool allSites, bool enable);

    TMapSites* MapSites() const { return sites_.get(); }
    TMapRsts* MapRsts() const { return rsts_.get(); }
    TMapMtrs* MapMtrs() const { return mtrs_.get(); }
    TMapLayers* MapLayers() const { return layers_.get(); }
    TMapLists* MapLists() const { return lists_.get(); }
    TMapSemantics* Semantics() const { return semantics_.get(); }

    // Font handed to the library's dialogs.
    const QFont& PropertyFont() const { return propertyFont_; }
    void SetPropertyFont(const QFont& font);
    // Group access to objects (a library-wide flag; no document needed).
    bool GroupEnable() const;
    void SetGroupEnable(bool value);
    // Height reported where a matrix has none.
    double ErrorHeight() const { return errorHeight_; }
    void SetErrorHeight(double value) { errorHeight_ = value; }

signals:
    void OnMapOpen(QObject* Sender);
    void OnMapClose(QObject* Sender);
    void OnChangeMap(QObject* Sender, const QString& OldMapFileName, const QString& NewMapFileName);
    // Sender is the view (the lists are no QObjects).
    void OnAppendSite(QObject* Sender, TMapSite* MapSite);
    void OnAppendRst(QObject* Sender, TMapRst* MapRst);
    void OnAppendMtr(QObject* Sender, TMapMtr* MapMtr);

private:
    std::unique_ptr<TMapLayers> layers_;
    std::unique_ptr<TMapLists> lists_;
    std::unique_ptr<TMapMtrs> mtrs_;
    QFont propertyFont_;
    std::unique_ptr<TMapRsts> rsts_;
    std::unique_ptr<TMapSites> sites_;
    std::unique_ptr<TMapSemantics> semantics_;
    double errorHeight_ = 0;
};

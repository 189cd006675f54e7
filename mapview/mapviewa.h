// The map view's first layer: the document handle and the scroll position,
// and the library version check every map component runs when created.
#pragma once

#include "maptype.h"
#include "rtl.h"

#include <QAbstractScrollArea>

// The GIS library is older than the components need. The message follows
// the library's access language (Russian unless it is 1).
class EZuvEdozasVersion : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// Starts the library and checks its version; raises EZuvEdozasVersion when
// it is below MAPAPIVERSION_MIN.
void CheckZuvEdozasVersion();

// A scrolling window over the picture of one document. The picture pixel
// (x + MapLeft, y + MapTop) lies under the viewport pixel (x, y); all of
// these are logical (device-independent) pixels.
class TMapViewAcces : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMapViewAcces(QWidget* parent = nullptr);

    // The document handle, 0 when none is open. Components read it through
    // this call and keep no copy.
    virtual HMAP GetMapHandle() const;
    // The view that owns the document (this view).
    virtual TMapViewAcces* GetMapViewAcces();

    // Scroll position in picture pixels of the current scale. While a map
    // is shown it is kept within 0 ... picture - viewport (never a part of
    // the map out of reach); a negative value becomes 0.
    int MapLeft();
    void SetMapLeft(int value);
    int MapTop();
    void SetMapTop(int value);

    // Whether the map is displayed (published as MapView).
    bool MapView() const { return mapView_; }

protected:
    // Whether the scroll bars are the position's truth (a map is shown).
    bool BarsHoldPosition() const;

    HMAP handle_ = 0;      // set only by TMapView when it opens and closes
    int storedLeft_ = 0;   // last known MapLeft
    int storedTop_ = 0;    // last known MapTop
    bool mapView_ = false; // the map display flag
};

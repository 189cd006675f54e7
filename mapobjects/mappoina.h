// A coordinate pair that can be written in one frame and read in another,
// converted through the open document of a map view. The pair is always
// held in the plane frame; PlaceInp and PlaceOut only say which conversion
// a write or a read applies. Without a document writes are dropped and
// reads give 0.
#pragma once

#include "maptype.h"

#include <QPointer>

class TMapViewAcces;

class TCompMapPoint {
public:
    // New points have PlaceInp PP_PICTURE and PlaceOut PP_PLANE and start at
    // the picture origin of the view's document ((0, 0) without one).
    explicit TCompMapPoint(TMapViewAcces* view = nullptr);

    // PP_GEO is refused (frame unchanged) on a document without projection.
    TPPLACE PlaceInp() const { return placeInp_; }
    void SetPlaceInp(TPPLACE place);
    TPPLACE PlaceOut() const { return placeOut_; }
    void SetPlaceOut(TPPLACE place);

    // One coordinate in PlaceOut (read) or PlaceInp (write). A write round-
    // trips the pair through PlaceInp on a copy and stores it only when
    // every conversion succeeded (returns false otherwise, pair unchanged).
    double X() const;
    double Y() const;
    bool SetX(double value);
    bool SetY(double value);
    // Both coordinates at once; false (pair unchanged) without a document
    // or when a conversion fails.
    bool SetPoint(double x, double y);
    bool GetPoint(double& x, double& y) const;

    // Through this point, from placeIn to placeOut: 0 on success, 1 on
    // failure. The point's pair and frames are the same afterwards in
    // every case (this point is the view's converter).
    int ConvertPoint(double& x, double& y, TPPLACE placeIn, TPPLACE placeOut);
    // Both corners; on failure dest is zeroed and false returned.
    bool ConvertFrame(const TMapDFrame& source, TPPLACE placeIn, TPPLACE placeOut, TMapDFrame& dest);

    TMapViewAcces* MapView() const;
    // Rebinds to another view: the pair becomes that view's picture origin.
    void SetMapView(TMapViewAcces* view);
    // Map-change reactions: code 2 zeroes the pair, code 3 moves it to the
    // picture origin of the new document.
    void MapChangeNotify(int code);

    // The stored plane pair, as is.
    double PlaneX() const { return planeX_; }
    double PlaneY() const { return planeY_; }
    void SetPlane(double x, double y) { planeX_ = x; planeY_ = y; }

private:
    class Keep;
    HMAP Document() const;
    // The pair becomes the plane position of the picture origin (stays when
    // there is no document).
    void MoveToPictureOrigin();
    bool SetOne(int index, double value);

    double planeX_ = 0;
    double planeY_ = 0;
    TPPLACE placeInp_ = PP_PICTURE;
    TPPLACE placeOut_ = PP_PLANE;
    QPointer<TMapViewAcces> view_;
};

/*
 * Converts a coordinate pair between map, picture, plane and geodetic frames through the library,
 * keeping the pair in the plane frame so writes convert into it and reads convert out of it. A
 * conversion counts only when the library reports success and both numbers are finite.
 * ConvertPoint and ConvertFrame borrow the point itself as a converter, with Keep restoring its
 * pair and frames afterwards. The pair resets when the view or document changes.
 */
#include "mappoina.h"

#include "mapviewa.h"

#include <cmath>

namespace {

// A conversion counts only when the library says so and gives numbers.
bool Done(int result, double x, double y)
{
    return result != 0 && std::isfinite(x) && std::isfinite(y);
}

bool ToPlane(HMAP h, TPPLACE from, double& x, double& y)
{
    switch (from) {
    case PP_MAP: return Done(mapMapToPlane(h, &x, &y), x, y);
    case PP_PICTURE: return Done(mapPictureToPlane(h, &x, &y), x, y);
    // The plane frame needs no library call, but still rejects infinities and NaN.
    case PP_PLANE: return std::isfinite(x) && std::isfinite(y);
    case PP_GEO: return Done(mapGeoToPlane(h, &x, &y), x, y);
    }
    // Any value outside the four frames fails.
    return false;
}

bool FromPlane(HMAP h, TPPLACE to, double& x, double& y)
{
    switch (to) {
    case PP_MAP: return Done(mapPlaneToMap(h, &x, &y), x, y);
    case PP_PICTURE: return Done(mapPlaneToPicture(h, &x, &y), x, y);
    case PP_PLANE: return std::isfinite(x) && std::isfinite(y);
    case PP_GEO: return Done(mapPlaneToGeo(h, &x, &y), x, y);
    }
    return false;
}

}  // namespace

TCompMapPoint::TCompMapPoint(TMapViewAcces* view) : view_(view)
{
    MoveToPictureOrigin();
}

HMAP TCompMapPoint::Document() const
{
    return view_ ? view_->GetMapHandle() : 0;
}

void TCompMapPoint::MoveToPictureOrigin()
{
    // Picture pixel (0, 0) converted into the plane frame; on failure the pair stays as it was.
    double x = 0, y = 0;
    if (const HMAP h = Document(); h && ToPlane(h, PP_PICTURE, x, y))
        SetPlane(x, y);
}

void TCompMapPoint::SetPlaceInp(TPPLACE place)
{
    if (!IsPlace(place))
        return;
    // The geodetic frame is refused only when a document exists and lacks geo support; without a
    // document it is taken.
    if (const HMAP h = Document(); place == PP_GEO && h && !mapIsGeoSupported(h))
        return;
    placeInp_ = place;
}

void TCompMapPoint::SetPlaceOut(TPPLACE place)
{
    if (!IsPlace(place))
        return;
    if (const HMAP h = Document(); place == PP_GEO && h && !mapIsGeoSupported(h))
        return;
    placeOut_ = place;
}

double TCompMapPoint::X() const
{
    double x = 0, y = 0;
    return GetPoint(x, y) ? x : 0;
}

double TCompMapPoint::Y() const
{
    double x = 0, y = 0;
    return GetPoint(x, y) ? y : 0;
}

// One coordinate replaced in the input frame: the pair goes out of the plane
// frame and back on a copy, stored only when both steps succeeded.
bool TCompMapPoint::SetOne(int index, double value)
{
    const HMAP h = Document();
    if (!h)
        return false;
    // Example with PlaceInp PP_PICTURE: the pair becomes picture (350, 120), index 0 takes 400,
    // and picture (400, 120) goes back to the plane.
    double pair[2] = {planeX_, planeY_};
    if (!FromPlane(h, placeInp_, pair[0], pair[1]))
        return false;
    pair[index] = value;
    if (!ToPlane(h, placeInp_, pair[0], pair[1]))
        return false;
    SetPlane(pair[0], pair[1]);
    return true;
}

bool TCompMapPoint::SetX(double value)
{
    return SetOne(0, value);
}

bool TCompMapPoint::SetY(double value)
{
    return SetOne(1, value);
}

bool TCompMapPoint::SetPoint(double x, double y)
{
    const HMAP h = Document();
    if (!h || !ToPlane(h, placeInp_, x, y))
        return false;
    SetPlane(x, y);
    return true;
}

bool TCompMapPoint::GetPoint(double& x, double& y) const
{
    const HMAP h = Document();
    if (!h)
        return false;
    // Converted on copies so a failure leaves x and y untouched.
    double px = planeX_, py = planeY_;
    if (!FromPlane(h, placeOut_, px, py))
        return false;
    x = px;
    y = py;
    return true;
}

// Saves the pair and the frames and puts them back, whatever happened.
class TCompMapPoint::Keep {
public:
    explicit Keep(TCompMapPoint& point)
        : point_(point), x_(point.planeX_), y_(point.planeY_), in_(point.placeInp_), out_(point.placeOut_)
    {
    }
    ~Keep()
    {
        point_.SetPlane(x_, y_);
        point_.placeInp_ = in_;
        point_.placeOut_ = out_;
    }
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;

    // Both frames taken (a refused geodetic frame fails the request).
    bool Frames(TPPLACE placeIn, TPPLACE placeOut)
    {
        point_.SetPlaceInp(placeIn);
        point_.SetPlaceOut(placeOut);
        return point_.placeInp_ == placeIn && point_.placeOut_ == placeOut;
    }

private:
    TCompMapPoint& point_;
    double x_, y_;
    TPPLACE in_, out_;
};

int TCompMapPoint::ConvertPoint(double& x, double& y, TPPLACE placeIn, TPPLACE placeOut)
{
    if (!Document())
        return 1;
    // From here on, every return restores the pair and frames through Keep's destructor.
    Keep keep(*this);
    if (!keep.Frames(placeIn, placeOut))
        return 1;
    double cx = x, cy = y;
    // Writing converts from placeIn into the plane, reading from the plane into placeOut.
    if (!SetPoint(cx, cy) || !GetPoint(cx, cy))
        return 1;
    x = cx;
    y = cy;
    return 0;
}

bool TCompMapPoint::ConvertFrame(const TMapDFrame& source, TPPLACE placeIn, TPPLACE placeOut, TMapDFrame& dest)
{
    // Zeroed first, so every failure leaves dest zero.
    dest = {};
    if (!Document())
        return false;
    Keep keep(*this);
    if (!keep.Frames(placeIn, placeOut))
        return false;
    TMapDFrame result{};
    // Each corner is written then read in turn; the second write overwrites the first, which Keep
    // later undoes.
    if (!SetPoint(source.X1, source.Y1) || !GetPoint(result.X1, result.Y1) || !SetPoint(source.X2, source.Y2) ||
        !GetPoint(result.X2, result.Y2))
        return false;
    dest = result;
    return true;
}

TMapViewAcces* TCompMapPoint::MapView() const
{
    return view_.data();
}

void TCompMapPoint::SetMapView(TMapViewAcces* view)
{
    if (view == view_.data())
        return;
    // Zeroed before rebinding, so a new view without a document leaves (0, 0).
    SetPlane(0, 0);
    view_ = view;
    MoveToPictureOrigin();
}

void TCompMapPoint::MapChangeNotify(int code)
{
    if (code == MC_CLOSING)
        SetPlane(0, 0);
    else if (code == MC_OPENED)
        MoveToPictureOrigin();
}

/*
 * Wraps a TCompMapPoint as a form component, passing it the view and the map-change codes and
 * signalling OnChangePoint after each write.
 */
#include "mappoint.h"

#include "mapcmp.h"

TMapPoint::TMapPoint(QObject* owner) : TMapComponent(owner) {}

TMapPoint::~TMapPoint() = default;

void TMapPoint::SetMapView(TMapView* view)
{
    // The component attaches first; the point then rebinds to the same view.
    AttachMapView(view);
    point_.SetMapView(view);
}

void TMapPoint::MapChangeNotify(int code)
{
    point_.MapChangeNotify(code);
}

bool TMapPoint::SetX(double value)
{
    const bool stored = point_.SetX(value);
    emit OnChangePoint(this);
    return stored;
}

bool TMapPoint::SetY(double value)
{
    const bool stored = point_.SetY(value);
    emit OnChangePoint(this);
    return stored;
}

bool TMapPoint::SetPoint(double x, double y)
{
    const bool stored = point_.SetPoint(x, y);
    emit OnChangePoint(this);
    return stored;
}

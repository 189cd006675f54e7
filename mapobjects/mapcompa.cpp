/*
 * Keeps a component's link to one map view. AttachMapView announces a view change before it moves
 * the link, and the destructor detaches from the view.
 */
#include "mapcompa.h"

#include "mapcmp.h"

TMapComponent::TMapComponent(QObject* owner) : QObject(owner)
{
    CheckZuvEdozasVersion();
}

TMapComponent::~TMapComponent()
{
    AttachMapView(nullptr);
}

TMapView* TMapComponent::MapView() const
{
    return mapView_.data();
}

void TMapComponent::AttachMapView(TMapView* view)
{
    TMapView* old = mapView_.data();
    if (view == old)
        return;
    emit OnChangeMapView(this, old, view);
    if (old)
        old->UnlinkComponent(this);
    // MapView() returns null while the new view links the component.
    mapView_ = nullptr;
    if (view)
        view->LinkComponent(this);
    mapView_ = view;
}

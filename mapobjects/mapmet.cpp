/*
 * Adds points to a map object's geometry and counts its subjects through the owner's object
 * handle. With no owner or no handle, both calls return 0.
 */
#include "mapmet.h"

#include "mapobj.h"

TMapMetric::TMapMetric(TMapObj* owner) : owner_(owner) {}

int TMapMetric::AppendPoint(int subject, const TCompMapPoint& point)
{
    const HOBJ handle = owner_ ? owner_->ObjHandle() : 0;
    if (!handle || subject < 0)
        return 0;
    return mapAppendPointPlane(handle, point.PlaneX(), point.PlaneY(), subject);
}

int TMapMetric::SubjectCount() const
{
    const HOBJ handle = owner_ ? owner_->ObjHandle() : 0;
    return handle ? mapPolyCount(handle) - 1 : 0;
}

// The coordinate list of a map object.
#pragma once

#include "mappoina.h"

class TMapObj;

class TMapMetric {
public:
    explicit TMapMetric(TMapObj* owner);

    // Appends the point's stored plane pair to contour `subject` of the
    // owner's object. The contour's point count, or 0 when nothing was
    // appended (no object, a negative subject, or the library refused).
    int AppendPoint(int subject, const TCompMapPoint& point);
    // Number of contours beyond the main one; 0 without an object.
    int SubjectCount() const;

    TCompMapPoint& Point() { return point_; }

private:
    TMapObj* owner_;
    TCompMapPoint point_;
};

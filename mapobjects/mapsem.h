// Holders of an object's attribute display style and of a view's semantics
// list. Neither calls the library.
#pragma once

#include "maptype.h"

class TMapObj;
class TMapView;

class TMapSemantic {
public:
    explicit TMapSemantic(TMapObj* owner) : owner_(owner) {}
    TSemanticStyle Style() const { return style_; }
    void SetStyle(TSemanticStyle style) { style_ = style; }

private:
    TMapObj* owner_;
    TSemanticStyle style_ = SS_NORMALDECODE;
};

class TMapSemantics {
public:
    explicit TMapSemantics(TMapView* view) : view_(view) {}

private:
    TMapView* view_;
    int reserve1_ = 0;
    int reserve2_ = 0;
};

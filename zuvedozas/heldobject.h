// An object handle of the GIS access library released on every path, for
// the C++ code that reads and writes objects through the entry points.
#pragma once

#include "zuvedoza.h"

class THeldObject {
public:
    explicit THeldObject(HOBJ object) : object_(object) {}
    ~THeldObject() { mapFreeObject(object_); }
    THeldObject(const THeldObject&) = delete;
    THeldObject& operator=(const THeldObject&) = delete;
    HOBJ get() const { return object_; }

private:
    HOBJ object_;
};

// A map component that holds one object handle of the library.
#pragma once

#include "mapcompa.h"
#include "maptype.h"

class TMapObjAcces : public TMapComponent {
    Q_OBJECT
public:
    explicit TMapObjAcces(QObject* owner = nullptr) : TMapComponent(owner) {}
    // Frees a held handle.
    ~TMapObjAcces() override;

    HOBJ ObjHandle() const { return objHandle_; }

protected:
    HOBJ objHandle_ = 0;
};

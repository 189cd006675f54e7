// A map point as a component on a form: the main window turns mouse
// positions into plane coordinates with it, and the survey writes each
// recorded position into it before appending it to an object.
#pragma once

#include "mapcompa.h"
#include "mappoina.h"

class TMapPoint : public TMapComponent {
    Q_OBJECT
public:
    explicit TMapPoint(QObject* owner = nullptr);
    ~TMapPoint() override;

    void SetMapView(TMapView* view) override;
    void MapChangeNotify(int code) override;

    TCompMapPoint* Point() { return &point_; }

    // Forward to Point; every write fires OnChangePoint afterwards, also
    // when nothing was stored.
    double X() const { return point_.X(); }
    double Y() const { return point_.Y(); }
    bool SetX(double value);
    bool SetY(double value);
    bool SetPoint(double x, double y);
    bool GetPoint(double& x, double& y) const { return point_.GetPoint(x, y); }
    TPPLACE PlaceInp() const { return point_.PlaceInp(); }
    void SetPlaceInp(TPPLACE place) { point_.SetPlaceInp(place); }
    TPPLACE PlaceOut() const { return point_.PlaceOut(); }
    void SetPlaceOut(TPPLACE place) { point_.SetPlaceOut(place); }

signals:
    void OnChangePoint(QObject* Sender);

private:
    TCompMapPoint point_;
};

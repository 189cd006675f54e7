// The map writer the program uses: the survey writes through the main
// window's view, map point and map object, so that what is written is drawn
// as it comes, and the view shows and follows the vessel.
#pragma once

#include "mapwriter.h"

#include "mapcmp.h"

#include <QPointer>

class TMapObj;
class TMapPoint;

class ViewMapWriter : public SurveyMapWriter {
    Q_OBJECT
public:
    ViewMapWriter(TMapView* view, TMapPoint* point, TMapObj* object, QObject* parent = nullptr);

    TMapView* View() const { return view_; }

    HMAP Map() const override;
    int Write(const SurveyObject& object) override;
    void Reopen(const QString& name) override;
    void Redraw() override;
    void ShowVessel(double x, double y, double course) override;
    void Follow(double x, double y) override;

private:
    QPointer<TMapView> view_;
    TMapPoint* point_;
    TMapObj* object_;
};

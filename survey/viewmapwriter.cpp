#include "viewmapwriter.h"

#include "mapobj.h"
#include "mappoint.h"

namespace {

// The metric kind every survey object is created with.
constexpr int kMetricKind = 0x7FFD7FFD;

}  // namespace

ViewMapWriter::ViewMapWriter(TMapView* view, TMapPoint* point, TMapObj* object, QObject* parent)
    : SurveyMapWriter(parent), view_(view), point_(point), object_(object)
{
    // Every switch of the view's map (open, create, close) closes the old
    // document first.
    connect(view, &TMapView::OnMapClose, this, &SurveyMapWriter::Closing);
    connect(view, &TMapView::OnChangeMap, this, &SurveyMapWriter::Changed);
    connect(view, &TMapView::OnMapOpen, this, &SurveyMapWriter::Opened);
}

HMAP ViewMapWriter::Map() const { return view_ && point_ && object_ ? view_->GetMapHandle() : 0; }

int ViewMapWriter::Write(const SurveyObject& o)
{
    // Through the map object, which draws what it commits on the view.
    point_->SetPlaceInp(PP_PLANE);
    point_->SetPlaceOut(PP_PLANE);
    object_->CreateObject(0, kMetricKind, o.code, o.local);
    if (!object_->ObjHandle())
        return 0;
    for (const auto& [x, y] : o.points) {
        if (!point_->SetPoint(x, y) || object_->Metric()->AppendPoint(0, *point_->Point()) == 0)
            return 0;
    }
    if (o.hasText && !object_->PutText(0, o.text))
        return 0;
    for (const auto& [semantic, value] : o.semantics)
        if (!value.isEmpty() && !object_->AppendSemantic(semantic, value))
            return 0;
    object_->SetBotScale(1);
    return object_->Commit();
}

void ViewMapWriter::Reopen(const QString& name)
{
    if (!view_)
        return;
    view_->SetMapFileName(name);
    if (view_->GetMapHandle())
        view_->SetMapView(true);
}

void ViewMapWriter::Redraw()
{
    if (view_)
        view_->Repaint();
}

void ViewMapWriter::ShowVessel(double x, double y, double course)
{
    if (view_ && view_->GetMapHandle())
        view_->SetVessel(x, y, course);
}

void ViewMapWriter::Follow(double x, double y)
{
    if (!view_ || !view_->MapView())
        return;
    double px = x, py = y;
    if (view_->ConvertPoint(px, py, PP_PLANE, PP_PICTURE) != 0)
        return;
    // Scroll once the vessel comes within a tenth of the window of its edge.
    const QSize window = view_->viewport()->size();
    const int marginX = window.width() / 10, marginY = window.height() / 10;
    const double left = view_->MapLeft(), top = view_->MapTop();
    const bool inSight = px >= left + marginX && px <= left + window.width() - marginX && py >= top + marginY &&
                         py <= top + window.height() - marginY;
    if (inSight)
        return;
    point_->SetPlaceInp(PP_PLANE);
    if (point_->SetPoint(x, y))
        view_->ScaleToPoint(0, point_->Point());
}

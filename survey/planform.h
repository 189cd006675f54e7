// «План галсов»: the form that lays planned lines over an area of the map
// open in the main window (its frame, a typed rectangle or an area object
// picked on the map), shows them on the map while its boxes change, and
// writes them in one batch on OK. The geometry is planlines', the writing
// planmap's; the form only gathers the request and shows the result.
#pragma once

#include "planlines.h"

#include <QWidget>

#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRadioButton;
class TMapView;

class TPlanForm : public QWidget {
    Q_OBJECT
public:
    explicit TPlanForm(QWidget* parent = nullptr);
    ~TPlanForm() override;

    // The view whose map the plan is laid on and drawn over.
    void SetMapView(TMapView* view);

    QRadioButton* AreaFrame;      // «Рамка карты»
    QRadioButton* AreaRectangle;  // «Прямоугольник X1,Y1,X2,Y2»
    QRadioButton* AreaObject;     // «Площадной объект»
    QLineEdit* RectangleEdit;
    QLineEdit* ObjectEdit;        // the area object's key
    QPushButton* PickButton;      // «Указать на карте»
    QLineEdit* AzimuthEdit;
    QLineEdit* SpacingEdit;
    QLineEdit* ExtendEdit;
    QLineEdit* FirstEdit;
    QLineEdit* PrefixEdit;
    QCheckBox* CrossCheck;        // «Секущие галсы»
    QLineEdit* CrossAzimuthEdit;
    QLineEdit* CrossSpacingEdit;
    QLabel* ResultLabel;          // how many lines, or why none
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // «Указать район»: while checked, a click on the map picks the area
    // object under it (the main window lists it among its click modes).
    QAction* PickArea;

    // The lines the boxes give now (previewed), or why none.
    const std::vector<TPlannedLine>& Preview() const { return preview_; }
    const QString& Problem() const { return problem_; }

    // A click on the map in the pick mode, at a plane point.
    void PickAt(double x, double y);
    // OK: writes the previewed plan; false (nothing written) with the
    // reason said in a box.
    bool Write();

signals:
    // A plan was written onto the map.
    void PlanWritten();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    // Makes the preview from the boxes and redraws the map.
    void Remake();
    void DrawPreview(QPainter* painter);

    TMapView* view_ = nullptr;
    std::vector<TPlannedLine> preview_;
    QString problem_;
};

// The plan-dimensions form: creates a new plan map (one rectangular sheet in
// plane coordinates) and shows it in the main window's map view.
#pragma once

#include "zuvedoza_records.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class TMapView;

class TForm2 : public QWidget {
public:
    // view: the main window's MapView1, which creates and shows the map.
    explicit TForm2(TMapView* view, QWidget* parent = nullptr);

    QLineEdit* Edit1;  // file name of the new map
    QLineEdit* Edit2;  // title
    QLineEdit* Edit3;  // scale denominator
    QLineEdit* Edit4;  // nomenclature
    QLineEdit* Edit5;  // sheet name
    QLineEdit* Edit6;  // header file name
    QLineEdit* Edit7;  // lower bound of the sheet on both axes
    QLineEdit* Edit8;  // upper bound of the sheet on both axes
    QLineEdit* Edit9;  // classifier file name
    QLineEdit* PathEdit;  // the full path Edit1 names (read only)
    QPushButton* CancelButton;  // "Отмена": closes the form
    QPushButton* Button1;  // "Создать"

    // Creates the plan, shows it and closes the form; on any failure the
    // user is told why and the form stays open.
    void Button1Click();

    // The plan record from the boxes, read in the record's order: a box that
    // is not a decimal integer raises rtl::EConvertError, a text code page
    // 1251 cannot hold rtl::Exception. The length fields are the view's.
    MAPPLANREC PlanRecord() const;

private:
    TMapView* MapView1;
};

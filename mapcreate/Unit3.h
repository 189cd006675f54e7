// The map form: creates a new user (site) map, shows it in the main
// window's map view and gives it a 1000 by 1000 metre border.
#pragma once

#include "maptype.h"
#include "zuvedoza_records.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class TMapView;

class TForm3 : public QWidget {
public:
    // view: the main window's MapView1, which creates and shows the map.
    explicit TForm3(TMapView* view, QWidget* parent = nullptr);

    QLineEdit* Edit1;  // file name of the new map
    QLineEdit* Edit2;  // map name
    QLineEdit* Edit3;  // scale denominator
    QLineEdit* Edit4;  // main parallel
    QLineEdit* Edit5;  // shown, not read
    QLineEdit* Edit6;  // shown, not read
    QLineEdit* Edit7;  // classifier file name
    QLineEdit* PathEdit;  // the full path Edit1 names (read only)
    QPushButton* CancelButton;  // "Отмена": closes the form
    QPushButton* Button1;  // "Построить"

    // The border every new user map gets: plane metres, X north, Y east.
    static constexpr TMapDFrame kBorder{1000.0, 0.0, 2000.0, 1000.0};

    // Creates the map, shows it, sets its border and closes the form; a
    // failure before the map is shown is told and keeps the form open, a
    // border the library refuses is told.
    void Button1Click();

    // The site record from the boxes: a box that is not a decimal integer
    // raises rtl::EConvertError, a text code page 1251 cannot hold
    // rtl::Exception. The length field is the view's.
    MAPSITEREC SiteRecord() const;

private:
    TMapView* MapView1;
};

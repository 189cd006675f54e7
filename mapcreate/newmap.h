// What the plan form and the user-map form share: texts into the records'
// fixed fields, and creating a map file, then opening and showing it in the
// main window's view, with every failure told to the user.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TMapView;

namespace newmap {

// What a scale box must hold.
inline constexpr const char* kScaleMust = "знаменатель масштаба, целое число от 1 до 100000000 (2000 — это 1:2000)";

// A text into a fixed field of a record: code page 1251 first, then cut to
// the field less its terminating zero. A text the code page cannot hold
// raises rtl::Exception naming the field.
void CopyText(char* field, std::size_t size, const QString& text, const QString& fieldName);

// Creates a map file with `create` (0 for success, as the view's CreatePlane
// and CreateSite answer), then opens and shows it in the view. An existing
// file is never handed to the library; a missing classifier, a refusal of
// the library (with its own words) and a map that does not open are told to
// the user. True when the new map is shown.
bool CreateAndOpen(TMapView* view, const QString& mapName, const QString& rscName, const std::function<int()>& create);

// A labelled text box in the next row of a form's grid; the label is the
// box's buddy, so it names the box for screen readers and test tools. A tip,
// when given, says what the box holds.
QLineEdit* AddLabelledEdit(QWidget* form, QGridLayout* grid, const QString& label, const QString& text,
                           const QString& tip = {});
// The read-only box under the file name with the full path the form will
// write, kept up to date as the name is typed: a path too long for the box
// shows its beginning and its end with the middle left out, and the whole
// of it in the tooltip (a screen reader reads it whole).
QLineEdit* AddPathEdit(QWidget* form, QGridLayout* grid, QLineEdit* fileNameEdit);
// What a path box shows of its path.
QString ShownPath(const QLineEdit* pathEdit);
// The form's last row: its action button and «Отмена», which closes the
// form (as Escape does) and creates nothing. Returns «Отмена».
QPushButton* AddButtons(QWidget* form, QGridLayout* grid, QPushButton* action);

}  // namespace newmap

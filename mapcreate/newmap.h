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
class QWidget;
class TMapView;

namespace newmap {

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
// box's buddy, so it names the box for screen readers and test tools.
QLineEdit* AddLabelledEdit(QWidget* form, QGridLayout* grid, const QString& label, const QString& text);
// A text box without a visible label, named for screen readers.
QLineEdit* AddUnlabelledEdit(QWidget* form, QGridLayout* grid, int row, int column, const QString& accessibleName,
                             const QString& text);
// The read-only box under the file name that shows the full path the form
// will write, kept up to date as the name is typed.
QLineEdit* AddPathEdit(QWidget* form, QGridLayout* grid, QLineEdit* fileNameEdit);

}  // namespace newmap

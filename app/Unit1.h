// The main window: map view, status bar and main menu.
#pragma once

#include <QMainWindow>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QKeySequence;
class QDockWidget;
class QLabel;
class QMenu;
class QPrinter;
class TDbSending;
class TDbSendForm;
class TMapObj;
class TMapPoint;
class TMapSelectDialog;
class TMapView;
class TOpenMapDialog;
class TProcessing;

class TForm1 : public QMainWindow {
public:
    // Creating the map view checks the library: may raise EZuvEdozasVersion.
    explicit TForm1(QWidget* parent = nullptr);
    // Closes the map while the window is still whole (its handlers run);
    // the library's messages go back to standard error.
    ~TForm1() override;

    // The secondary windows the menu shows; they are created after this one.
    void SetWindows(QWidget* form2, QWidget* form3, QWidget* form4, QWidget* form5);

    // Adds a checkable mode of another window (the survey form's) to
    // "Режимы".
    void AddMode(QAction* action);
    // A checkable mode of another window that takes the clicks on the map
    // (viewport pixels) while it is checked, instead of zoom and object
    // information; listed in "Режимы" when `listed`.
    void AddClickMode(QAction* action, std::function<void(int X, int Y)> click, bool listed = true);
    // A window of the survey opened from the "Лотвел" menu, with its key.
    void AddSurveyWindow(const QString& caption, const QKeySequence& key, QWidget* window);

    // Docks the survey panel (the survey form and the survey's state) at the
    // window's right side; it can be moved to another side or float, and
    // "Начало..." shows it. The window grows by the panel, so the map keeps
    // its room. Where the panel and the window were when the program last
    // closed, they are again (the user's settings). Returns the dock.
    // A depth profile, when given, is docked under the map, and listed in
    // "Лотвел" to be shown again.
    QDockWidget* DockSurveyPanel(QWidget* panel, QWidget* profile = nullptr);

    // Opens and shows a map as "Открыть файл..." does with the chosen name;
    // the caption names it. A file the library refuses leaves no map open,
    // the caption "Лотвел" and the library's message on screen; false then.
    bool OpenMap(const QString& fileName);

    // "Открыть файл...": the open dialog, then the chosen map.
    void N5Click();
    // "Слои...": which maps, layers and kinds are shown.
    void N8Click();
    // The print and image jobs without their dialogs: the map at its print
    // scale on `printer`, the visible area as a PNG file. A job that takes
    // over a second shows a progress dialog that can cancel it.
    bool PrintTo(QPrinter& printer);
    // The image is drawn in the day's colours with what the view shows over
    // the map, and a world file (.pgw) beside it places it on the map's
    // plane for GIS tools.
    bool SaveImage(const QString& fileName);
    static QString WorldFileName(const QString& imageName);
    // "Печать листа...": the plan sheet in a print preview, then on the
    // printer the preview's print button chooses.
    void PrintSheetClick();
    // "Показать всю карту", "Увеличить", "Уменьшить" (about the window's
    // centre, as the zoom mode's clicks do about the clicked point).
    void ShowWholeMap();
    void ZoomBy(int factor2);
    // "Ночной режим": the night palette for the map and the window.
    void SetNightMode(bool night);

    // Handlers of the map view.
    void MapView1MouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void MapView1MouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    TMapView* MapView1;
    TMapPoint* MapPoint1;
    TMapObj* MapObj1;  // the survey writes through it; object information picks with it
    TOpenMapDialog* OpenMapDialog1;
    TMapSelectDialog* MapSelectDialog1;
    QLabel* StatusPanel1;  // cursor position: plane X and Y
    QLabel* StatusPanelGeo;  // cursor position: latitude and longitude (WGS-84)
    QLabel* StatusPanel2;  // scale
    QLabel* StatusPanel3;  // sending to the office database
    QLabel* StatusPanelReadOnly;  // a map that cannot be written, said while it is shown
    TDbSending* DbSending1;
    TDbSendForm* DbSendForm1;
    QAction* N2;   // "Создать план..."
    QAction* N5;   // "Открыть файл..."
    QAction* C1;   // "Cоздать карту..."
    QAction* Print1;      // "Печать..."
    QAction* PrintSheet1; // "Печать листа..."
    QAction* SaveImage1;  // "Сохранить изображение..."
    QAction* DbSend1;     // "Отправлять в базу..."
    QAction* N4;   // "Масштабирование"
    QAction* N8;   // "Слои..."
    QAction* N9;   // "Инфо объекта..."
    QAction* WholeMap1;   // "Показать всю карту"
    QAction* ZoomIn1;     // "Увеличить"
    QAction* ZoomOut1;    // "Уменьшить"
    QAction* Night1;      // "Ночной режим"
    QAction* N7;   // "Начало..."
    QAction* N11;  // "О программе"
    QDockWidget* SurveyDock = nullptr;  // the survey panel, once docked
    QDockWidget* ProfileDock = nullptr;  // «Профиль глубин», once docked
    TProcessing* Processing1;  // «Обработка»

protected:
    // Keeps where the window and its survey panel are for the next run.
    void closeEvent(QCloseEvent* event) override;
    // The wheel scrolls the map 50 pixels a step (the view leaves it here).
    void wheelEvent(QWheelEvent* event) override;
    // The pointer leaving the map takes its position off the status bar.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The server asks for a password for sending: asked once a run.
    void AskDbPassword();
    void N4Click();
    void PrintClick();
    void SaveImageClick();
    // The status bar: the scale of the map shown (nothing without one) and
    // the position under the pointer, or nothing while it is off the map.
    void ShowScale();
    void ShowPosition(double x, double y);  // plane metres
    void ShowPointerPosition();
    void ClearPosition();
    // The caption: "Лотвел" and the name of the map shown; a map that
    // cannot be written is said so there and in the status bar.
    void ShowMapName(const QString& fileName);
    bool WithProgress(const QString& label, const std::function<bool()>& job);
    // The world file of an image whose top-left pixel is picture pixel
    // `corner` at the view's scale.
    bool WriteWorldFile(const QString& fileName, QPoint corner);

    QMenu* modes_ = nullptr;
    QMenu* survey_ = nullptr;
    std::vector<std::pair<QAction*, std::function<void(int, int)>>> clickModes_;
    QWidget* form2_ = nullptr;
    QWidget* form3_ = nullptr;
    QWidget* form4_ = nullptr;
    QWidget* form5_ = nullptr;
    int wheelRest_ = 0;  // wheel angle not yet turned into a step
};

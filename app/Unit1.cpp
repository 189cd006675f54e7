#include "Unit1.h"

#include "DlgSel.h"
#include "dbsending.h"
#include "dbsendform.h"
#include "errorreport.h"
#include "forms.h"
#include "geodesy.h"
#include "mapcmp.h"
#include "mapmessages.h"
#include "mapdialg.h"
#include "mapobj.h"
#include "mappoint.h"
#include "mapselt.h"
#include "mapsheet.h"
#include "processing.h"
#include "maptexts.h"
#include "settings.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDockWidget>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPainter>
#include <QSaveFile>
#include <QTextStream>
#include <QProgressDialog>
#include <QScrollBar>
#include <QStatusBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A plane coordinate for the status bar: truncated into 64 bits.
qint64 Whole(double v)
{
    return std::isfinite(v) ? static_cast<qint64>(std::clamp(v, -9.0e18, 9.0e18)) : 0;
}

// The palette of the window at night: dark, with dim light text, so that
// nothing around the map dazzles.
QPalette NightPalette()
{
    QPalette p;
    const QColor window(32, 32, 32), base(24, 24, 24), text(176, 176, 160), dim(96, 96, 90);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(44, 44, 44));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(220, 120, 60));
    p.setColor(QPalette::Highlight, QColor(96, 64, 24));
    p.setColor(QPalette::HighlightedText, QColor(224, 224, 208));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

// Where the window and its docked panels were when the program last closed.
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kDocksKey = QStringLiteral("window/docks");

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Лотвел"));
    resize(696, 480);

    MapView1 = new TMapView(this);
    MapView1->setAccessibleName(QStringLiteral("Карта"));
    MapView1->SetBackColor(QColor(192, 192, 192));
    MapView1->SetPlaceOut(PP_PLANE);
    MapView1->SetMapView(false);
    MapView1->SetErrorHeight(-111111);
    // The sheet on white paper inside its frame, the silver around it; the
    // scale and grid north over the map.
    MapView1->SetPaperColor(Qt::white);
    MapView1->SetShowScaleBar(true);
    MapView1->SetShowNorthArrow(true);
    MapView1->viewport()->installEventFilter(this);
    setCentralWidget(MapView1);
    connect(MapView1, &TMapViewWindow::OnMouseMove, this, rtl::Guarded([this](QObject* s, Qt::KeyboardModifiers m, int x, int y) {
                MapView1MouseMove(s, m, x, y);
            }));
    connect(MapView1, &TMapViewWindow::OnMouseUp, this,
            rtl::Guarded([this](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
                MapView1MouseUp(s, b, m, x, y);
            }));

    // The caption names the map shown, however it came to be opened (the
    // open dialog, the command line, a new plan or site map) or closed.
    connect(MapView1, &TMapView::OnChangeMap, this,
            [this](QObject*, const QString&, const QString& name) { ShowMapName(name); });
    connect(MapView1, &TMapView::OnMapClose, this, [this](QObject*) { ShowMapName({}); });

    MapPoint1 = new TMapPoint(this);
    MapPoint1->SetMapView(MapView1);
    MapPoint1->SetPlaceInp(PP_PLANE);
    MapPoint1->SetPlaceOut(PP_PLANE);
    MapPoint1->Point()->SetPlane(0, 0);

    MapObj1 = new TMapObj(this);
    MapObj1->SetMapView(MapView1);
    MapObj1->SetStyle(OS_NOVIEW);
    MapObj1->SetStyleSelect(SEL_COLOR);
    MapObj1->SetColorImage(Qt::red);
    MapObj1->SetColorImageUp(Qt::blue);
    MapObj1->SetTopScale(0);
    MapObj1->SetBotScale(0);
    MapObj1->SetPlaceOut(PP_PLANE);

    OpenMapDialog1 = new TOpenMapDialog(this);
    OpenMapDialog1->setWindowTitle(QStringLiteral("Открыть файл карты"));
    OpenMapDialog1->SetPreview(true);
    OpenMapDialog1->SetDialogMode(dmNone);
    MapSelectDialog1 = new TMapSelectDialog(this);
    MapSelectDialog1->SetMapView(MapView1);
    // The library's messages reach the user, once the event that caused them
    // is done (one may come in the middle of a paint).
    mapmessages::RouteToErrorReport();

    // Status panels: the position (250 pixels) and the scale, which takes
    // the rest of the bar so that large scales stay readable. A screen
    // reader reads a label's name: it stays the panel's text, what the panel
    // is goes into the description.
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setAccessibleDescription(QStringLiteral("Координаты"));
    StatusPanel1->setFixedWidth(250);
    StatusPanelGeo = new QLabel(this);
    StatusPanelGeo->setAccessibleDescription(QStringLiteral("Широта и долгота (WGS-84)"));
    StatusPanelGeo->setMinimumWidth(StatusPanelGeo->fontMetrics().horizontalAdvance(
        QStringLiteral("00°00′00.00″ с.ш.  000°00′00.00″ в.д.")) + 8);
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setAccessibleDescription(QStringLiteral("Масштаб"));
    StatusPanel2->setMinimumWidth(50);
    statusBar()->addWidget(StatusPanel1);
    statusBar()->addWidget(StatusPanelGeo);
    statusBar()->addWidget(StatusPanel2, 1);
    // The bar follows the map however it changes: opened by the menu, by a
    // form or by the command line, closed, zoomed, scrolled.
    connect(MapView1, &TMapView::OnChangeMap, this, rtl::Guarded([this] {
                ShowScale();
                ShowPointerPosition();
            }));
    connect(MapView1, &TMapViewWindow::OnChangeViewScale, this, rtl::Guarded([this] {
                ShowScale();
                ShowPointerPosition();
            }));
    for (QScrollBar* bar : {MapView1->horizontalScrollBar(), MapView1->verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, rtl::Guarded([this] { ShowPointerPosition(); }));
    StatusPanelReadOnly = new QLabel(this);
    StatusPanelReadOnly->setAccessibleDescription(QStringLiteral("Запись на карту"));
    StatusPanelReadOnly->setStyleSheet(QStringLiteral("font-weight: bold;"));
    StatusPanelReadOnly->hide();
    statusBar()->addPermanentWidget(StatusPanelReadOnly);
    StatusPanel3 = new QLabel(this);
    StatusPanel3->setAccessibleDescription(QStringLiteral("База"));
    statusBar()->addPermanentWidget(StatusPanel3);

    // Sending the shown map's work to the office database, when chosen.
    DbSending1 = new TDbSending(this);
    DbSendForm1 = new TDbSendForm(DbSending1, this);
    connect(DbSending1, &TDbSending::StatusChanged, this, [this] {
        StatusPanel3->setText(DbSending1->StatusText());
        StatusPanel3->setToolTip(DbSending1->StatusDetail());
    });
    connect(DbSending1, &TDbSending::PasswordWanted, this, rtl::Guarded([this] { AskDbPassword(); }),
            Qt::QueuedConnection);
    connect(MapView1, &TMapView::OnChangeMap, this, [this] { DbSending1->SetMap(MapView1->GetMapHandle()); });
    connect(MapView1, &TMapView::OnMapClose, this, [this] { DbSending1->SetMap(0); });

    auto show = [this](QWidget* const& window) {
        return rtl::Guarded([&window] {
            if (window)
                rtl::ShowModeless(window);
        });
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    N2 = file->addAction(QStringLiteral("Создать план..."));
    connect(N2, &QAction::triggered, this, show(form2_));
    N5 = file->addAction(QStringLiteral("Открыть файл..."));
    connect(N5, &QAction::triggered, this, rtl::Guarded([this] { N5Click(); }));
    C1 = file->addAction(QStringLiteral("Cоздать карту..."));  // begins with a Latin C
    connect(C1, &QAction::triggered, this, show(form3_));
    file->addSeparator();
    Print1 = file->addAction(QStringLiteral("Печать..."));
    Print1->setShortcut(QKeySequence::Print);
    connect(Print1, &QAction::triggered, this, rtl::Guarded([this] { PrintClick(); }));
    PrintSheet1 = file->addAction(QStringLiteral("Печать листа..."));
    PrintSheet1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    connect(PrintSheet1, &QAction::triggered, this, rtl::Guarded([this] { PrintSheetClick(); }));
    SaveImage1 = file->addAction(QStringLiteral("Сохранить изображение..."));
    connect(SaveImage1, &QAction::triggered, this, rtl::Guarded([this] { SaveImageClick(); }));
    file->addSeparator();
    DbSend1 = file->addAction(QStringLiteral("Отправлять в базу..."));
    connect(DbSend1, &QAction::triggered, this, rtl::Guarded([this] { DbSendForm1->exec(); }));

    QMenu* modes = modes_ = menuBar()->addMenu(QStringLiteral("Режимы"));
    N4 = modes->addAction(QStringLiteral("Масштабирование"));
    N4->setCheckable(true);
    connect(N4, &QAction::triggered, this, rtl::Guarded([this] { N4Click(); }));
    N8 = modes->addAction(QStringLiteral("Слои..."));
    connect(N8, &QAction::triggered, this, rtl::Guarded([this] { N8Click(); }));
    N9 = modes->addAction(QStringLiteral("Инфо объекта..."));
    N9->setCheckable(true);
    modes->addSeparator();
    WholeMap1 = modes->addAction(QStringLiteral("Показать всю карту"));
    WholeMap1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(WholeMap1, &QAction::triggered, this, rtl::Guarded([this] { ShowWholeMap(); }));
    // Ctrl++ and Ctrl+= both zoom in: on most keyboards "+" needs Shift.
    ZoomIn1 = modes->addAction(QStringLiteral("Увеличить"));
    ZoomIn1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(ZoomIn1, &QAction::triggered, this, rtl::Guarded([this] { ZoomBy(-1); }));
    ZoomOut1 = modes->addAction(QStringLiteral("Уменьшить"));
    ZoomOut1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    connect(ZoomOut1, &QAction::triggered, this, rtl::Guarded([this] { ZoomBy(1); }));
    Night1 = modes->addAction(QStringLiteral("Ночной режим"));
    Night1->setCheckable(true);
    connect(Night1, &QAction::toggled, this, rtl::Guarded([this](bool on) { SetNightMode(on); }));
    modes->addSeparator();

    auto mapJobs = [this] {
        const bool open = MapView1->GetMapHandle() != 0;
        for (QAction* job : {Print1, PrintSheet1, SaveImage1, WholeMap1, ZoomIn1, ZoomOut1})
            job->setEnabled(open);
    };
    mapJobs();
    connect(MapView1, &TMapView::OnChangeMap, this, mapJobs);

    QMenu* survey = survey_ = menuBar()->addMenu(QStringLiteral("Лотвел"));
    N7 = survey->addAction(QStringLiteral("Начало..."));
    connect(N7, &QAction::triggered, this, rtl::Guarded([this] {
                if (SurveyDock) {
                    SurveyDock->show();
                    SurveyDock->raise();
                } else if (form4_) {
                    rtl::ShowModeless(form4_);
                }
            }));

    Processing1 = new TProcessing(*MapView1, *menuBar()->addMenu(QStringLiteral("Обработка")), this);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Справка"));
    N11 = help->addAction(QStringLiteral("О программе"));
    N11->setShortcut(Qt::Key_F1);
    N11->setShortcutContext(Qt::ApplicationShortcut);
    connect(N11, &QAction::triggered, this, show(form5_));

    rtl::CentreOnScreen(this);
}

TForm1::~TForm1()
{
    // The view's viewport sends Leave while it is taken down; by then
    // MapView1 is half destroyed and the filter must not look at it.
    MapView1->viewport()->removeEventFilter(this);
    delete MapView1;
    mapSetMessageHandler(nullptr, nullptr);
}

void TForm1::AskDbPassword()
{
    bool ok = false;
    const QString password = QInputDialog::getText(this, QStringLiteral("Пароль для базы"),
                                                   QStringLiteral("Сервер базы просит пароль:"), QLineEdit::Password,
                                                   {}, &ok);
    if (ok && !password.isEmpty())
        DbSending1->SetPassword(password);
}

void TForm1::AddMode(QAction* action)
{
    modes_->addAction(action);
}

void TForm1::AddClickMode(QAction* action, std::function<void(int X, int Y)> click, bool listed)
{
    if (listed)
        modes_->addAction(action);
    clickModes_.emplace_back(action, std::move(click));
}

void TForm1::AddSurveyWindow(const QString& caption, const QKeySequence& key, QWidget* window)
{
    QAction* item = survey_->addAction(caption);
    item->setShortcut(key);
    item->setShortcutContext(Qt::ApplicationShortcut);
    connect(item, &QAction::triggered, this, rtl::Guarded([window] { rtl::ShowModeless(window); }));
}

QDockWidget* TForm1::DockSurveyPanel(QWidget* panel, QWidget* profile)
{
    SurveyDock = new QDockWidget(QStringLiteral("Съёмка"), this);
    SurveyDock->setObjectName(QStringLiteral("SurveyDock"));
    SurveyDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                            QDockWidget::DockWidgetClosable);
    // Floating, it is a window of its own: the night palette reaches it all
    // the same.
    SurveyDock->setAttribute(Qt::WA_WindowPropagation);
    // The panel keeps the survey's state in sight and scrolls its settings
    // on a low screen.
    SurveyDock->setWidget(panel);
    // The panel keeps the window's whole height; the profile lies under the
    // map only.
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, SurveyDock);
    if (profile) {
        ProfileDock = new QDockWidget(QStringLiteral("Профиль глубин"), this);
        ProfileDock->setObjectName(QStringLiteral("ProfileDock"));
        ProfileDock->setFeatures(SurveyDock->features());
        ProfileDock->setAttribute(Qt::WA_WindowPropagation);
        ProfileDock->setWidget(profile);
        addDockWidget(Qt::BottomDockWidgetArea, ProfileDock);
        QAction* shown = ProfileDock->toggleViewAction();
        shown->setText(QStringLiteral("Профиль глубин"));
        survey_->addAction(shown);
    }

    // The map keeps the window's own size beside the panel, and the panel
    // its height, as far as the screen allows.
    const QSize wanted(width() + panel->sizeHint().width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                       std::max(height(), panel->sizeHint().height() + menuBar()->sizeHint().height() +
                                              statusBar()->sizeHint().height() + 24));
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(QPoint(), wanted);
    const auto settings = rtl::UserSettings();
    if (!restoreGeometry(settings->value(kGeometryKey).toByteArray())) {
        resize(wanted.boundedTo(screen.size() - QSize(16, 48)));
        rtl::CentreOnScreen(this);
    }
    restoreState(settings->value(kDocksKey).toByteArray());
    return SurveyDock;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (!SurveyDock || !event->isAccepted())
        return;
    const auto settings = rtl::UserSettings();
    settings->setValue(kGeometryKey, saveGeometry());
    settings->setValue(kDocksKey, saveState());
}

void TForm1::SetWindows(QWidget* form2, QWidget* form3, QWidget* form4, QWidget* form5)
{
    form2_ = form2;
    form3_ = form3;
    form4_ = form4;
    form5_ = form5;
}

bool TForm1::OpenMap(const QString& fileName)
{
    MapView1->SetMapFileName(fileName);
    const bool opened = MapView1->GetMapHandle() != 0;
    if (opened)
        MapView1->SetMapView(true);
    ShowScale();
    return opened;
}

void TForm1::ShowMapName(const QString& fileName)
{
    // Said as soon as the map shows, not at the first point the survey
    // cannot write.
    const HMAP map = MapView1->GetMapHandle();
    const bool readOnly = !fileName.isEmpty() && map && !mapIsSiteWritable(map, mapGetSiteIdent(map, 0));
    QString caption = fileName.isEmpty() ? QStringLiteral("Лотвел") : QStringLiteral("Лотвел ") + fileName;
    if (readOnly)
        caption += QStringLiteral(" (только для чтения)");
    setWindowTitle(caption);
    StatusPanelReadOnly->setText(readOnly ? QStringLiteral("Карта только для чтения: записать на неё нельзя")
                                          : QString());
    StatusPanelReadOnly->setVisible(readOnly);
}

void TForm1::N5Click()
{
    if (OpenMapDialog1->Execute())
        OpenMap(OpenMapDialog1->FileName());
}

void TForm1::N8Click()
{
    MapView1->SetViewSelectEnabled(true);
    if (MapSelectDialog1->Execute(MapView1->ViewSelect(), 0))
        MapView1->Repaint();
}

// ---- mouse -------------------------------------------------------------------------

void TForm1::ShowScale()
{
    if (MapView1->GetMapHandle())
        StatusPanel2->setText(QStringLiteral("Масштаб: %1").arg(MapView1->ViewScale()));
    else
        StatusPanel2->clear();
}

void TForm1::ClearPosition()
{
    StatusPanel1->clear();
    StatusPanelGeo->clear();
}

void TForm1::ShowPosition(double x, double y)
{
    StatusPanel1->setText(QStringLiteral("X : %1 Y : %2").arg(Whole(x)).arg(Whole(y)));
    // Latitude and longitude in the receiver's datum, where the map has a
    // geodetic frame (SK-42 for Gauss-Krüger maps).
    double b = x, l = y;
    if (MapView1->ConvertPoint(b, l, PP_PLANE, PP_GEO) == 0 && std::isfinite(b) && std::isfinite(l)) {
        TGeodesy geodesy;
        geodesy.Sk42ToWgs84(b * 180 / M_PI, l * 180 / M_PI);
        StatusPanelGeo->setText(QString::fromStdString(DegreesText(geodesy.Latitude, true)) + QStringLiteral("  ") +
                                QString::fromStdString(DegreesText(geodesy.Longitude, false)));
    } else {
        StatusPanelGeo->clear();
    }
}

void TForm1::ShowPointerPosition()
{
    // Not through MapPoint1: this runs in the middle of a zoom that holds
    // the clicked point in it.
    const QPoint at = MapView1->viewport()->mapFromGlobal(QCursor::pos());
    double x = at.x() + MapView1->MapLeft(), y = at.y() + MapView1->MapTop();
    if (MapView1->GetMapHandle() && MapView1->viewport()->underMouse() && MapView1->viewport()->rect().contains(at) &&
        MapView1->ConvertPoint(x, y, PP_PICTURE, PP_PLANE) == 0)
        ShowPosition(x, y);
    else
        ClearPosition();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MapView1->viewport() && event->type() == QEvent::Leave)
        ClearPosition();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::MapView1MouseMove(QObject*, Qt::KeyboardModifiers, int X, int Y)
{
    ShowScale();
    if (!MapView1->GetMapHandle()) {
        ClearPosition();  // no map, no position: not a made-up "X : 0 Y : 0"
        return;
    }
    MapPoint1->SetPlaceInp(PP_PICTURE);
    MapPoint1->SetPlaceOut(PP_PLANE);
    // Both coordinates at once: one conversion each way per move.
    double x = 0, y = 0;
    MapPoint1->SetPoint(X + MapView1->MapLeft(), Y + MapView1->MapTop());
    MapPoint1->GetPoint(x, y);
    ShowPosition(x, y);
}

void TForm1::MapView1MouseUp(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y)
{
    if (!MapView1->MapView())
        return;
    for (const auto& [mode, click] : clickModes_)
        if (mode->isChecked() && Button == Qt::LeftButton) {
            click(X, Y);
            return;
        }
    if (N4->isChecked()) {
        const int scale = MapView1->ViewScale();
        const int newScale = Button == Qt::LeftButton ? scale / 2 : Button == Qt::RightButton ? scale * 2 : scale;
        MapPoint1->SetPlaceInp(PP_PICTURE);
        MapPoint1->SetPoint(X + MapView1->MapLeft(), Y + MapView1->MapTop());
        MapView1->ScaleToPoint(newScale, MapPoint1->Point());
        // The pointer follows the clicked ground point, as far as the view
        // lets it: near the map's edge the view cannot scroll the point under
        // the pointer, and the pointer stays inside the view, nearest it.
        MapPoint1->SetPlaceOut(PP_PICTURE);
        const QRect area = MapView1->viewport()->rect();
        const QPoint at(std::clamp(TruncToInt(MapPoint1->X()) - MapView1->MapLeft(), area.left(), area.right()),
                        std::clamp(TruncToInt(MapPoint1->Y()) - MapView1->MapTop(), area.top(), area.bottom()));
        QCursor::setPos(MapView1->viewport()->mapToGlobal(at));
        ShowScale();
    } else if (N9->isChecked()) {
        // Object information: the user picks near the click; the chosen
        // object stays shown highlighted.
        MapObj1->SetStyle(OS_NOVIEW);
        if (MapObj1->CheckAndSelect(X, Y, 1, 1))
            MapObj1->SetStyle(OS_SELECT);
    }
}

void TForm1::ShowWholeMap()
{
    if (!MapView1->GetMapHandle())
        return;
    MapView1->SetMapView(true);
    MapView1->ShowWholeMap();
    ShowScale();
}

void TForm1::ZoomBy(int factor2)
{
    const int scale = MapView1->ViewScale();
    if (!MapView1->GetMapHandle() || !MapView1->MapView() || scale < 1)
        return;
    // Halved or doubled about the window's centre, as a zoom click is about
    // the clicked point; scale 1 stays.
    const int wanted = factor2 < 0 ? scale / 2 : scale <= MAPSCALE_MAX / 2 ? scale * 2 : MAPSCALE_MAX;
    if (wanted >= 1 && wanted != scale)
        MapView1->ScaleToPoint(wanted, nullptr);
    ShowScale();
}

void TForm1::SetNightMode(bool night)
{
    MapView1->SetNightMode(night);
    setPalette(night ? NightPalette() : QPalette());
    if (Night1->isChecked() != night)
        Night1->setChecked(night);
}

void TForm1::N4Click()
{
    if (N4->isChecked())
        MapView1->viewport()->setCursor(Qt::SizeAllCursor);
    else
        MapView1->viewport()->unsetCursor();
}

void TForm1::wheelEvent(QWheelEvent* event)
{
    // 50 pixels per wheel step (120 eighths of a degree); finer wheels add up.
    wheelRest_ += event->angleDelta().y();
    QScrollBar* bar = MapView1->verticalScrollBar();
    while (std::abs(wheelRest_) >= 120) {
        const int step = wheelRest_ > 0 ? -50 : 50;  // wheel up scrolls up
        bar->setValue(bar->value() + step);
        wheelRest_ += step > 0 ? 120 : -120;
    }
    event->ignore();
}

// ---- printing and the image ------------------------------------------------------------

bool TForm1::WithProgress(const QString& label, const std::function<bool()>& job)
{
    QProgressDialog progress(label, QStringLiteral("Отмена"), 0, 1, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(1000);
    progress.setAutoReset(false);
    progress.setValue(0);
    MapView1->SetJobProgress([&progress](int done, int total) {
        progress.setMaximum(std::max(1, total));
        progress.setValue(done);
        return !progress.wasCanceled();
    });
    struct Detach {
        TMapView* view;
        ~Detach() { view->SetJobProgress({}); }
    } detach{MapView1};
    return job();
}

bool TForm1::PrintTo(QPrinter& printer)
{
    return WithProgress(QStringLiteral("Печать карты..."), [&] { return MapView1->PrintMap(printer); });
}

void TForm1::PrintClick()
{
    if (!MapView1->GetMapHandle())
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Печать"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintTo(printer);
}

void TForm1::PrintSheetClick()
{
    if (!MapView1->GetMapHandle())
        return;
    TPlanSheet sheet(*MapView1);
    sheet.SetNotes(ProcessingNotes(MapView1->GetMapHandle()));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(sheet.Orientation());
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    if (sheet.Empty() || sheet.Pages(printer).Count() < 1) {
        QMessageBox::warning(this, QStringLiteral("Лотвел"),
                             sheet.Empty() ? QStringLiteral("У карты нет рамки или масштаба: лист не составить.")
                                           : QStringLiteral("Лист карты занял бы больше 200 страниц."));
        return;
    }
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("Печать листа"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            rtl::Guarded([&sheet](QPrinter* target) { sheet.Print(*target); }));
    preview.exec();
}

bool TForm1::SaveImage(const QString& fileName)
{
    if (!MapView1->GetMapHandle())
        return false;
    // The visible part of the picture, at the view's scale, through the
    // print selection; its region and scale are put back afterwards.
    const QRect picture = MapView1->GetPictureRect();
    const QRect visible =
        QRect(QPoint(MapView1->MapLeft(), MapView1->MapTop()), MapView1->viewport()->size()).intersected(picture);
    if (visible.isEmpty())
        return false;
    TMapSelect* print = MapView1->PrintSelect();
    const TMapDFrame region = print->Region();
    const int printScale = MapView1->PrintScale();
    // (left, bottom) is the south-west corner, (right, top) the north-east.
    const TMapDFrame pixels{double(visible.left()), double(visible.top() + visible.height()),
                            double(visible.left() + visible.width()), double(visible.top())};
    TMapDFrame plane{};
    if (!MapView1->ConvertFrame(pixels, PP_PICTURE, PP_PLANE, plane))
        return false;
    print->SetRegion(plane);
    MapView1->SetPrintScale(MapView1->ViewScale());
    QImage image;
    const bool drawn = WithProgress(QStringLiteral("Изображение карты..."), [&] { return MapView1->PaintToBitmap(image); });
    print->SetRegion(region);
    MapView1->SetPrintScale(printScale);
    if (!drawn)
        return false;
    // What the view shows over the map: the vessel, the scale bar.
    {
        QPainter painter(&image);
        MapView1->DrawOverlayOver(painter, QRect(visible.topLeft(), image.size()));
    }
    const QString world = WorldFileName(fileName);
    if (!image.save(fileName, "PNG") || !WriteWorldFile(world, visible.topLeft())) {
        QMessageBox::warning(this, QStringLiteral("Лотвел"),
                             QStringLiteral("Не удалось записать файл %1.")
                                 .arg(QDir::toNativeSeparators(QFileInfo::exists(fileName) ? world : fileName)));
        return false;
    }
    return true;
}

QString TForm1::WorldFileName(const QString& imageName)
{
    const QFileInfo image(imageName);
    return image.dir().filePath(image.completeBaseName() + QStringLiteral(".pgw"));
}

bool TForm1::WriteWorldFile(const QString& fileName, QPoint corner)
{
    // GIS tools read x as east and y as north: the plane's Y, then its X,
    // of the top-left pixel's centre, and the pixel's size in metres.
    double x = corner.x() + 0.5, y = corner.y() + 0.5;
    const double metres = MapView1->MetresPerPixel();
    if (!(metres > 0) || MapView1->ConvertPoint(x, y, PP_PICTURE, PP_PLANE) != 0)
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(6);
    out << metres << "\n" << 0.0 << "\n" << 0.0 << "\n" << -metres << "\n" << y << "\n" << x << "\n";
    out.flush();
    return file.commit();
}

void TForm1::SaveImageClick()
{
    if (!MapView1->GetMapHandle())
        return;
    // Beside the map, named after it.
    const QFileInfo map(MapView1->MapFileName());
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить изображение"),
                                                map.dir().filePath(map.completeBaseName() + QStringLiteral(".png")),
                                                QStringLiteral("Изображения PNG (*.png)"));
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".png");
    SaveImage(name);
}

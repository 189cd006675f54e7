// The main window over the harbour plan: the status bar under the mouse,
// zooming about the clicked point, the wheel, the visible area as an image,
// and a map named on the command line.
#include "PtyDevice.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit4.h"
#include "dialogkit.h"
#include "objkit.h"
#include "program.h"
#include "programwindows.h"
#include "viewkit.h"

#include "mappoint.h"
#include "mapselt.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>
#include <QScrollBar>
#include <QWheelEvent>

#include <gdal_priv.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>

using namespace viewkit;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harbour = WriteHarbour(dir);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    void OpenAt(int scale)
    {
        form.OpenMap(Q(harbour));
        form.MapView1->SetViewScale(scale);
        QCoreApplication::processEvents();
    }

    QWidget* Area() { return form.MapView1->viewport(); }

    // The plane point under a viewport pixel, straight from the library.
    std::pair<double, double> Ground(QPoint at)
    {
        double x = at.x() + form.MapView1->MapLeft(), y = at.y() + form.MapView1->MapTop();
        mapPictureToPlane(form.MapView1->GetMapHandle(), &x, &y);
        return {x, y};
    }

    testkit::TempDir dir;
    std::string harbour;
    TForm1 form;
};

TEST_F(MainWindowTest, SettingsAndNames)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел"));
    EXPECT_FALSE(form.MapView1->MapView());
    EXPECT_EQ(form.MapView1->ViewScale(), 0);
    EXPECT_EQ(form.MapView1->BackColor(), QColor(192, 192, 192));
    EXPECT_EQ(form.MapView1->ErrorHeight(), -111111);
    EXPECT_EQ(form.MapPoint1->PlaceInp(), PP_PLANE);
    EXPECT_EQ(form.MapPoint1->MapView(), form.MapView1);
    EXPECT_EQ(form.MapView1->accessibleName(), QStringLiteral("Карта"));
    EXPECT_TRUE(form.StatusPanel1->accessibleName().isEmpty());  // read as their text
    EXPECT_EQ(form.StatusPanel1->accessibleDescription(), QStringLiteral("Координаты"));
    EXPECT_EQ(form.StatusPanel2->accessibleDescription(), QStringLiteral("Масштаб"));
    EXPECT_EQ(form.Print1->shortcut(), QKeySequence(QKeySequence::Print));
    EXPECT_FALSE(form.Print1->isEnabled()) << "nothing to print yet";

    EXPECT_EQ(form.StatusPanelGeo->accessibleDescription(), QStringLiteral("Широта и долгота (WGS-84)"));

    form.OpenMap(Q(harbour));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел ") + Q(harbour));
    EXPECT_TRUE(form.MapView1->MapView());
    EXPECT_TRUE(form.Print1->isEnabled());
}

TEST_F(MainWindowTest, StatusBarShowsThePlanePointUnderTheMouse)
{
    OpenAt(500);
    form.MapView1->SetMapLeft(40);
    form.MapView1->SetMapTop(30);
    for (bool afterSurvey : {false, true}) {
        // The survey leaves the point with plane input; the move still reads
        // pixels.
        if (afterSurvey) {
            form.MapPoint1->SetPlaceInp(PP_PLANE);
            form.MapPoint1->SetPlaceOut(PP_MAP);
        }
        const QPoint at(123, 77);
        QTest::mouseMove(Area(), at);
        const auto [x, y] = Ground(at);
        EXPECT_EQ(form.StatusPanel1->text(),
                  QStringLiteral("X : %1 Y : %2").arg(qint64(std::trunc(x))).arg(qint64(std::trunc(y))));
        EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("Масштаб: 500"));
    }
}

TEST_F(MainWindowTest, ZoomModeKeepsTheClickedGroundPointUnderThePointer)
{
    OpenAt(400);
    form.N4->trigger();
    EXPECT_EQ(Area()->cursor().shape(), Qt::SizeAllCursor);
    form.MapView1->SetMapLeft(60);
    form.MapView1->SetMapTop(50);

    struct Case {
        Qt::MouseButton button;
        int scaleAfter;
        QPoint at;
    };
    for (const Case& c : {Case{Qt::LeftButton, 200, {150, 100}}, Case{Qt::LeftButton, 100, {300, 200}},
                          Case{Qt::RightButton, 200, {100, 250}}, Case{Qt::MiddleButton, 200, {200, 120}}}) {
        const auto before = Ground(c.at);
        QTest::mouseRelease(Area(), c.button, {}, c.at);
        EXPECT_EQ(form.MapView1->ViewScale(), c.scaleAfter);
        const QPoint pointer = Area()->mapFromGlobal(QCursor::pos());
        const auto after = Ground(pointer);
        const double pixel = c.scaleAfter * 0.0254 / 96;  // metres per pixel
        EXPECT_NEAR(after.first, before.first, 1.5 * pixel) << c.button << " at " << c.scaleAfter;
        EXPECT_NEAR(after.second, before.second, 1.5 * pixel);
        EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("Масштаб: %1").arg(c.scaleAfter));
    }

    // At 1:1 a left click asks for 0, which changes nothing.
    form.MapView1->SetViewScale(1);
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(form.MapView1->ViewScale(), 1);

    // Without the mode, or without a shown map, a click does not zoom.
    form.MapView1->SetViewScale(400);
    form.N4->trigger();
    EXPECT_NE(Area()->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(form.MapView1->ViewScale(), 400);
    form.N4->trigger();
    form.MapView1->SetMapView(false);
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(form.MapView1->ViewScale(), 400);
}

// Near the map's edge the view cannot scroll the clicked ground point under
// the pointer: the pointer stays in the view, as near the point as it can.
TEST_F(MainWindowTest, AZoomAtTheMarginKeepsThePointerInTheView)
{
    OpenAt(400);
    int32_t width = 0, height = 0;
    for (int scale = 400; mapGetPictureSize(form.MapView1->GetMapHandle(), &width, &height) &&
                          (width * 3 > Area()->width() || height * 3 > Area()->height());
         scale *= 2)
        OpenAt(scale * 2);
    ASSERT_LT(width * 3, Area()->width()) << "the map fills the view";
    form.N4->trigger();
    const QRect before = Area()->rect();
    for (const QPoint click : {QPoint(before.right() - 3, before.bottom() - 3), QPoint(before.right() - 3, 4),
                               QPoint(4, before.bottom() - 3)}) {
        const auto ground = Ground(click);
        QTest::mouseRelease(Area(), Qt::LeftButton, {}, click);
        // The view as the zoom left it (its scroll bars may have gone).
        const QRect area = Area()->rect();
        const QPoint pointer = Area()->mapFromGlobal(QCursor::pos());
        EXPECT_TRUE(area.contains(pointer)) << pointer.x() << ", " << pointer.y();
        double x = ground.first, y = ground.second;
        mapPlaneToPicture(form.MapView1->GetMapHandle(), &x, &y);
        const QPoint nearest(std::clamp(int(x) - form.MapView1->MapLeft(), area.left(), area.right()),
                             std::clamp(int(y) - form.MapView1->MapTop(), area.top(), area.bottom()));
        EXPECT_LE((pointer - nearest).manhattanLength(), 2) << pointer.x() << ", " << pointer.y();
        EXPECT_NE(nearest, QPoint(int(x) - form.MapView1->MapLeft(), int(y) - form.MapView1->MapTop()))
            << "the ground point was in the view after all";
        OpenAt(form.MapView1->ViewScale() * 2);
    }
}

// A plan made with «Размеры плана» is named in the caption as an opened one
// is; closing the map takes the name away.
TEST_F(MainWindowTest, TheCaptionNamesTheMapHoweverItWasOpened)
{
    TForm2 plan(form.MapView1);
    const std::string made = dir / "made.map";
    plan.Edit1->setText(Q(made));
    plan.Button1Click();
    ASSERT_EQ(form.MapView1->MapFileName(), Q(made));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел ") + Q(made));
    form.MapView1->MapOpen(Q(harbour), true);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел ") + Q(harbour));
    form.MapView1->MapClose();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел"));
}

TEST_F(MainWindowTest, WheelScrolls50PixelsAStepAndTheScreenFollows)
{
    OpenAt(250);
    form.MapView1->SetMapTop(300);
    QCoreApplication::processEvents();
    struct Case {
        int angle, move;
    };
    for (const Case& c : {Case{-120, 50}, Case{-120, 50}, Case{120, -50}, Case{-60, 0}, Case{-60, 50}}) {
        const int top = form.MapView1->MapTop();
        const QPointF at(100, 100);
        auto wheel = [&] {
            return QWheelEvent(at, Area()->mapToGlobal(at), QPoint(), QPoint(0, c.angle), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
        };
        // The view leaves the wheel to the window around it (the platform's
        // own events then go up to the main window) ...
        QWheelEvent overView = wheel();
        QApplication::sendEvent(Area(), &overView);
        EXPECT_FALSE(overView.isAccepted());
        EXPECT_EQ(form.MapView1->MapTop(), top);
        // ... whose handler scrolls.
        QWheelEvent overWindow = wheel();
        QApplication::sendEvent(&form, &overWindow);
        EXPECT_EQ(form.MapView1->MapTop() - top, c.move) << c.angle;
    }
    auto& view = *form.MapView1;
    const double share =
        paintkit::Differing(WithoutOverlay(ScreenPixels(view), view), WithoutOverlay(Reference(view), view), 60);
    EXPECT_LE(share, 0.003) << "the backing store equals a fresh paint";
}

// «Сохранить изображение...»: the visible area as the view shows it by
// day, also at night, with the vessel and the scale bar over it, and a
// world file beside it by which GDAL puts every pixel where the map's plane
// coordinates say; the view is left as it was.
TEST_F(MainWindowTest, VisibleAreaSavedAsAnImage)
{
    OpenAt(300);
    form.MapView1->SetMapLeft(100);
    form.MapView1->SetMapTop(80);
    const double vesselX = 80, vesselY = 30;  // plane metres, north and east
    form.MapView1->SetVessel(vesselX, vesselY, 45);
    form.SetNightMode(true);
    const int printScale = form.MapView1->PrintScale();
    const std::string file = dir / "visible.png";
    ASSERT_TRUE(form.SaveImage(Q(file)));
    EXPECT_TRUE(form.MapView1->NightMode());
    EXPECT_EQ(form.MapView1->PrintScale(), printScale);
    EXPECT_EQ(form.MapView1->PrintSelect()->Region().X1, 0);
    EXPECT_EQ(form.MapView1->ViewScale(), 300);
    EXPECT_EQ(form.MapView1->MapLeft(), 100);

    const QImage saved = QImage(Q(file)).convertToFormat(QImage::Format_RGB32);
    form.SetNightMode(false);
    const QImage reference = Reference(*form.MapView1);
    ASSERT_NEAR(saved.width(), reference.width(), 1);
    ASSERT_NEAR(saved.height(), reference.height(), 1);
    const QSize common = saved.size().boundedTo(reference.size());
    QPointF vessel;
    {
        double x = vesselX, y = vesselY;
        mapPlaneToPicture(form.MapView1->GetMapHandle(), &x, &y);
        vessel = QPointF(x - form.MapView1->MapLeft(), y - form.MapView1->MapTop());
    }
    // By day: the map as the library draws it by day, the overlay aside.
    const auto mapOnly = [&](QImage image) {
        image = WithoutOverlay(image.copy(QRect(QPoint(), common)), *form.MapView1);
        QPainter(&image).fillRect(VesselRect(vessel), Qt::magenta);
        return image;
    };
    EXPECT_LE(paintkit::Differing(mapOnly(saved), mapOnly(reference), 60), 0.01) << "not the day's colours";
    // The scale bar and the vessel over it.
    const QRect bar = ScaleBarRect(form.MapView1->viewport()->rect());
    EXPECT_GT(paintkit::Differing(saved.copy(bar), reference.copy(bar), 60), 0.05) << "no scale bar";
    int orange = 0;
    for (int y = int(vessel.y()) - 12; y <= int(vessel.y()) + 12; ++y)
        for (int x = int(vessel.x()) - 12; x <= int(vessel.x()) + 12; ++x) {
            const QColor c = saved.pixelColor(x, y);
            orange += c.red() > 200 && c.green() > 100 && c.green() < 180 && c.blue() < 60;
        }
    EXPECT_GT(orange, 40) << "no vessel";

    // GDAL reads the world file: the vessel's plane point lies on the
    // vessel's centre (a dark dot within the orange hull).
    const std::string world = dir / "visible.pgw";
    ASSERT_TRUE(std::filesystem::exists(world));
    GDALAllRegister();
    GDALDatasetUniquePtr png(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(png);
    double gt[6] = {};
    ASSERT_EQ(png->GetGeoTransform(gt), CE_None);
    const double metres = form.MapView1->MetresPerPixel();
    EXPECT_NEAR(gt[1], metres, 1e-6);
    EXPECT_NEAR(gt[5], -metres, 1e-6);
    EXPECT_EQ(gt[2], 0);
    EXPECT_EQ(gt[4], 0);
    const QPointF placed((vesselY - gt[0]) / gt[1], (vesselX - gt[3]) / gt[5]);
    EXPECT_NEAR(placed.x(), vessel.x(), 0.5);
    EXPECT_NEAR(placed.y(), vessel.y(), 0.5);
    const QColor centre = saved.pixelColor(placed.toPoint());
    EXPECT_LT(centre.lightness(), 90) << "GDAL puts the vessel's position off its centre";
}

// The image is offered beside the map, named after it.
TEST_F(MainWindowTest, SaveImageOffersTheMapsFolder)
{
    OpenAt(1000);
    QString folder, name;
    std::unique_ptr<QTimer> watch(objkit::AnswerDialog([&](QDialog* d) {
        if (auto* files = qobject_cast<QFileDialog*>(d)) {
            folder = files->directory().absolutePath();
            name = files->selectedFiles().value(0);
        }
        d->reject();
    }));
    form.SaveImage1->trigger();
    EXPECT_EQ(folder, QFileInfo(Q(harbour)).absolutePath());
    EXPECT_EQ(name, QFileInfo(Q(harbour)).absolutePath() + QStringLiteral("/harbour.png"));
}

// A map that cannot be written is said so as soon as it shows, in the
// caption and the status bar, for as long as it is shown; a map that can
// be written again clears both.
TEST_F(MainWindowTest, AMapThatCannotBeWrittenIsSaidAtOpen)
{
    form.OpenMap(Q(harbour));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел ") + Q(harbour));
    EXPECT_FALSE(form.StatusPanelReadOnly->isVisible());

    const std::string other = dir / "other.map";
    std::filesystem::copy_file(harbour, other);
    form.MapView1->MapClose();
    ASSERT_TRUE(objkit::OpenReadOnly(dir.Path(), other, [&] { return form.OpenMap(Q(other)); }));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел ") + Q(other) + QStringLiteral(" (только для чтения)"));
    EXPECT_TRUE(form.StatusPanelReadOnly->isVisible());
    EXPECT_EQ(form.StatusPanelReadOnly->text(), QStringLiteral("Карта только для чтения: записать на неё нельзя"));

    form.OpenMap(Q(harbour));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел ") + Q(harbour));
    EXPECT_FALSE(form.StatusPanelReadOnly->isVisible());
}

// "Открыть файл...": the map whose name the user types is opened and named
// in the caption; a file the library refuses leaves no map, the bare caption
// and the library's message on screen.
TEST_F(MainWindowTest, OpenFileOpensTheTypedMapOrShowsWhyNot)
{
    auto openTyped = [&](const std::string& file) {
        QString title;
        dialogkit::WithDialog(
            [&](QDialog* d) {
                title = d->windowTitle();
                ASSERT_NE(dialogkit::TypeFileName(d, Q(file)), nullptr);
                d->accept();  // "Open" (Enter is checked on the running program)
            },
            [&] { form.N5->trigger(); return 0; });
        return title;
    };
    ASSERT_TRUE(form.N5->isEnabled());
    EXPECT_EQ(openTyped(harbour), QStringLiteral("Открыть файл карты"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел ") + Q(harbour));
    EXPECT_TRUE(form.MapView1->MapView());
    EXPECT_EQ(form.MapView1->MapFileName(), Q(harbour));
    EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("Масштаб: %1").arg(form.MapView1->ViewScale()));

    const std::string junk = dialogkit::WriteText(dir / "junk.map", "not a map");
    openTyped(junk);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Лотвел"));
    EXPECT_EQ(form.MapView1->GetMapHandle(), 0);
    EXPECT_EQ(form.StatusPanel2->text(), QString()) << "no map, no scale";
    QString message;
    dialogkit::WithDialog([&](QDialog* d) { message = static_cast<QMessageBox*>(d)->text(); d->accept(); },
                          [] { QCoreApplication::processEvents(); return 0; });
    EXPECT_TRUE(message.contains(Q(junk))) << message.toStdString();
}

// "Слои...": what the user unticks is gone from the map after OK, and stays
// gone when the view paints again.
TEST_F(MainWindowTest, LayersHideWhatTheUserUnticks)
{
    OpenAt(400);
    auto& view = *form.MapView1;
    const QImage before = ScreenPixels(view);
    ASSERT_TRUE(form.N8->isEnabled());
    dialogkit::WithDialog(
        [](QDialog* d) {
            d->findChild<QTreeWidget*>(QStringLiteral("Content"))->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            d->accept();
        },
        [&] { form.N8->trigger(); return 0; });
    EXPECT_TRUE(view.ViewSelectEnabled());
    EXPECT_EQ(mapGetSiteViewFlag(view.GetMapHandle(), view.GetMapHandle()), 0);
    view.Repaint();
    const QImage after = ScreenPixels(view);
    EXPECT_GT(paintkit::Differing(after, before, 60), 0.01) << "the objects are gone";
    EXPECT_LE(paintkit::Differing(WithoutOverlay(after, view), WithoutOverlay(Reference(view), view), 60), 0.003);
}

TEST(Program, OpensTheMapNamedOnTheCommandLine)
{
    testkit::TempDir dir;
    const std::string file = WriteHarbour(dir);
    QString caption;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TForm1*>(w)) {
                caption = form->windowTitle();
                shown = form->MapView1->MapView() && form->MapView1->GetMapHandle() != 0;
            }
        QApplication::quit();
    });
    EXPECT_EQ(RunLotvel({QStringLiteral("lotvel"), Q(file)}), 0);
    EXPECT_EQ(caption, QStringLiteral("Лотвел ") + Q(file));
    EXPECT_TRUE(shown);
}

// Closing the main window ends the program with status 0 while the other
// windows are open, and the survey form's port is closed on the way out.
TEST(Program, ClosingTheMainWindowEndsItAndClosesThePort)
{
    PtyDevice receiver(13);
    bool held = false, othersOpen = false;
    QTimer::singleShot(0, [&] {
        const auto [main, survey] = ProgramWindows();
        main->N7->trigger();
        main->N11->trigger();
        survey->ComboBox1->setEditText(QStringLiteral("COM13"));
        QCoreApplication::processEvents();
        const int fd = ::open(receiver.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        othersOpen = survey->isVisible();
        main->close();
    });
    EXPECT_EQ(RunLotvel({QStringLiteral("lotvel")}), 0);
    EXPECT_TRUE(held) << "the port was not open";
    EXPECT_TRUE(othersOpen);
    const int fd = ::open(receiver.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the port is still held";
    ::close(fd);
}

// With no map the status bar shows neither a position nor a scale (not a
// made-up "X : 0 Y : 0", "Масштаб: 0"); a map opened however (the menu, a
// form straight through the view) has its scale there at once, and the
// previous map's position is not left standing; a closed map clears both.
TEST_F(MainWindowTest, StatusBarFollowsTheMapWithoutTheMouseMoving)
{
    QTest::mouseMove(Area(), QPoint(50, 40));
    EXPECT_EQ(form.StatusPanel1->text(), QString());
    EXPECT_EQ(form.StatusPanel2->text(), QString());
    form.OpenMap(Q(harbour));
    EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("Масштаб: 1000"));
    QTest::mouseMove(Area(), QPoint(60, 50));
    const QString onHarbour = form.StatusPanel1->text();
    ASSERT_TRUE(onHarbour.startsWith(QStringLiteral("X : "))) << onHarbour.toStdString();

    const std::string other = WritePlan(dir, "other.map", 2000, 400);
    form.MapView1->SetMapFileName(Q(other));  // as the creation forms open their map
    form.MapView1->SetMapView(true);
    EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("Масштаб: 2000"));
    EXPECT_NE(form.StatusPanel1->text(), onHarbour) << "the harbour's position over another map";

    form.MapView1->SetViewScale(500);
    EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("Масштаб: 500")) << "a scale set by the view itself";

    form.MapView1->MapClose();
    EXPECT_EQ(form.StatusPanel1->text(), QString());
    EXPECT_EQ(form.StatusPanel2->text(), QString());
}

// Over a plan in Gauss-Krüger coordinates the status bar gives the
// latitude and longitude (WGS-84) under the pointer beside X and Y, as PROJ
// puts the plane point with the survey's datum shift; a plan in local
// coordinates has none.
TEST_F(MainWindowTest, StatusBarGivesLatitudeAndLongitude)
{
    const std::string file = dir / "zone22.map";
    const MAPPLANREC rec = testkit::PlanRecord(5000, 4774069, 22739030, 4775942, 22740537);
    const HMAP h = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
    ASSERT_NE(h, 0);
    mapCloseData(h);
    form.OpenMap(Q(file));
    const QPoint at(120, 90);
    QTest::mouseMove(Area(), at);
    const auto [x, y] = Ground(at);
    const std::string out = testkit::Shell(
        "echo '" + std::to_string(y - 22000000) + " " + std::to_string(x) +
        "' | cs2cs -f %.10f +proj=tmerc +lat_0=0 +lon_0=129 +k=1 +x_0=500000 +y_0=0 +ellps=krass "
        "+towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m +no_defs +to +proj=longlat +datum=WGS84");
    double lon = 0, lat = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &lon, &lat), 2) << out;
    // "43°03′49.12″ с.ш.  131°55′06.17″ в.д."
    const QString text = form.StatusPanelGeo->text();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d\\d)°(\\d\\d)′(\\d\\d\\.\\d\\d)″ с\\.ш\\.  (\\d\\d\\d)°(\\d\\d)′(\\d\\d\\.\\d\\d)″ в\\.д\\.$"))
            .match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    auto degrees = [&](int first) {
        return m.captured(first).toDouble() + m.captured(first + 1).toDouble() / 60 + m.captured(first + 2).toDouble() / 3600;
    };
    EXPECT_NEAR((degrees(1) - lat) * 3600, 0, 0.011) << text.toStdString();
    EXPECT_NEAR((degrees(4) - lon) * 3600, 0, 0.011) << text.toStdString();
    EXPECT_TRUE(form.StatusPanel1->text().startsWith(QStringLiteral("X : 477"))) << form.StatusPanel1->text().toStdString();

    form.OpenMap(Q(harbour));
    QTest::mouseMove(Area(), at + QPoint(3, 3));
    EXPECT_FALSE(form.StatusPanel1->text().isEmpty());
    EXPECT_EQ(form.StatusPanelGeo->text(), QString()) << "local coordinates: no latitude";
}

// Ctrl+0 shows the whole map, Ctrl++ (or Ctrl+=) and Ctrl+- halve and
// double the scale about the window's centre; the status bar follows.
TEST_F(MainWindowTest, KeysShowTheWholeMapAndZoom)
{
    OpenAt(250);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
    const int whole = form.MapView1->ViewScale();
    EXPECT_LE(form.MapView1->GetPictureRect().width(), Area()->width());
    EXPECT_LE(form.MapView1->GetPictureRect().height(), Area()->height());
    EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("Масштаб: %1").arg(whole));
    // Zooming about the centre, with the map larger than the window.
    form.MapView1->SetViewScale(400);
    form.MapView1->SetMapLeft(150);
    form.MapView1->SetMapTop(150);
    const QPoint centre(Area()->width() / 2, Area()->height() / 2);
    struct Step {
        Qt::Key key;
        int scale;
    } steps[] = {{Qt::Key_Plus, 200}, {Qt::Key_Equal, 100}, {Qt::Key_Minus, 200}};
    for (const Step& step : steps) {
        const auto before = Ground(centre);
        QTest::keyClick(&form, step.key, Qt::ControlModifier);
        EXPECT_EQ(form.MapView1->ViewScale(), step.scale);
        EXPECT_EQ(form.StatusPanel2->text(), QStringLiteral("Масштаб: %1").arg(step.scale));
        const auto after = Ground(centre);
        // The same ground under the centre, to a pixel.
        EXPECT_NEAR(after.first, before.first, 400 * 0.0254 / 96 * 1.5);
        EXPECT_NEAR(after.second, before.second, 400 * 0.0254 / 96 * 1.5);
    }
    form.MapView1->MapClose();
    EXPECT_FALSE(form.WholeMap1->isEnabled());
    EXPECT_FALSE(form.ZoomIn1->isEnabled());
}

// «Ночной режим» turns the map and the window around it dark, and back.
TEST_F(MainWindowTest, NightMode)
{
    OpenAt(1000);
    EXPECT_FALSE(form.Night1->isChecked());
    form.Night1->trigger();
    EXPECT_TRUE(form.MapView1->NightMode());
    EXPECT_LT(form.palette().color(QPalette::Window).lightness(), 60);
    EXPECT_LT(form.StatusPanel2->palette().color(QPalette::Window).lightness(), 60) << "the status bar too";
    EXPECT_GT(form.StatusPanel2->palette().color(QPalette::WindowText).lightness(), 120);
    form.Night1->trigger();
    EXPECT_FALSE(form.MapView1->NightMode());
    EXPECT_GT(form.palette().color(QPalette::Window).lightness(), 150);
}

// «Печать листа...» shows the sheet in a print preview first: one portrait
// page for the harbour, the view untouched.
TEST_F(MainWindowTest, PrintSheetShowsAPreviewFirst)
{
    OpenAt(400);
    const int left = form.MapView1->MapLeft(), printScale = form.MapView1->PrintScale();
    EXPECT_EQ(form.PrintSheet1->text(), QStringLiteral("Печать листа..."));
    QString title;
    int pages = -1;
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    dialogkit::WithDialog(
        [&](QDialog* dialog) {
            title = dialog->windowTitle();
            auto* preview = dialog->findChild<QPrintPreviewWidget*>();
            if (preview) {
                // The page count is read below whether or not it came in time.
                (void)QTest::qWaitFor([preview] { return preview->pageCount() > 0; }, 5000);
                pages = preview->pageCount();
                orientation = preview->orientation();
            }
            dialog->reject();
        },
        [&] {
            form.PrintSheet1->trigger();
            return 0;
        });
    EXPECT_EQ(title, QStringLiteral("Печать листа"));
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(orientation, QPageLayout::Portrait);
    EXPECT_EQ(form.MapView1->ViewScale(), 400);
    EXPECT_EQ(form.MapView1->MapLeft(), left);
    EXPECT_EQ(form.MapView1->PrintScale(), printScale);
}

}  // namespace


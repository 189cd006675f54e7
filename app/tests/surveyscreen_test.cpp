// The survey as the main window shows it: the survey panel docked at the
// map's side with the form in it, the survey keys working from the first
// moment, and the window while recording against its control image.
#include "FakeComPort.h"
#include "PtyDevice.h"
#include "Unit1.h"
#include "Unit4.h"
#include "boxes.h"
#include "mClasBtn.h"
#include "nmealogs.h"
#include "program.h"
#include "programwindows.h"
#include "settings.h"
#include "surveypanel.h"
#include "viewkit.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

using namespace viewkit;

namespace {

using testing_boxes::BoxesDuring;

// What holds the survey form in sight: the form's own window, or what the
// main window holds it in.
QWidget* HolderOf(QWidget* form, QWidget* main)
{
    QWidget* w = form;
    while (!w->isWindow() && w->parentWidget() && w->parentWidget() != main)
        w = w->parentWidget();
    return w;
}

// A plan at 1:10 000, 800 m square around 55°31′ N 37°30′10″ E (zone 7),
// where the positions below lie.
std::string WriteSurveyPlan(const testkit::TempDir& dir)
{
    mapZuvEdozasStart();
    const std::string file = dir / "survey.map";
    const MAPPLANREC rec = testkit::PlanRecord(10000, 6155400, 7405200, 6156200, 7406000);
    const HMAP map = mapCreatePlane(file.c_str(), testkit::Rsc().c_str(), &rec);
    EXPECT_NE(map, 0);
    mapCloseData(map);
    return file;
}

// The window and its panel where a first run puts them.
void ForgetWindowPlaces()
{
    rtl::UserSettings()->remove(QStringLiteral("window"));
}

std::string Gga(const std::string& time, const std::string& lat, const std::string& lon)
{
    return WithChecksum("$GPGGA," + time + "," + lat + ",N," + lon + ",E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n";
}

}  // namespace

// F5, F6 and F8 work in the main window from the start: before the survey
// was ever looked at, and while its panel is closed, a key brings the survey
// into sight, so what it did (or why not) can be read.
TEST(SurveyKeys, WorkInTheMainWindowFromTheStart)
{
    ForgetWindowPlaces();
    testkit::TempDir dir;
    const std::string file = WriteSurveyPlan(dir);
    PtyDevice receiver(14);
    bool shownAtFirst = false, recording = false, shownAgain = false;
    QString said;
    QTimer::singleShot(0, [&] {
        const auto [main, survey] = ProgramWindows();
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, Qt::Key_F5);
        shownAtFirst = survey->isVisible();
        said = survey->RecordLabel->text();

        survey->ComboBox1->setEditText(QStringLiteral("COM14"));
        QCoreApplication::processEvents();
        HolderOf(survey, main)->hide();
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, Qt::Key_F5);
        recording = survey->Recording();
        shownAgain = survey->isVisible();
        survey->Button3->click();
        main->close();
    });
    EXPECT_EQ(RunLotvel({QStringLiteral("lotvel"), Q(file)}), 0);
    EXPECT_TRUE(shownAtFirst) << "F5 left the survey out of sight";
    EXPECT_TRUE(said.contains(QStringLiteral("Выберите порт приёмника."))) << said.toStdString();
    EXPECT_TRUE(recording) << "F5 did not start the recording";
    EXPECT_TRUE(shownAgain);
}

// The program starts with the survey panel docked at the map's right side:
// the survey form itself in it, beside the survey's values; «Начало...»
// brings a closed panel back.
TEST(SurveyPanelInTheMainWindow, DockedWithTheFormAndItsValues)
{
    ForgetWindowPlaces();
    bool docked = false, formInside = false, valuesInside = false, backAfterClose = false;
    Qt::DockWidgetArea area = Qt::NoDockWidgetArea;
    QTimer::singleShot(0, [&] {
        const auto [main, survey] = ProgramWindows();
        ASSERT_NE(main->SurveyDock, nullptr);
        docked = main->SurveyDock->isVisible() && !main->SurveyDock->isFloating();
        area = main->dockWidgetArea(main->SurveyDock);
        formInside = survey->window() == main && survey->isVisible();
        auto* panel = main->SurveyDock->findChild<TSurveyPanel*>();
        valuesInside = panel && panel->XValue->isVisible() && panel->Form() == survey;
        main->SurveyDock->close();
        main->N7->trigger();
        backAfterClose = main->SurveyDock->isVisible();
        main->close();
    });
    EXPECT_EQ(RunLotvel({QStringLiteral("lotvel")}), 0);
    EXPECT_TRUE(docked);
    EXPECT_EQ(area, Qt::RightDockWidgetArea);
    EXPECT_TRUE(formInside);
    EXPECT_TRUE(valuesInside);
    EXPECT_TRUE(backAfterClose);
}

// Where the user put the panel (another side, or floating) and the
// window's size are where they were at the next run.
TEST(SurveyPanelInTheMainWindow, RemembersItsPlaceBetweenRuns)
{
    ForgetWindowPlaces();
    QSize size;
    QTimer::singleShot(0, [&] {
        const auto [main, survey] = ProgramWindows();
        main->addDockWidget(Qt::LeftDockWidgetArea, main->SurveyDock);
        main->resize(main->width() + 40, main->height() - 30);
        size = main->size();
        main->close();
    });
    ASSERT_EQ(RunLotvel({QStringLiteral("lotvel")}), 0);
    Qt::DockWidgetArea area = Qt::NoDockWidgetArea;
    QSize sizeAgain;
    bool floating = true;
    QTimer::singleShot(0, [&] {
        const auto [main, survey] = ProgramWindows();
        area = main->dockWidgetArea(main->SurveyDock);
        floating = main->SurveyDock->isFloating();
        sizeAgain = main->size();
        main->SurveyDock->setFloating(true);
        main->close();
    });
    ASSERT_EQ(RunLotvel({QStringLiteral("lotvel")}), 0);
    EXPECT_EQ(area, Qt::LeftDockWidgetArea);
    EXPECT_FALSE(floating);
    EXPECT_EQ(sizeAgain, size);
    QTimer::singleShot(0, [&] {
        const auto [main, survey] = ProgramWindows();
        floating = main->SurveyDock->isFloating();
        main->close();
    });
    ASSERT_EQ(RunLotvel({QStringLiteral("lotvel")}), 0);
    EXPECT_TRUE(floating);
    ForgetWindowPlaces();
}

// On a low window the panel scrolls, and a control the keyboard goes to
// comes into view: the sounder's port at the form's bottom, then the first
// code box at its top again.
TEST(SurveyPanelInTheMainWindow, ScrollsToTheControlInFocus)
{
    ForgetWindowPlaces();
    bool scrolls = false, sounderInSight = false, backAtTop = false;
    QTimer::singleShot(0, [&] {
        const auto [main, survey] = ProgramWindows();
        main->resize(1000, 420);
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        auto* scroll = main->SurveyDock->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QCoreApplication::processEvents();
        const QWidget* viewport = scroll->viewport();
        const auto inSight = [viewport](const QWidget* w) {
            const QRect r(w->mapTo(viewport, QPoint()), w->size());
            return viewport->rect().contains(r);
        };
        scrolls = scroll->verticalScrollBar()->maximum() > 0 && !inSight(survey->ComboBox2);
        survey->ComboBox2->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        sounderInSight = inSight(survey->ComboBox2);
        survey->MapClassEdit1->setFocus(Qt::BacktabFocusReason);
        QCoreApplication::processEvents();
        backAtTop = inSight(survey->MapClassEdit1);
        main->close();
    });
    ASSERT_EQ(RunLotvel({QStringLiteral("lotvel")}), 0);
    ForgetWindowPlaces();
    EXPECT_TRUE(scrolls) << "the panel fits: the case is not shown";
    EXPECT_TRUE(sounderInSight);
    EXPECT_TRUE(backAtTop);
}

// The main window while recording, against its control image: the map with
// the track, the fixes and the vessel, the panel with the values in large
// type and «Идёт запись» in red. The status bar (the pointer's position)
// is left out of the comparison.
TEST(SurveyPanelInTheMainWindow, WhileRecordingLooksLikeItsControlImage)
{
    testkit::TempDir dir;
    const std::string file = WriteSurveyPlan(dir);
    TForm1 main;
    auto fake = std::make_unique<FakeComPort>();
    FakeComPort* port = fake.get();
    TForm4 survey(std::move(fake));
    survey.Timer1->setInterval(20);
    DockSurveyForm(main, survey);
    main.resize(1100, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(main.OpenMap(Q(file)));
    main.MapView1->SetViewScale(10000);
    survey.ComboBox1->setEditText("COM1");
    QCoreApplication::processEvents();
    ASSERT_TRUE(survey.Receiving());

    port->Deliver(Gga("101000.00", "5530.900", "03730.100"));
    survey.Button1->click();
    const char* lats[] = {"5530.920", "5530.940", "5530.960", "5530.980", "5531.000", "5531.020"};
    int second = 1;
    for (const char* lat : lats) {
        port->Deliver(Gga("1010" + QString::number(second).rightJustified(2, '0').toStdString() + ".00", lat,
                          "03730.1" + std::to_string(second) + "0"));
        survey.Timer2Timer();
        if (second % 2 == 1) {
            EXPECT_TRUE(BoxesDuring([&] { survey.Button2->click(); }).isEmpty());
        }
        ++second;
    }
    main.MapView1->ShowWholeMap();
    // A last position just before the picture: the values are fresh and the
    // recording's line has nothing missing to say.
    port->Deliver(Gga("101010.00", "5531.040", "03730.200"));
    survey.Timer2Timer();
    QCoreApplication::processEvents();
    ASSERT_TRUE(survey.Recording());
    EXPECT_FALSE(survey.RecordLabel->text().contains(QStringLiteral("за границей"))) << "the track lies on the plan";

    QImage shot = main.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The pointer's place in the status bar is not the survey's.
    const QRect status(main.statusBar()->mapTo(&main, QPoint(0, 0)), main.statusBar()->size());
    QPainter(&shot).fillRect(status, Qt::magenta);
    paintkit::ExpectGolden(shot, "survey_recording");

    // At night the panel and the form in it go dark with the map and the
    // window; «Идёт запись» stays red.
    main.SetNightMode(true);
    QCoreApplication::processEvents();
    EXPECT_LT(survey.palette().color(QPalette::Window).lightness(), 60);
    EXPECT_LT(survey.Edit1->palette().color(QPalette::Base).lightness(), 60);
    shot = main.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter(&shot).fillRect(status, Qt::magenta);
    paintkit::ExpectGolden(shot, "survey_recording_night");
}

// The help («Справка», F1) of the running program names only what the
// program has: every item it names as «…...» is one of the main window's
// menus, and it no longer says the sounder is still to come.
TEST(Help, NamesOnlyTheMenuItemsTheProgramHas)
{
    ForgetWindowPlaces();
    QStringList items;
    QString help;
    QTimer::singleShot(0, [&] {
        const auto [main, survey] = ProgramWindows();
        for (QAction* menu : main->menuBar()->actions())
            if (menu->menu())
                for (QAction* item : menu->menu()->actions())
                    items << item->text();
        main->N11->trigger();
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Справка"))
                if (auto* text = w->findChild<QPlainTextEdit*>())
                    help = text->toPlainText();
        main->close();
    });
    ASSERT_EQ(RunLotvel({QStringLiteral("lotvel")}), 0);
    ASSERT_FALSE(help.isEmpty()) << "F1's window did not open";
    EXPECT_FALSE(help.contains(QStringLiteral("В дальнейшем"))) << "the sounder said to come later";
    const QRegularExpression named(QStringLiteral("«([^»]*\\.\\.\\.)»"));
    int checked = 0;
    for (auto match = named.globalMatch(help); match.hasNext(); ++checked) {
        const QString item = match.next().captured(1);
        EXPECT_TRUE(items.contains(item)) << item.toStdString() << " is in no menu";
    }
    EXPECT_GE(checked, 10);
}

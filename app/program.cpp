#include "program.h"


#include "AfComPort.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "errorreport.h"
#include "helmform.h"
#include "planform.h"
#include "surveylines.h"
#include "mapcmp.h"
#include "maptexts.h"
#include "mapviewa.h"
#include "surveypanel.h"
#include "windowclose.h"
#include "alarms.h"
#include "depthprofile.h"
#include "surveyhistory.h"

#include <QApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <memory>

TSurveyPanel* DockSurveyForm(TForm1& main, TForm4& form)
{
    auto* panel = new TSurveyPanel(&form);
    // The survey's last minutes and its alarms, shown by the panel and the
    // depth profile under the map.
    auto* history = new TSurveyHistory(form.Recorder(), panel);
    auto* alarms = new TSurveyAlarms(form.Recorder(), panel);
    panel->SetAlarms(alarms);
    QDockWidget* dock = main.DockSurveyPanel(panel, new TDepthProfile(history, alarms));
    QObject::connect(dock, &QDockWidget::dockLocationChanged, panel, [panel](Qt::DockWidgetArea area) {
        panel->SetSideBySide(area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea);
    });
    form.SetMapComponents(main.MapView1, main.MapPoint1, main.MapObj1);
    main.AddMode(form.FollowVessel);
    return panel;
}

int RunLotvel(const QStringList& arguments)
{
    SetMapLanguage(2);
    // Qt's own texts (the file dialog's labels, the message boxes' buttons)
    // in Russian as well, when the translations are installed.
    auto* qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);

    std::unique_ptr<TForm1> form1;
    try {
        form1 = std::make_unique<TForm1>();
    } catch (const EZuvEdozasVersion& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Лотвел"), QString::fromUtf8(e.what()));
        return 1;
    }
    TForm2 form2(form1->MapView1);
    TForm3 form3(form1->MapView1);
    TForm4 form4(std::make_unique<TAfComPort>(), nullptr, std::make_unique<TAfComPort>());  // receiver, sounder
    TForm5 form5;
    form1->SetWindows(&form2, &form3, &form4, &form5);
    DockSurveyForm(*form1, form4);
    // Planned lines: the plan form with its area pick, the helmsman's window,
    // the line chosen by a click.
    TPlanForm planForm;
    planForm.SetMapView(form1->MapView1);
    THelmForm helm;
    helm.SetLines(form4.Recorder()->Lines());
    QObject::connect(&planForm, &TPlanForm::PlanWritten, form4.Recorder()->Lines(),
                     [&form1, &form4] { form4.Recorder()->Lines()->Load(form1->MapView1->GetMapHandle()); });
    form1->AddSurveyWindow(QStringLiteral("План галсов..."), QKeySequence(), &planForm);
    form1->AddSurveyWindow(QStringLiteral("Рулевой"), QKeySequence(Qt::Key_F9), &helm);
    form1->AddClickMode(form4.SelectLine, [&form4](int x, int y) { form4.SelectLineAt(x, y); });
    form1->AddClickMode(
        planForm.PickArea,
        [&form1, &planForm](int x, int y) {
            double px = x + form1->MapView1->MapLeft(), py = y + form1->MapView1->MapTop();
            if (form1->MapView1->ConvertPoint(px, py, PP_PICTURE, PP_PLANE) == 0)
                planForm.PickAt(px, py);
        },
        false);
    // Closing the main window ends the program, whichever others are open;
    // the survey form closes its port on the way out.
    for (QWidget* window : std::initializer_list<QWidget*>{&form2, &form3, &form5, &planForm, &helm})
        window->setAttribute(Qt::WA_QuitOnClose, false);

    // Also while a message box holds the program.
    TMainWindowClose closeOverDialogs(form1.get());
    qApp->installNativeEventFilter(&closeOverDialogs);
    form1->show();
    // A map named on the command line opens as the open dialog would open it.
    if (arguments.size() > 1 && !arguments.at(1).isEmpty())
        form1->OpenMap(QFileInfo(arguments.at(1)).absoluteFilePath());
    return QApplication::exec();
}

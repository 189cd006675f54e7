// «Обработка» in the main window over a survey rebuilt from a made-up raw
// record (synthsurvey.h): the menu, the names of the dialogs' controls, each
// step run from its dialog and again, the reduced sounding as the object
// information shows it, and the plan sheet with the isobaths and the
// margin's datum and crossline summary, against its control image; the
// reduced soundings on screen by day and night and on the sheet, against
// theirs.
#include "Unit1.h"
#include "mappoint.h"
#include "mapselt.h"
#include "goldenimage.h"
#include "mapsheet.h"
#include "objkit.h"
#include "processing.h"
#include "synthsurvey.h"
#include "viewkit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>

#include <filesystem>
#include <fstream>

using namespace viewkit;

namespace {

class ProcessingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/lotvel-processing-gui-XXXXXX";
        suite_ = ::mkdtemp(pattern);
        const synth::Survey survey(synth::Small());
        survey.WriteRecord(suite_ + "/survey.2026-06-09.nmea");
        std::ofstream(suite_ + "/levels.csv") << survey.LevelsCsv(600);
        const std::string tool = std::string(LOTVEL_BIN_DIR) + "/lotvel-map ";
        int status = -1;
        testkit::Shell(tool + "create-site " + suite_ + "/base.sit " + testkit::Rsc() +
                           " --zone 6 --scale 2000 --frame 4929950,6539920,4930300,6540200",
                       &status);
        ASSERT_EQ(status, 0);
        testkit::Shell(tool + "soundings " + suite_ + "/survey.2026-06-09.nmea " + suite_ + "/base.sit --draft 0.5",
                       &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(suite_); }

    void SetUp() override
    {
        map = dir / "survey.sit";
        std::filesystem::copy_file(suite_ + "/base.sit", map);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    TProcessingTarget Target()
    {
        return {[this] { return form.MapView1->GetMapHandle(); }, [this] { return form.MapView1->MapFileName(); },
                [this] { ++changes; }};
    }
    static std::string Levels() { return suite_ + "/levels.csv"; }

    // The sheet printed as «Печать листа...» prints it, into a PDF of one
    // page in the test's folder; its path, empty when it took more pages or
    // failed.
    std::string PrintOnOnePage(TPlanSheet& sheet)
    {
        const std::string pdf = dir / "sheet.pdf";
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Q(pdf));
        printer.setPageOrientation(sheet.Orientation());
        printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        EXPECT_EQ(sheet.Pages(printer).Count(), 1);
        const bool printed = sheet.Pages(printer).Count() == 1 && sheet.Print(printer);
        EXPECT_TRUE(printed);
        return printed ? pdf : std::string();
    }
    // The PDF's page as pdftoppm draws it at `dpi`.
    static QImage PageImage(const std::string& pdf, int dpi)
    {
        testkit::Shell("pdftoppm -r " + std::to_string(dpi) + " -singlefile -png '" + pdf + "' '" + pdf + "'");
        return QImage(Q(pdf + ".png")).convertToFormat(QImage::Format_RGB32);
    }

    // Each control a user reaches has a name to be read by: its label, or
    // its own text; a combo box's name is never its value.
    static void ExpectNamed(QWidget& dialog)
    {
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            // A combo box's own list pops up only from it.
            if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QMenu*>(w) ||
                QByteArray(w->metaObject()->className()) == "QComboBoxListView")
                continue;
            QString name = w->accessibleName();
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                name = name.isEmpty() ? b->text() : name;
            EXPECT_FALSE(name.remove('&').trimmed().isEmpty()) << w->metaObject()->className();
            if (auto* c = qobject_cast<QComboBox*>(w)) {
                EXPECT_NE(c->accessibleName(), c->currentText());
                EXPECT_FALSE(c->accessibleName().isEmpty());
            }
        }
    }

    static std::string suite_;
    testkit::TempDir dir;
    std::string map;
    int changes = 0;
    TForm1 form;
};

std::string ProcessingTest::suite_;

TEST_F(ProcessingTest, TheMenuAndItsDialogsNamedForEveryone)
{
    QMenu* menu = nullptr;
    for (QAction* a : form.menuBar()->actions())
        if (a->text() == QStringLiteral("Обработка"))
            menu = a->menu();
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Приливы..."), QStringLiteral("Сравнение на пересечениях..."),
                                  QStringLiteral("Поверхность и изобаты...")}));
    for (QAction* a : menu->actions())
        EXPECT_FALSE(a->isEnabled()) << "no map, nothing to process";
    form.OpenMap(Q(map));
    for (QAction* a : menu->actions())
        EXPECT_TRUE(a->isEnabled());

    TTideDialog tide(Target(), &form);
    TCrosscheckDialog crosscheck(Target(), &form);
    TSurfaceDialog surface(Target(), &form);
    for (QDialog* d : std::initializer_list<QDialog*>{&tide, &crosscheck, &surface}) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        d->show();
        ExpectNamed(*d);
        d->hide();
    }
    EXPECT_EQ(tide.DatumBox->accessibleName(), QStringLiteral("Нуль глубин"));
    EXPECT_EQ(tide.DatumBox->currentText(), QStringLiteral("наинизший теоретический уровень"));
    EXPECT_EQ(crosscheck.OrderBox->accessibleName(), QStringLiteral("Разряд съёмки (S-44)"));
    // The surface's defaults follow the map: 2.5 mm at 1:2000, beside it.
    EXPECT_EQ(surface.CellEdit->text(), QStringLiteral("5"));
    EXPECT_EQ(surface.FileEdit->text(), Q(dir / "survey-поверхность.tif"));
}

TEST_F(ProcessingTest, EachStepFromItsDialogAndAgain)
{
    form.OpenMap(Q(map));
    const HMAP h = form.MapView1->GetMapHandle();

    TTideDialog tide(Target(), &form);
    ASSERT_TRUE(tide.LoadFile(Q(Levels())));
    tide.RunButton->click();
    const QString reduced = tide.ResultText->toPlainText();
    EXPECT_TRUE(reduced.contains(QStringLiteral("Приведено к уровню «наинизший теоретический уровень»"))) << reduced.toStdString();
    EXPECT_TRUE(reduced.contains(QStringLiteral("Вне времени отсчётов, не приведены: 0"))) << reduced.toStdString();
    EXPECT_EQ(changes, 1);
    tide.RunButton->click();
    EXPECT_TRUE(tide.ResultText->toPlainText().contains(QStringLiteral("(записано 0,")))
        << tide.ResultText->toPlainText().toStdString();
    // Levels typed with a fault: said, nothing written.
    tide.LevelsText->setPlainText(QStringLiteral("time,level\n2026-06-09T10:00:00Z,1.2\n2026-06-09T11:00,x\n"));
    tide.RunButton->click();
    EXPECT_TRUE(tide.ResultText->toPlainText().startsWith(QStringLiteral("Не выполнено, карта не изменена: уровни не прочитаны: line 3")))
        << tide.ResultText->toPlainText().toStdString();

    TCrosscheckDialog crosscheck(Target(), &form);
    const std::string report = dir / "report.csv";
    crosscheck.ReportEdit->setText(Q(report));
    crosscheck.RunButton->click();
    const QString compared = crosscheck.ResultText->toPlainText();
    EXPECT_TRUE(compared.contains(QStringLiteral("Пересечений: 21"))) << compared.toStdString();
    EXPECT_TRUE(compared.contains(QStringLiteral("В допуске (особый разряд): 18 из 21 (85.7 %)"))) << compared.toStdString();
    EXPECT_TRUE(compared.contains(QStringLiteral("Вне допуска:"))) << compared.toStdString();
    std::ifstream lines(report);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'), 22);
    crosscheck.OrderBox->setCurrentIndex(3);  // order 2: every one within
    crosscheck.ReportEdit->clear();
    crosscheck.RunButton->click();
    EXPECT_TRUE(crosscheck.ResultText->toPlainText().contains(QStringLiteral("21 из 21")));
    int crossings = 0, failing = 0;
    std::vector<int32_t> keys(size_t(mapGetObjectKeys(h, h, nullptr, 0)));
    mapGetObjectKeys(h, h, keys.data(), int(keys.size()));
    for (const int32_t key : keys) {
        const HOBJ o = mapReadObjectByKey(h, h, key);
        crossings += mapObjectExcode(o) == 13230000;
        failing += mapObjectExcode(o) == 13240000;
        mapFreeObject(o);
    }
    EXPECT_EQ(crossings, 21) << "replaced, not added";
    EXPECT_EQ(failing, 0);

    TSurfaceDialog surface(Target(), &form);
    surface.show();
    const std::string tif = dir / "depths.tif";
    surface.FileEdit->setText(Q(tif));
    surface.RunButton->click();
    const QString made = surface.ResultText->toPlainText();
    EXPECT_TRUE(made.contains(QStringLiteral("ячеек по 5 м"))) << made.toStdString();
    EXPECT_TRUE(made.contains(QStringLiteral("Записана в %1 (GeoTIFF, СК-42, зона 6).").arg(Q(tif)))) << made.toStdString();
    EXPECT_TRUE(made.contains(QStringLiteral("Изобаты через 1 м:"))) << made.toStdString();
    EXPECT_TRUE(made.contains(QStringLiteral("(прежних заменено: 0)."))) << made.toStdString();
    EXPECT_TRUE(std::filesystem::exists(tif));
    // Again with other values: the file replaced once the user agrees, the
    // isobaths replaced.
    surface.IntervalEdit->setText(QStringLiteral("0,5"));
    QString asked;
    objkit::AnswerDialog([&](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_TRUE(box);
        asked = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    surface.RunButton->click();
    EXPECT_TRUE(asked.contains(QStringLiteral("уже есть. Заменить?"))) << asked.toStdString();
    const QString again = surface.ResultText->toPlainText();
    EXPECT_TRUE(again.contains(QStringLiteral("Изобаты через 0.5 м:"))) << again.toStdString();
    EXPECT_FALSE(again.contains(QStringLiteral("(прежних заменено: 0)."))) << again.toStdString();
    EXPECT_FALSE(std::filesystem::exists(tif + ".part"));
    surface.CellEdit->setText(QStringLiteral("-5"));
    surface.RunButton->click();
    EXPECT_TRUE(surface.ResultText->toPlainText().startsWith(QStringLiteral("Не выполнено: размер ячейки")));
}

// The object information of a reduced sounding: its depth, what was
// measured, the level taken off and the datum, by the classifier's names.
TEST_F(ProcessingTest, TheObjectInformationOfAReducedSounding)
{
    form.OpenMap(Q(map));
    TTideDialog tide(Target(), &form);
    ASSERT_TRUE(tide.LoadFile(Q(Levels())));
    tide.RunButton->click();
    const HMAP h = form.MapView1->GetMapHandle();
    std::vector<int32_t> keys(size_t(mapGetObjectKeys(h, h, nullptr, 0)));
    mapGetObjectKeys(h, h, keys.data(), int(keys.size()));
    double x = 0, y = 0;
    for (const int32_t key : keys) {
        const HOBJ o = mapReadObjectByKey(h, h, key);
        const bool sounding = mapObjectExcode(o) == 22100000;
        if (sounding)
            mapGetPlanePoint(o, 1, 0, &x, &y);
        mapFreeObject(o);
        if (sounding)
            break;
    }
    form.MapPoint1->SetPlaceInp(PP_PLANE);
    form.MapPoint1->SetPoint(x, y);
    form.MapView1->ScaleToPoint(500, form.MapPoint1->Point());
    form.N9->trigger();
    QString details;
    objkit::AnswerDialog([&](QDialog* d) {
        if (auto* text = d->findChild<QPlainTextEdit*>())
            details = text->toPlainText();
        d->reject();
    });
    double px = x, py = y;
    mapPlaneToPicture(h, &px, &py);
    QTest::mouseClick(form.MapView1->viewport(), Qt::LeftButton, {},
                      QPoint(int(px) - form.MapView1->MapLeft(), int(py) - form.MapView1->MapTop()));
    QTest::qWait(50);
    for (const char* line : {"Глубина: ", "Измеренная глубина: ", "Уровень воды над нулём глубин: ",
                             "Уровень отсчёта глубин: наинизший теоретический уровень"})
        EXPECT_TRUE(details.contains(QString::fromUtf8(line))) << line << " in\n" << details.toStdString();
}

// The sheet of the processed survey: the isobaths with their depths, the
// crossings marked, and in the margin the datum and the crossline summary.
// The soundings are left off the screen here, so the control image is the
// isobaths' and the margin's.
TEST_F(ProcessingTest, TheSheetWithIsobathsAndItsMargin)
{
    form.OpenMap(Q(map));
    TTideDialog tide(Target(), &form);
    ASSERT_TRUE(tide.LoadFile(Q(Levels())));
    tide.RunButton->click();
    TCrosscheckDialog crosscheck(Target(), &form);
    crosscheck.RunButton->click();
    TSurfaceDialog surface(Target(), &form);
    surface.show();
    surface.FileEdit->clear();
    surface.RunButton->click();
    ASSERT_TRUE(surface.ResultText->toPlainText().contains(QStringLiteral("Изобаты через 1 м:")));

    const HMAP h = form.MapView1->GetMapHandle();
    const HRSC rsc = mapGetRscIdent(h, h);
    HSELECT screen = form.MapView1->ViewSelect()->Context(0);
    mapSelectObject(screen, mapGetRscObjectExcodeIncode(rsc, 22100000, LOCAL_MARK), 0);
    form.MapView1->SetViewSelectEnabled(true);

    const QStringList notes = ProcessingNotes(h);
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0], QStringLiteral("Глубины приведены к уровню: наинизший теоретический уровень"));
    EXPECT_EQ(notes[1], QStringLiteral("Сравнение на пересечениях (особый разряд): 21, разность средняя 0.08 м, "
                                       "СКО 0.21 м, в допуске 86 %"));
    TPlanSheet sheet(*form.MapView1);
    sheet.SetDate(QDate(2026, 6, 9));
    sheet.SetNotes(notes);
    const std::string pdf = PrintOnOnePage(sheet);
    ASSERT_FALSE(pdf.empty());
    const std::string text = testkit::Shell("pdftotext -layout '" + pdf + "' -");
    for (const QString& note : notes)
        EXPECT_NE(text.find(note.toStdString()), std::string::npos) << note.toStdString() << " in\n" << text;
    EXPECT_NE(text.find("Масштаб 1:2000"), std::string::npos) << text;
    const QImage page = PageImage(pdf, 50);
    ASSERT_FALSE(page.isNull());
    goldenimage::Expect(page, LOTVEL_GOLDEN_DIR, "sheet_isobaths");
}

// The soundings once reduced, as the screen shows them at the map's scale
// (by day and by night) and as the sheet prints them: each its reduced depth
// in the chart's figures, only as many as stand clear of one another, the
// shoalest of each place among them. Control images, looked at when made.
TEST_F(ProcessingTest, ReducedSoundingsOnScreenAndOnTheSheet)
{
    form.resize(900, 760);
    form.OpenMap(Q(map));
    TTideDialog tide(Target(), &form);
    ASSERT_TRUE(tide.LoadFile(Q(Levels())));
    tide.RunButton->click();
    form.MapView1->Repaint();  // as the menu's steps end
    form.MapView1->SetViewScale(2000);
    QCoreApplication::processEvents();
    goldenimage::Expect(ScreenPixels(*form.MapView1), LOTVEL_GOLDEN_DIR, "soundings_screen");
    form.SetNightMode(true);
    QCoreApplication::processEvents();
    goldenimage::Expect(ScreenPixels(*form.MapView1), LOTVEL_GOLDEN_DIR, "soundings_screen_night");
    form.SetNightMode(false);

    // Printing draws by day whatever the screen shows.
    TPlanSheet sheet(*form.MapView1);
    sheet.SetDate(QDate(2026, 6, 9));
    const std::string pdf = PrintOnOnePage(sheet);
    ASSERT_FALSE(pdf.empty());
    const QImage page = PageImage(pdf, 150);
    ASSERT_FALSE(page.isNull());
    // The middle of the map, where the tracks cross.
    const QRect middle(page.width() / 4, page.height() / 4, page.width() / 2, page.height() / 2);
    goldenimage::Expect(page.copy(middle), LOTVEL_GOLDEN_DIR, "sheet_soundings");
}

}  // namespace

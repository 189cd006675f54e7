// The map rendered into a bitmap and printed to PDF files: the pictures
// against the library's own drawing, the page counts as poppler reads them,
// the refusals, and the view as it was afterwards; and the plan sheet, as
// poppler renders and reads it.
#include "boxes.h"
#include "viewkit.h"

#include "mapselt.h"
#include "mapsheet.h"

#include <QFile>
#include <QPrinter>

#include <cmath>
#include <regex>

using namespace viewkit;

namespace {

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harbour = WriteHarbour(dir);
        view = ShownView();
        ASSERT_TRUE(view->MapOpen(Q(harbour), true));
        view->SetViewScale(400);
        view->SetMapLeft(30);
        view->SetMapTop(20);
        QCoreApplication::processEvents();
    }

    // What a job must leave as it found it.
    struct State {
        int scale, left, top, viewType;
        bool rendering;
        bool operator==(const State&) const = default;
    };
    State Now() const
    {
        return {view->ViewScale(), view->MapLeft(), view->MapTop(), mapGetViewType(view->GetMapHandle()),
                view->Rendering()};
    }

    // Whether the document's own site shows localization `local` on screen.
    bool ScreenShows(int local) const
    {
        const HMAP h = view->GetMapHandle();
        const HSELECT probe = mapCreateSiteSelectContext(h, h);
        mapGetSiteViewSelect(h, h, probe);
        const bool shown = mapIsLocalSelected(probe, local) != 0;
        mapDeleteSelectContext(probe);
        return shown;
    }

    // The library's drawing of the whole picture at `scale` with the print
    // selection's context installed.
    QImage PrintReference(int scale)
    {
        const HMAP h = view->GetMapHandle();
        const HSELECT screen = mapCreateSiteSelectContext(h, h);
        mapGetSiteViewSelect(h, h, screen);
        mapSetSiteViewSelect(h, h, view->PrintSelect()->Context(0));
        int32_t x = 0, y = 0;
        const int before = mapGetShowScale(h);
        mapSetViewScale(h, &x, &y, float(scale));
        QImage image = paintkit::RenderAll(h, view->BackColor()).convertToFormat(QImage::Format_RGB32);
        x = y = 0;
        mapSetViewScale(h, &x, &y, float(before));
        mapSetSiteViewSelect(h, h, screen);
        mapDeleteSelectContext(screen);
        return image;
    }

    std::string PdfInfo(const std::string& file)
    {
        int status = -1;
        const std::string out = testkit::Shell("pdfinfo '" + file + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    int Pages(const std::string& file)
    {
        std::smatch m;
        const std::string info = PdfInfo(file);
        return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
    }

    static void PdfPrinter(QPrinter& printer, const std::string& file)
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Q(file));
        printer.setResolution(300);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    }

    testkit::TempDir dir;
    std::string harbour;
    std::unique_ptr<TMapView> view;
};

TEST_F(PrintTest, BitmapIsOneRenderingOfThePrintSelectionWithoutSeams)
{
    QObject scope;  // its connections end before the locals they use
    // The screen hides areas, the print selection lines.
    view->ViewSelect()->SetSiteView(0, true);
    mapSelectLocal(view->ViewSelect()->Context(0), LOCAL_SQUARE, 0);
    view->SetViewSelectEnabled(true);
    view->Repaint();
    mapSelectLocal(view->PrintSelect()->Context(0), LOCAL_LINE, 0);
    view->SetPrintScale(200);  // 1890 pixels a side: several screen tiles
    const State before = Now();
    std::vector<QRect> tiles;
    QObject::connect(view.get(), &TMapViewWindow::OnMapPaintObject, &scope,
                     [&](QObject*, QPainter*, const QRect& r, int, int, int type) {
                         if (type == 3)
                             tiles.push_back(r);
                     });

    QImage bitmap;
    ASSERT_TRUE(view->PaintToBitmap(bitmap));
    const QImage reference = PrintReference(200);
    EXPECT_EQ(bitmap.size(), reference.size());
    EXPECT_GT(tiles.size(), 1u);
    long covered = 0;
    for (const QRect& t : tiles)
        covered += long(t.width()) * t.height();
    EXPECT_EQ(covered, long(bitmap.width()) * bitmap.height()) << "tiles cover the bitmap once";
    const double share = paintkit::Differing(bitmap.convertToFormat(QImage::Format_RGB32), reference, 60);
    if (share > 0.003)
        bitmap.save(QStringLiteral("/tmp/mapview-bitmap.png"));
    EXPECT_LE(share, 0.003);

    EXPECT_EQ(Now(), before);
    EXPECT_FALSE(ScreenShows(LOCAL_SQUARE)) << "the screen's selection is back";
    EXPECT_TRUE(ScreenShows(LOCAL_LINE)) << "the print filter is not left on screen";

    // The same with the screen selection off: the print filter goes too.
    view->SetViewSelectEnabled(false);
    ASSERT_TRUE(view->PaintToBitmap(bitmap));
    EXPECT_TRUE(ScreenShows(LOCAL_SQUARE));
    EXPECT_TRUE(ScreenShows(LOCAL_LINE));
}

// The bitmap and the printer get the day's colours while the screen shows
// the night's; the screen keeps its palette.
TEST_F(PrintTest, JobsKeepTheDaysColoursAtNight)
{
    view->SetPrintScale(400);
    const QImage day = PrintReference(400);
    view->SetNightMode(true);
    QImage bitmap;
    ASSERT_TRUE(view->PaintToBitmap(bitmap));
    EXPECT_EQ(mapGetPalette(view->GetMapHandle()), MAPPALETTE_NIGHT);
    EXPECT_LE(paintkit::Differing(bitmap.convertToFormat(QImage::Format_RGB32), day, 60), 0.003);

    const std::string file = dir / "night.pdf";
    QPrinter printer(QPrinter::HighResolution);
    PdfPrinter(printer, file);
    ASSERT_TRUE(view->PrintMap(printer));
    EXPECT_EQ(mapGetPalette(view->GetMapHandle()), MAPPALETTE_NIGHT);
    const std::string png = dir / "night-page";
    testkit::Shell("pdftoppm -r 30 -f 1 -l 1 -singlefile -png '" + file + "' '" + png + "'");
    const QImage page(Q(png + ".png"));
    ASSERT_FALSE(page.isNull());
    long dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += page.pixelColor(x, y).lightness() < 80;
    EXPECT_LT(dark, long(page.width()) * page.height() / 50) << "the page is printed in the night's colours";
}

// While a job runs, its progress handler runs the event loop (the survey
// follows the vessel then, the view repaints): everything there sees the
// open view as it is, never the job's scale or selection. The job draws from
// its own copy, taken at its start, whatever the view's print settings do
// meanwhile.
TEST_F(PrintTest, WhatRunsDuringAJobSeesTheViewAsItIs)
{
    view->ViewSelect()->SetSiteView(0, true);
    mapSelectLocal(view->ViewSelect()->Context(0), LOCAL_SQUARE, 0);
    view->SetViewSelectEnabled(true);
    mapSelectLocal(view->PrintSelect()->Context(0), LOCAL_LINE, 0);
    const HMAP h = view->GetMapHandle();
    const State before = Now();
    // A plane point in the picture at the view's scale, as the survey's
    // follow step converts it.
    double px = (mapGetMapX1(h) + mapGetMapX2(h)) / 2, py = (mapGetMapY1(h) + mapGetMapY2(h)) / 2;
    ASSERT_EQ(view->ConvertPoint(px, py, PP_PLANE, PP_PICTURE), 0);
    const double planeX = (mapGetMapX1(h) + mapGetMapX2(h)) / 2, planeY = (mapGetMapY1(h) + mapGetMapY2(h)) / 2;

    int calls = 0;
    std::vector<std::string> seen;
    view->SetJobProgress([&](int, int) {
        ++calls;
        double x = planeX, y = planeY;
        view->ConvertPoint(x, y, PP_PLANE, PP_PICTURE);
        if (mapGetShowScale(h) != before.scale || Now() != before || std::abs(x - px) > 0.5 || std::abs(y - py) > 0.5)
            seen.push_back("scale " + std::to_string(mapGetShowScale(h)) + ", point " + std::to_string(x));
        if (ScreenShows(LOCAL_SQUARE) || !ScreenShows(LOCAL_LINE))
            seen.push_back("the print selection on screen");
        QCoreApplication::processEvents();
        // The user changes the print settings meanwhile: this job keeps its own.
        view->SetPrintScale(800);
        mapSelectLocal(view->PrintSelect()->Context(0), LOCAL_LINE, 1);
        return true;
    });
    view->SetPrintScale(200);
    QImage bitmap;
    ASSERT_TRUE(view->PaintToBitmap(bitmap));
    EXPECT_GT(calls, 2);
    EXPECT_TRUE(seen.empty()) << seen.front();
    EXPECT_EQ(bitmap.size(), PrintReference(200).size());

    mapSelectLocal(view->PrintSelect()->Context(0), LOCAL_LINE, 0);
    view->SetPrintScale(200);
    calls = 0;
    QPrinter printer(QPrinter::HighResolution);
    PdfPrinter(printer, dir / "during.pdf");
    ASSERT_TRUE(view->PrintMap(printer));
    EXPECT_GT(calls, 1);
    EXPECT_TRUE(seen.empty()) << seen.front();
    EXPECT_EQ(Now(), before);
    view->SetJobProgress({});
}

TEST_F(PrintTest, BitmapRefusals)
{
    const State before = Now();
    QImage bitmap(3, 3, QImage::Format_RGB32);
    const QStringList tooLarge = testing_boxes::BoxesDuring([&] {
        view->SetPrintScale(10);  // 37 795 pixels a side
        EXPECT_FALSE(view->PaintToBitmap(bitmap));
    });
    ASSERT_EQ(tooLarge.size(), 1);
    EXPECT_TRUE(tooLarge[0].contains(QStringLiteral("памяти"))) << tooLarge[0].toStdString();
    const QStringList noScale = testing_boxes::BoxesDuring([&] {
        view->SetPrintScale(0);
        EXPECT_FALSE(view->PaintToBitmap(bitmap));
        view->SetPrintScale(-3);
        EXPECT_FALSE(view->PaintToBitmap(bitmap));
    });
    EXPECT_TRUE(noScale.isEmpty());
    EXPECT_EQ(bitmap.size(), QSize(3, 3)) << "left as it was";
    EXPECT_EQ(Now(), before);
    view->MapClose();
    view->SetPrintScale(1000);
    EXPECT_FALSE(view->PaintToBitmap(bitmap));
}

TEST_F(PrintTest, PdfHasThePagesTheFrameNeeds)
{
    QObject scope;  // its connections end before the locals they use
    const std::string file = dir / "harbour.pdf";
    QPrinter printer(QPrinter::HighResolution);
    PdfPrinter(printer, file);
    view->SetPrintScale(500);  // 200 x 200 mm of paper
    const State before = Now();
    // Pages from the page's printable millimetres, independent of the dots.
    const QRectF paper = printer.pageLayout().paintRect(QPageLayout::Millimeter);
    const int expected = int(std::ceil(200 / paper.width())) * int(std::ceil(200 / paper.height()));
    EXPECT_EQ(expected, 2);
    EXPECT_EQ(view->PrintPageCount(printer), expected);
    std::vector<int> pages;
    QObject::connect(view.get(), &TMapViewWindow::OnMapPaintObject, &scope,
                     [&](QObject*, QPainter*, const QRect&, int, int, int type) { pages.push_back(type); });

    ASSERT_TRUE(view->PrintMap(printer));
    EXPECT_EQ(pages, std::vector<int>(expected, 2));
    EXPECT_EQ(Pages(file), expected);
    EXPECT_NE(PdfInfo(file).find("Залив петра Великого(1:500)"), std::string::npos) << "the job's title";
    EXPECT_EQ(Now(), before);

    // The first page shows the map's north-west corner: the water is drawn
    // in the east half, so the page is not blank.
    const std::string png = dir / "page";
    testkit::Shell("pdftoppm -r 30 -f 1 -l 1 -png '" + file + "' '" + png + "'");
    const QImage first(Q(png + "-1.png"));
    ASSERT_FALSE(first.isNull());
    int coloured = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            coloured += paintkit::Distance(first.pixel(x, y), qRgb(255, 255, 255)) > 30;
    EXPECT_GT(coloured, first.width() * first.height() / 20);
}

TEST_F(PrintTest, JobsThatCannotRunWriteNothing)
{
    QObject scope;  // its connections end before the locals they use
    const State before = Now();
    struct Case {
        const char* what;
        int scale;
        std::string file;
        const char* message;  // nullptr: no message
    };
    const std::vector<Case> cases = {
        {"201 pages and more are refused up front", 20, dir / "big.pdf",
         "Количество листов печати превышает 200!"},
        {"print scale 0 returns at once", 0, dir / "zero.pdf", nullptr},
        {"a printer that cannot start", 1000, dir / "no-such-folder/x.pdf", "Не удалось создать файл"},
    };
    mapSetMapAccessLanguage(2);
    for (const Case& c : cases) {
        QPrinter printer(QPrinter::HighResolution);
        PdfPrinter(printer, c.file);
        view->SetPrintScale(c.scale);
        if (c.scale == 20) {
            EXPECT_GT(view->PrintPageCount(printer), 200) << c.what;
        }
        int paints = 0;
        auto counting = QObject::connect(view.get(), &TMapViewWindow::OnMapPaintObject, &scope,
                                         [&](QObject*, QPainter*, const QRect&, int, int, int) { ++paints; });
        const QStringList texts = testing_boxes::BoxesDuring([&] { EXPECT_FALSE(view->PrintMap(printer)) << c.what; });
        QObject::disconnect(counting);
        EXPECT_EQ(paints, 0) << c.what;
        EXPECT_FALSE(QFile::exists(Q(c.file))) << c.what;
        if (c.message) {
            ASSERT_EQ(texts.size(), 1) << c.what;
            EXPECT_TRUE(texts[0].startsWith(QString::fromUtf8(c.message))) << texts[0].toStdString();
        } else {
            EXPECT_TRUE(texts.isEmpty()) << c.what;
        }
        EXPECT_EQ(Now(), before) << c.what;
    }
}

TEST_F(PrintTest, CancelledJobLeavesNoFile)
{
    const std::string file = dir / "cancelled.pdf";
    QPrinter printer(QPrinter::HighResolution);
    PdfPrinter(printer, file);
    view->SetPrintScale(250);  // 400 x 400 mm: several pages
    ASSERT_GT(view->PrintPageCount(printer), 2);
    const State before = Now();
    view->SetJobProgress([](int done, int) { return done < 2; });
    EXPECT_FALSE(view->PrintMap(printer));
    view->SetJobProgress({});
    EXPECT_FALSE(QFile::exists(Q(file)));
    EXPECT_EQ(Now(), before);
}

// A page of a PDF as poppler renders it.
QImage PdfPage(const std::string& file, int page, int dpi)
{
    const std::string png = file + "-page";
    testkit::Shell("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                   std::to_string(page) + " -singlefile -png '" + file + "' '" + png + "'");
    return QImage(Q(png + ".png")).convertToFormat(QImage::Format_RGB32);
}

// The text of a PDF page as poppler reads it.
std::string PdfText(const std::string& file, int page)
{
    return testkit::Shell("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                          file + "' -");
}

// The harbour's sheet: one portrait page with the title, the scale, the
// grid labelled every 20 m, the north arrow and the date, as its control
// image; the view, the document and the screen's selection as they were.
TEST_F(PrintTest, PlanSheetOfTheHarbour)
{
    mapSelectLocal(view->ViewSelect()->Context(0), LOCAL_TEXT, 0);  // the screen hides texts
    view->SetViewSelectEnabled(true);
    view->Repaint();
    view->SetPrintScale(321);
    const State before = Now();
    const int palette = mapGetPalette(view->GetMapHandle());

    TPlanSheet sheet(*view);
    sheet.SetDate(QDate(2025, 6, 5));
    EXPECT_FALSE(sheet.Empty());
    EXPECT_EQ(sheet.Scale(), 1000);
    EXPECT_DOUBLE_EQ(sheet.GridStep(), 20);
    EXPECT_EQ(sheet.Orientation(), QPageLayout::Portrait);
    const std::string file = dir / "sheet.pdf";
    QPrinter printer(QPrinter::HighResolution);
    PdfPrinter(printer, file);
    EXPECT_EQ(sheet.Pages(printer).Count(), 1);
    ASSERT_TRUE(sheet.Print(printer));

    EXPECT_EQ(Pages(file), 1);
    const std::string text = PdfText(file, 1);
    for (const char* expected : {"Залив петра Великого", "Масштаб 1:1000", "Дата: 05.06.2025", "Сетка через 20 м", "20",
                                 "40", "60", "80"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    EXPECT_EQ(text.find("Лист"), std::string::npos) << "no page number on a sheet of one page";
    EXPECT_EQ(text.find("Бухта Патрокл"), std::string::npos) << "the screen hides texts: so does the sheet";
    paintkit::ExpectGolden(PdfPage(file, 1, 40), "sheet_harbour");

    EXPECT_EQ(Now(), before);
    EXPECT_EQ(view->PrintScale(), 321);
    EXPECT_EQ(mapGetPalette(view->GetMapHandle()), palette);
    EXPECT_FALSE(ScreenShows(LOCAL_TEXT));
    EXPECT_TRUE(ScreenShows(LOCAL_SQUARE));
}

// A map four times wider than tall: landscape pages, the map shared out
// over them so that every page holds map, each numbered.
TEST_F(PrintTest, PlanSheetOverSeveralPages)
{
    const std::string wide = dir / "wide.map";
    const MAPPLANREC rec = testkit::PlanRecord(5000, 0, 0, 700, 4000);
    const HMAP h = mapCreatePlane(wide.c_str(), testkit::Rsc().c_str(), &rec);
    ASSERT_NE(h, 0);
    paintkit::Add(h, {31120000, LOCAL_SQUARE, {{0, 0}, {700, 0}, {700, 4000}, {0, 4000}}});
    paintkit::Add(h, {61100000, LOCAL_LINE, {{350, 0}, {350, 4000}}});
    mapCloseData(h);
    ASSERT_TRUE(view->MapOpen(Q(wide), true));

    TPlanSheet sheet(*view);
    EXPECT_EQ(sheet.Orientation(), QPageLayout::Landscape);
    EXPECT_DOUBLE_EQ(sheet.GridStep(), 100);
    const std::string file = dir / "wide.pdf";
    QPrinter printer(QPrinter::HighResolution);
    PdfPrinter(printer, file);
    printer.setPageOrientation(sheet.Orientation());
    // 800 x 140 mm of map on the landscape page's 243 x 154 mm of room.
    const TPlanSheet::TPages pages = sheet.Pages(printer);
    EXPECT_EQ(pages.across, 4);
    EXPECT_EQ(pages.down, 1);
    ASSERT_TRUE(sheet.Print(printer));
    ASSERT_EQ(Pages(file), 4);
    const std::string info = PdfInfo(file);
    EXPECT_NE(info.find("842 x 595 pts (A4)"), std::string::npos) << "A4 landscape:\n" << info;
    for (int page = 1; page <= 4; ++page) {
        const std::string text = PdfText(file, page);
        EXPECT_NE(text.find("Лист " + std::to_string(page) + " из 4"), std::string::npos) << text;
        EXPECT_NE(text.find("Масштаб 1:5000"), std::string::npos) << page;
        // The water fills its share of the page: no page without map.
        const QImage image = PdfPage(file, page, 30);
        int water = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                water += qBlue(p) > 240 && qRed(p) < 245 && qRed(p) > 220;
            }
        EXPECT_GT(water, image.width() * image.height() / 4) << "page " << page;
    }
}

}  // namespace

// The open-map dialog: what a file is, the rows and pages it shows, the
// picture preview, and the name accepted.
#include "dialogkit.h"
#include "mapcmp.h"
#include "mapdialg.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

using namespace dialogkit;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The fuzzing corpus holds real files behind one byte that chooses their kind.
std::string FromFuzzCorpus(const TempDir& dir, const std::string& name)
{
    std::ifstream in(Fixture("gisengine/fuzz/corpus/" + name), std::ios::binary);
    in.get();
    const std::string file = dir / name;
    std::ofstream(file, std::ios::binary) << in.rdbuf();
    return file;
}

std::string CopyFixture(const TempDir& dir, const std::string& from, const std::string& name)
{
    std::filesystem::copy_file(Fixture(from), dir / name);
    return dir / name;
}

std::string Picture(const TempDir& dir, const std::string& name, QSize size, QColor colour, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(Q(dir / name), format));
    return dir / name;
}

class OpenMapDialog : public ::testing::Test {
protected:
    void SetUp() override { mapZuvEdozasStart(); }
    TempDir dir;
};

}  // namespace

TEST_F(OpenMapDialog, ClassifiesFilesAndShowsTheirPageAndRows)
{
    const std::string fifo = dir / "pipe.map";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir / "folder.map";
    std::filesystem::create_directory(folder);
    const std::string bigEndian = WriteText(dir / "motorola.tif", std::string("MM\0*\0\0\0\x08", 8));

    struct Case {
        std::string file;
        int code;
        int kind;  // 0 map, 1 image, 2 none
        // Rows shown on the page, by their boxes (map page: name, type, data
        // type, scale, sheets, palette; image page: width, height, bits,
        // compression).
        QStringList rows;
    };
    const Case cases[] = {
        {FromFuzzCorpus(dir, "plan.map"), MAPFILE_MAP, 0,
         {"Залив петра Великого", "Крупномасштабный план местности", "Карта, План", "1 : 2000", "1", ""}},
        {FromFuzzCorpus(dir, "zone.sit"), MAPFILE_SITE, 0,
         {"Пролив Босфор Восточный", "Пользовательская карта", "Карта, План", "1 : 2000", "1", ""}},
        {FromFuzzCorpus(dir, "grey.rsw"), MAPFILE_RSW, 0, {"", "", "Растр", "1 : 3780", "", "256"}},
        {FromFuzzCorpus(dir, "relief.mtw"), MAPFILE_MTW, 0, {"", "", "Матричная карта рельефа", "1 : 3780", "", ""}},
        {CopyFixture(dir, "zizadido/tests/corpus/tiny.bmp", "tiny.bmp"), MAPFILE_BMP, 1,
         {"4", "2", "24", "Метод сжатия не применялся"}},
        {CopyFixture(dir, "zizadido/tests/corpus/tiny.pcx", "tiny.pcx"), MAPFILE_PCX, 1,
         {"10", "4", "8", "Метод сжатия : RLE"}},
        {CopyFixture(dir, "zizadido/tests/corpus/tiny.tif", "tiny.tif"), MAPFILE_TIFF, 1,
         {"2", "1", "8", "Метод сжатия не применялся"}},
        {bigEndian, 0x4D4D, 2, {}},
        {Picture(dir, "photo.jpg", {8, 8}, Qt::blue, "JPG"), MAPFILE_JPEG, 2, {}},
        {WriteText(dir / "notes.map", "not a map"), 0, 2, {}},
        {dir / "missing.map", 0, 2, {}},
        {folder, 0, 2, {}},
        {fifo, 0, 2, {}},
    };

    // A FIFO read would wait for a writer: one is let in after a while so
    // that a probe that blocks ends, and fails, rather than hangs.
    std::promise<void> done;
    std::thread watchdog([&fifo, finished = done.get_future()] {
        if (finished.wait_for(std::chrono::seconds(3)) == std::future_status::ready)
            return;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });

    TOpenMapDialog dialog;
    dialog.SetDialogMode(dmPropAndView);
    dialog.ViewBtn->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QElapsedTimer clock;
        clock.start();
        dialog.SelectionChange(Q(c.file));
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(ClassifyMapFile(Q(c.file)).code, c.code);
        EXPECT_EQ(dialog.SelectionKind(), c.kind);
        EXPECT_EQ(!dialog.MapPage->isHidden(), c.kind == 0);
        EXPECT_EQ(!dialog.ImagePage->isHidden(), c.kind == 1);
        EXPECT_EQ(dialog.ZoomINBtn->isEnabled(), c.kind == 0);
        EXPECT_EQ(!dialog.PreviewView->isHidden(), c.kind == 0);
        EXPECT_EQ(dialog.PreviewView->GetMapHandle() != 0, c.kind == 0);
        EXPECT_EQ(!dialog.PaintBox->isHidden(), c.kind == 1);
        if (c.kind == 0) {
            const QStringList rows{dialog.MapName->text(),  dialog.MapType->text(),   dialog.MapDataType->text(),
                                   dialog.MapScale->text(), dialog.MapSheets->text(), dialog.MapPalette->text()};
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(dialog.MapSize->text(), QString::number(std::filesystem::file_size(c.file)));
        } else if (c.kind == 1) {
            EXPECT_EQ(dialog.ImageSize->text(), QString::number(std::filesystem::file_size(c.file)));
            EXPECT_NE(dialog.ImageWidth->text(), QStringLiteral("0"));
            EXPECT_EQ(QStringList({dialog.ImageWidth->text(), dialog.ImageHeight->text(), dialog.ImageBits->text(),
                                       dialog.ImageCompression->text()}),
                          c.rows);
            // Only a BMP is previewed as a picture.
            EXPECT_EQ(dialog.PictureHolder.isNull(), c.code != MAPFILE_BMP);
        }
    }
    done.set_value();
    watchdog.join();
    EXPECT_EQ(dialog.PreviewPossible(), false);
    dialog.SelectionChange(Q(cases[8].file));
    EXPECT_TRUE(dialog.PreviewPossible());  // a JPEG counts as previewable, yet shows nothing

    // The labels name their boxes.
    EXPECT_EQ(dialog.MapName->accessibleName(), QStringLiteral("Название карты"));
    EXPECT_EQ(dialog.PropGroup->title(), QStringLiteral(" Параметры файла: "));
}

TEST_F(OpenMapDialog, PicturePreviewDrawsThePictureWholeAndCentred)
{
    const std::string small = Picture(dir, "small.bmp", {20, 10}, QColor(200, 30, 40), "BMP");
    const std::string wide = Picture(dir, "wide.bmp", {1000, 100}, QColor(20, 160, 40), "BMP");
    TOpenMapDialog dialog;
    dialog.SetDialogMode(dmPropAndView);
    dialog.PreviewPanel->show();
    dialog.ViewBtn->setChecked(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    dialog.SelectionChange(Q(small));
    QImage shot = dialog.PaintBox->grab().toImage();
    const int w = shot.width(), h = shot.height();
    ASSERT_GT(w, 40);
    ASSERT_LT(w, 1000);
    const QColor back = dialog.PaintBox->palette().color(QPalette::Button);
    EXPECT_EQ(QColor(shot.pixel(w / 2, h / 2)), QColor(200, 30, 40));  // natural size, centred
    EXPECT_EQ(QColor(shot.pixel(w / 2 - 12, h / 2)), back);
    EXPECT_EQ(QColor(shot.pixel(w / 2, h / 2 - 7)), back);

    dialog.SelectionChange(Q(wide));  // scaled to the box's width, a tenth as high, centred
    shot = dialog.PaintBox->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(2, h / 2)), QColor(20, 160, 40));
    EXPECT_EQ(QColor(shot.pixel(w - 3, h / 2)), QColor(20, 160, 40));
    EXPECT_EQ(QColor(shot.pixel(w / 2, h / 2 - w / 20 - 3)), back);
    EXPECT_EQ(QColor(shot.pixel(w / 2, h / 2 + w / 20 + 3)), back);

    // The view button hides the picture but keeps it.
    dialog.ViewBtn->click();
    EXPECT_TRUE(dialog.PaintBox->isHidden());
    EXPECT_FALSE(dialog.PictureHolder.isNull());
    dialog.reject();
}

TEST_F(OpenMapDialog, PreviewShowsTheWholeMapAndZoomStopsAtScaleOne)
{
    const std::string plan = MakePlan(dir / "plan.map");
    TOpenMapDialog dialog;
    dialog.SetDialogMode(dmViewOnly);
    dialog.ViewBtn->setChecked(true);
    dialog.PicturePanel->resize(200, 150);
    dialog.SelectionChange(Q(plan));
    ASSERT_NE(dialog.PreviewView->GetMapHandle(), 0);
    // The preview opens on the whole map.
    EXPECT_LE(dialog.PreviewView->GetPictureRect().width(), 200);
    EXPECT_LE(dialog.PreviewView->GetPictureRect().height(), 150);
    EXPECT_GT(dialog.PreviewView->GetPictureRect().width(), 100);
    dialog.PreviewView->SetViewScale(2);
    dialog.ZoomINBtn->click();
    EXPECT_EQ(dialog.PreviewView->ViewScale(), 1);
    dialog.ZoomINBtn->click();
    EXPECT_EQ(dialog.PreviewView->ViewScale(), 1);
    dialog.ZoomOUTBtn->click();
    EXPECT_EQ(dialog.PreviewView->ViewScale(), 2);
}

TEST_F(OpenMapDialog, FiltersShowTheirDescriptionsAndSelectByPatterns)
{
    TOpenMapDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Открыть файл карты"));
    EXPECT_EQ(dialog.Filter(), DefaultMapFilter(2));
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Векторные карты   (*.map, *.sit)"));
    EXPECT_EQ(combo->itemText(4), QStringLiteral("Графические файлы (*.bmp, *.pcx, *.tif)"));
    EXPECT_EQ(NameFiltersOf(QStringLiteral("Матрицы|*.mtw;*.mtl;*.mtq,*.mtr")),
              QStringList({QStringLiteral("Матрицы (*.mtw *.mtl *.mtq *.mtr)")}));
}

// Sixteen name bytes with no terminator are read as sixteen, not on into
// what follows the record.
TEST_F(OpenMapDialog, CompressionNameIsAtMostSixteenBytes)
{
    struct {
        PictureInfo info;
        char after[8] = "TRAILER";
    } record{};
    std::memset(record.info.Compression, 'L', sizeof record.info.Compression);
    EXPECT_EQ(CompressionName(record.info), QString(16, 'L'));
    std::strcpy(record.info.Compression, "LZW");
    EXPECT_EQ(CompressionName(record.info), QStringLiteral("LZW"));
}

// The name accepted decides what is opened, whatever the cursor rested on
// last; the preview's own document is closed with the dialog.
TEST_F(OpenMapDialog, AcceptsATypedNameAndOpensItWhenItIsAMap)
{
    const std::string plan = MakePlan(dir / "plan.map");
    const std::string picture = Picture(dir, "p.bmp", {4, 4}, Qt::red, "BMP");
    TMapView target;
    TOpenMapDialog dialog;
    dialog.SetDialogMode(dmPropAndView);
    dialog.SetMapView(&target);
    dialog.setDirectory(Q(dir.Path()));

    auto typeAndAccept = [&](const std::string& rested, const std::string& typed) {
        return WithDialog(
            [&](QDialog* d) {
                dialog.SelectionChange(Q(rested));
                // The name as typed, with the completion's list open over the
                // dialog, then "Open". (Keys typed one by one race the list's
                // own choice of entry on a busy machine.)
                QLineEdit* name = TypeFileName(d, Q(typed));
                ASSERT_NE(name, nullptr);
                if (QCompleter* completer = name->completer())
                    completer->complete();
                QTest::qWait(20);
                d->accept();
            },
            [&] { return dialog.Execute(); });
    };

    ASSERT_TRUE(typeAndAccept(picture, plan));
    QTest::qWait(50);
    if (QWidget* popup = QApplication::activePopupWidget()) {
        ADD_FAILURE() << "the completion's list stayed on screen";
        popup->hide();
    }
    EXPECT_EQ(dialog.FileName(), Q(plan));
    EXPECT_EQ(target.MapFileName(), Q(plan));
    EXPECT_EQ(dialog.PreviewView->GetMapHandle(), 0);

    target.MapClose();
    ASSERT_TRUE(typeAndAccept(plan, picture));
    EXPECT_EQ(dialog.FileName(), Q(picture));
    EXPECT_EQ(target.GetMapHandle(), 0);
    EXPECT_EQ(dialog.PreviewView->GetMapHandle(), 0);

    // Cancel: nothing chosen, nothing opened.
    EXPECT_FALSE(WithDialog([](QDialog* d) { d->reject(); }, [&] { return dialog.Execute(); }));
    EXPECT_EQ(target.GetMapHandle(), 0);
}

// The file list's columns read whole: a folder, a map and a picture, their
// sizes, kinds ("SQLite database" and the like) and dates are not cut off.
TEST_F(OpenMapDialog, TheFileListsColumnsAreWideEnoughToRead)
{
    MakePlan(dir / "a map with a long name of its own.map");
    Picture(dir, "picture.bmp", {4, 4}, Qt::red, "BMP");
    std::filesystem::create_directory(dir / "folder");
    TOpenMapDialog dialog;
    dialog.setDirectory(Q(dir.Path()));
    bool checked = false;
    WithDialog(
        [&](QDialog* d) {
            auto* list = d->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr);
            // The folder's entries come from a thread of the file model.
            for (int i = 0; i < 100 && list->model()->rowCount(list->rootIndex()) < 3; ++i)
                QTest::qWait(20);
            ASSERT_EQ(list->model()->rowCount(list->rootIndex()), 3);
            QTest::qWait(50);
            QHeaderView* header = list->header();
            for (int column = 1; column < header->count(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                const int needed = std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column), header->sectionSizeHint(column));
                EXPECT_GE(header->sectionSize(column), needed)
                    << "column " << column << " ("
                    << list->model()->headerData(column, Qt::Horizontal).toString().toStdString() << ")";
            }
            EXPECT_GE(header->sectionSize(0), header->fontMetrics().horizontalAdvance(QStringLiteral("a map with a long")));
            checked = true;
            d->reject();
        },
        [&] { return dialog.Execute(); });
    EXPECT_TRUE(checked);
}

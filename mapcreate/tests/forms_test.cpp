// The plan and user-map forms on a real map view: what they show, the
// records they fill byte by byte, and creation that never overwrites and
// tells why it failed.
#include "Unit2.h"
#include "boxes.h"
#include "Unit3.h"
#include "mapcmp.h"
#include "newmap.h"
#include "paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

using testing_boxes::BoxesDuring;

std::string Bytes(const void* record, size_t offset, size_t size)
{
    return std::string(static_cast<const char*>(record) + offset, size);
}

double Real(const void* record, size_t offset)
{
    double v;
    std::memcpy(&v, static_cast<const char*>(record) + offset, sizeof v);
    return v;
}

int32_t Int(const void* record, size_t offset)
{
    int32_t v;
    std::memcpy(&v, static_cast<const char*>(record) + offset, sizeof v);
    return v;
}

// The accessible name of a box: its label's text through the buddy, or its
// own name.
QString NameOf(QWidget* form, QLineEdit* box)
{
    if (!box->accessibleName().isEmpty())
        return box->accessibleName();
    for (QLabel* l : form->findChildren<QLabel*>())
        if (l->buddy() == box)
            return l->text();
    return {};
}

class MapForms : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    TMapView view;
};

}  // namespace

TEST_F(MapForms, PlanFormDefaultsAndRecordBytes)
{
    TForm2 form(&view);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Размеры плана"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Создать"));
    const std::pair<QLineEdit*, const char*> boxes[] = {
        {form.Edit1, "Имя файла"}, {form.Edit2, "Заголовок"}, {form.Edit3, "Масштаб"},
        {form.Edit4, "Номенклатура"}, {form.Edit5, "Имя листа"}, {form.Edit6, "Имя файда заголовка"},
        {form.Edit9, "Файл классификатора"}};
    for (const auto& [box, label] : boxes)
        EXPECT_EQ(NameOf(&form, box), QString::fromUtf8(label));
    EXPECT_FALSE(NameOf(&form, form.Edit7).isEmpty());
    EXPECT_FALSE(NameOf(&form, form.Edit8).isEmpty());
    EXPECT_EQ(form.Edit6->text(), QStringLiteral("2-07-35       "));
    // The full path it will write: beside the program run from the build tree.
    EXPECT_EQ(form.PathEdit->text(), rtl::ProgramFolder() + "/new.map");
    form.Edit1->setText(Path("x.map"));
    EXPECT_EQ(form.PathEdit->text(), Path("x.map"));

    const MAPPLANREC r = form.PlanRecord();
    static_assert(sizeof r == 432);
    // Title in code page 1251, zero-filled; the lengths are the view's.
    EXPECT_EQ(Bytes(&r, 4, 21), std::string("\xC7\xE0\xEB\xE8\xE2 \xEF\xE5\xF2\xF0\xE0 \xC2\xE5\xEB\xE8\xEA\xEE\xE3\xEE", 20) + '\0');
    EXPECT_EQ(Int(&r, 36), 2000);
    EXPECT_EQ(Bytes(&r, 44, 8), std::string("2-07-35\0", 8));
    EXPECT_EQ(Bytes(&r, 76, 10), std::string("\xE1.\xCF\xE0\xF2\xF0\xEE\xEA\xEB\0", 10));
    EXPECT_EQ(Bytes(&r, 108, 15), std::string("2-07-35       \0", 15));
    const double corners[8] = {0, 0, 1000, 0, 1000, 1000, 0, 1000};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Real(&r, 368 + 8 * i), corners[i]) << i;

    // Long texts are cut after code page 1251: 31 and 255 bytes.
    form.Edit2->setText(QString(40, QChar(0x0416)));  // Ж, one byte in code page 1251
    form.Edit6->setText(QString(300, 'h'));
    form.Edit7->setText("-5");
    form.Edit8->setText("+70");
    const MAPPLANREC cut = form.PlanRecord();
    EXPECT_EQ(Bytes(&cut, 4, 32), std::string(31, '\xC6') + '\0');
    EXPECT_EQ(Bytes(&cut, 108, 256), std::string(255, 'h') + '\0');
    EXPECT_EQ(Real(&cut, 368), -5);
    EXPECT_EQ(Real(&cut, 384), 70);
}

// Every box that must be an integer, and a text the map's code page lacks,
// stop the form before anything is created.
TEST_F(MapForms, PlanFormRefusesBadBoxes)
{
    TForm2 form(&view);
    form.Edit1->setText(Path("bad.map"));
    // Each refusal in Russian, naming the box and what it must hold.
    const struct {
        QLineEdit* box;
        const char* text;
        const char* said;
    } cases[] = {
        {form.Edit3, "2.5",
         "Масштаб: «2.5» — не целое число. Нужно: знаменатель масштаба, целое число от 1 до 100000000 (2000 — это "
         "1:2000)."},
        {form.Edit7, "x", "Нижняя граница листа: «x» — не целое число. Нужно: координата юго-западного угла"},
        {form.Edit8, "1000.5", "Верхняя граница листа: «1000.5» — не целое число. Нужно: координата северо-восточного"},
        {form.Edit2, "Залив 🐟", "Заголовок: "},
    };
    for (const auto& [box, text, words] : cases) {
        const QString before = box->text();
        box->setText(QString::fromUtf8(text));
        const QStringList boxes = BoxesDuring([&] { form.Button1->click(); });
        ASSERT_EQ(boxes.size(), 1) << text;
        EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8(words))) << boxes[0].toStdString();
        EXPECT_FALSE(QFile::exists(Path("bad.map"))) << text;
        box->setText(before);
    }
}

TEST_F(MapForms, PlanFormCreatesOpensAndShowsTheMap)
{
    TForm2 form(&view);
    form.show();
    form.Edit1->setText(Path("plan.map"));
    form.Edit7->setText("100");
    form.Edit8->setText("900");
    EXPECT_TRUE(BoxesDuring([&] { form.Button1->click(); }).isEmpty());
    EXPECT_EQ(view.MapFileName(), Path("plan.map"));
    EXPECT_TRUE(view.MapView());
    EXPECT_EQ(view.MapScale(), 2000);
    EXPECT_EQ(view.MapName(), QStringLiteral("Залив петра Великого"));
    const TMapDFrame extent = view.GetMapFrame(PP_PLANE);
    EXPECT_EQ(extent.X1, 100);
    EXPECT_EQ(extent.Y2, 900);
    EXPECT_FALSE(form.isVisible());
}

// An existing file is never handed to the library: it stays byte for byte,
// the form says so and stays open; the open map stays open.
TEST_F(MapForms, AnExistingFileIsKept)
{
    for (const char* name : {"kept.map", "kept.sit"}) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a surveyor's earlier work");
        file.close();
    }
    TForm2 plan(&view);
    plan.show();
    plan.Edit1->setText(Path("kept.map"));
    const QStringList said = BoxesDuring([&] { plan.Button1->click(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("уже существует"))) << said[0].toStdString();
    EXPECT_TRUE(plan.isVisible());

    TForm3 site(&view);
    site.Edit1->setText(Path("kept.sit"));
    EXPECT_EQ(BoxesDuring([&] { site.Button1->click(); }).size(), 1);
    for (const char* name : {"kept.map", "kept.sit"}) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "a surveyor's earlier work");
    }
    EXPECT_EQ(view.MapFileName(), QString());
}

// A scale or bounds the library refuses, and a missing classifier, are
// reported with the reason; nothing is created and the form stays open.
TEST_F(MapForms, RefusalsAreReportedWithTheReason)
{
    TForm2 form(&view);
    form.show();
    form.Edit1->setText(Path("refused.map"));
    form.Edit3->setText("0");
    QStringList said = BoxesDuring([&] { form.Button1->click(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Карта ") + Path("refused.map") + QStringLiteral(" не создана: ")))
        << said[0].toStdString();
    // Which parameter, and what it may be.
    EXPECT_TRUE(said[0].contains(QStringLiteral("масштаб 0, допустимо от 1 до 100000000"))) << said[0].toStdString();
    form.Edit3->setText("2000");
    form.Edit8->setText("0");  // an empty sheet
    said = BoxesDuring([&] { form.Button1->click(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("не создана: "))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("рамка листа X от 0 до 0, Y от 0 до 0 — верхняя граница должна быть "
                                                "больше нижней")))
        << said[0].toStdString();
    form.Edit8->setText("1000");
    form.Edit9->setText(Path("none.rsc"));
    said = BoxesDuring([&] { form.Button1->click(); });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(Path("none.rsc")));
    EXPECT_FALSE(QFile::exists(Path("refused.map")));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MapForms, UserMapFormDefaultsRecordAndBorder)
{
    TForm3 form(&view);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Карта"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Построить"));
    EXPECT_EQ(NameOf(&form, form.Edit1), QStringLiteral("Файл карты"));
    EXPECT_EQ(NameOf(&form, form.Edit4), QStringLiteral("главная параллель"));
    for (QLineEdit* box : {form.Edit5, form.Edit6, form.Edit7})
        EXPECT_FALSE(NameOf(&form, box).isEmpty());
    EXPECT_EQ(form.PathEdit->text(), rtl::ProgramFolder() + "/new1.sit");

    form.Edit4->setText("43");
    form.Edit5->setText("not read");
    const MAPSITEREC r = form.SiteRecord();
    static_assert(sizeof r == 80);
    EXPECT_EQ(Bytes(&r, 4, 8), "\xCF\xF0\xEE\xEB\xE8\xE2 \xC1");  // "Пролив Б"
    EXPECT_EQ(Int(&r, 36), 0);
    EXPECT_EQ(Int(&r, 40), 1);
    EXPECT_EQ(Int(&r, 44), 2000);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Real(&r, 48 + 8 * i), 43.0);

    form.show();
    form.Edit1->setText(Path("site.sit"));
    EXPECT_TRUE(BoxesDuring([&] { form.Button1->click(); }).isEmpty());
    EXPECT_EQ(view.MapFileName(), Path("site.sit"));
    EXPECT_TRUE(view.MapView());
    const TMapDFrame extent = view.GetMapFrame(PP_PLANE);
    EXPECT_EQ(extent.X1, 1000);
    EXPECT_EQ(extent.Y1, 0);
    EXPECT_EQ(extent.X2, 2000);
    EXPECT_EQ(extent.Y2, 1000);
    EXPECT_FALSE(form.isVisible());
}

// Both forms as a newcomer meets them: every box with a label one can see,
// «Отмена» that closes the form and creates nothing, and the path that will
// be written shown whole: its beginning and its file name, the middle left
// out when it is too long, all of it in the tooltip.
TEST_F(MapForms, EveryBoxLabelledACancelAndThePathInSight)
{
    TForm2 plan(&view);
    TForm3 site(&view);
    for (QWidget* form : std::initializer_list<QWidget*>{&plan, &site}) {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        for (QLineEdit* box : form->findChildren<QLineEdit*>()) {
            const auto labels = form->findChildren<QLabel*>();
            const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == box; });
            ASSERT_NE(label, labels.end()) << box->text().toStdString() << " has no label";
            EXPECT_TRUE((*label)->isVisible());
            EXPECT_FALSE((*label)->text().isEmpty());
        }
    }
    for (auto [form, cancel, name] : {std::tuple<QWidget*, QPushButton*, QLineEdit*>{&plan, plan.CancelButton, plan.Edit1},
                                      {&site, site.CancelButton, site.Edit1}}) {
        name->setText(Path("cancelled.map"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
        EXPECT_TRUE(BoxesDuring([&] { cancel->click(); }).isEmpty());
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(QFile::exists(Path("cancelled.map")));
    }

    plan.show();
    const QString deep = Path("") + QString(4, 'a') + QString("/b").repeated(60) + "/new.map";
    plan.Edit1->setText(deep);
    const QString full = QDir::cleanPath(deep);
    EXPECT_EQ(plan.PathEdit->text(), full) << "a screen reader reads it whole";
    EXPECT_EQ(plan.PathEdit->toolTip(), full);
    const QString shown = newmap::ShownPath(plan.PathEdit);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(full.left(8))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/new.map"))) << shown.toStdString();
    EXPECT_LE(plan.PathEdit->fontMetrics().horizontalAdvance(shown), plan.PathEdit->width());
    plan.Edit1->setText(QStringLiteral("/n.map"));
    EXPECT_EQ(newmap::ShownPath(plan.PathEdit), QStringLiteral("/n.map")) << "a short path is shown as it is";
}

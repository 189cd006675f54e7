// The semantic choice form over the classifier of one site.
#include "DlgSemCh.h"
#include "dialogkit.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace dialogkit;

namespace {

// A user map whose classifier differs from the document's: codes of seven
// and eight digits, and names of its own.
class SemanticChoice : public ::testing::Test {
protected:
    // Opens a plan and attaches a user map whose own classifier has three semantics. Their codes
    // have one, seven and eight digits, so sorting by name, by text and by number gives three
    // different orders.
    void SetUp() override
    {
        mapZuvEdozasStart();
        const std::string rsc = WriteText(dir / "own.rsc", R"({"format":"lotvel-rsc","version":1,
            "layers":[{"key":"L","name":"Слой"}],
            "semantics":[{"code":10000000,"key":"BIG","name":"Альфа"},{"code":5,"key":"SMALL","name":"Бета"},
                         {"code":9000000,"key":"MID","name":"Гамма"}],
            "objects":[{"code":1,"local":"mark","key":"K1","name":"Знак","layer":1}]})");
        map = mapOpenData(MakePlan(dir / "plan.map").c_str(), 0);
        ASSERT_NE(map, 0);
        site = mapOpenSiteForMap(map, MakeSite(dir / "own.sit", rsc).c_str(), 0);
        ASSERT_NE(site, 0);
    }
    // Closes the plan's document that SetUp opened.
    void TearDown() override { mapCloseData(map); }

    // Reads one column's texts from top to bottom. Every cell in the column must hold an item, or
    // the call to text() goes through a null item.
    static QStringList Column(QTableWidget* grid, int column)
    {
        QStringList texts;
        for (int row = 0; row < grid->rowCount(); ++row)
            texts << grid->item(row, column)->text();
        return texts;
    }

    TempDir dir;
    HMAP map = 0;
    HSITE site = 0;
};

}  // namespace

TEST_F(SemanticChoice, ListsTheSitesOwnClassifierInNameOrNumericCodeOrder)
{
    TfrmSemanticChoice form;
    QStringList byName, byCode, names;
    QString key;
    const int code = WithDialog(
        [&](QDialog* dialog) {
            auto* grid = dialog->findChild<QTableWidget*>(QStringLiteral("sgSemName"));
            byName = Column(grid, 0);
            // Emits the header's click signal directly, as a click on column 0 would, to switch
            // the grid to code order.
            grid->horizontalHeader()->sectionClicked(0);  // code order
            byCode = Column(grid, 0);
            names = Column(grid, 1);
            key = dialog->findChild<QLabel*>(QStringLiteral("lbCurrKey"))->text();
            // In code order, row 1 holds 9000000 (Гамма), so OK chooses that semantic.
            grid->setCurrentCell(1, 0);
            dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        },
        [&] { return form.Choose(map, site, 9000000); });
    // By name the order is Альфа, Бета, Гамма, so the codes read 10000000, 5, 9000000. The code 5
    // is padded to six characters.
    EXPECT_EQ(byName, QStringList({QStringLiteral("10000000"), QStringLiteral("     5"), QStringLiteral("9000000")}));
    // The order is numeric, not textual: as text, "10000000" would come before "9000000".
    EXPECT_EQ(byCode, QStringList({QStringLiteral("     5"), QStringLiteral("9000000"), QStringLiteral("10000000")}));
    EXPECT_EQ(names, QStringList({QStringLiteral("Бета"), QStringLiteral("Гамма"), QStringLiteral("Альфа")}));
    EXPECT_EQ(key, QStringLiteral("Ключ: MID"));  // opened on the current code
    EXPECT_EQ(code, 9000000);
    EXPECT_EQ(form.ChosenKey(), QStringLiteral("MID"));
    EXPECT_EQ(form.ChosenName(), QStringLiteral("Гамма"));
    // Гамма is the third semantic listed in the classifier.
    EXPECT_EQ(form.ChosenNumber(), 3);

    // Cancel, and OK with no row chosen, choose nothing.
    EXPECT_EQ(WithDialog([](QDialog* d) { d->reject(); }, [&] { return form.Choose(map, site, 5); }), 0);
    EXPECT_EQ(WithDialog(
                  [](QDialog* d) {
                      d->findChild<QTableWidget*>(QStringLiteral("sgSemName"))->clearSelection();
                      d->accept();
                  },
                  [&] { return form.Choose(map, site, 5); }),
              0);
    // With no document and no site, Choose gives 0 without a form. The call is made without
    // WithDialog, so a form that did open would block.
    EXPECT_EQ(form.Choose(0, 0, 5), 0);  // no document: no form
}

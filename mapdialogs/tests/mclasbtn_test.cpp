// The classifier code editor over a plan and a user map with a classifier
// of its own.
#include "DlgSemCh.h"
#include "dialogkit.h"
#include "mClasBtn.h"
#include "mapcmp.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace dialogkit;

namespace {

// Rows whose value under this role is zero are group rows rather than kinds, so ReadKinds and
// Choose skip them.
constexpr int kIncodeRole = Qt::UserRole + 2;  // the kind tree's internal codes

// The user map's classifier: two kinds and three semantics of its own.
const char* const kOwnClassifier = R"({"format":"lotvel-rsc","version":1,
    "layers":[{"key":"L","name":"Слой"}],
    "semantics":[{"code":10000000,"key":"BIG","name":"Альфа"},{"code":5,"key":"SMALL","name":"Бета"},
                 {"code":9000000,"key":"MID","name":"Гамма"}],
    "objects":[{"code":500,"local":"mark","key":"BUOY","name":"Буй","layer":1},
               {"code":600,"local":"mark","key":"BEACON","name":"Маяк","layer":1}]})";

class ClassEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        mapZuvEdozasStart();
        ASSERT_TRUE(view.MapOpen(QString::fromStdString(MakePlan(dir / "plan.map")), false));
        const std::string rsc = WriteText(dir / "own.rsc", kOwnClassifier);
        // Append returns the new site's number, so the user map with its own classifier becomes
        // site 1 and the plan stays site 0.
        ASSERT_EQ(view.MapSites()->Append(QString::fromStdString(MakeSite(dir / "own.sit", rsc))), 1);
        // The code is set as plain text, without a choice or a lookup, so InCode stays 0 until a
        // kind is set.
        box.setText(QStringLiteral("12120000"));
        box.SetMapView(&view);
        box.show();
    }

    int Incode(int site, int excode)
    {
        const HMAP map = view.GetMapHandle();
        // Turns an external code into the internal code in one site's classifier: site number to
        // site ident, then to its classifier, then to the LOCAL_MARK internal code.
        return mapGetRscObjectExcodeIncode(mapGetRscIdent(map, mapGetSiteIdent(map, site)), excode, LOCAL_MARK);
    }

    // The kinds the dialog offers (external codes) and the one it opened on.
    static void ReadKinds(QDialog* d, QStringList& codes, int& current)
    {
        auto* tree = d->findChild<QTreeWidget*>(QStringLiteral("Kinds"));
        ASSERT_NE(tree, nullptr);
        // Each kind row's external code is read from column 1. The current kind is 0 when the tree
        // has no current item.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, kIncodeRole).toInt())
                codes << (*it)->text(1);
        current = tree->currentItem() ? tree->currentItem()->data(0, kIncodeRole).toInt() : 0;
    }

    static void Choose(QDialog* d, int incode)
    {
        auto* tree = d->findChild<QTreeWidget*>(QStringLiteral("Kinds"));
        // If no row matches the internal code, the current item stays as it was and the dialog is
        // still accepted.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, kIncodeRole).toInt() == incode)
                tree->setCurrentItem(*it);
        d->accept();
    }

    TempDir dir;
    TMapView view;
    TMapClassEdit box;
};

}  // namespace

TEST_F(ClassEdit, TypingAndTheKindChoiceThroughButtonAndAltDown)
{
    int after = 0;
    QObject::connect(&box, &TMapClassEdit::OnAfterDialog, [&](QObject* sender, QString&, bool& result) {
        EXPECT_EQ(sender, &box);
        EXPECT_TRUE(result);
        ++after;
    });
    const int track = Incode(0, 12120000);
    const int fix = Incode(0, 11200000);

    // The stored code, neither chosen nor looked up, opens the choice on its
    // kind; cancel changes nothing.
    int current = 0;
    QStringList codes;
    // WithDialog runs the first lambda on the dialog that the second one opens; ButtonClick opens
    // the choice without a mouse click.
    WithDialog([&](QDialog* d) { ReadKinds(d, codes, current); d->reject(); }, [&] { box.ButtonClick(); return 0; });
    // The dialog opens on the kind whose external code is the box's text, 12120000, read in the
    // plan's classifier.
    EXPECT_EQ(current, track);
    EXPECT_EQ(box.InCode(), 0);

    // Typing changes the text only.
    box.clear();
    QTest::keyClicks(&box, QStringLiteral("123"));
    EXPECT_EQ(box.text(), QStringLiteral("123"));
    EXPECT_EQ(box.InCode(), 0);
    EXPECT_TRUE(box.Key().isEmpty());

    box.SetInCode(track);
    EXPECT_EQ(box.text(), QStringLiteral("12120000"));
    // The key is the one the plan's classifier gives for that internal code.
    EXPECT_EQ(box.Key(), QString::fromUtf8(mapGetRscObjectKey(mapGetRscIdent(view.GetMapHandle(), view.GetMapHandle()), track)));

    // Alt+Down opens the choice; cancel changes nothing.
    codes.clear();
    current = 0;
    WithDialog([&](QDialog* d) { ReadKinds(d, codes, current); d->reject(); },
               [&] { QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier); return 0; });
    EXPECT_EQ(current, track);
    EXPECT_TRUE(codes.contains(QStringLiteral("11200000")));
    EXPECT_EQ(box.text(), QStringLiteral("12120000"));
    // OnAfterDialog has not fired after two cancelled dialogs; it fires once after the accepted
    // choice below.
    EXPECT_EQ(after, 0);

    // The button: the chosen kind becomes the box's.
    WithDialog([&](QDialog* d) { Choose(d, fix); }, [&] { QTest::mouseClick(box.Button(), Qt::LeftButton); return 0; });
    EXPECT_EQ(box.text(), QStringLiteral("11200000"));
    EXPECT_EQ(box.InCode(), fix);
    EXPECT_EQ(box.Choice().ExCode, 11200000);
    EXPECT_EQ(box.SiteNum(), 0);
    EXPECT_EQ(after, 1);

    box.SetSiteNum(2);  // one user map only
    EXPECT_EQ(box.SiteNum(), 0);
    // A key missing from the classifier returns false and leaves the text as it was.
    EXPECT_FALSE(box.SelectByKey(QStringLiteral("NO_SUCH_KEY")));
    EXPECT_EQ(box.text(), QStringLiteral("11200000"));
}

// A box on the user map chooses among the user map's kinds and reads the
// choice in that classifier.
TEST_F(ClassEdit, KindChoiceUsesTheSitesOwnClassifier)
{
    // From here the box looks up codes and offers kinds from own.rsc's classifier, not the plan's.
    box.SetSiteNum(1);
    ASSERT_EQ(box.SiteNum(), 1);
    // SetKey finds BUOY in the site's classifier and shows its external code, 500.
    box.SetKey(QStringLiteral("BUOY"));
    ASSERT_EQ(box.text(), QStringLiteral("500"));

    int current = 0;
    QStringList codes;
    WithDialog(
        [&](QDialog* d) {
            ReadKinds(d, codes, current);
            Choose(d, Incode(1, 600));
        },
        [&] { box.ButtonClick(); return 0; });
    // Only own.rsc's two kinds are offered; none of the plan's kinds appear.
    EXPECT_EQ(codes, QStringList({QStringLiteral("500"), QStringLiteral("600")}));
    EXPECT_EQ(current, Incode(1, 500));
    EXPECT_EQ(box.text(), QStringLiteral("600"));
    EXPECT_EQ(box.Key(), QStringLiteral("BEACON"));
    EXPECT_EQ(box.SiteNum(), 1);
}

TEST_F(ClassEdit, SemanticKindsChooseInTheSemanticForm)
{
    // dkSemCode makes the button open the semantic form, with its sgSemName grid, instead of the
    // kind tree.
    box.SetDialogKind(dkSemCode);
    box.SetSiteNum(1);
    box.SetKey(QStringLiteral("SMALL"));
    ASSERT_EQ(box.text(), QStringLiteral("5"));

    QStringList byCode;
    WithDialog(
        [&](QDialog* d) {
            auto* grid = d->findChild<QTableWidget*>(QStringLiteral("sgSemName"));
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Семантика из классификатора"));
            // Clicking the code column sorts the rows by number: 5, 9000000, 10000000. A text sort
            // would have put 10000000 first.
            grid->horizontalHeader()->sectionClicked(0);
            for (int row = 0; row < grid->rowCount(); ++row)
                byCode << grid->item(row, 0)->text().trimmed();
            // After sorting, row 2 holds code 10000000, whose key is BIG.
            grid->setCurrentCell(2, 1);
            d->accept();
        },
        [&] { box.ButtonClick(); return 0; });
    EXPECT_EQ(byCode, QStringList({QStringLiteral("5"), QStringLiteral("9000000"), QStringLiteral("10000000")}));
    EXPECT_EQ(box.text(), QStringLiteral("10000000"));
    EXPECT_EQ(box.Key(), QStringLiteral("BIG"));
    EXPECT_EQ(box.SemanticCode(), 10000000);
    // For a semantic choice the code itself is read from SemanticCode, while InCode reads 1.
    EXPECT_EQ(box.InCode(), 1);
}

// The view selection dialog on a shown view: the display content and the
// object search, through the dialog library.
#include "DlgSel.h"
#include "dialogkit.h"
#include "mapcmp.h"
#include "mapselt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace dialogkit;

namespace {

// A plan with `sites` user maps, in a shown view, and the dialog on it.
class SelectDialog : public ::testing::Test {
protected:
    void Open(int sites)
    {
        mapZuvEdozasStart();
        view.resize(300, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(view.MapOpen(QString::fromStdString(MakePlan(dir / "plan.map")), true));
        for (int i = 1; i <= sites; ++i)
            ASSERT_EQ(view.MapSites()->Append(QString::fromStdString(MakeSite(dir / ("u" + std::to_string(i) + ".sit")))), i);
        dialog.SetMapView(&view);
    }

    int ViewFlag(int site) { return mapGetSiteViewFlag(view.GetMapHandle(), mapGetSiteIdent(view.GetMapHandle(), site)); }

    static QTreeWidget* Content(QDialog* d) { return d->findChild<QTreeWidget*>(QStringLiteral("Content")); }
    static QComboBox* Maps(QDialog* d) { return d->findChild<QComboBox*>(QStringLiteral("Maps")); }

    TempDir dir;
    TMapView view;
    TMapSelectDialog dialog;
};

}  // namespace

// The main window's "Слои...": a user map the user unticks stays hidden after
// the view paints again; Cancel changes nothing; All shows everything.
TEST_F(SelectDialog, DisplayContentKeepsTheUsersMapChoiceThroughThePaint)
{
    Open(1);
    view.SetViewSelectEnabled(true);
    TMapSelect* select = view.ViewSelect();

    EXPECT_FALSE(WithDialog(
        [](QDialog* d) {
            Content(d)->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            d->reject();
        },
        [&] { return dialog.Execute(select, 0); }));
    EXPECT_EQ(dialog.ModalResult(), 2);
    EXPECT_TRUE(select->SiteView(1));
    EXPECT_EQ(ViewFlag(1), 1);

    EXPECT_TRUE(WithDialog(
        [](QDialog* d) {
            Content(d)->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            d->accept();
        },
        [&] { return dialog.Execute(select, 0); }));
    EXPECT_EQ(dialog.ModalResult(), 1);
    EXPECT_TRUE(select->Changed());
    view.Repaint();
    EXPECT_FALSE(select->Changed());  // the paint applied it
    EXPECT_FALSE(select->SiteView(1));
    EXPECT_TRUE(select->SiteView(0));
    EXPECT_EQ(ViewFlag(1), 0);
    EXPECT_EQ(ViewFlag(0), 1);

    EXPECT_TRUE(WithDialog([](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("All"))->click(); },
                           [&] { return dialog.Execute(select, 0); }));
    EXPECT_EQ(dialog.ModalResult(), 8);
    view.Repaint();
    EXPECT_TRUE(select->SiteView(1));
    EXPECT_EQ(ViewFlag(1), 1);
}

// A selection other than the view's own is edited without leaving its
// choice in the document.
TEST_F(SelectDialog, AnotherSelectionLeavesTheDocumentShowingTheViewsOwn)
{
    Open(1);
    view.SetViewSelectEnabled(true);
    TMapSelect other(&view);
    EXPECT_TRUE(WithDialog(
        [](QDialog* d) {
            Content(d)->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            d->accept();
        },
        [&] { return dialog.Execute(&other, 0); }));
    EXPECT_FALSE(other.SiteView(1));
    EXPECT_TRUE(view.ViewSelect()->SiteView(1));
    EXPECT_EQ(ViewFlag(1), 1);
    EXPECT_FALSE(dialog.Execute(nullptr, 0));
}

// The search settings go to the dialog and come back: one map of three, then
// all maps again.
TEST_F(SelectDialog, SearchRoundTripOnThreeUserMaps)
{
    Open(3);
    TMapSelect select(&view);
    dialog.SeekMapAll = true;
    int openedOn = 0;
    EXPECT_TRUE(WithDialog(
        [&](QDialog* d) {
            openedOn = Maps(d)->currentData().toInt();
            Maps(d)->setCurrentIndex(Maps(d)->findData(3));
            d->findChild<QCheckBox*>(QStringLiteral("Local3"))->setChecked(false);
            d->findChild<QCheckBox*>(QStringLiteral("Visual"))->setChecked(true);
            d->accept();
        },
        [&] { return dialog.Execute(&select, 1); }));
    EXPECT_EQ(openedOn, -2);
    EXPECT_EQ(dialog.ModalResult(), 1);
    EXPECT_FALSE(dialog.SeekMapAll);
    EXPECT_EQ(dialog.SeekMapNumber, 3);
    EXPECT_TRUE(dialog.SeekVisual);
    for (int site = 0; site <= 3; ++site)
        EXPECT_EQ(select.SiteView(site), site == 3) << site;
    EXPECT_EQ(mapIsLocalSelected(select.Context(3), LOCAL_TEXT), 0);
    EXPECT_NE(mapIsLocalSelected(select.Context(1), LOCAL_TEXT), 0);  // the other maps keep theirs

    // It opens on map 3; the user takes all maps.
    EXPECT_TRUE(WithDialog(
        [&](QDialog* d) {
            openedOn = Maps(d)->currentData().toInt();
            Maps(d)->setCurrentIndex(Maps(d)->findData(-2));
            d->accept();
        },
        [&] { return dialog.Execute(&select, 1); }));
    EXPECT_EQ(openedOn, 3);
    EXPECT_TRUE(dialog.SeekMapAll);
    for (int site = 0; site <= 3; ++site)
        EXPECT_TRUE(select.SiteView(site)) << site;

    // Cancel reads no contexts back, yet takes the settings.
    dialog.RestoreEnabled = true;
    EXPECT_FALSE(WithDialog([&](QDialog* d) { d->reject(); }, [&] { return dialog.Execute(&select, 1); }));
    EXPECT_EQ(dialog.ModalResult(), 2);
    EXPECT_TRUE(dialog.SeekMapAll);
    EXPECT_EQ(dialog.SeekMapNumber, 3);
    EXPECT_FALSE(dialog.SeekVisual);
}

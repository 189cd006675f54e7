// The dialog library as the map components use it: loaded by name, its
// dialogs driven through their widgets.
#include "maptask.h"
#include "rarodoze.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

// Faults the library must survive, made at its boundary with the engine: the
// executable's own definitions of two engine entry points stand in front of
// the engine's (they are exported to the dialog library, see CMakeLists.txt)
// and pass every call on unless a test asks otherwise.
namespace fault {

// Counts down by one on each read that passes; the read that finds it at 0 throws instead. With 2,
// the first two reads go through and the third throws. Any negative value never throws, and
// TearDown sets it back to -1.
int readsBeforeFailure = -1;  // reads of objects by key before one throws, -1 never
// Holds only the reads that returned, in order, so a test can check afterwards what became of each
// handle. The read that throws adds nothing.
std::vector<HOBJ> read;       // the handles the reads handed out
// The check in mapCreateSiteSelectContext also requires a non-zero site, so leaving this at 0
// affects no site.
HSITE noContextFor = 0;       // a site whose selection contexts cannot be made

// Finds the definition of `name` that comes after this executable in the dynamic lookup order, so
// each wrapper below can pass calls on to the engine's own entry point. dlsym gives null when
// there is none.
template <class F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace fault

// Runs in place of the engine's reader for the dialog library as well, because the executable's
// definitions are exported to it.
extern "C" HOBJ mapReadObjectByKey(HMAP map, HSITE site, int key)
{
    // The lookup is done once, on the first call, and kept for later ones.
    static const auto next = fault::Next<HOBJ (*)(HMAP, HSITE, int)>("mapReadObjectByKey");
    // Throws before the engine is called, so the failing read opens no handle and only earlier
    // reads have anything to give back.
    if (fault::readsBeforeFailure == 0)
        throw std::bad_alloc();  // as an allocation failing in the middle of a search
    if (fault::readsBeforeFailure > 0)
        --fault::readsBeforeFailure;
    // Every read that does not throw is passed on and its handle recorded, whether or not the
    // counter is in use.
    const HOBJ o = next(map, site, key);
    fault::read.push_back(o);
    return o;
}

// Makes only the chosen site fail: its context comes back as 0, and every other site goes to the
// engine.
extern "C" HSELECT mapCreateSiteSelectContext(HMAP map, HSITE site)
{
    static const auto next = fault::Next<HSELECT (*)(HMAP, HSITE)>("mapCreateSiteSelectContext");
    return site != 0 && site == fault::noContextFor ? 0 : next(map, site);
}

namespace {

using ChoiceFn = int (*)(HMAP, const FormTaskParams*, HOBJ, const ChoiceParams*, const char*);
using StaffFn = int (*)(HMAP, const FormTaskParams*, int32_t*, int);
using SearchFn = int (*)(HMAP, const FormTaskParams*, SeekParams*);
using PickFn = int (*)(HOBJ, const double*, int, const CheckSelectParams*, const FormTaskParams*);

// Each test gets a fresh plane document in its own temporary directory, the dialog library loaded,
// and all four entry points resolved. TearDown clears the test hooks so that later tests run
// unhindered.
class DialogLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so this must be a writable array and not a string
        // literal.
        char pattern[] = "/tmp/lotvel-dialogs-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        mapZuvEdozasStart();
        // Value-initialising the record leaves Corner[0] at (0, 0). With the three corners set
        // below, the sheet is a 1000 by 1000 square at scale 1:2000, the same scale AddUserMap
        // gives user maps.
        MAPPLANREC rec{};
        rec.Length = sizeof rec;
        rec.Sheet.Length = sizeof rec.Sheet;
        rec.Scale = 2000;
        rec.Sheet.Corner[1] = {1000, 0};
        rec.Sheet.Corner[2] = {1000, 1000};
        rec.Sheet.Corner[3] = {0, 1000};
        const std::string file = dir_ + "/plan.map";
        // Every map in these tests uses this one classifier from the build directory, so kind
        // codes are the same on all sites.
        const std::string rsc = std::string(LOTVEL_BIN_DIR) + "/plan501.rsc";
        // A fatal assertion here ends SetUp, and gtest then skips the test body.
        map_ = mapCreatePlane(file.c_str(), rsc.c_str(), &rec);
        ASSERT_NE(map_, 0);
        // The document handle also serves as the handle of its own first site, as it does in every
        // site-taking call in these tests.
        rsc_ = mapGetRscIdent(map_, map_);
        ASSERT_NE(rsc_, 0);
        // Loaded by the same name the map components use, so the tests go through the same lookup
        // they do.
        library_ = std::make_unique<TMapLibrary>(QStringLiteral("RARODOZE.DLL"));
        ASSERT_TRUE(library_->IsLoaded());
        choice_ = library_->Resolve<ChoiceFn>("medChoiceTypeObjectParm");
        staff_ = library_->Resolve<StaffFn>("selSetViewStaffEx");
        pick_ = library_->Resolve<PickFn>("formCheckAndSelectObject");
        search_ = library_->Resolve<SearchFn>("selSetObjectsSearchEx");
        // All four must resolve; a test that used a null pointer would crash rather than fail.
        ASSERT_TRUE(choice_ && staff_ && pick_ && search_);
    }
    void TearDown() override
    {
        // The test hooks are reset first, so a test that stopped at an assertion cannot leave a
        // throwing reader or a missing context for the next test.
        fault::readsBeforeFailure = -1;
        fault::noContextFor = 0;
        fault::read.clear();
        // The library is unloaded before the document is closed, and the directory is removed only
        // after that, once no map file is open.
        library_.reset();
        mapCloseData(map_);
        std::filesystem::remove_all(dir_);
    }

    // Turns an external code plus localization into the classifier's internal code. The tests
    // treat 0 as "no such kind".
    int Incode(int excode, int local) { return mapGetRscObjectExcodeIncode(rsc_, excode, local); }

    // Commits a point object of the document's map; returns its key.
    int AddPoint(int excode, double x, double y, int botScale = 1)
    {
        const HOBJ o = mapCreateObject(map_, 1, 0x7FFD7FFD, 0);
        mapRegisterObject(o, excode, LOCAL_MARK);
        mapAppendPointPlane(o, x, y, 0);
        mapSetObjectBotScale(o, botScale);
        // The key is what the pick list shows in its third column. A key of 0 means the commit
        // failed, which callers assert against.
        const int key = mapCommitWithPlace(o);
        // Only the working handle is freed; the committed object stays in the map under its key.
        mapFreeObject(o);
        return key;
    }

    // A new user map of the document, with the document's classifier.
    HSITE AddUserMap(const std::string& name)
    {
        MAPSITEREC rec{};
        rec.Length = sizeof rec;
        rec.Kind = 1;
        rec.Scale = 2000;
        const std::string file = dir_ + "/" + name;
        const std::string rsc = std::string(LOTVEL_BIN_DIR) + "/plan501.rsc";
        // The new site file is created and closed at once, then opened again into the document, so
        // it joins the document's list of sites. A 0 result means the open failed.
        mapCloseMap(mapCreateSite(file.c_str(), rsc.c_str(), &rec));
        return mapOpenSiteForMap(map_, file.c_str(), 0);
    }

    // Runs the call with the dialog answered by `answer`.
    template <class Call>
    int WithDialog(std::function<void(QDialog*)> answer, Call call)
    {
        // The timer is queued before the call. It can only fire inside the modal loop that the
        // call's dialog runs, where it finds that dialog and hands it to `answer`.
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answered = true;
            // `answer` must close the dialog by accepting, rejecting or clicking a button that
            // ends it; otherwise `call` never returns.
            answer(dialog);
        });
        // Calls that are expected to show no dialog are made directly, not through this helper,
        // because `answered` would stay false and the expectation below would fail.
        const int result = call();
        EXPECT_TRUE(answered);
        return result;
    }

    // Walks every item in pre-order, children included, and returns the first one `match` accepts,
    // or nullptr when there is none.
    static QTreeWidgetItem* Find(QTreeWidget* tree, std::function<bool(QTreeWidgetItem*)> match)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (match(*it))
                return *it;
        return nullptr;
    }

    std::string dir_;
    HMAP map_ = 0;
    HRSC rsc_ = 0;
    std::unique_ptr<TMapLibrary> library_;
    ChoiceFn choice_ = nullptr;
    StaffFn staff_ = nullptr;
    PickFn pick_ = nullptr;
    SearchFn search_ = nullptr;
    // Its Record() is what every entry point is given as the task parameters.
    TMapTaskParams task_;
};

// The data role under which the dialogs' trees keep a kind's internal code. Items that are not
// kinds read as 0 here, which is why the matchers test `incode &&`.
constexpr int kIncodeRole = Qt::UserRole + 2;

}  // namespace

TEST_F(DialogLibrary, ChoiceOfKindOpensOnTheCurrentKindAndDescribesTheChosenOne)
{
    const int track = Incode(12120000, LOCAL_MARK);
    const int fix = Incode(11200000, LOCAL_MARK);
    ASSERT_NE(track, 0);
    ASSERT_NE(fix, 0);
    // The object starts out described as a track point, so the dialog should open on that kind.
    const HOBJ obj = mapCreateSiteObject(map_, map_, 0x7FFF7FFF, 0);
    ASSERT_NE(obj, 0);
    ASSERT_NE(mapDescribeObject(obj, track), 0);
    const HSELECT ctx = mapCreateSiteSelectContext(map_, map_);
    // The localization filter passed as ChoiceParams: lines are switched off last, so no line kind
    // may appear in the tree.
    mapSelectLocal(ctx, -1, 1);
    mapSelectLocal(ctx, LOCAL_LINE, 0);
    const ChoiceParams parm{ctx, 0, 0};

    int current = 0;
    // Starts as true, so the test also fails if the answer never ran and never looked at the tree.
    bool lineOffered = true;
    const int result = WithDialog(
        [&](QDialog* dialog) {
            auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("Kinds"));
            ASSERT_NE(tree, nullptr);
            // The item the dialog opened on, read before anything is changed.
            current = tree->currentItem() ? tree->currentItem()->data(0, kIncodeRole).toInt() : 0;
            // A line kind is detected by reading each item's kind from the classifier and checking
            // its localization.
            lineOffered = Find(tree, [&](QTreeWidgetItem* i) {
                              const int incode = i->data(0, kIncodeRole).toInt();
                              RSCOBJECT k{};
                              return incode && mapGetRscObject(rsc_, incode, &k) && k.Local == LOCAL_LINE;
                          }) != nullptr;
            // Choosing the fix kind and accepting must re-describe the object, which the checks on
            // its internal and external codes confirm.
            tree->setCurrentItem(Find(tree, [&](QTreeWidgetItem* i) { return i->data(0, kIncodeRole).toInt() == fix; }));
            dialog->accept();
        },
        [&] { return choice_(map_, task_.Record(), obj, &parm, "Выбор"); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(current, track);
    EXPECT_FALSE(lineOffered);
    EXPECT_EQ(mapObjectCode(obj), fix);
    EXPECT_EQ(mapObjectExcode(obj), 11200000);

    // Cancel leaves the object as it is; the dialog takes the font set for
    // the library's dialogs.
    ASSERT_EQ(mapSetDialogStringFont("DejaVu Serif", 13), 1);
    QFont font;
    EXPECT_EQ(WithDialog(
                  [&](QDialog* d) {
                      font = d->font();
                      // Rejecting must leave the fix description in place, and the font is read
                      // while the dialog is still open.
                      d->reject();
                  },
                  [&] { return choice_(map_, task_.Record(), obj, &parm, nullptr); }),
              0);
    mapSetDialogStringFont("", 0);
    EXPECT_EQ(mapObjectCode(obj), fix);
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(font.pointSize(), 13);

    // With a null object the call must return 0 without opening anything, so it is made directly
    // and not through WithDialog.
    EXPECT_EQ(choice_(map_, task_.Record(), 0, &parm, nullptr), 0);  // no object: no dialog
    mapDeleteSelectContext(ctx);
    mapFreeObject(obj);
}

TEST_F(DialogLibrary, DisplayContentEditsTheViewContexts)
{
    const int fix = Incode(11200000, LOCAL_MARK);
    const int track = Incode(12120000, LOCAL_MARK);
    // A scratch context, used only to read the site's view context back after each dialog.
    const HSELECT read = mapCreateSiteSelectContext(map_, map_);
    int32_t note = 0;
    // Unchecks the fix kind wherever it sits in the tree, under its layer and map.
    auto uncheckFix = [&](QDialog* dialog) {
        auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("Content"));
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* item = Find(tree, [&](QTreeWidgetItem* i) { return i->data(0, kIncodeRole).toInt() == fix; });
        ASSERT_NE(item, nullptr);
        item->setCheckState(0, Qt::Unchecked);
    };

    // Cancel: nothing changes.
    EXPECT_EQ(WithDialog([&](QDialog* d) { uncheckFix(d); d->reject(); },
                         [&] { return staff_(map_, task_.Record(), &note, 0); }),
              0);
    // 1 means the view context was read. After a cancel, the fix kind must still be selected.
    ASSERT_EQ(mapGetSiteViewSelect(map_, map_, read), 1);
    EXPECT_NE(mapIsObjectSelected(read, fix), 0);

    // OK: the fix points are left out, the track points stay.
    EXPECT_EQ(WithDialog([&](QDialog* d) { uncheckFix(d); d->accept(); },
                         [&] { return staff_(map_, task_.Record(), &note, 0); }),
              1);
    ASSERT_EQ(mapGetSiteViewSelect(map_, map_, read), 1);
    EXPECT_EQ(mapIsObjectSelected(read, fix), 0);
    EXPECT_NE(mapIsObjectSelected(read, track), 0);
    // With the document as the only site, the dialog opens on site 0 and 0 is still current when
    // it closes.
    EXPECT_EQ(note, 0);

    // The map's own check box is its view flag.
    EXPECT_EQ(WithDialog(
                  [&](QDialog* d) {
                      // Top-level item 0 is the document's own map. Unchecking it turns off the
                      // site's view flag and leaves its view context alone.
                      d->findChild<QTreeWidget*>(QStringLiteral("Content"))->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
                      d->accept();
                  },
                  [&] { return staff_(map_, task_.Record(), &note, 0); }),
              1);
    EXPECT_EQ(mapGetSiteViewFlag(map_, map_), 0);

    // "All" shows everything again.
    EXPECT_EQ(WithDialog([](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("All"))->click(); },
                         [&] { return staff_(map_, task_.Record(), &note, 0); }),
              2);
    ASSERT_EQ(mapGetSiteViewSelect(map_, map_, read), 1);
    EXPECT_NE(mapIsObjectSelected(read, fix), 0);
    EXPECT_EQ(mapGetSiteViewFlag(map_, map_), 1);

    // With no document the call returns 0 and shows no dialog.
    EXPECT_EQ(staff_(0, task_.Record(), &note, 0), 0);  // no document: no dialog
    mapDeleteSelectContext(read);
}

// Through the accessibility interface each tick box reports «Toggle», and
// the action ticks or unticks as a click on the box does, so a screen
// reader can hide a layer. (The running program's focus events, which
// number the items as the view does, are checked through AT-SPI.)
TEST_F(DialogLibrary, DisplayContentTicksThroughTheAccessibilityInterface)
{
    const int fix = Incode(11200000, LOCAL_MARK);
    const int layer = 1;  // "Съёмка": track, fixes, their lines
    const QString layerName = QString::fromUtf8("Съёмка");
    int32_t note = 0;
    EXPECT_EQ(WithDialog(
                  [&](QDialog* d) {
                      auto* tree = d->findChild<QTreeWidget*>(QStringLiteral("Content"));
                      ASSERT_NE(tree, nullptr);
                      // The toolkit's accessibility interface for the tree. Its rows, layers
                      // included, must be reachable as direct children of the view.
                      QAccessibleInterface* view = QAccessible::queryAccessibleInterface(tree);
                      ASSERT_NE(view, nullptr);
                      EXPECT_EQ(view->role(), QAccessible::Tree);
                      QAccessibleInterface* cell = nullptr;
                      // The layer's cell is looked for by its name among the view's direct
                      // children.
                      for (int i = 0; i < view->childCount() && !cell; ++i)
                          if (QAccessibleInterface* c = view->child(i); c && c->text(QAccessible::Name) == layerName)
                              cell = c;
                      ASSERT_NE(cell, nullptr) << "the layer is shown under its map";
                      // Finding a cell by its index must give back the same cell, or assistive
                      // tools would lose their place.
                      EXPECT_EQ(view->child(view->indexOfChild(cell)), cell);
                      EXPECT_EQ(cell->parent(), view);
                      ASSERT_NE(cell->actionInterface(), nullptr);
                      EXPECT_EQ(cell->actionInterface()->actionNames(),
                                QStringList{QAccessibleActionInterface::toggleAction()});
                      EXPECT_TRUE(cell->state().checkable);
                      EXPECT_TRUE(cell->state().checked);
                      QTreeWidgetItem* item = Find(tree, [&](QTreeWidgetItem* i) { return i->text(0) == layerName; });
                      ASSERT_NE(item, nullptr);

                      // Three toggles: unticked, ticked again, then unticked. The layer therefore
                      // ends hidden, which is checked after the dialog is accepted.
                      cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                      EXPECT_EQ(item->checkState(0), Qt::Unchecked);
                      EXPECT_FALSE(cell->state().checked);
                      cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                      EXPECT_EQ(item->checkState(0), Qt::Checked);
                      cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());

                      // Making the layer's item current must move the accessible focus to the same
                      // cell.
                      tree->setCurrentItem(item);
                      EXPECT_EQ(view->focusChild(), cell);

                      // The children are numbered as the toolkit's own tree
                      // numbers them (its views' events name items so).
                      QTreeWidget plain;
                      plain.setHeaderHidden(true);
                      // Copies the item texts into a plain tree with the same shape. Each
                      // expansion is set after the item's children exist, so the plain tree shows
                      // the same rows.
                      std::function<void(QTreeWidgetItem*, QTreeWidgetItem*)> copy = [&](QTreeWidgetItem* from,
                                                                                         QTreeWidgetItem* to) {
                          for (int i = 0; i < from->childCount(); ++i) {
                              auto* c = new QTreeWidgetItem(to, {from->child(i)->text(0)});
                              copy(from->child(i), c);
                              c->setExpanded(from->child(i)->isExpanded());
                          }
                      };
                      copy(tree->invisibleRootItem(), plain.invisibleRootItem());
                      // Lays the rows out before the plain tree's accessible children are counted,
                      // so both counts cover the same visible rows.
                      plain.doItemsLayout();
                      QAccessibleInterface* stock = QAccessible::queryAccessibleInterface(&plain);
                      ASSERT_EQ(view->childCount(), stock->childCount());
                      for (int i = 0; i < stock->childCount(); ++i)
                          EXPECT_EQ(view->child(i)->text(QAccessible::Name).toStdString(),
                                    stock->child(i)->text(QAccessible::Name).toStdString()) << i;
                      d->accept();
                  },
                  [&] { return staff_(map_, task_.Record(), &note, 0); }),
              1);
    const HSELECT read = mapCreateSiteSelectContext(map_, map_);
    ASSERT_EQ(mapGetSiteViewSelect(map_, map_, read), 1);
    // Unticking the layer takes the layer out of the view context, and with it the fix kind it
    // holds.
    EXPECT_EQ(mapIsLayerSelected(read, layer), 0);
    EXPECT_EQ(mapIsObjectSelected(read, fix), 0);
    mapDeleteSelectContext(read);
}

TEST_F(DialogLibrary, PickListsTheObjectsAsDrawnAndCopiesTheChosenOne)
{
    // Two kinds half a pixel apart and drawn: both should be listed. The far point lies outside
    // the frame, and the point with a bottom scale of 50000 is not drawn at 1:2000.
    const int fixKey = AddPoint(11200000, 500, 500);
    const int trackKey = AddPoint(12120000, 500.5, 500.5);
    AddPoint(12120000, 100, 100);              // far away
    AddPoint(11200000, 500.2, 500.2, 50000);   // not drawn at the show scale
    ASSERT_NE(fixKey, 0);
    ASSERT_NE(trackKey, 0);

    double px = 500, py = 500;
    ASSERT_EQ(mapPlaneToPicture(map_, &px, &py), 1);
    // A 4 by 4 pixel frame around the picture position of (500, 500), given as X1, Y1, X2, Y2 with
    // the Y values running high to low.
    const double frame[4] = {px - 2, py + 2, px + 2, py - 2};
    // Only the last field, the document, is relied on here; the same record is used in every pick
    // test.
    const CheckSelectParams parm{0, 0, 0, 0, 0, 1, 1, map_};
    const HOBJ copy = mapCreateCopyObject(map_, 0);

    QStringList listed;
    QString details;
    const int result = WithDialog(
        [&](QDialog* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("Objects"));
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                listed << list->topLevelItem(i)->text(2);
            QTreeWidgetItem* track = Find(list, [&](QTreeWidgetItem* i) { return i->text(2) == QString::number(trackKey); });
            ASSERT_NE(track, nullptr);
            list->setCurrentItem(track);
            details = dialog->findChild<QPlainTextEdit*>(QStringLiteral("Details"))->toPlainText();
            dialog->accept();
        },
        [&] { return pick_(copy, frame, 2, &parm, task_.Record()); });
    EXPECT_EQ(result, 1);
    // Listed in this order, and only these two: the far point and the point not drawn at this
    // scale are left out.
    EXPECT_EQ(listed, QStringList({QString::number(fixKey), QString::number(trackKey)}));
    // Selecting a row fills the details with its object: the external code and the first point,
    // printed to three decimals.
    EXPECT_TRUE(details.contains(QStringLiteral("12120000"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("500.500, 500.500"))) << details.toStdString();
    EXPECT_EQ(mapObjectKey(copy), trackKey);
    EXPECT_EQ(mapObjectExcode(copy), 12120000);

    // A kind the view context hides is not offered; cancel keeps the copy.
    const HSELECT view = mapCreateSiteSelectContext(map_, map_);
    // A new context with only the fix kind deselected becomes the site's view context, so fix
    // points are no longer drawn.
    mapSelectObject(view, Incode(11200000, LOCAL_MARK), 0);
    mapSetSiteViewSelect(map_, map_, view);
    listed.clear();
    EXPECT_EQ(WithDialog(
                  [&](QDialog* dialog) {
                      auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("Objects"));
                      for (int i = 0; i < list->topLevelItemCount(); ++i)
                          listed << list->topLevelItem(i)->text(2);
                      dialog->reject();
                  },
                  [&] { return pick_(copy, frame, 2, &parm, task_.Record()); }),
              0);
    EXPECT_EQ(listed, QStringList({QString::number(trackKey)}));
    // A rejected pick must leave the copy holding the track point chosen before.
    EXPECT_EQ(mapObjectKey(copy), trackKey);
    mapDeleteSelectContext(view);
    mapFreeObject(copy);
}

// The pick window names each object's kind and attributes as the
// classifier names them (its keys, such as DEPTH_POINT, are words for
// programs), and says so of a kind the classifier lacks.
TEST_F(DialogLibrary, PickNamesKindsAndAttributesAsTheClassifierDoes)
{
    // One object per case. `name` is the kind text expected in the list's first column; `shown`
    // must appear in the details, and `hidden` must not.
    struct Case {
        int code, local;
        std::vector<std::pair<double, double>> points;
        std::vector<std::pair<int, const char*>> semantics;  // code page 1251
        const char* name;                                    // the list's kind
        std::vector<const char*> shown, hidden;              // in its details
    };
    const std::vector<Case> cases = {
        {31120000, LOCAL_SQUARE, {{490, 490}, {490, 510}, {510, 510}, {510, 490}}, {{9, "\xc1\xf3\xf5\xf2\xe0"}},
         "Акватория", {"Вид объекта: Акватория", "Собственное название: Бухта"}, {"WATER", "NAME"}},
        {22100000, LOCAL_MARK, {{500, 500}}, {{4, "7.29"}, {8, "\xec\xe3\xed"}}, "Отметка глубины",
         {"Вид объекта: Отметка глубины", "Глубина: 7.29", "Уровень отсчёта глубин: мгн"},
         {"DEPTH_POINT", "DEPTH", "VDATUM", "Семантика"}},
        {77700001, LOCAL_MARK, {{500.3, 500.3}}, {}, "вида нет в классификаторе",
         {"Вид объекта: вида нет в классификаторе", "Код: 77700001"}, {}},
    };
    // Made before the objects are committed, so the third case, whose code the classifier lacks,
    // can still be stored; the call's result is asserted as 0.
    ASSERT_EQ(mapSetSiteUnknownKinds(map_, map_, 1), 0);
    std::vector<int> keys;
    for (const Case& c : cases) {
        const HOBJ o = mapCreateObject(map_, 1, 0x7FFD7FFD, 0);
        mapRegisterObject(o, c.code, c.local);
        for (const auto& [x, y] : c.points)
            mapAppendPointPlane(o, x, y, 0);
        for (const auto& [code, value] : c.semantics)
            mapAppendSemantic(o, code, value);
        mapSetObjectBotScale(o, 1);
        keys.push_back(mapCommitWithPlace(o));
        mapFreeObject(o);
        ASSERT_NE(keys.back(), 0) << c.code;
    }

    double px = 500, py = 500;
    ASSERT_EQ(mapPlaneToPicture(map_, &px, &py), 1);
    // The area's square from 490 to 510 covers the frame's centre, and the other two points lie
    // within 0.3 of it, so all three should be found.
    const double frame[4] = {px - 3, py + 3, px + 3, py - 3};
    const CheckSelectParams parm{0, 0, 0, 0, 0, 1, 1, map_};
    const HOBJ copy = mapCreateCopyObject(map_, 0);
    std::map<int, std::pair<QString, QString>> seen;  // by key: the list's kind, the details
    WithDialog(
        [&](QDialog* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("Objects"));
            auto* details = dialog->findChild<QPlainTextEdit*>(QStringLiteral("Details"));
            ASSERT_NE(list, nullptr);
            ASSERT_NE(details, nullptr);
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                // Making each row current refreshes the details pane, which is captured right away
                // under that row's key.
                list->setCurrentItem(list->topLevelItem(i));
                seen[list->topLevelItem(i)->text(2).toInt()] = {list->topLevelItem(i)->text(0), details->toPlainText()};
            }
            dialog->reject();
        },
        [&] { return pick_(copy, frame, 2, &parm, task_.Record()); });
    mapFreeObject(copy);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Each committed case must have been listed, or its text checks would read an empty entry.
        ASSERT_TRUE(seen.count(keys[i])) << c.code;
        const auto& [kind, details] = seen[keys[i]];
        EXPECT_EQ(kind, QString::fromUtf8(c.name)) << c.code;
        for (const char* text : c.shown)
            EXPECT_TRUE(details.contains(QString::fromUtf8(text))) << text << " in\n" << details.toStdString();
        for (const char* text : c.hidden)
            EXPECT_FALSE(details.contains(QString::fromUtf8(text))) << text << " in\n" << details.toStdString();
    }
}

TEST_F(DialogLibrary, SearchConditionsGoIntoTheSeekContextsAndTheParameters)
{
    ASSERT_GT(mapGetRscSemanticCount(rsc_), 0);
    // The classifier's first attribute, used as the one attribute condition.
    const int attribute = mapGetRscSemanticCodeByNumber(rsc_, 1);
    const HSELECT read = mapCreateSiteSelectContext(map_, map_);

    // Cancel: neither the contexts nor the parameters change.
    SeekParams seek{7, 0, -2, 0};
    EXPECT_EQ(WithDialog(
                  [](QDialog* d) {
                      // Local3 is the text localization's box, as the LOCAL_TEXT check after the
                      // dialog shows.
                      d->findChild<QCheckBox*>(QStringLiteral("Local3"))->setChecked(false);
                      d->reject();
                  },
                  [&] { return search_(map_, task_.Record(), &seek); }),
              0);
    ASSERT_EQ(mapGetSiteSeekSelect(map_, map_, read), 1);
    // A rejected dialog leaves texts in the seek context and the parameters as they came in.
    EXPECT_NE(mapIsLocalSelected(read, LOCAL_TEXT), 0);
    EXPECT_EQ(seek.MapNumber, -2);

    // OK on the document's own map: no texts, one attribute condition, only
    // what is shown.
    int openedOn = 0;
    QString rejectedValue = QStringLiteral("?");
    EXPECT_EQ(WithDialog(
                  [&](QDialog* d) {
                      auto* maps = d->findChild<QComboBox*>(QStringLiteral("Maps"));
                      openedOn = maps->currentData().toInt();
                      // Data 0 selects the document's own site. -2 in this combo means all maps.
                      maps->setCurrentIndex(maps->findData(0));
                      d->findChild<QCheckBox*>(QStringLiteral("Local3"))->setChecked(false);
                      auto* attr = d->findChild<QComboBox*>(QStringLiteral("Attribute"));
                      attr->setCurrentIndex(attr->findData(attribute));
                      // The compare box lists the comparisons in their constant order, starting
                      // from SELCOMPARE_EQUAL.
                      d->findChild<QComboBox*>(QStringLiteral("Compare"))->setCurrentIndex(SELCOMPARE_MORE - SELCOMPARE_EQUAL);
                      auto* value = d->findChild<QLineEdit*>(QStringLiteral("Value"));
                      value->insert(QStringLiteral("5日"));  // code page 1251 cannot hold it: not taken
                      // Captured between the two inserts, so it shows whether the first input was
                      // taken.
                      rejectedValue = value->text();
                      value->insert(QStringLiteral("5"));
                      d->findChild<QCheckBox*>(QStringLiteral("Visual"))->setChecked(true);
                      d->accept();
                  },
                  [&] { return search_(map_, task_.Record(), &seek); }),
              1);
    EXPECT_EQ(openedOn, -2);
    EXPECT_EQ(rejectedValue, QString());
    // Note stays 7. Only MapNumber, Visual and Restore are written on OK.
    EXPECT_EQ(seek.Note, 7);
    EXPECT_EQ(seek.MapNumber, 0);
    EXPECT_EQ(seek.Visual, 1);
    EXPECT_EQ(seek.Restore, 0);
    ASSERT_EQ(mapGetSiteSeekSelect(map_, map_, read), 1);
    // Only the chosen site's seek context is checked here: texts out, point objects still in.
    EXPECT_EQ(mapIsLocalSelected(read, LOCAL_TEXT), 0);
    EXPECT_NE(mapIsLocalSelected(read, LOCAL_MARK), 0);
    ASSERT_EQ(mapGetSelectSemanticCount(read), 1);
    int code = 0, compare = 0;
    char value[32] = {};
    ASSERT_EQ(mapGetSelectSemantic(read, 1, &code, &compare, value, sizeof value), 1);
    EXPECT_EQ(code, attribute);
    EXPECT_EQ(compare, SELCOMPARE_MORE);
    EXPECT_STREQ(value, "5");

    // Restore: the dialog opens on all maps with the visual flag off; "All"
    // gives every kind back.
    SeekParams restore{7, -1, -1, -1};
    bool visualShown = true;
    EXPECT_EQ(WithDialog(
                  [&](QDialog* d) {
                      openedOn = d->findChild<QComboBox*>(QStringLiteral("Maps"))->currentData().toInt();
                      visualShown = d->findChild<QCheckBox*>(QStringLiteral("Visual"))->isChecked();
                      // "All" closes the dialog with 2 and gives every site's seek context
                      // everything. That is why texts come back and the attribute condition goes.
                      d->findChild<QPushButton*>(QStringLiteral("All"))->click();
                  },
                  [&] { return search_(map_, task_.Record(), &restore); }),
              2);
    EXPECT_EQ(openedOn, -2);
    EXPECT_EQ(rejectedValue, QString());
    EXPECT_FALSE(visualShown);
    // Restore's -1 comes back as -2 (all maps).
    EXPECT_EQ(restore.MapNumber, -2);
    ASSERT_EQ(mapGetSiteSeekSelect(map_, map_, read), 1);
    EXPECT_NE(mapIsLocalSelected(read, LOCAL_TEXT), 0);
    EXPECT_EQ(mapGetSelectSemanticCount(read), 0);
    mapDeleteSelectContext(read);
}

namespace {

// Answers whatever modal dialog comes up with `answer`, if one does, while
// alive; records whether one did.
class DialogWatch {
public:
    // Unlike WithDialog, this is for calls expected to show no dialog. The timer belongs to the
    // watch, so its callback cannot outlive it, and finding no dialog is not a failure in itself.
    explicit DialogWatch(std::function<void(QDialog*)> answer)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                shown_ = true;
                answer(dialog);
            }
        });
        // Fires once, at the first event processing after this point. If the call shows no dialog,
        // that is the processEvents the test calls afterwards.
        timer_.start(0);
    }
    bool Shown() const { return shown_; }

private:
    QTimer timer_;
    bool shown_ = false;
};

}  // namespace

// Whatever is drawn under the cursor is offered, and nothing that is not
// drawn: kinds the view hides, objects outside their scales, a user map not
// shown, and a label without a text.
TEST_F(DialogLibrary, PickOffersWhatIsDrawnAndNothingElse)
{
    const HSITE shown = AddUserMap("shown.sit"), hidden = AddUserMap("hidden.sit");
    ASSERT_NE(shown, 0);
    ASSERT_NE(hidden, 0);
    // The second user map's view flag is cleared, so nothing of that site is drawn.
    ASSERT_EQ(mapSetSiteViewFlag(map_, hidden, 0), 1);
    const HSELECT view = mapCreateSiteSelectContext(map_, map_);
    mapSelectObject(view, Incode(12120000, LOCAL_MARK), 0);  // track points hidden
    ASSERT_EQ(mapSetSiteViewSelect(map_, map_, view), 1);
    // The context can be deleted once it is set, because the site's view context is what is drawn
    // and picked from.
    mapDeleteSelectContext(view);

    struct Case {
        const char* what;
        HSITE site;
        int excode, local;
        const char* text;
        int bot;
        bool drawn;
        int key = 0;
    };
    // `drawn` is what both the rendered picture and the pick list are checked against. `key` is
    // filled in when each case is committed.
    Case cases[] = {
        {"fix point", map_, 11200000, LOCAL_MARK, "", 1, true},
        {"track point, a kind the view hides", map_, 12120000, LOCAL_MARK, "", 1, false},
        {"fix point shown from 1:50 000 on", map_, 11200000, LOCAL_MARK, "", 50000, false},
        {"label", map_, 93150000, LOCAL_TEXT, "12", 1, true},
        {"label without a text", map_, 93150000, LOCAL_TEXT, "", 1, false},
        {"fix point of a user map", shown, 11200000, LOCAL_MARK, "", 1, true},
        {"fix point of a user map not shown", hidden, 11200000, LOCAL_MARK, "", 1, false},
    };
    const double x = 500;
    // Each case gets its own row, 100 plan units apart; i = 3 gives y = 400.
    auto yOf = [](size_t i) { return 100.0 + 100.0 * double(i); };  // 190 pixels apart at 1:2000
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case& c = cases[i];
        // Each object goes to its case's site, so two cases land on user maps.
        const HOBJ o = mapCreateSiteObject(map_, c.site, 0x7FFD7FFD, 0);
        mapRegisterObject(o, c.excode, c.local);
        mapAppendPointPlane(o, x, yOf(i), 0);
        // A label gets a second point 20 units further along y, which places its text.
        if (c.local == LOCAL_TEXT)
            mapAppendPointPlane(o, x, yOf(i) + 20, 0);
        // Every case is given a text. Only for the labels does it decide whether anything is
        // drawn.
        mapPutText(o, c.text, 0);
        mapSetObjectBotScale(o, c.bot);
        c.key = mapCommitWithPlace(o);
        mapFreeObject(o);
        ASSERT_NE(c.key, 0) << c.what;
    }

    QImage picture(mapGetPictureWidth(map_), mapGetPictureHeight(map_), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    {
        // The painter is scoped so that painting has finished before the pixels are read.
        QPainter painter(&picture);
        const MAPRECT all{0, 0, picture.width(), picture.height()};
        ASSERT_EQ(mapPaint95(map_, &painter, 0, &all), 1);
    }
    const HOBJ copy = mapCreateCopyObject(map_, 0);
    const CheckSelectParams parm{0, 0, 0, 0, 0, 1, 1, map_};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        double px = x, py = yOf(i);
        mapPlaneToPicture(map_, &px, &py);
        // Drawn: ink near the point (a symbol round it, a label's first letter
        // above and right of it).
        int ink = 0;
        // Counts non-white pixels in a 21 by 21 window running from 14 above to 6 below the point
        // and from 6 left to 14 right of it. Cases are far enough apart that no window reaches a
        // neighbour's ink.
        for (int v = int(py) - 14; v <= int(py) + 6; ++v)
            for (int u = int(px) - 6; u <= int(px) + 14; ++u)
                ink += picture.pixel(u, v) != qRgb(255, 255, 255);
        // Checks first that the engine draws just the cases marked as drawn, so the list below is
        // compared against real drawing.
        EXPECT_EQ(ink > 0, c.drawn) << c.what << ": " << ink << " pixels";

        QStringList listed;
        const double frame[4] = {px - 3, py + 3, px + 3, py - 3};
        // WithDialog expects a dialog, so the list must come up even when it has nothing to offer.
        WithDialog(
            [&](QDialog* dialog) {
                auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("Objects"));
                for (int n = 0; n < list->topLevelItemCount(); ++n)
                    listed << list->topLevelItem(n)->text(2);
                dialog->reject();
            },
            [&] { return pick_(copy, frame, 2, &parm, task_.Record()); });
        // A drawn case lists exactly its own key, and a case that is not drawn lists nothing.
        EXPECT_EQ(listed, c.drawn ? QStringList{QString::number(c.key)} : QStringList{}) << c.what;
    }
    mapFreeObject(copy);
}

// Moving between maps in the search dialog keeps each map's conditions to
// itself; looking at "All maps" changes none of them, and what is changed
// there goes into every map.
TEST_F(DialogLibrary, SearchKeepsTheConditionsOfEachMap)
{
    // These become sites 1, 2 and 3 after the document's own site 0, the numbers the Maps combo
    // uses as its data.
    const HSITE user[3] = {AddUserMap("u1.sit"), AddUserMap("u2.sit"), AddUserMap("u3.sit")};
    for (HSITE s : user)
        ASSERT_NE(s, 0);
    const int attribute = mapGetRscSemanticCodeByNumber(rsc_, 1);
    ASSERT_NE(attribute, 0);

    struct Shown {
        bool text = false;
        int attribute = -1;
    };
    auto shownIn = [](QDialog* d) {
        auto* attr = d->findChild<QComboBox*>(QStringLiteral("Attribute"));
        return Shown{d->findChild<QCheckBox*>(QStringLiteral("Local3"))->isChecked(), attr->currentData().toInt()};
    };
    Shown second, all, firstAgain;
    // The third field, MapNumber, is 1, so the dialog must open on the first user map.
    SeekParams seek{0, 0, 1, 0};
    EXPECT_EQ(WithDialog(
                  [&](QDialog* d) {
                      auto* maps = d->findChild<QComboBox*>(QStringLiteral("Maps"));
                      ASSERT_EQ(maps->currentData().toInt(), 1);
                      d->findChild<QCheckBox*>(QStringLiteral("Local3"))->setChecked(false);
                      auto* attr = d->findChild<QComboBox*>(QStringLiteral("Attribute"));
                      attr->setCurrentIndex(attr->findData(attribute));
                      d->findChild<QLineEdit*>(QStringLiteral("Value"))->setText(QStringLiteral("5"));
                      // Switching maps must show the second map's own untouched conditions: texts
                      // in, no attribute.
                      maps->setCurrentIndex(maps->findData(2));
                      second = shownIn(d);
                      maps->setCurrentIndex(maps->findData(3));
                      // Passing through map 3 to all maps must change none of them: "All maps"
                      // shows texts in and no attribute.
                      maps->setCurrentIndex(maps->findData(-2));
                      all = shownIn(d);
                      // Coming back to map 1 must show what was set for it before the switches.
                      maps->setCurrentIndex(maps->findData(1));
                      firstAgain = shownIn(d);
                      d->accept();
                  },
                  [&] { return search_(map_, task_.Record(), &seek); }),
              1);
    EXPECT_EQ(seek.MapNumber, 1);
    EXPECT_TRUE(second.text) << "the second map shows its own conditions";
    EXPECT_EQ(second.attribute, 0);
    EXPECT_TRUE(all.text);
    EXPECT_EQ(all.attribute, 0);
    EXPECT_FALSE(firstAgain.text) << "the first map kept what was set for it";
    EXPECT_EQ(firstAgain.attribute, attribute);

    const HSELECT read = mapCreateSiteSelectContext(map_, map_);
    auto seekOf = [&](HSITE site) {
        EXPECT_EQ(mapGetSiteSeekSelect(map_, site, read), 1);
        return std::pair{mapIsLocalSelected(read, LOCAL_TEXT) != 0, mapGetSelectSemanticCount(read)};
    };
    // Only the first user map took the conditions. The other three sites keep texts and no
    // attribute.
    EXPECT_EQ(seekOf(user[0]), std::pair(false, 1));
    for (HSITE s : {map_, user[1], user[2]})
        EXPECT_EQ(seekOf(s), std::pair(true, 0)) << "site " << mapGetSiteNumber(map_, s);

    // Lines left out on "All maps" are left out of every map; the rest of
    // each map's conditions stays.
    SeekParams again{0, 0, -2, 0};
    EXPECT_EQ(WithDialog(
                  [&](QDialog* d) {
                      d->findChild<QCheckBox*>(QStringLiteral("Local0"))->setChecked(false);
                      d->accept();
                  },
                  [&] { return search_(map_, task_.Record(), &again); }),
              1);
    EXPECT_EQ(again.MapNumber, -2);
    // Lines left out on all maps are out on every site.
    for (HSITE s : {map_, user[0], user[1], user[2]}) {
        ASSERT_EQ(mapGetSiteSeekSelect(map_, s, read), 1);
        EXPECT_EQ(mapIsLocalSelected(read, LOCAL_LINE), 0) << "site " << mapGetSiteNumber(map_, s);
    }
    // Each site keeps its own text and attribute settings.
    EXPECT_EQ(seekOf(user[0]), std::pair(false, 1));
    EXPECT_EQ(seekOf(user[1]), std::pair(true, 0));
    mapDeleteSelectContext(read);
}

// A search that fails half way (an allocation, say) gives back the object
// handles it had opened.
TEST_F(DialogLibrary, PickReleasesWhatItOpenedWhenItsSearchFails)
{
    // Three points within a 4 pixel frame, so the search has to read more than two objects by key.
    for (double d : {0.0, 0.3, 0.6})
        ASSERT_NE(AddPoint(11200000, 500 + d, 500 + d), 0);
    double px = 500, py = 500;
    ASSERT_EQ(mapPlaneToPicture(map_, &px, &py), 1);
    const double frame[4] = {px - 4, py + 4, px + 4, py - 4};
    const CheckSelectParams parm{0, 0, 0, 0, 0, 1, 1, map_};
    const HOBJ copy = mapCreateCopyObject(map_, 0);

    // The first two reads succeed and the third throws in the middle of the search.
    fault::readsBeforeFailure = 2;
    // Rejects any dialog that does appear, so a wrong result cannot hang the test.
    DialogWatch watch([](QDialog* d) { d->reject(); });
    // The exception must not leave the library; the call has to return 0 instead.
    EXPECT_EQ(pick_(copy, frame, 2, &parm, task_.Record()), 0);
    // Lets the watch's timer fire, so Shown() reports whether a dialog had come up.
    QApplication::processEvents();
    EXPECT_FALSE(watch.Shown());
    // Exactly the two handles read before the throw. Each must have been released, which is
    // checked as having no point sets left.
    ASSERT_EQ(fault::read.size(), 2u);
    for (HOBJ o : fault::read)
        EXPECT_EQ(mapPolyCount(o), 0) << "handle " << o << " still open";
    // The copy must still be empty, with key 0, because nothing was chosen.
    EXPECT_EQ(mapObjectKey(copy), 0) << "nothing copied";
    mapFreeObject(copy);
}

// When a site cannot take part in the display content dialog, the others
// keep their numbers: the dialog opens on the site asked for and returns the
// number of the site last current.
TEST_F(DialogLibrary, DisplayContentKeepsSiteNumbersWhenASiteIsLeftOut)
{
    const HSITE user[3] = {AddUserMap("u1.sit"), AddUserMap("u2.sit"), AddUserMap("u3.sit")};
    for (HSITE s : user)
        ASSERT_NE(s, 0);
    // Site 1's context cannot be made, so that site is left out of the dialog.
    fault::noContextFor = user[0];
    // Asks the dialog to open on site 3, the third user map.
    int32_t note = 3;
    QString openedOn;
    QStringList sites;
    EXPECT_EQ(WithDialog(
                  [&](QDialog* d) {
                      auto* tree = d->findChild<QTreeWidget*>(QStringLiteral("Content"));
                      openedOn = tree->currentItem()->text(0);
                      for (int i = 0; i < tree->topLevelItemCount(); ++i)
                          sites << tree->topLevelItem(i)->text(0);
                      // With site 1 left out, the top-level items are the document, u2.sit and
                      // u3.sit, so index 1 is u2.sit.
                      QTreeWidgetItem* second = tree->topLevelItem(1);  // u2.sit
                      // Making a child of u2.sit current, or the item itself when it has no
                      // children, makes that site the current one.
                      tree->setCurrentItem(second->childCount() ? second->child(0) : second);
                      d->accept();
                  },
                  [&] { return staff_(map_, task_.Record(), &note, 0); }),
              1);
    ASSERT_EQ(sites.size(), 3) << sites.join('|').toStdString();
    EXPECT_TRUE(sites[1].endsWith(QStringLiteral("u2.sit"))) << sites[1].toStdString();
    EXPECT_TRUE(openedOn.endsWith(QStringLiteral("u3.sit"))) << openedOn.toStdString();
    // u2.sit is reported by its own site number, 2, even though it is the second item shown.
    EXPECT_EQ(note, 2);
}

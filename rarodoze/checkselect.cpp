// Picking an object on the map: the objects under the cursor, as drawn, in
// a list with what each one is.
#include "dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace rarodoze {
namespace {

// One object found, held open while the dialog runs.
struct Found {
    // An owned handle: it is freed when the Found is destroyed, and because TObject cannot be
    // copied, Found can only be moved.
    TObject handle;
    // The number the site had in Seek's loop. 0 means the map itself, and ShowDetails then shows
    // the map's name instead of a site file name.
    int siteNumber = 0;
};

// Each row is one found object, and column 0 under Qt::UserRole holds the index of that object in
// the vector. Fill must run before exec. The dialog keeps only a pointer to that vector, so the
// vector must outlive the dialog.
class TCheckSelectDialog : public QDialog {
public:
    TCheckSelectDialog(const FormTaskParams* task, QWidget* parent) : QDialog(parent), task_(task)
    {
        setObjectName(QStringLiteral("CheckSelectDialog"));
        ApplyDialogFont(this);
        setWindowTitle(Tr(task, Text::ObjectInfo));
        resize(620, 460);
        list_ = new QTreeWidget(this);
        list_->setObjectName(QStringLiteral("Objects"));
        list_->setAccessibleName(Tr(task, Text::ObjectsFound));
        list_->setRootIsDecorated(false);
        // Five columns, in the same order as the values Fill gives each row.
        list_->setHeaderLabels({Tr(task, Text::Kind), Tr(task, Text::Code), Tr(task, Text::Key),
                                Tr(task, Text::Localization), Tr(task, Text::Text)});
        list_->header()->setStretchLastSection(false);
        list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Every column fits its contents except the kind column, which takes the width that is
        // left.
        list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        details_ = new QPlainTextEdit(this);
        details_->setObjectName(QStringLiteral("Details"));
        details_->setReadOnly(true);
        details_->setAccessibleName(Tr(task, Text::AboutObject));
        auto* split = new QSplitter(Qt::Vertical, this);
        split->addWidget(list_);
        split->addWidget(details_);
        auto* buttons = new QDialogButtonBox(this);
        ok_ = buttons->addButton(Tr(task, Text::Ok), QDialogButtonBox::AcceptRole);
        buttons->addButton(Tr(task, Text::Cancel), QDialogButtonBox::RejectRole);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(split);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // This also fires when Fill makes the first row current, so the details of the first
        // object show at once.
        connect(list_, &QTreeWidget::currentItemChanged, this, [this] { ShowDetails(); });
        // A double click has already made the row current, so accepting returns that object.
        connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    }

    // The text column shows only the first subject's text (subject 0); ShowDetails lists the text
    // of every subject.
    void Fill(HMAP map, const std::vector<Found>& found)
    {
        map_ = map;
        found_ = &found;
        for (size_t i = 0; i < found.size(); ++i) {
            const HOBJ o = found[i].handle;
            auto* item = new QTreeWidgetItem(
                list_, {KindName(o), QString::number(mapObjectExcode(o)),
                        QString::number(mapObjectKey(o)), LocalName(task_, mapObjectLocal(o)),
                        FromCp1251(mapGetText(o, 0))});
            // The row maps back to its object through this index, so Chosen and ShowDetails do not
            // depend on where the row sits in the list.
            item->setData(0, Qt::UserRole, int(i));
        }
        // With nothing found there is no row, so Chosen returns -1 and OK stays disabled.
        if (found.empty())
            details_->setPlainText(Tr(task_, Text::NothingFound));
        else
            list_->setCurrentItem(list_->topLevelItem(0));
        ok_->setEnabled(!found.empty());
    }

    int Chosen() const
    {
        const QTreeWidgetItem* item = list_->currentItem();
        // Returns -1 when no row is current.
        return item ? item->data(0, Qt::UserRole).toInt() : -1;
    }

private:
    // What the user knows a kind by: the classifier's name of it, never its
    // key (a word for programs, such as DEPTH_POINT).
    QString KindName(HOBJ o) const
    {
        const QString name = FromCp1251(mapObjectName(o));
        return name.isEmpty() ? Tr(task_, Text::UnknownKind) : name;
    }

    void ShowDetails()
    {
        const int i = Chosen();
        if (i < 0)
            return;
        const Found& f = (*found_)[size_t(i)];
        const HOBJ o = f.handle;
        // The object's site leads to its classifier, which supplies the layer names and the names
        // of the attributes.
        const HSITE site = mapGetObjectSiteIdent(map_, o);
        const HRSC rsc = mapGetRscIdent(map_, site);
        QStringList lines;
        auto line = [&](Text label, const QString& value) { lines << Tr(task_, label) + QStringLiteral(": ") + value; };
        line(Text::Kind, KindName(o));
        line(Text::Code, QString::number(mapObjectExcode(o)));
        line(Text::Key, QString::number(mapObjectKey(o)));
        line(Text::Localization, LocalName(task_, mapObjectLocal(o)));
        const int layer = mapSegmentNumber(o);
        // Layer 0 is shown as a dash, because 0 is never passed to the classifier for a name.
        line(Text::Layer, layer ? FromCp1251(mapGetRscSegmentName(rsc, layer)) : QStringLiteral("—"));
        line(Text::Map, f.siteNumber == 0 ? FromCp1251(mapGetMapName(map_))
                                          : FromCp1251(mapGetSiteFileName(map_, site)));
        line(Text::Sheet, FromCp1251(mapListName(o)));
        // Every subject with non-empty text gets its own "Text" line.
        for (int subject = 0; subject < mapPolyCount(o); ++subject) {
            const QString text = FromCp1251(mapGetText(o, subject));
            if (!text.isEmpty())
                line(Text::Text, text);
        }
        // Attributes are numbered from 1 to the classifier's count. Only those the object has a
        // non-empty value for are listed, each under the classifier's name for it.
        for (int n = 1; n <= mapGetRscSemanticCount(rsc); ++n) {
            const int code = mapGetRscSemanticCodeByNumber(rsc, n);
            const QString value = FromCp1251(mapSemanticValue(o, code));
            if (!value.isEmpty())
                lines << FromCp1251(mapGetRscSemanticNameByNumber(rsc, n)) + QStringLiteral(": ") + value;
        }
        // The point count is summed over all subjects, not just the first.
        int points = 0;
        for (int subject = 0; subject < mapPolyCount(o); ++subject)
            points += mapPointCount(o, subject);
        line(Text::Points, QString::number(points));
        double x = 0, y = 0;
        // Point number 1 of subject 0, to three decimals. The line is left out when the call
        // fails.
        if (mapGetPlanePoint(o, 1, 0, &x, &y))
            line(Text::FirstPoint, QString::number(x, 'f', 3) + QStringLiteral(", ") + QString::number(y, 'f', 3));
        details_->setPlainText(lines.join('\n'));
    }

    const FormTaskParams* task_;
    QTreeWidget* list_;
    QPlainTextEdit* details_;
    QPushButton* ok_;
    HMAP map_ = 0;
    const std::vector<Found>* found_ = nullptr;
};

// Every object whose extent meets the plane frame, of what painting draws
// (the engine's own rule, so what can be picked is what is seen).
std::vector<Found> Seek(HMAP map, const MAPDFRAME& frame)
{
    std::vector<Found> found;
    const int sites = mapGetSiteCount(map);
    // Numbers run from 0 through the count inclusive, so the map itself (number 0) is included.
    // Numbers without a site identifier are skipped.
    for (int number = 0; number <= sites; ++number) {
        const HSITE site = mapGetSiteIdent(map, number);
        if (!site)
            continue;
        // The first call, with no buffer, only sizes the buffer; a negative answer gives 0. The
        // second call fills the buffer, and its result is clamped to the buffer's size: if the
        // first call gives 5 and the second 7, five keys stay; if the second gives -1, none stay.
        std::vector<int32_t> keys(size_t(std::max(mapSeekViewObjectsInFrame(map, site, &frame, nullptr, 0), 0)));
        keys.resize(size_t(std::clamp(mapSeekViewObjectsInFrame(map, site, &frame, keys.data(), int(keys.size())), 0,
                                      int(keys.size()))));
        for (int32_t key : keys) {
            // A key that cannot be read gives a null handle, which is skipped. Its TObject then
            // has nothing to release.
            TObject o(mapReadObjectByKey(map, site, key));
            if (o)
                found.push_back({std::move(o), number});
        }
    }
    return found;
}

}  // namespace
}  // namespace rarodoze

// Returns 1 only when the chosen object was assigned to object. Missing arguments, a failed
// conversion, a cancel, no choice, a refusal by the map or any exception all give 0. frame holds
// two picture corners as four doubles, and the int parameter is not used.
extern "C" int formCheckAndSelectObject(HOBJ object, const double* frame, int, const CheckSelectParams* parm,
                                        const FormTaskParams* task)
{
    using namespace rarodoze;
    try {
        if (!object || !frame || !parm || !task || !parm->Map)
            return 0;
        const HMAP map = parm->Map;
        // Picture corners to plane: picture x runs east, y south.
        double x1 = frame[0], y1 = frame[1], x2 = frame[2], y2 = frame[3];
        // If either corner cannot be converted, nothing is shown.
        if (!mapPictureToPlane(map, &x1, &y1) || !mapPictureToPlane(map, &x2, &y2))
            return 0;
        // After conversion the corners can come out in either order, because picture y runs south.
        // Taking the minimum and maximum of each axis gives a frame whose first corner is the
        // lower one.
        const MAPDFRAME plane{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        // found lives until the function returns, so its handles stay open both while the dialog
        // shows them and during mapAssignObject.
        const std::vector<Found> found = Seek(map, plane);

        TCheckSelectDialog dialog(task, ParentOf(task));
        dialog.Fill(map, found);
        if (dialog.exec() != QDialog::Accepted || dialog.Chosen() < 0)
            return 0;
        // The chosen row's index leads back to its handle, which is copied into the caller's
        // object.
        return mapAssignObject(object, found[size_t(dialog.Chosen())].handle) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The object-kind choice: the classifier of the object's site as a tree of
// layers and kinds.
#include "dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace rarodoze {
namespace {

// The tree has one top row per layer and the kinds beneath it. Layer rows hold incode 0 under
// kIncodeRole and kind rows hold their incode, so 0 always means "no kind chosen".
class TChoiceTypeDialog : public QDialog {
public:
    TChoiceTypeDialog(const FormTaskParams* task, const QString& caption, QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("ChoiceTypeDialog"));
        ApplyDialogFont(this);
        setWindowTitle(caption.isEmpty() ? Tr(task, Text::ChooseKind) : caption);
        resize(460, 520);
        tree_ = new QTreeWidget(this);
        tree_->setObjectName(QStringLiteral("Kinds"));
        tree_->setAccessibleName(windowTitle());  // a screen reader names the list as the dialog
        tree_->setColumnCount(3);
        tree_->setHeaderLabels({Tr(task, Text::Layers), Tr(task, Text::Code), Tr(task, Text::Localization)});
        tree_->header()->setStretchLastSection(false);
        tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        tree_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        buttons_ = new QDialogButtonBox(this);
        ok_ = buttons_->addButton(Tr(task, Text::Ok), QDialogButtonBox::AcceptRole);
        buttons_->addButton(Tr(task, Text::Cancel), QDialogButtonBox::RejectRole);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(tree_);
        layout->addWidget(buttons_);
        connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // OK follows the current row: it is enabled on a kind row and disabled on a layer row or
        // when no row is current.
        connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { ok_->setEnabled(ChosenIncode() != 0); });
        connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
            // A double click on a layer row does not accept, so only a kind can be returned this
            // way.
            if (ChosenIncode() != 0)
                accept();
        });
        // OK stays disabled until a kind becomes current.
        ok_->setEnabled(false);
    }

    // Fills the tree; kinds whose localization the context leaves out are
    // not offered, and layers left empty are not shown.
    void Fill(const FormTaskParams* task, HRSC rsc, HSELECT select, int current)
    {
        // current is the object's code, which is compared with each kind's incode to find the row
        // to preselect.
        const int layers = mapGetRscSegmentCount(rsc);
        const int kinds = mapGetRscObjectCount(rsc);
        // Slot 0 collects kinds without a valid layer, and slots 1 to layers match the layer
        // numbers. A negative layer count leaves only slot 0.
        std::vector<QTreeWidgetItem*> layerItems(size_t(std::max(layers, 0)) + 1, nullptr);
        for (int incode = 1; incode <= kinds; ++incode) {
            RSCOBJECT kind{};
            if (!mapGetRscObject(rsc, incode, &kind))
                continue;
            if (select && !mapIsLocalSelected(select, kind.Local))
                continue;
            // A Segment outside 1 to the layer count goes to slot 0. For example, with 4 layers,
            // Segment 0 or 9 both land under "Without a layer".
            const int layer = kind.Segment >= 1 && kind.Segment <= layers ? kind.Segment : 0;
            QTreeWidgetItem*& parent = layerItems[size_t(layer)];
            if (!parent) {
                // Each group row is made only when its first kind is added, so a layer whose kinds
                // are all filtered out never gets a row.
                parent = new QTreeWidgetItem(
                    {layer ? FromCp1251(mapGetRscSegmentName(rsc, layer)) : Tr(task, Text::NoLayer)});
                parent->setData(0, kIncodeRole, 0);
            }
            auto* item = new QTreeWidgetItem(
                parent, {FromCp1251(kind.Name), QString::number(kind.Code), LocalName(task, kind.Local)});
            item->setData(0, kIncodeRole, incode);
            if (incode == current)
                currentItem_ = item;
        }
        // Groups are added after the scan, in layer-number order, whatever order their kinds came
        // in.
        for (size_t i = 1; i < layerItems.size(); ++i)
            if (layerItems[i])
                tree_->addTopLevelItem(layerItems[i]);
        // The group without a layer always comes last.
        if (layerItems[0])
            tree_->addTopLevelItem(layerItems[0]);
        // Expanding the parent makes the preselected kind visible. Making it current also fires
        // currentItemChanged, which enables OK.
        if (currentItem_) {
            currentItem_->parent()->setExpanded(true);
            tree_->setCurrentItem(currentItem_);
            tree_->scrollToItem(currentItem_);
        }
    }

    int ChosenIncode() const
    {
        const QTreeWidgetItem* item = tree_->currentItem();
        // Returns 0 for no current row and for a layer row alike.
        return item ? item->data(0, kIncodeRole).toInt() : 0;
    }

private:
    QTreeWidget* tree_;
    QDialogButtonBox* buttons_;
    QPushButton* ok_;
    QTreeWidgetItem* currentItem_ = nullptr;
};

}  // namespace
}  // namespace rarodoze

// Returns 1 only when the object was re-described as the chosen kind. Missing arguments, a missing
// site or classifier, a cancel, a refusal by the map and any exception all give 0.
extern "C" int medChoiceTypeObjectParm(HMAP map, const FormTaskParams* task, HOBJ object, const ChoiceParams* parm,
                                       const char* caption)
{
    using namespace rarodoze;
    try {
        if (!map || !object || !task || !parm)
            return 0;
        const HSITE site = mapGetObjectSiteIdent(map, object);
        const HRSC rsc = site ? mapGetRscIdent(map, site) : 0;
        if (!rsc)
            return 0;
        TChoiceTypeDialog dialog(task, FromCp1251(caption), ParentOf(task));
        // parm->Select may be null, in which case Fill filters no kinds out by localization.
        dialog.Fill(task, rsc, parm->Select, mapObjectCode(object));
        if (dialog.exec() != QDialog::Accepted || dialog.ChosenIncode() == 0)
            return 0;
        return mapDescribeObject(object, dialog.ChosenIncode()) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The display content: which maps, layers and object kinds are shown.
#include "dialogs.h"
#include "ticktree.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace rarodoze {
namespace {

// A site's view context, held for the length of the dialog.
struct SiteView {
    int number = 0;  // the site's number in the document
    HSITE ident = 0;
    TContext select;
    HRSC rsc = 0;
    bool shown = true;
    QTreeWidgetItem* item = nullptr;
};

class TViewStaffDialog : public QDialog {
public:
    enum { AllResult = 2 };

    TViewStaffDialog(const FormTaskParams* task, QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("ViewStaffDialog"));
        ApplyDialogFont(this);
        setWindowTitle(Tr(task, Text::ViewStaff));
        resize(460, 540);
        tree_ = new TTickTree(this);
        tree_->setObjectName(QStringLiteral("Content"));
        tree_->setHeaderHidden(true);
        tree_->setAccessibleName(windowTitle());  // a screen reader names the list as the dialog
        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(Tr(task, Text::Ok), QDialogButtonBox::AcceptRole);
        QPushButton* all = buttons->addButton(Tr(task, Text::All), QDialogButtonBox::ActionRole);
        all->setObjectName(QStringLiteral("All"));
        buttons->addButton(Tr(task, Text::Cancel), QDialogButtonBox::RejectRole);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(tree_);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(all, &QPushButton::clicked, this, [this] { done(AllResult); });
    }

    QTreeWidget* Tree() { return tree_; }

    // One top-level item per site: its own check box is the site's view
    // flag; under it the layers and their kinds, checked as selected.
    void AddSite(const FormTaskParams* task, HMAP map, SiteView& site)
    {
        QString name = FromCp1251(mapGetSiteFileName(map, site.ident));
        name = QFileInfo(name).fileName();
        if (site.number == 0) {
            const QString title = FromCp1251(mapGetMapName(map));
            name = Tr(task, Text::MainMap) + QStringLiteral(": ") + (title.isEmpty() ? name : title);
        } else {
            name = Tr(task, Text::UserMap) + QStringLiteral(": ") + name;
        }
        site.item = new QTreeWidgetItem(tree_, {name});
        site.item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        site.item->setCheckState(0, site.shown ? Qt::Checked : Qt::Unchecked);

        AddLayerTree(site.item, site.rsc, site.select);
    }

    // Writes the check boxes back into the site's context.
    static void Apply(SiteView& site)
    {
        site.shown = site.item->checkState(0) != Qt::Unchecked;
        StoreLayerTree(site.item, site.select);
    }

private:
    QTreeWidget* tree_;
};

}  // namespace
}  // namespace rarodoze

extern "C" int selSetViewStaffEx(HMAP map, const FormTaskParams* task, int32_t* note, int)
{
    using namespace rarodoze;
    try {
        if (!map || !task || !note)
            return 0;
        const int count = mapGetSiteCount(map);
        if (count < 0)
            return 0;
        TViewStaffDialog dialog(task, ParentOf(task));
        // A site whose context cannot be made is left out; the others keep
        // their numbers.
        std::vector<SiteView> sites;
        for (int i = 0; i <= count; ++i) {
            const HSITE ident = mapGetSiteIdent(map, i);
            SiteView site{i, ident, TContext(map, ident)};
            site.rsc = ident ? mapGetRscIdent(map, ident) : 0;
            if (!site.select)
                continue;
            mapGetSiteViewSelect(map, site.ident, site.select);
            site.shown = mapGetSiteViewFlag(map, site.ident) != 0;
            sites.push_back(std::move(site));
            dialog.AddSite(task, map, sites.back());
        }
        if (sites.empty())
            return 0;
        const auto asked = std::find_if(sites.begin(), sites.end(), [&](const SiteView& s) { return s.number == *note; });
        QTreeWidgetItem* open = (asked != sites.end() ? *asked : sites.front()).item;
        open->setExpanded(true);
        dialog.Tree()->setCurrentItem(open);

        const int result = dialog.exec();
        if (result == QDialog::Accepted) {
            for (SiteView& site : sites) {
                TViewStaffDialog::Apply(site);
                mapSetSiteViewSelect(map, site.ident, site.select);
                mapSetSiteViewFlag(map, site.ident, site.shown);
            }
        } else if (result == TViewStaffDialog::AllResult) {
            for (SiteView& site : sites) {
                mapSetSiteViewSelect(map, site.ident, TContext(map, site.ident));
                mapSetSiteViewFlag(map, site.ident, 1);
            }
        }
        // The site of the item last current goes back in Note.
        for (QTreeWidgetItem* item = dialog.Tree()->currentItem(); item; item = item->parent())
            for (const SiteView& site : sites)
                if (site.item == item)
                    *note = site.number;
        return result == QDialog::Accepted ? 1 : result == TViewStaffDialog::AllResult ? 2 : 0;
    } catch (...) {
        return 0;
    }
}

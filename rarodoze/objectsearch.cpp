// The object search conditions, edited into the sites' seek contexts.
#include "dialogs.h"
#include "ticktree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <vector>

namespace rarodoze {
namespace {

// Stands for "all maps" both in the combo's item data and in seek->MapNumber. It cannot clash with
// a site number, since those start at 0.
constexpr int kAllMaps = -2;

// One entry per site. It holds a context of that site loaded with the site's seek conditions, and
// the dialog edits this copy. The copy reaches the site only when the function writes it back.
// TContext cannot be copied, so entries are moved into the vector.
struct SiteSeek {
    HSITE ident = 0;
    TContext select;
    HRSC rsc = 0;
    QString name = {};
};

// The controls show one site's context at a time. Show loads them and records what they showed;
// Store writes back only what differs from that record. Changing the map stores the old site
// before showing the new one.
class TObjectSearchDialog : public QDialog {
public:
    // Passed to done by the All button, so exec returns 2, distinct from Accepted (1) and Rejected
    // (0).
    enum { AllResult = 2 };

    TObjectSearchDialog(const FormTaskParams* task, std::vector<SiteSeek>& sites, QWidget* parent)
        : QDialog(parent), task_(task), sites_(sites)
    {
        setObjectName(QStringLiteral("ObjectSearchDialog"));
        ApplyDialogFont(this);
        setWindowTitle(Tr(task, Text::Search));
        resize(480, 600);

        maps_ = new QComboBox(this);
        maps_->setObjectName(QStringLiteral("Maps"));
        maps_->addItem(Tr(task, Text::AllMaps), kAllMaps);
        // Each item's data is its index in sites, which equals its site number because the list is
        // built without gaps.
        for (size_t i = 0; i < sites.size(); ++i)
            maps_->addItem(sites[i].name, int(i));

        auto* form = new QFormLayout;
        form->addRow(Tr(task, Text::Map), maps_);
        auto* locals = new QHBoxLayout;
        // Six boxes for localizations 0 to 5, labelled as LocalName names them.
        for (int l = 0; l < 6; ++l) {
            locals_[size_t(l)] = new QCheckBox(LocalName(task, l), this);
            locals_[size_t(l)]->setObjectName(QStringLiteral("Local%1").arg(l));
            locals->addWidget(locals_[size_t(l)]);
        }
        form->addRow(Tr(task, Text::Localization), locals);

        kinds_ = new TTickTree(this);
        kinds_->setObjectName(QStringLiteral("Kinds"));
        kinds_->setHeaderHidden(true);

        semantic_ = new QComboBox(this);
        semantic_->setObjectName(QStringLiteral("Attribute"));
        compare_ = new QComboBox(this);
        compare_->setObjectName(QStringLiteral("Compare"));
        // The comparison stored is SELCOMPARE_EQUAL plus the item's index; for example, "<" at
        // index 2 gives SELCOMPARE_EQUAL + 2. Adding or reordering items changes the codes
        // written.
        for (const char* op : {"=", "≠", "<", ">", "≤", "≥", "∃"})
            compare_->addItem(QString::fromUtf8(op));
        value_ = new QLineEdit(this);
        value_->setObjectName(QStringLiteral("Value"));
        // Only text that code page 1251 can hold gets into the box, so ToCp1251 in Store is given
        // only such text.
        value_->setValidator(new TCp1251Validator(value_));
        auto* condition = new QHBoxLayout;
        condition->addWidget(semantic_, 2);
        condition->addWidget(compare_);
        condition->addWidget(value_, 2);
        form->addRow(Tr(task, Text::Attribute), condition);

        visual_ = new QCheckBox(Tr(task, Text::OnlyShown), this);
        visual_->setObjectName(QStringLiteral("Visual"));

        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(Tr(task, Text::Search), QDialogButtonBox::AcceptRole);
        QPushButton* all = buttons->addButton(Tr(task, Text::All), QDialogButtonBox::ActionRole);
        all->setObjectName(QStringLiteral("All"));
        buttons->addButton(Tr(task, Text::Cancel), QDialogButtonBox::RejectRole);

        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(kinds_);
        layout->addWidget(visual_);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // All ends the dialog without calling Store, so the edits in the controls are not kept.
        connect(all, &QPushButton::clicked, this, [this] { done(AllResult); });
        connect(maps_, &QComboBox::currentIndexChanged, this, [this] {
            // Storing first keeps the edits made for the site being left, and Show then loads the
            // newly chosen site.
            Store();
            Show();
        });
        // AddLayerTree's setCheckState calls also fire this signal, which is why Show resets the
        // flag after building the tree.
        connect(kinds_, &QTreeWidget::itemChanged, this, [this] { kindsChanged_ = true; });
    }

    void Open(int mapNumber, bool visual)
    {
        // A map number outside the list falls back to "All maps". If no item matches, index 0 is
        // used.
        const int index = maps_->findData(mapNumber >= 0 && size_t(mapNumber) < sites_.size() ? mapNumber : kAllMaps);
        // Signals are blocked so the change does not trigger Store and Show. Show is called once,
        // explicitly, just below.
        maps_->blockSignals(true);
        maps_->setCurrentIndex(std::max(index, 0));
        maps_->blockSignals(false);
        visual_->setChecked(visual);
        Show();
    }

    // Writes what was changed in the controls into the contexts they were
    // showing: the map shown, or every map when "All maps" was shown.
    void Store()
    {
        // Before the first Show the controls hold nothing that belongs to any context.
        if (shown_ < 0)
            return;
        std::vector<HSELECT> targets;
        for (size_t i = 0; i < sites_.size(); ++i)
            if (shownAll_ || i == size_t(shown_))
                targets.push_back(sites_[i].select);
        const Condition condition = ShownCondition();
        for (HSELECT select : targets) {
            // Only localizations whose box changed since Show are written. Under "All maps", a
            // site keeps its own setting for any box the user left alone.
            for (int l = 0; l < 6; ++l)
                if (locals_[size_t(l)]->isChecked() != shownLocals_[size_t(l)])
                    mapSelectLocal(select, l, locals_[size_t(l)]->isChecked());
            // A changed condition replaces every attribute condition of the context with at most
            // one. An unchanged condition leaves all of them as they were, including any beyond
            // the first.
            if (condition != shownCondition_) {
                mapClearSelectSemantic(select);
                if (condition.code != 0)
                    mapSelectSemantic(select, condition.code, condition.compare, ToCp1251(condition.value).constData());
            }
        }
        if (kindsChanged_)
            StoreLayerTree(kinds_->invisibleRootItem(), sites_[size_t(shown_)].select);
    }

    int MapNumber() const { return maps_->currentData().toInt(); }
    bool Visual() const { return visual_->isChecked(); }

private:
    // The attribute condition the controls hold; none when no attribute is
    // chosen, whatever the comparison and value say.
    struct Condition {
        int code = 0, compare = 0;
        QString value;
        bool operator==(const Condition&) const = default;
    };
    Condition ShownCondition() const
    {
        // Item 0, "(none)", has code 0, so choosing it gives an empty condition.
        const int code = semantic_->currentData().toInt();
        if (code == 0)
            return {};
        return {code, compare_->currentIndex() + SELCOMPARE_EQUAL, value_->text()};
    }

    // Shows the chosen site's context; for all maps the document's own map
    // gives the kinds and the conditions shown.
    void Show()
    {
        shownAll_ = MapNumber() == kAllMaps;
        // "All maps" shows site 0, the map itself.
        shown_ = shownAll_ ? 0 : MapNumber();
        const SiteSeek& site = sites_[size_t(shown_)];
        for (int l = 0; l < 6; ++l)
            locals_[size_t(l)]->setChecked(mapIsLocalSelected(site.select, l));

        semantic_->clear();
        semantic_->addItem(Tr(task_, Text::NoAttribute), 0);
        for (int n = 1; n <= mapGetRscSemanticCount(site.rsc); ++n)
            semantic_->addItem(FromCp1251(mapGetRscSemanticNameByNumber(site.rsc, n)),
                               mapGetRscSemanticCodeByNumber(site.rsc, n));
        int code = 0, compare = SELCOMPARE_EQUAL;
        char value[256] = {};
        // Only the first attribute condition of the context is shown.
        if (mapGetSelectSemanticCount(site.select) > 0 &&
            mapGetSelectSemantic(site.select, 1, &code, &compare, value, sizeof value)) {
            // A code that is missing from the list selects "(none)", so shownCondition_ starts
            // empty and Store rewrites nothing unless the user changes the condition.
            semantic_->setCurrentIndex(std::max(semantic_->findData(code), 0));
            // An out-of-range comparison code is clamped to the first or last item.
            compare_->setCurrentIndex(std::clamp(compare - SELCOMPARE_EQUAL, 0, compare_->count() - 1));
            value_->setText(FromCp1251(value));
        } else {
            // After the clear, the first item added, "(none)", is current. Only the value box
            // needs resetting; the comparison keeps its previous index.
            value_->clear();
        }

        kinds_->clear();
        AddLayerTree(kinds_->invisibleRootItem(), site.rsc, site.select);

        // What is shown now is what Store compares against.
        for (int l = 0; l < 6; ++l)
            shownLocals_[size_t(l)] = locals_[size_t(l)]->isChecked();
        shownCondition_ = ShownCondition();
        kindsChanged_ = false;
    }

    const FormTaskParams* task_;
    std::vector<SiteSeek>& sites_;
    int shown_ = -1;       // the site whose context the controls show
    bool shownAll_ = false;  // shown for all maps
    std::array<bool, 6> shownLocals_{};
    Condition shownCondition_;
    bool kindsChanged_ = false;
    QComboBox* maps_;
    std::array<QCheckBox*, 6> locals_{};
    QTreeWidget* kinds_;
    QComboBox* semantic_;
    QComboBox* compare_;
    QLineEdit* value_;
    QCheckBox* visual_;
};

}  // namespace
}  // namespace rarodoze

// Returns 1 when conditions were set, 2 when All was pressed and 0 otherwise. On 0, seek and the
// sites' conditions are left as they were.
extern "C" int selSetObjectsSearchEx(HMAP map, const FormTaskParams* task, SeekParams* seek)
{
    using namespace rarodoze;
    try {
        if (!map || !task || !seek)
            return 0;
        const int count = mapGetSiteCount(map);
        std::vector<SiteSeek> sites;
        // The loop stops at the first site whose context cannot be made, so each entry's index
        // equals its site number, which the combo relies on.
        for (int i = 0; i <= count; ++i) {
            const HSITE ident = mapGetSiteIdent(map, i);
            SiteSeek site{ident, TContext(map, ident)};
            if (!site.select)
                break;  // site numbers must stay in step with the list
            // The copy starts from the site's current seek conditions.
            mapGetSiteSeekSelect(map, site.ident, site.select);
            site.rsc = mapGetRscIdent(map, site.ident);
            // Site 0 shows the map's name; other sites show their file name without the directory.
            site.name = i == 0 ? FromCp1251(mapGetMapName(map))
                               : QFileInfo(FromCp1251(mapGetSiteFileName(map, site.ident))).fileName();
            sites.push_back(std::move(site));
        }
        if (sites.empty())
            return 0;

        TObjectSearchDialog dialog(task, sites, ParentOf(task));
        // Restore -1 opens on "All maps" with "Only objects shown" off. Otherwise the saved map
        // number is used, and the box is ticked only when seek->Visual is 1.
        dialog.Open(seek->Restore == -1 ? kAllMaps : seek->MapNumber, seek->Restore != -1 && seek->Visual == 1);
        const int result = dialog.exec();
        if (result == QDialog::Accepted) {
            // The shown controls are stored first, since only a change of map stores them while
            // the dialog runs.
            dialog.Store();
            for (SiteSeek& s : sites)
                mapSetSiteSeekSelect(map, s.ident, s.select);
            seek->MapNumber = dialog.MapNumber();
            seek->Visual = dialog.Visual() ? 1 : 0;
            seek->Restore = 0;
        } else if (result == TObjectSearchDialog::AllResult) {
            for (SiteSeek& s : sites) {
                // Each site gets a freshly made context, which is released right after the call,
                // so its seek conditions become whatever a new context selects.
                mapSetSiteSeekSelect(map, s.ident, TContext(map, s.ident));
            }
            seek->MapNumber = kAllMaps;
            seek->Visual = dialog.Visual() ? 1 : 0;
            seek->Restore = 0;
        }
        return result == QDialog::Accepted ? 1 : result == TObjectSearchDialog::AllResult ? 2 : 0;
    } catch (...) {
        return 0;
    }
}

#include "ticktree.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace rarodoze {
namespace {

class TTickTreeAccessible;

// One cell of the tree: an item's, or (without an item) a header section's.
class TTickCellAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TTickCellAccessible(TTickTree* tree, QTreeWidgetItem* item, int column) : tree_(tree), item_(item), column_(column)
    {
    }

    bool isValid() const override { return !tree_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return tree_ ? tree_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(tree_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return item_ ? QAccessible::TreeItem : QAccessible::ColumnHeader; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!tree_)
            return {};
        const QTreeWidgetItem* item = item_ ? item_ : tree_->headerItem();
        switch (t) {
        case QAccessible::Name: return item->text(column_);
        case QAccessible::Description: return item->toolTip(column_);
        default: return {};
        }
    }

    QRect rect() const override
    {
        if (!tree_)
            return {};
        if (!item_) {
            const QHeaderView* header = tree_->header();
            const QRect section(header->sectionViewportPosition(column_), 0, header->sectionSize(column_),
                                header->height());
            return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
        }
        const QRect r = tree_->visualRect(tree_->IndexOf(item_, column_));
        return QRect(tree_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!tree_ || !item_)
            return st;
        const Qt::ItemFlags flags = item_->flags();
        st.disabled = !(flags & Qt::ItemIsEnabled);
        st.selectable = st.focusable = (flags & Qt::ItemIsSelectable) != 0;
        st.selected = item_->isSelected();
        st.focused = tree_->currentItem() == item_ && tree_->currentColumn() == column_;
        if (Checkable()) {
            st.checkable = true;
            st.checked = item_->checkState(column_) == Qt::Checked;
            st.checkStateMixed = item_->checkState(column_) == Qt::PartiallyChecked;
        }
        if (item_->childCount() > 0 && column_ == 0) {
            st.expandable = true;
            st.expanded = item_->isExpanded();
            st.collapsed = !item_->isExpanded();
        }
        st.invisible = !tree_->viewport()->rect().intersects(tree_->visualRect(tree_->IndexOf(item_, column_)));
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return Checkable() ? QStringList{toggleAction()} : QStringList{};
    }

    // Ticks or unticks as a click on the box does: a half-ticked layer
    // becomes ticked whole.
    void doAction(const QString& name) override
    {
        if (name != toggleAction() || !Checkable() || !(item_->flags() & Qt::ItemIsEnabled))
            return;
        item_->setCheckState(column_, item_->checkState(column_) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        return name == toggleAction() && Checkable() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

    QTreeWidgetItem* Item() const { return item_; }
    int Column() const { return column_; }

private:
    bool Checkable() const { return tree_ && item_ && (item_->flags() & Qt::ItemIsUserCheckable); }

    QPointer<TTickTree> tree_;
    QTreeWidgetItem* item_;  // forgotten by the tree's interface before the item goes
    int column_;
};

// The tree as the accessibility interface sees it. Its children are
// numbered as the toolkit numbers them in the events its view sends (focus,
// selection): first a cell per header section, shown or not, then the cells
// of each shown row in turn.
class TTickTreeAccessible : public QAccessibleWidget {
public:
    explicit TTickTreeAccessible(TTickTree* tree) : QAccessibleWidget(tree, QAccessible::Tree)
    {
        // The connections end with this interface (guard_), which the
        // toolkit may delete before the tree's model goes.
        QAbstractItemModel* model = tree->model();
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, &guard_,
                         [this, tree](const QModelIndex& parent, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 Forget(tree->ItemOf(tree->model()->index(row, 0, parent)));
                         });
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, &guard_, [this] { ForgetAll(); });
        // A tick changed, however (mouse, space bar, Toggle): said to a
        // screen reader as a change of the cell's state.
        QObject::connect(tree, &QTreeWidget::itemChanged, &guard_, [this](QTreeWidgetItem* item, int column) {
            const auto found = cells_.constFind({item, column});
            if (found == cells_.constEnd())
                return;
            QAccessible::State changed;
            changed.checked = true;
            changed.checkStateMixed = true;
            QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(*found), changed);
            QAccessible::updateAccessibility(&event);
        });
    }

    ~TTickTreeAccessible() override { ForgetAll(); }

    int childCount() const override { return (Shown().size() + 1) * Columns(); }

    QAccessibleInterface* child(int index) const override
    {
        const int columns = Columns();
        if (index < 0 || columns == 0)
            return nullptr;
        if (index < columns)
            return Cell(nullptr, index);
        const std::vector<QTreeWidgetItem*> rows = Shown();
        const size_t row = size_t(index / columns - 1);
        return row < rows.size() ? Cell(rows[row], index % columns) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* cell = dynamic_cast<const TTickCellAccessible*>(child);
        if (!cell)
            return -1;
        if (!cell->Item())
            return cell->Column();
        const std::vector<QTreeWidgetItem*> rows = Shown();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r] == cell->Item())
                return int(r + 1) * Columns() + cell->Column();
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = Tree()->viewport()->mapFromGlobal(QPoint(x, y));
        QTreeWidgetItem* item = Tree()->itemAt(at);
        return item ? Cell(item, std::max(0, Tree()->columnAt(at.x()))) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        QTreeWidgetItem* current = Tree()->currentItem();
        return current ? Cell(current, std::max(0, Tree()->currentColumn())) : nullptr;
    }

private:
    TTickTree* Tree() const { return static_cast<TTickTree*>(widget()); }
    int Columns() const { return Tree()->columnCount(); }

    // The rows the tree shows, top to bottom (expanded ones' children among
    // them, hidden ones not).
    std::vector<QTreeWidgetItem*> Shown() const
    {
        std::vector<QTreeWidgetItem*> rows;
        const TTickTree* tree = Tree();
        for (QModelIndex i = tree->model()->index(0, 0, tree->rootIndex()); i.isValid(); i = tree->indexBelow(i))
            rows.push_back(tree->ItemOf(i));
        return rows;
    }

    // A cell's interface, made once and kept while its item lives.
    QAccessibleInterface* Cell(QTreeWidgetItem* item, int column) const
    {
        const auto found = cells_.constFind({item, column});
        if (found != cells_.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* cell = new TTickCellAccessible(Tree(), item, column);
        cells_.insert({item, column}, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    void Forget(QTreeWidgetItem* item)
    {
        if (!item)
            return;
        for (int i = 0; i < item->childCount(); ++i)
            Forget(item->child(i));
        for (auto it = cells_.begin(); it != cells_.end();) {
            if (it.key().first == item) {
                QAccessible::deleteAccessibleInterface(*it);
                it = cells_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void ForgetAll()
    {
        for (const QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    mutable QHash<QPair<QTreeWidgetItem*, int>, QAccessible::Id> cells_;
    QObject guard_;
};

QAccessibleInterface* TickTreeFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String(TTickTree::staticMetaObject.className()))
        return nullptr;
    auto* tree = qobject_cast<TTickTree*>(object);
    return tree ? new TTickTreeAccessible(tree) : nullptr;
}

// The factory is this library's code, and the library is unloaded after
// each call: it is installed while a tick tree lives and removed with the
// last one, before the dialog that holds it returns.
int liveTickTrees = 0;

}  // namespace

TTickTree::TTickTree(QWidget* parent) : QTreeWidget(parent)
{
    if (liveTickTrees++ == 0)
        QAccessible::installFactory(TickTreeFactory);
    connect(this, &QObject::destroyed, [] {
        if (--liveTickTrees == 0)
            QAccessible::removeFactory(TickTreeFactory);
    });
    // An interface the toolkit made for the widget while it was being built
    // (its events ask for one even with no screen reader) is the plain
    // view's: replaced.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
    if (made && !dynamic_cast<TTickTreeAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QTreeWidgetItem* TTickTree::ItemOf(const QModelIndex& index) const
{
    return itemFromIndex(index);
}

QModelIndex TTickTree::IndexOf(QTreeWidgetItem* item, int column) const
{
    return indexFromItem(item, column);
}

}  // namespace rarodoze

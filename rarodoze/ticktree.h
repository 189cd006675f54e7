// A tree of tick boxes that a screen reader can tick: the "Toggle" action
// each item reports through the accessibility interface ticks or unticks it,
// as a click on its box or the space bar does. (The toolkit's own item
// views report the same action but toggle the item's selection, so through
// them a layer could not be hidden.)
#pragma once

#include <QTreeWidget>

namespace rarodoze {

class TTickTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TTickTree(QWidget* parent);

    QTreeWidgetItem* ItemOf(const QModelIndex& index) const;
    QModelIndex IndexOf(QTreeWidgetItem* item, int column) const;
};

}  // namespace rarodoze

#include "commissiontable.h"

#include "checktableaccessible.h"

namespace {

void tell(QTableView *view, const QModelIndex &index, QAccessible::Event type) {
    if (!QAccessible::isActive())
        return;
    if (const std::unique_ptr<QAccessibleEvent> event =
            CheckTableAccessible::cellEvent(view, index, type))
        QAccessible::updateAccessibility(event.get());
}

} // namespace

// QTableView's own events number the cell as if the headers were children of the table, and
// would name another cell than the one the table's interface has there: its part is skipped.
void CommissionTable::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    tell(this, current, QAccessible::Focus);
    QAbstractItemView::currentChanged(current, previous);
}

void CommissionTable::selectionChanged(const QItemSelection &selected,
                                       const QItemSelection &deselected) {
    tell(this, selected.indexes().value(0), QAccessible::SelectionAdd);
    tell(this, deselected.indexes().value(0), QAccessible::SelectionRemove);
    QAbstractItemView::selectionChanged(selected, deselected);
}

#include "commissiontable.h"

#include "checktableaccessible.h"

// QTableView's own events number the cell as if the headers were children of the table, and
// would name another cell than the one the table's interface has there: its part is skipped.
void CommissionTable::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    CheckTableAccessible::tell(this, current, QAccessible::Focus);
    QAbstractItemView::currentChanged(current, previous);
}

void CommissionTable::selectionChanged(const QItemSelection &selected,
                                       const QItemSelection &deselected) {
    CheckTableAccessible::tell(this, selected.indexes().value(0), QAccessible::SelectionAdd);
    CheckTableAccessible::tell(this, deselected.indexes().value(0), QAccessible::SelectionRemove);
    QAbstractItemView::selectionChanged(selected, deselected);
}

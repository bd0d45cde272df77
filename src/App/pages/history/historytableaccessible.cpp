/*
 * Presents the history table to screen readers as a table of cells, where row selection means the
 * check box in the Check column is ticked. Every selection query or change goes through the
 * model's CheckStateRole, so ticking a row from a screen reader does the same as ticking it by
 * mouse. Cell interfaces are made only when asked for by cellAt. They are registered with
 * QAccessible and their ids are cached in m_cells under a row-major key. modelChange and the
 * destructor drop that cache whenever cells could now sit on different rows. Each
 * HistoryCellAccessible keeps only a guarded table pointer plus row and column, and checks them
 * against the model on every query.
 */
#include "historytableaccessible.h"

#include "historytable.h"
#include "historytablemodel.h"

#include <QHeaderView>
#include <QScrollBar>

namespace {

// An invalid variant converts to 0, which is Qt::Unchecked, and a partly checked state is not
// Qt::Checked, so both count as unchecked.
bool isChecked(const QModelIndex &index) {
    return index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// One cell of the history table; in the check-box column, the row's check box.
class HistoryCellAccessible : public QAccessibleInterface,
                              public QAccessibleActionInterface,
                              public QAccessibleTableCellInterface {
public:
    // The cell keeps no QModelIndex, only coordinates. index() builds a fresh one on every query,
    // so the cell always reflects whatever record sits at that row now.
    HistoryCellAccessible(HistoryTable *table, int row, int column)
        : m_table(table)
        , m_row(row)
        , m_column(column) {}

    // Negative coordinates are not tested here because cellAt never creates them. A destroyed
    // table turns m_table null, which makes every cell invalid.
    bool isValid() const override {
        return m_table && m_row < m_table->model()->rowCount() &&
               m_column < m_table->model()->columnCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override {
        return m_table ? m_table->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // This is whatever QAccessible gives for the table widget. table() returns the same interface,
    // and indexOfChild compares against it.
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(m_table.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    // Only the Check column has an AccessibleTextRole in the model. A check box for a record named
    // "Office 2" is therefore read as "Select Office 2", while that row's Name cell falls back to
    // its shown text, "Office 2".
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const QModelIndex at = index();
        if (t == QAccessible::Name) {
            const QString name = at.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? at.data(Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description)
            return at.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    // visualRect is in viewport coordinates, so only its top-left corner is mapped to the screen;
    // the size stays as it is.
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect cell = m_table->visualRect(index());
        QWidget *viewport = m_table->viewport();
        return QRect(viewport->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override {
        return isCheck() ? QAccessible::CheckBox : QAccessible::Cell;
    }
    // An invalid cell reports nothing but invalid. A cell scrolled out of the viewport, or in a
    // hidden table, is marked invisible.
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect shown = m_table->viewport()->rect();
        if (!m_table->isVisible() || !shown.intersects(m_table->visualRect(index())))
            state.invisible = true;
        if (isCheck()) {
            state.checkable = true;
            state.checked = isChecked(index());
            state.focusable = true;
            // The check box counts as focused whenever the current index is on its row, in any
            // column. This agrees with focusChild, which always returns the Check cell.
            state.focused = m_table->hasFocus() && m_table->currentIndex().row() == m_row;
            state.disabled = !m_table->isEnabled();
        }
        state.readOnly = !isCheck();
        return state;
    }

    // Only check-box cells offer actions. Other cells give nullptr for the action interface, which
    // matches their read-only state.
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface && isCheck())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // QAccessibleActionInterface: a row's check box toggles, and takes the focus when asked.
    QStringList actionNames() const override { return {toggleAction(), setFocusAction()}; }
    // Press is accepted as well as Toggle, even though actionNames lists only Toggle and SetFocus.
    // setData emits nothing itself; any repaint comes through the model's handler for the
    // controller's selectionChanged.
    void doAction(const QString &name) override {
        if (!isValid() || !m_table->isEnabled())
            return;
        if (name == toggleAction() || name == pressAction()) {
            m_table->historyModel()->setData(
                index(), isChecked(index()) ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        } else if (name == setFocusAction()) {
            m_table->setCurrentIndex(index());
            m_table->setFocus(Qt::OtherFocusReason);
        }
    }
    // Space matches the key HistoryTable handles to toggle the current row.
    QStringList keyBindingsForAction(const QString &name) const override {
        return name == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return isValid() && isChecked(checkIndex()); }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The cell's table is its parent interface.
    QAccessibleInterface *table() const override { return parent(); }

private:
    bool isCheck() const { return m_column == HistoryTableModel::Check; }
    QModelIndex index() const { return m_table->model()->index(m_row, m_column); }
    // isSelected reads this column rather than the cell's own one. Every cell of a ticked row
    // therefore reports selected, which is what selectedCells lists.
    QModelIndex checkIndex() const {
        return m_table->model()->index(m_row, HistoryTableModel::Check);
    }

    QPointer<HistoryTable> m_table;
    int m_row;
    int m_column;
};

} // namespace

// Registers the widget with the Table role; the cells are created later by cellAt.
HistoryTableAccessible::HistoryTableAccessible(HistoryTable *table)
    : QAccessibleWidget(table, QAccessible::Table) {}

// Deletes every cell interface registered so far, so none outlive the table interface.
HistoryTableAccessible::~HistoryTableAccessible() {
    forgetCells();
}

// widget() is the HistoryTable passed to the constructor, so the cast holds.
HistoryTable *HistoryTableAccessible::table() const {
    return static_cast<HistoryTable *>(widget());
}

void *HistoryTableAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int HistoryTableAccessible::rowCount() const {
    return table()->model()->rowCount();
}

int HistoryTableAccessible::columnCount() const {
    return table()->model()->columnCount();
}

// One child per cell. For example, 3 loaded rows with 9 columns give 27 children.
int HistoryTableAccessible::childCount() const {
    return rowCount() * columnCount();
}

// Children are numbered row by row. With 9 columns, index 20 is row 20/9 = 2 and column 20%9 = 2,
// the Name column. The columns == 0 test keeps the division from running on zero.
QAccessibleInterface *HistoryTableAccessible::child(int index) const {
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    return cellAt(index / columns, index % columns);
}

// The key uses the same row-major numbering as child(), so row 1, column 0 is key 9. m_cells is
// mutable so that this const lookup can cache new cells.
QAccessibleInterface *HistoryTableAccessible::cellAt(int row, int column) const {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    const int key = row * columnCount() + column;
    const auto found = m_cells.constFind(key);
    if (found != m_cells.cend())
        return QAccessible::accessibleInterface(found.value());
    auto *cell = new HistoryCellAccessible(table(), row, column);
    // Registering gives the interface an id that QAccessible owns. Later calls fetch it by that id
    // instead of building a second interface for the same cell.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

// The inverse of child(). Interfaces without a table cell interface, and cells belonging to
// another parent, give -1.
int HistoryTableAccessible::indexOfChild(const QAccessibleInterface *child) const {
    const auto *cell =
        child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
    if (!cell || child->parent() != this)
        return -1;
    return cell->rowIndex() * columnCount() + cell->columnIndex();
}

// Screen coordinates are mapped into the viewport before the hit test; a point over no index gives
// nullptr.
QAccessibleInterface *HistoryTableAccessible::childAt(int x, int y) const {
    const QPoint local = table()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex at = table()->indexAt(local);
    return at.isValid() ? cellAt(at.row(), at.column()) : nullptr;
}

// Focus is reported on the current row's check box whatever column is current, and only while the
// table itself has focus.
QAccessibleInterface *HistoryTableAccessible::focusChild() const {
    const QModelIndex current = table()->currentIndex();
    if (!table()->hasFocus() || !current.isValid())
        return nullptr;
    return cellAt(current.row(), HistoryTableModel::Check);
}

// A ticked row counts as wholly selected, so each one adds a full row of cells.
int HistoryTableAccessible::selectedCellCount() const {
    return selectedRowCount() * columnCount();
}

// Calling cellAt creates interfaces for any of these cells not yet made.
QList<QAccessibleInterface *> HistoryTableAccessible::selectedCells() const {
    QList<QAccessibleInterface *> cells;
    for (int row : selectedRows()) {
        for (int column = 0; column < columnCount(); ++column)
            cells.append(cellAt(row, column));
    }
    return cells;
}

// Only the Check column has an accessible header text, so column 0 is described as "Selected". The
// others use their visible titles; column 6, for example, is "SN".
QString HistoryTableAccessible::columnDescription(int column) const {
    const QVariant name =
        table()->model()->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole);
    return name.isValid() ? name.toString()
                          : table()->model()->headerData(column, Qt::Horizontal).toString();
}

QString HistoryTableAccessible::rowDescription(int) const {
    return {};
}

// Counts by scanning every loaded row through isRowSelected.
int HistoryTableAccessible::selectedRowCount() const {
    return int(selectedRows().size());
}

QList<int> HistoryTableAccessible::selectedRows() const {
    QList<int> rows;
    for (int row = 0; row < rowCount(); ++row) {
        if (isRowSelected(row))
            rows.append(row);
    }
    return rows;
}

// An out-of-range row gives an invalid index, for which the model returns an empty variant, so the
// row reads as unselected.
bool HistoryTableAccessible::isRowSelected(int row) const {
    return isChecked(table()->model()->index(row, HistoryTableModel::Check));
}

// Selecting a row means ticking its box. The result is the model's setData result, which is true
// whenever the index is valid.
bool HistoryTableAccessible::selectRow(int row) {
    if (row < 0 || row >= rowCount())
        return false;
    return table()->model()->setData(table()->model()->index(row, HistoryTableModel::Check),
                                     Qt::Checked, Qt::CheckStateRole);
}

bool HistoryTableAccessible::unselectRow(int row) {
    if (row < 0 || row >= rowCount())
        return false;
    return table()->model()->setData(table()->model()->index(row, HistoryTableModel::Check),
                                     Qt::Unchecked, Qt::CheckStateRole);
}

// For appended rows the test assumes rowCount already counts them. For example, with rows 100 to
// 149 inserted and 150 rows now, 150 − 50 = 100 ≤ 100, so the cache stays. Keys depend only on row
// and column, so a data change leaves every cell in place. A reset, a removal or an insert in the
// middle clears the cache.
void HistoryTableAccessible::modelChange(QAccessibleTableModelChangeEvent *event) {
    // Rows appended by a fetch leave the cells made so far where they are; anything else moves
    // rows or columns under them.
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::RowsInserted &&
        event->firstRow() >= rowCount() - (event->lastRow() - event->firstRow() + 1))
        return;
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged)
        return;
    forgetCells();
}

// Deletes each registered interface by its id, then empties the hash so cellAt can never return an
// id that has been deleted.
void HistoryTableAccessible::forgetCells() {
    for (QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

/*
 * Makes a QTableView readable by assistive technology as a table of cells. CheckTableAccessible
 * creates a CheckTableCell only when one is first asked for, registers it with QAccessible and
 * keeps its id in m_cells under the key row × columnCount + column. tell and cellEvent use the
 * same numbering to point events at a cell. With a checks column set in Options, a row counts as
 * selected when that column's cell is checked, and selecting or unselecting a row writes its check
 * state. Otherwise rows follow the view's selection model. Cells hold the view through a QPointer
 * and recheck it on every call. modelChange drops the cached cells whenever rows or columns may
 * have moved.
 */
#include "checktableaccessible.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

namespace {

bool isChecked(const QModelIndex &index) {
    // Compares the role's value with Qt::Checked, so a partially checked cell counts as unchecked.
    return index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// One cell of the table; where the model lets the user check it, a check box.
class CheckTableCell : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleTableCellInterface {
public:
    CheckTableCell(QTableView *view, int checksColumn, int row, int column)
        : m_view(view)
        , m_checksColumn(checksColumn)
        , m_row(row)
        , m_column(column) {}

    // Checked on each call, because the model can shrink or go away after the cell was made. A
    // null view, through the QPointer, makes the cell invalid.
    bool isValid() const override {
        return m_view && m_view->model() && m_row < m_view->model()->rowCount() &&
               m_column < m_view->model()->columnCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const QModelIndex at = index();
        if (t == QAccessible::Name) {
            const QString name = at.data(Qt::AccessibleTextRole).toString();
            // The accessible text role wins; the displayed text is the fallback.
            return name.isEmpty() ? at.data(Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description)
            return at.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect is in viewport coordinates, hence the mapping from the viewport and not from
        // the view.
        const QRect cell = m_view->visualRect(index());
        QWidget *viewport = m_view->viewport();
        return QRect(viewport->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override {
        return isCheck() ? QAccessible::CheckBox : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect shown = m_view->viewport()->rect();
        // A cell scrolled out of the viewport is reported invisible though it still exists.
        if (!m_view->isVisible() || !shown.intersects(m_view->visualRect(index())))
            state.invisible = true;
        const bool check = isCheck();
        if (check) {
            state.checkable = true;
            state.checked = isChecked(index());
            state.disabled = !m_view->isEnabled();
        }
        const QModelIndex current = m_view->currentIndex();
        // With a checks column, only check cells take focus, and the focused one is the current
        // row's cell in that column, whatever column is current. This matches focusChild. Without
        // one, every cell is focusable and focus follows the current index.
        if (check || m_checksColumn < 0) {
            state.focusable = true;
            state.focused =
                m_view->hasFocus() && current.row() == m_row &&
                (m_checksColumn >= 0 ? m_column == m_checksColumn : current.column() == m_column);
        }
        state.readOnly = !check;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        // The action interface is offered only while the model still reports the cell as
        // checkable.
        if (type == QAccessible::ActionInterface && isCheck())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // QAccessibleActionInterface: a check box toggles, and takes the focus when asked.
    QStringList actionNames() const override {
        return isCheck() ? QStringList{toggleAction(), setFocusAction()} : QStringList{};
    }
    void doAction(const QString &name) override {
        // The model may have stopped offering the box since the action was listed.
        if (!isValid() || !m_view->isEnabled() || !isCheck())
            return;
        // pressAction toggles like toggleAction, though only toggle and set focus are listed.
        if (name == toggleAction() || name == pressAction()) {
            m_view->model()->setData(index(), isChecked(index()) ? Qt::Unchecked : Qt::Checked,
                                     Qt::CheckStateRole);
        } else if (name == setFocusAction()) {
            m_view->setCurrentIndex(index());
            m_view->setFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString &name) const override {
        return name == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override {
        if (!isValid())
            return false;
        // The same rule as CheckTableAccessible::isRowSelected, so a cell and its table agree.
        if (m_checksColumn >= 0)
            return isChecked(m_view->model()->index(m_row, m_checksColumn));
        return m_view->selectionModel() && m_view->selectionModel()->isRowSelected(m_row, {});
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    bool isCheck() const {
        // The cell's role, actions and check state all follow the model's flags at the time of
        // asking.
        return isValid() && (m_view->model()->flags(index()) & Qt::ItemIsUserCheckable);
    }
    QModelIndex index() const { return m_view->model()->index(m_row, m_column); }

    QPointer<QTableView> m_view;
    int m_checksColumn;
    int m_row;
    int m_column;
};

} // namespace

CheckTableAccessible::CheckTableAccessible(QTableView *view, Options options)
    : QAccessibleWidget(view, QAccessible::Table)
    , m_options(options) {}

CheckTableAccessible::~CheckTableAccessible() {
    // Unregisters every cell made, so none outlives the table.
    forgetCells();
}

QTableView *CheckTableAccessible::view() const {
    return static_cast<QTableView *>(widget());
}

std::unique_ptr<QAccessibleEvent> CheckTableAccessible::cellEvent(QTableView *view,
                                                                  const QModelIndex &index,
                                                                  QAccessible::Event type) {
    if (!view || !view->model() || !index.isValid() || index.model() != view->model())
        return nullptr;
    auto event = std::make_unique<QAccessibleEvent>(view, type);
    // Cells are numbered row by row. With 3 columns, row 2, column 1 is child 7, and child(7)
    // gives back 7 / 3 = 2 and 7 % 3 = 1.
    event->setChild(index.row() * view->model()->columnCount() + index.column());
    return event;
}

void CheckTableAccessible::tell(QTableView *view, const QModelIndex &index,
                                QAccessible::Event type) {
    // Without an active assistive client the event is never built.
    if (!QAccessible::isActive())
        return;
    if (const std::unique_ptr<QAccessibleEvent> event = cellEvent(view, index, type))
        QAccessible::updateAccessibility(event.get());
}

void *CheckTableAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int CheckTableAccessible::rowCount() const {
    return view()->model() ? view()->model()->rowCount() : 0;
}

int CheckTableAccessible::columnCount() const {
    return view()->model() ? view()->model()->columnCount() : 0;
}

int CheckTableAccessible::childCount() const {
    return rowCount() * columnCount();
}

QAccessibleInterface *CheckTableAccessible::child(int index) const {
    const int columns = columnCount();
    // Rejects indexes outside rows × columns; a table with no columns has no children.
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    return cellAt(index / columns, index % columns);
}

QAccessibleInterface *CheckTableAccessible::cellAt(int row, int column) const {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    // The key uses the current column count, so it stays valid only while columns do not change.
    // Column changes pass through modelChange to forgetCells.
    const int key = row * columnCount() + column;
    const auto found = m_cells.constFind(key);
    if (found != m_cells.cend())
        return QAccessible::accessibleInterface(found.value());
    auto *cell = new CheckTableCell(view(), m_options.checksColumn, row, column);
    // The registry takes ownership of the cell; m_cells keeps only its id. Later calls return the
    // same interface through the id.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int CheckTableAccessible::indexOfChild(const QAccessibleInterface *child) const {
    const auto *cell =
        child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
    // A cell of another table, or any interface without a table-cell part, is not a child.
    if (!cell || child->parent() != this)
        return -1;
    return cell->rowIndex() * columnCount() + cell->columnIndex();
}

QAccessibleInterface *CheckTableAccessible::childAt(int x, int y) const {
    // Assistive tools pass screen coordinates; indexAt wants viewport ones.
    const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex at = view()->indexAt(local);
    return at.isValid() ? cellAt(at.row(), at.column()) : nullptr;
}

QAccessibleInterface *CheckTableAccessible::focusChild() const {
    const QModelIndex current = view()->currentIndex();
    if (!view()->hasFocus() || !current.isValid())
        return nullptr;
    // With a checks column, focus is reported on that column's cell of the current row.
    return cellAt(current.row(),
                  m_options.checksColumn >= 0 ? m_options.checksColumn : current.column());
}

int CheckTableAccessible::selectedCellCount() const {
    // Selection is whole rows, so each selected row counts every column.
    return selectedRowCount() * columnCount();
}

QList<QAccessibleInterface *> CheckTableAccessible::selectedCells() const {
    QList<QAccessibleInterface *> cells;
    for (int row : selectedRows()) {
        for (int column = 0; column < columnCount(); ++column)
            cells.append(cellAt(row, column));
    }
    return cells;
}

QString CheckTableAccessible::columnDescription(int column) const {
    if (!view()->model())
        return {};
    const QVariant name =
        view()->model()->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole);
    // An invalid QVariant, not an empty text, triggers the fallback to the displayed header text.
    return name.isValid() ? name.toString()
                          : view()->model()->headerData(column, Qt::Horizontal).toString();
}

QString CheckTableAccessible::rowDescription(int) const {
    // Rows have no description.
    return {};
}

int CheckTableAccessible::selectedRowCount() const {
    return int(selectedRows().size());
}

QList<int> CheckTableAccessible::selectedRows() const {
    QList<int> rows;
    // Asks isRowSelected for each row, so the cost grows with the row count.
    for (int row = 0; row < rowCount(); ++row) {
        if (isRowSelected(row))
            rows.append(row);
    }
    return rows;
}

bool CheckTableAccessible::isRowSelected(int row) const {
    if (row < 0 || row >= rowCount())
        return false;
    if (m_options.checksColumn >= 0)
        return isChecked(view()->model()->index(row, m_options.checksColumn));
    return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, {});
}

bool CheckTableAccessible::selectRow(int row) {
    if (row < 0 || row >= rowCount())
        return false;
    const QModelIndex first = view()->model()->index(row, 0);
    // With a checks column, selecting means checking, and the result is whether the model took the
    // data.
    if (m_options.checksColumn >= 0)
        return view()->model()->setData(view()->model()->index(row, m_options.checksColumn),
                                        Qt::Checked, Qt::CheckStateRole);
    if (!view()->selectionModel() || view()->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    // Under single selection the previous row is cleared first, so at most one row stays selected.
    const auto how = view()->selectionMode() == QAbstractItemView::SingleSelection
                         ? QItemSelectionModel::ClearAndSelect
                         : QItemSelectionModel::Select;
    view()->selectionModel()->select(first, how | QItemSelectionModel::Rows);
    return true;
}

bool CheckTableAccessible::unselectRow(int row) {
    if (row < 0 || row >= rowCount())
        return false;
    // Unselecting means unchecking, mirroring selectRow.
    if (m_options.checksColumn >= 0)
        return view()->model()->setData(view()->model()->index(row, m_options.checksColumn),
                                        Qt::Unchecked, Qt::CheckStateRole);
    if (!view()->selectionModel())
        return false;
    view()->selectionModel()->select(view()->model()->index(row, 0),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void CheckTableAccessible::modelChange(QAccessibleTableModelChangeEvent *event) {
    // Rows appended leave the cells made so far where they are; anything else but a change of
    // data moves rows or columns under them.
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::RowsInserted &&
        event->firstRow() >= rowCount() - (event->lastRow() - event->firstRow() + 1))
        return;
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged)
        return;
    // Removed or moved rows and columns would leave cached cells answering for the wrong position,
    // so every one is dropped and rebuilt on demand.
    forgetCells();
}

void CheckTableAccessible::forgetCells() {
    // Deleting through QAccessible frees each cell the registry owns. Clearing the map then keeps
    // no stale ids.
    for (QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

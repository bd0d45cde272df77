#pragma once

#include <QAccessibleWidget>
#include <QHash>

#include <memory>

class QTableView;

// A table view as a screen reader finds it: a table whose cells are the model's texts, each
// named by its Qt::AccessibleTextRole (or, without one, by what it shows), and where every cell
// the model lets the user check (Qt::ItemIsUserCheckable) is a check box with its checked state
// and the Toggle action, which checks or unchecks it through the model's setData
// (Qt::CheckStateRole). The view's own item interface would give such a check box as a bare
// cell whose Toggle selects it.
//
// Selection is by whole rows: either the view's own, or, for a table whose check boxes are its
// selection, the rows checked in one column (Options::checksColumn).
class CheckTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    struct Options {
        // The column whose check boxes are the table's selection, and whose cell takes the focus
        // on the current row; -1: the view's own selection and current cell.
        int checksColumn = -1;
    };

    explicit CheckTableAccessible(QTableView *view, Options options);
    ~CheckTableAccessible() override;

    QTableView *view() const;

    // The event `type` (Focus, SelectionAdd, ...) about the cell of `view` at `index`, its child
    // numbered as this interface numbers its cells; null for an index that is no cell. A
    // QTableView numbers it as if its headers were children too: a view with this interface
    // tells its focus and selection through this instead.
    static std::unique_ptr<QAccessibleEvent> cellEvent(QTableView *view, const QModelIndex &index,
                                                       QAccessible::Event type);
    // Sends cellEvent's event to assistive technology, when any listens.
    static void tell(QTableView *view, const QModelIndex &index, QAccessible::Event type);

    // QAccessibleInterface
    void *interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    // Drops every cell interface made so far (rows moved or went).
    void forgetCells();

    Options m_options;
    mutable QHash<int, QAccessible::Id> m_cells;
};

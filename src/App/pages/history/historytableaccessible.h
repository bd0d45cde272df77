#pragma once

#include <QAccessibleWidget>
#include <QHash>

class HistoryTable;

// What a screen reader finds in the history table: a table whose cells are the record's texts,
// each named by its text, and, in the first column, one check box per row named after the
// record ("Select Office 2"), checked while the row is selected, with the Toggle action. The
// view's own item interface would give the row's check box as a bare cell.
class HistoryTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit HistoryTableAccessible(HistoryTable *table);
    ~HistoryTableAccessible() override;

    HistoryTable *table() const;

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

    mutable QHash<int, QAccessible::Id> m_cells;
};

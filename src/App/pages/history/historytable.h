#pragma once

#include <QCheckBox>
#include <QPointer>
#include <QTableView>

class HistoryController;
class HistoryTableModel;

// The history table: one row per record, a check box at the start of each row, and in the
// check-box column's header a check box that selects every row or clears the selection
// (partly checked while only some rows are selected). Space checks or unchecks the current
// row whatever its column; Ctrl+A selects every row.
class HistoryTable : public QTableView {
    Q_OBJECT

public:
    explicit HistoryTable(HistoryController &controller, QWidget *parent = nullptr);
    ~HistoryTable() override;

    HistoryTableModel *historyModel() const { return m_model; }
    QCheckBox *selectAllBox() const { return m_selectAll.data(); }

protected:
    bool event(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;

private:
    void fitColumns();
    void placeSelectAllBox();
    void showSelectionState();
    void toggleRow(int row);

    HistoryController &m_controller;
    HistoryTableModel *m_model;
    // Beside the table (a child of its parent), laid over its header.
    QPointer<QCheckBox> m_selectAll;
};

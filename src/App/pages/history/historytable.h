#pragma once

#include <QTableView>

class HistoryController;
class HistoryTableModel;
class QCheckBox;

// The history table: one row per record, a check box at the start of each row, and in the
// check-box column's header a check box that selects every row or clears the selection
// (partly checked while only some rows are selected). Space checks or unchecks the current
// row whatever its column; Ctrl+A selects every row.
class HistoryTable : public QTableView {
    Q_OBJECT

public:
    explicit HistoryTable(HistoryController &controller, QWidget *parent = nullptr);

    HistoryTableModel *historyModel() const { return m_model; }
    QCheckBox *selectAllBox() const { return m_selectAll; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;

private:
    void fitColumns();
    void placeSelectAllBox();
    void showSelectionState();
    void toggleRow(int row);

    HistoryController &m_controller;
    HistoryTableModel *m_model;
    QCheckBox *m_selectAll;
};

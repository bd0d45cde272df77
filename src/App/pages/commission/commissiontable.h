#pragma once

#include <QTableView>

// The commissioning screen's table of monitors, a class of its own so that a screen reader finds
// its confirmation check boxes as check boxes (accessibility.cpp), and is told of the current
// cell and the selected row by the cell it finds there.
class CommissionTable : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;
};

#pragma once

#include <QTableView>

// The commissioning screen's table of monitors, a class of its own so that a screen reader finds
// its confirmation check boxes as check boxes (accessibility.cpp).
class CommissionTable : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
};

#pragma once

#include "screen.h"

class ErrorBox;
class FloatingOptions;
class HistoryController;
class HistoryTable;
class QLabel;

// The "/history" screen: every monitor configured from this laptop in a table, newest first,
// with check boxes to select rows and, while rows are selected, the action menu to export them
// as CSV, open the dashboard's page for adding them, or clear them from the history.
class History : public Screen {
    Q_OBJECT

public:
    explicit History(AppContext &context, QWidget *parent = nullptr);

    HistoryController *controller() const { return m_controller; }
    HistoryTable *table() const { return m_table; }
    FloatingOptions *options() const { return m_options; }
    // The "No configured devices." text, shown only with an empty history.
    QLabel *emptyLabel() const { return m_empty; }

private:
    void showDevices();
    void showSelection();

    HistoryController *m_controller;
    QLabel *m_empty;
    ErrorBox *m_error;
    HistoryTable *m_table;
    FloatingOptions *m_options;
};

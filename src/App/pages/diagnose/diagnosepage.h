#pragma once

#include <QWidget>

struct AppContext;
struct Device;

// The Diagnostics tab of the main screen. The network self-test and the logger come with a
// later release; until then the tab says so.
class DiagnosePage : public QWidget {
    Q_OBJECT
public:
    DiagnosePage(AppContext &context, const Device &device, QWidget *parent = nullptr);
};

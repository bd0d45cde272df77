#pragma once

#include <QWidget>

struct AppContext;
struct Device;

// The Diagnostics tab of the main screen: the network diagnostic and the device logger, each
// offered only when the monitor's firmware has it, or an upgrade notice when it has neither.
class DiagnosePage : public QWidget {
    Q_OBJECT
public:
    DiagnosePage(AppContext &context, const Device &device, QWidget *parent = nullptr);
};

#pragma once

#include "base/timing.h"

#include <QWidget>

struct AppContext;
struct Device;
class QVBoxLayout;

// The Device Details tab of the main screen: the connected monitor's identity as read when it
// was connected, in read-only fields whose values can be copied, and the remaining life of its
// sensor modules. Sends nothing to the monitor. Reports the "page" event each time it is built.
class DeviceDetailsPage : public QWidget {
    Q_OBJECT
public:
    DeviceDetailsPage(AppContext &context, const Device &device, QWidget *parent = nullptr);

    // "87%" for 87.9: the whole per cent, the fraction cut off toward zero.
    static QString lifeText(double life);

private:
    void addField(QVBoxLayout *column, const QString &label, const QString &value);
    void addSensorLife(QVBoxLayout *column, const Device &device);
    void copy(const QString &label, const QString &value);

    Timing m_timing;
};

#pragma once

#include "net/models.h"

#include <QObject>

#include <optional>

// The one state object of the run: the monitor read when the user connected, or none.
class AppController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<Device> &device() const { return m_device; }

    // Holds the monitor and announces the change.
    void setDevice(const Device &device);
    // Drops the monitor and announces the change.
    void resetDevice();

Q_SIGNALS:
    void changed();

private:
    std::optional<Device> m_device;
};

#pragma once

#include "net/models.h"

#include <QObject>
#include <QString>

#include <optional>

// The one state object of the run: the monitor read when the user connected, or none, and the
// profile chosen for the monitors connected next.
class AppController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<Device> &device() const { return m_device; }

    // Holds the monitor and announces the change.
    void setDevice(const Device &device);
    // Drops the monitor and announces the change.
    void resetDevice();

    // The saved profile that each newly connected monitor opens with on Configure; empty for
    // none. A change is announced by nextProfileChanged() (the application keeps the choice
    // for the next runs), not by changed(): no screen is rebuilt for it.
    const QString &nextProfile() const { return m_nextProfile; }
    void setNextProfile(const QString &name);

Q_SIGNALS:
    void changed();
    void nextProfileChanged(const QString &name);

private:
    std::optional<Device> m_device;
    QString m_nextProfile;
};

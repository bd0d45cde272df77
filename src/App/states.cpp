/*
 * setDevice and resetDevice always emit changed(); setNextProfile emits nextProfileChanged only
 * when the name differs.
 */
#include "states.h"

void AppController::setDevice(const Device &device) {
    m_device = device;
    Q_EMIT changed();
}

void AppController::resetDevice() {
    m_device.reset();
    Q_EMIT changed();
}

void AppController::setNextProfile(const QString &name) {
    if (name == m_nextProfile)
        return;
    m_nextProfile = name;
    Q_EMIT nextProfileChanged(name);
}

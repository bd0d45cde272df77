/*
 * Subscribes on the given bus to NetworkManager's StateChanged from any active connection and,
 * when a path is given, to PropertiesChanged of that one object. Each arrival emits changed(), and
 * StateChanged also records its reason under the sender's path. The destructor removes the same
 * subscriptions with identical arguments, which QDBusConnection::disconnect needs in order to
 * match them.
 */
#include "dbussignalrelay.h"

#include <QDBusMessage>

namespace {

const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStateChanged = QStringLiteral("StateChanged");
const QString kPropertiesChanged = QStringLiteral("PropertiesChanged");

} // namespace

DbusSignalRelay::DbusSignalRelay(QDBusConnection bus, QString service, QString path)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
    , m_path(std::move(path)) {
    // An empty path matches the signal from every object of the service; the trailing QDBusMessage
    // parameter makes QtDBus hand over the message, whose path names the active connection.
    m_bus.connect(m_service, QString(), kActiveInterface, kStateChanged, this,
                  SLOT(onStateChanged(uint, uint, QDBusMessage)));
    if (!m_path.isEmpty()) {
        m_bus.connect(m_service, m_path, kPropertiesInterface, kPropertiesChanged, this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }
}

DbusSignalRelay::~DbusSignalRelay() {
    m_bus.disconnect(m_service, QString(), kActiveInterface, kStateChanged, this,
                     SLOT(onStateChanged(uint, uint, QDBusMessage)));
    if (!m_path.isEmpty()) {
        m_bus.disconnect(m_service, m_path, kPropertiesInterface, kPropertiesChanged, this,
                         SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }
}

void DbusSignalRelay::onStateChanged(uint, uint reason, const QDBusMessage &message) {
    // A later StateChanged from the same path overwrites the reason kept for it.
    m_reasons.insert(message.path(), reason);
    Q_EMIT changed();
}

void DbusSignalRelay::onPropertiesChanged(const QString &, const QVariantMap &,
                                          const QStringList &) {
    Q_EMIT changed();
}

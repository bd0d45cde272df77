#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDBusMessage;

// Turns NetworkManager's change signals into one Qt signal that a coroutine can await: the
// standard PropertiesChanged of one object, and StateChanged of every active connection, whose
// reasons it keeps. Made before the call that starts a change, so that no signal is missed.
class DbusSignalRelay : public QObject {
    Q_OBJECT
public:
    // `path` is the object whose properties are watched; active connections are watched
    // whatever their path.
    DbusSignalRelay(QDBusConnection bus, QString service, QString path);
    ~DbusSignalRelay() override;

    // The reason of the last StateChanged of the active connection at `path`, 0 (unknown)
    // before any.
    uint lastReason(const QString &path) const { return m_reasons.value(path); }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onStateChanged(uint state, uint reason, const QDBusMessage &message);
    void onPropertiesChanged(const QString &interface, const QVariantMap &changedProperties,
                             const QStringList &invalidated);

private:
    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    QHash<QString, uint> m_reasons;
};

#pragma once

#include <QString>

#include <stdexcept>

// Why the tool cannot find or join a monitor's access point. what() is one sentence for the
// window and standard error; it never holds a passphrase.
class WifiError : public std::runtime_error {
public:
    enum class Kind {
        // The system bus cannot be reached or nobody owns org.freedesktop.NetworkManager.
        NoNetworkManager,
        // NetworkManager manages no Wi-Fi device.
        NoWifiDevice,
        // Wi-Fi is switched off (in software or by a hardware switch).
        RadioOff,
        // polkit refused (the default for a login without a local seat, e.g. over SSH).
        PermissionDenied,
        // A scan's results did not come in time.
        ScanTimedOut,
        // The access point could not be joined: refused, gone, or the connection failed.
        JoinFailed,
        // The connection to the access point was not up in time.
        JoinTimedOut,
        // The connection that was active before could not be brought back.
        RestoreFailed,
        // NetworkManager answered with an error of another kind.
        Other,
    };

    // `dbusError` is the D-Bus error name behind it, if any.
    WifiError(Kind kind, const QString &sentence, const QString &dbusError = {});

    Kind kind() const { return m_kind; }
    QString dbusError() const { return m_dbusError; }
    QString sentence() const { return QString::fromUtf8(what()); }
    // True when nothing can be joined at all until the installer changes something (the
    // computer, its Wi-Fi, or the login); false for a failure of one access point or step.
    bool blocksJoining() const;

private:
    Kind m_kind;
    QString m_dbusError;
};

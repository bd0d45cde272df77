/*
 * Keeps a Wi-Fi failure's kind, its sentence and any D-Bus error name, and tells which kinds stop
 * all joining.
 */
#include "wifierror.h"

// The sentence is stored as what(), which sentence() reads back as UTF-8.
WifiError::WifiError(Kind kind, const QString &sentence, const QString &dbusError)
    : std::runtime_error(sentence.toStdString())
    , m_kind(kind)
    , m_dbusError(dbusError) {}

bool WifiError::blocksJoining() const {
    switch (m_kind) {
    case Kind::NoNetworkManager:
    case Kind::NoWifiDevice:
    case Kind::RadioOff:
    case Kind::PermissionDenied:
        return true;
    default:
        return false;
    }
}

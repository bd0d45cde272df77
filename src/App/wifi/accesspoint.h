#pragma once

#include <QList>
#include <QString>

struct DeviceRecord;

// One Wi-Fi access point in range, as NetworkManager sees it.
struct AccessPoint {
    // The network name, decoded as UTF-8 (bytes that are not become replacement characters).
    QString ssid;
    // Signal strength in per cent, 0 to 100.
    int strength = 0;
    // The access point asks for a passphrase (WEP, WPA or WPA2 flags).
    bool secured = false;
    QString bssid;
    // NetworkManager's object path of the access point.
    QString path;
    // The udid of the history record whose model and Wi-Fi MAC address give this name; empty
    // when the monitor is not in the history.
    QString knownUdid;

    bool inHistory() const { return !knownUdid.isEmpty(); }
    bool operator==(const AccessPoint &) const = default;
};

// The prefix of every monitor's access-point name.
inline constexpr char kMonitorApPrefix[] = "Norvessa";

// The access points whose name starts with "Norvessa", one per name (the strongest, where a
// name is seen through several radios), strongest first; equally strong ones by name.
QList<AccessPoint> monitorAccessPoints(const QList<AccessPoint> &inRange);

// The name of the access point a monitor of that model and Wi-Fi MAC address opens.
QString apNameFor(const QString &model, const QString &wifiMac);

// Sets knownUdid of every access point whose name a history record gives (model and Wi-Fi MAC
// address; letter case aside). Records without a Wi-Fi MAC address give no name. Where two
// records give the same name, the one saved last counts.
void markKnown(QList<AccessPoint> &accessPoints, const QList<DeviceRecord> &history);

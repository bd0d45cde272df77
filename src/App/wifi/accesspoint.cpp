/*
 * Narrows the access points NetworkManager reports down to the monitors' and marks those whose
 * name matches a monitor in the device history. monitorAccessPoints keeps one entry per name,
 * strongest first. markKnown derives each history record's access-point name through Device and
 * matches it without regard to letter case.
 */
#include "accesspoint.h"

#include "db/devices.h"
#include "net/models.h"

#include <QHash>

#include <algorithm>

QList<AccessPoint> monitorAccessPoints(const QList<AccessPoint> &inRange) {
    // Maps each name to its index in result; names compare with letter case, so names that differ
    // only in case stay separate.
    QHash<QString, qsizetype> bySsid;
    QList<AccessPoint> result;
    for (const AccessPoint &ap : inRange) {
        if (!ap.ssid.startsWith(QLatin1String(kMonitorApPrefix)))
            continue;
        const auto seen = bySsid.constFind(ap.ssid);
        if (seen == bySsid.cend()) {
            bySsid.insert(ap.ssid, result.size());
            result.append(ap);
        } else if (ap.strength > result[*seen].strength) {
            result[*seen] = ap;
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const AccessPoint &a, const AccessPoint &b) {
        if (a.strength != b.strength)
            return a.strength > b.strength;
        // Names are unique by this point, so this order is total.
        return a.ssid < b.ssid;
    });
    return result;
}

QString apNameFor(const QString &model, const QString &wifiMac) {
    Device device;
    device.dmodel = model;
    device.dmac = wifiMac;
    return device.apName();
}

void markKnown(QList<AccessPoint> &accessPoints, const QList<DeviceRecord> &history) {
    struct Known {
        QString udid;
        QDateTime savedAt;
    };
    QHash<QString, Known> byName;
    for (const DeviceRecord &record : history) {
        if (!record.wifi_mac || record.wifi_mac->isEmpty())
            continue;
        const QString name = apNameFor(record.model, *record.wifi_mac).toUpper();
        const auto found = byName.constFind(name);
        // Because of <=, the later record in the list wins when two timestamps are equal.
        if (found == byName.cend() || found->savedAt <= record.updated_at)
            byName.insert(name, Known{record.udid, record.updated_at});
    }
    for (AccessPoint &ap : accessPoints)
        ap.knownUdid = byName.value(ap.ssid.toUpper()).udid;
}

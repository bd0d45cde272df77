#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Entries of a fleet file (norvessa-monitor-sim --fleet-file) with known names, so that a suite
// can name each monitor's access point before the run.
namespace fleetfile {

// Monitor number `n` of a fleet: its Wi-Fi MAC address ends in C0 and n in four hexadecimal
// digits, its serial is "SN-n"; `fault` is one --fault text for it alone.
inline QJsonObject monitor(const QString &udid, const char *model, const char *firmware, int n,
                           const QString &fault = {}) {
    QJsonObject entry{{"udid", udid},
                      {"model", model},
                      {"firmware", firmware},
                      {"mac", QStringLiteral("3c6105c0%1").arg(n, 4, 16, QLatin1Char('0'))},
                      {"sn", QStringLiteral("SN-%1").arg(n)}};
    if (!fault.isEmpty())
        entry.insert(QStringLiteral("fault"), fault);
    return entry;
}

// The access point monitor number `n` of that model opens.
inline QString apName(const char *model, int n) {
    return QStringLiteral("Norvessa-%1-C0%2")
        .arg(QLatin1String(model), QStringLiteral("%1").arg(n, 4, 16, QLatin1Char('0')).toUpper());
}

inline bool write(const QString &path, const QJsonArray &fleet) {
    QFile file(path);
    const QByteArray bytes = QJsonDocument(fleet).toJson();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace fleetfile

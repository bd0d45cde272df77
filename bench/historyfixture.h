#pragma once

// A history of many configured monitors for the benchmarks: records of the usual size with
// identifiers in no particular order (as monitors come) and times spread over a year, written
// in one transaction as a bulk import would, then given their places in the store's order, as
// the tool keeps them after its first listing.

#include "db/devices.h"
#include "db/store.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <sqlite3.h>

namespace bench {

// Fills the store in `directory` (made when missing) with `count` records; returns the udid of
// the record in the middle.
inline QString fillHistory(const QString &directory, int count) {
    {
        // The store makes its files and tables.
        Store store;
        store.init(directory);
    }
    const QString file = Store::filePath(directory, QStringLiteral("devices"));
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(file));
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", -1, &insert,
                       nullptr);
    QRandomGenerator random(539);
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), Qt::LocalTime);
    QString middle;
    for (int i = 0; i < count; ++i) {
        const QString udid = QStringLiteral("%1%2")
                                 .arg(random.generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(i, 8, 16, QLatin1Char('0'));
        if (i == count / 2)
            middle = udid;
        const DeviceRecord record{
            QStringLiteral("default"),
            QStringLiteral("Room %1").arg(i),
            start.addSecs(qint64(random.bounded(365 * 24 * 3600))),
            udid,
            QStringLiteral("CU-720"),
            QStringLiteral("SN%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("AA:BB:CC:%1:%2:%3")
                .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                .toUpper(),
            i % 3 == 0 ? std::nullopt
                       : std::optional<QString>(QStringLiteral("AA:BB:CC:00:00:01"))};
        const QByteArray key = udid.toUtf8();
        const QByteArray value = encodeValue(record.toStoredValue(), udid);
        sqlite3_bind_text(insert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            qFatal("cannot write record %d: %s", i, sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    Store store;
    store.init(directory);
    store.devices().completeOrder();
    if (store.devices().size() != count)
        qFatal("the history holds %lld records, not %d",
               static_cast<long long>(store.devices().size()), count);
    return middle;
}

} // namespace bench

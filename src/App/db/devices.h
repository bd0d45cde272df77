#pragma once

#include "storedvalue.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class Store;

// One monitor configured from this laptop, as kept in the "devices" store under its udid.
struct DeviceRecord {
    // The record type number under which the record is stored.
    static constexpr std::uint8_t recordType = 1;

    // Field numbers in the stored record.
    enum Field : std::uint8_t {
        Project = 0,
        Name = 1,
        UpdatedAt = 2,
        Udid = 3,
        Model = 4,
        Sn = 5,
        WifiMac = 6,
        EthernetMac = 7,
    };

    QString project;
    QString name;
    QDateTime updated_at; // local time of the last save
    QString udid;
    QString model;
    QString sn;
    std::optional<QString> wifi_mac;
    std::optional<QString> ethernet_mac;

    bool operator==(const DeviceRecord &) const = default;

    // A record value with the field count 8 and fields 0 to 7 in order; absent MAC addresses
    // are written as null. Throws FormatError naming the udid when updated_at is not valid.
    StoredValue toStoredValue() const;
    // Reads a stored record: fields 0 to 5 must be present with their types, 6 and 7 may be
    // absent or null, other field numbers are ignored; a field given twice counts with its
    // last value. Throws FormatError naming `key` otherwise.
    static DeviceRecord fromStoredValue(const StoredValue &value, const QString &key);
    // The name and time (milliseconds since 1970 UTC) of a stored record, read without the
    // rest: what select-all needs of each of thousands of records. Throws FormatError naming
    // `key` when they cannot be read.
    struct Brief {
        QString name;
        qint64 updatedAt = 0;
    };
    static Brief briefOf(QByteArrayView bytes, const QString &key);
};

// The "devices" store: the history of configured monitors, keyed by udid. Writes are on disk
// when they return; a record that cannot be read fails the operation that reads it. Every read
// goes to the file, so records saved by another process (a batch run) are seen at once. The
// store also keeps the records' order by time (KeyValueStore::keepOrder), for the history
// screen's pages.
class Devices {
public:
    explicit Devices(Store &store);

    // Stores the record under its udid, replacing any record with that udid. Throws StoreError
    // when the write fails, FormatError when updated_at is not valid.
    void saveDevice(const DeviceRecord &record);
    // The same with updated_at set to the current local date and time.
    void saveDevice(const QString &project, const QString &name, const QString &udid,
                    const QString &model, const QString &sn, const QString &wifiMac,
                    const std::optional<QString> &ethernetMac);

    // The record stored under `udid`, or none. Throws FormatError naming the udid when the
    // stored record cannot be read (truncated data: "Not enough bytes available.").
    std::optional<DeviceRecord> getDevice(const QString &udid) const;
    // Every record in ascending order of the udid's UTF-8 bytes. Throws FormatError when any
    // record cannot be read.
    QList<DeviceRecord> listDevices() const;
    // Removes the record stored under `udid`; nothing happens when there is none.
    void deleteDevice(const QString &udid);

    // The number the store orders records by, newest first: updated_at in milliseconds since
    // 1970 UTC. Throws FormatError naming `key` when the record cannot be read.
    static qint64 orderOf(const QString &key, QByteArrayView bytes);

private:
    Store &m_store;
};

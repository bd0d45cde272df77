/*
 * Converts device records to and from the store's record values, and gives Devices its reads and
 * writes on the "devices" key-value store. A record is written as fields numbered 0 to 7. Reading
 * checks that the value is a record of type 1, indexes its fields by number and checks each
 * field's type, throwing FormatError naming the key on any mismatch. Saves go through the ordered
 * writeRaw with updated_at as the order number, so a record and its place in the newest-first
 * history are written in one transaction. briefOf and orderOf read the stored bytes in UTC to
 * serve that order and the paged listing.
 */
#include "devices.h"

#include "base/errors.h"
#include "store.h"

#include <QtEndian>

#include <map>

namespace {

// Names a field number for error messages; any number past the eight known ones, such as 9, reads
// "unknown".
const char *fieldName(std::uint8_t number) {
    static const char *const names[] = {"project", "name", "updated_at", "udid",
                                        "model",   "sn",   "wifi_mac",   "ethernet_mac"};
    return number < std::size(names) ? names[number] : "unknown";
}

[[noreturn]] void fail(const QString &key, const QString &message) {
    throw FormatError(key.toStdString(), message.toStdString());
}

// A missing time field, for example, gives "field 2 (updated_at): missing".
[[noreturn]] void fieldError(const QString &key, std::uint8_t number, const QString &problem) {
    fail(key, QStringLiteral("field %1 (%2): %3")
                  .arg(number)
                  .arg(QLatin1String(fieldName(number)), problem));
}

// None becomes a Null value, which the optional reader in fromStoredValue reads back as none.
StoredValue optionalText(const std::optional<QString> &text) {
    return text ? StoredValue(*text) : StoredValue(std::monostate{});
}

} // namespace

// The time is checked before anything is built, so an invalid time is never encoded; the udid
// names the error because no store key is at hand here.
StoredValue DeviceRecord::toStoredValue() const {
    if (!updated_at.isValid())
        fieldError(udid, UpdatedAt, QStringLiteral("invalid date and time"));
    StoredRecord record;
    record.type = recordType;
    record.fields = {
        {Project, project},
        {Name, name},
        {UpdatedAt, updated_at},
        {Udid, udid},
        {Model, model},
        {Sn, sn},
        {WifiMac, optionalText(wifi_mac)},
        {EthernetMac, optionalText(ethernet_mac)},
    };
    return record;
}

DeviceRecord DeviceRecord::fromStoredValue(const StoredValue &value, const QString &key) {
    const StoredRecord *record = std::get_if<StoredRecord>(&value);
    if (!record) {
        fail(key, QStringLiteral("expected a device record, found %1")
                      .arg(valueTypeName(valueType(value))));
    }
    if (record->type != recordType) {
        fail(key,
             QStringLiteral("expected record type %1, found %2").arg(recordType).arg(record->type));
    }

    // Later entries overwrite earlier ones, so a field number given twice counts with its last
    // value; the pointers point into `record`, which lives as long as `value`.
    std::map<std::uint8_t, const StoredValue *> fields;
    for (const StoredField &field : record->fields)
        fields[field.number] = &field.value;

    // fieldError never returns, so the dereference below is reached only when the field was found.
    const auto required = [&](std::uint8_t number) -> const StoredValue & {
        const auto it = fields.find(number);
        if (it == fields.end())
            fieldError(key, number, QStringLiteral("missing"));
        return *it->second;
    };
    const auto expect = [&](std::uint8_t number, const StoredValue &v, ValueType type) {
        if (valueType(v) != type) {
            fieldError(key, number,
                       QStringLiteral("expected %1, found %2")
                           .arg(valueTypeName(type), valueTypeName(valueType(v))));
        }
    };
    const auto text = [&](std::uint8_t number) {
        const StoredValue &v = required(number);
        expect(number, v, ValueType::Text);
        return std::get<QString>(v);
    };
    // Absent and Null both give none; any type other than Text throws.
    const auto optional = [&](std::uint8_t number) -> std::optional<QString> {
        const auto it = fields.find(number);
        if (it == fields.end() || valueType(*it->second) == ValueType::Null)
            return std::nullopt;
        expect(number, *it->second, ValueType::Text);
        return std::get<QString>(*it->second);
    };

    DeviceRecord result;
    result.project = text(Project);
    result.name = text(Name);
    const StoredValue &updatedAt = required(UpdatedAt);
    expect(UpdatedAt, updatedAt, ValueType::DateTime);
    result.updated_at = std::get<QDateTime>(updatedAt);
    result.udid = text(Udid);
    result.model = text(Model);
    result.sn = text(Sn);
    result.wifi_mac = optional(WifiMac);
    result.ethernet_mac = optional(EthernetMac);
    return result;
}

// Fast path: only the first two bytes (value type and record type) are checked, and just the two
// needed fields are cut out and decoded.
DeviceRecord::Brief DeviceRecord::briefOf(QByteArrayView bytes, const QString &key) {
    if (bytes.size() >= 2 && ValueType(std::uint8_t(bytes[0])) == ValueType::Record &&
        std::uint8_t(bytes[1]) == recordType) {
        const std::optional<QByteArrayView> name = storedRecordField(bytes, Name);
        const std::optional<QByteArrayView> time = storedRecordField(bytes, UpdatedAt);
        // A time is its type byte and eight bytes, little-endian milliseconds.
        if (name && time && time->size() == 9 &&
            ValueType(std::uint8_t((*time)[0])) == ValueType::DateTime) {
            // Only the name is decoded; the time is taken straight from its eight little-endian
            // bytes after the type byte.
            const StoredValue text = decodeValue(*name, key);
            if (valueType(text) == ValueType::Text)
                return {std::get<QString>(text), qFromLittleEndian<qint64>(time->data() + 1)};
        }
    }
    // Not the usual shape: the whole reader says what is wrong, or reads it after all.
    static const QTimeZone utc = QTimeZone::utc();
    // Any other shape is read by the full reader, which either throws FormatError naming the key
    // or yields the same name and time.
    const DeviceRecord record = fromStoredValue(decodeValue(bytes, key, utc), key);
    return {record.name, record.updated_at.toMSecsSinceEpoch()};
}

Devices::Devices(Store &store)
    : m_store(store) {}

void Devices::saveDevice(const DeviceRecord &record) {
    // The order given is the same number orderOf derives from the bytes, so a record saved here
    // already has its place and completeOrder has nothing to do for it.
    m_store.devices().writeRaw(record.udid, encodeValue(record.toStoredValue(), record.udid),
                               record.updated_at.toMSecsSinceEpoch());
}

void Devices::saveDevice(const QString &project, const QString &name, const QString &udid,
                         const QString &model, const QString &sn, const QString &wifiMac,
                         const std::optional<QString> &ethernetMac) {
    saveDevice(DeviceRecord{project, name, QDateTime::currentDateTime(), udid, model, sn, wifiMac,
                            ethernetMac});
}

std::optional<DeviceRecord> Devices::getDevice(const QString &udid) const {
    const std::optional<StoredValue> value = m_store.devices().get(udid);
    if (!value)
        return std::nullopt;
    return DeviceRecord::fromStoredValue(*value, udid);
}

QList<DeviceRecord> Devices::listDevices() const {
    const KeyValueStore &store = m_store.devices();
    QList<DeviceRecord> records;
    // The count is a separate query and only sizes the reservation; the list is filled by the scan
    // below.
    records.reserve(store.size());
    // The scan runs in key order; the first record that cannot be read throws and no list is
    // returned.
    store.forEachRaw([&records](const QString &key, QByteArrayView bytes) {
        records.append(DeviceRecord::fromStoredValue(decodeValue(bytes, key), key));
    });
    return records;
}

void Devices::deleteDevice(const QString &udid) {
    m_store.devices().remove(udid);
}

qint64 Devices::orderOf(const QString &key, QByteArrayView bytes) {
    // Read whole, so that a record that cannot be read is found here; in UTC, which needs no
    // look-up of the local zone.
    static const QTimeZone utc = QTimeZone::utc();
    // Any failure to read makes completeOrder skip this key and rethrow after the others get their
    // numbers.
    return DeviceRecord::fromStoredValue(decodeValue(bytes, key, utc), key)
        .updated_at.toMSecsSinceEpoch();
}

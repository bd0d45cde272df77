#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// The typed values kept in the local store, and their byte encoding.
//
// Every encoded value starts with one type byte:
//   0x00 null
//   0x01 boolean       then one byte, 0 or 1
//   0x02 integer       then 8 bytes, two's complement, little-endian
//   0x03 real          then 8 bytes, IEEE 754 double, little-endian
//   0x04 text          then a 4-byte little-endian length and that many bytes of UTF-8
//   0x05 date and time then 8 bytes, little-endian milliseconds since 1970-01-01T00:00Z;
//                      read back in local time
//   0x06 record        then one byte with the record type number, one byte with the number
//                      of fields n, and n times: one byte field number, then the field's value
//
// A stored entry holds exactly one value: bytes left over after it are an error, and so is
// data that ends before the value does ("Not enough bytes available.").
enum class ValueType : std::uint8_t {
    Null = 0x00,
    Bool = 0x01,
    Int = 0x02,
    Double = 0x03,
    Text = 0x04,
    DateTime = 0x05,
    Record = 0x06,
};

struct StoredField;

// A record as stored: its type number and its fields in stored order. Field numbers need not
// be unique or sorted; the record's reader decides what to make of them.
struct StoredRecord {
    std::uint8_t type = 0;
    std::vector<StoredField> fields;

    // Same type and the same fields in the same order.
    bool operator==(const StoredRecord &other) const;
};

using StoredValue =
    std::variant<std::monostate, bool, qint64, double, QString, QDateTime, StoredRecord>;

struct StoredField {
    std::uint8_t number = 0;
    StoredValue value;

    bool operator==(const StoredField &) const = default;
};

inline bool StoredRecord::operator==(const StoredRecord &other) const {
    return type == other.type && fields == other.fields;
}

// Records nested deeper than this are refused when read, so that crafted data cannot exhaust
// the stack.
inline constexpr int maxRecordNesting = 16;

// Throws FormatError naming `key` for a date and time that is not valid, a record with more
// than 255 fields, or a text longer than the length field can hold.
QByteArray encodeValue(const StoredValue &value, const QString &key);

// Reads the one value that `data` holds. Throws FormatError naming `key` when the data ends
// early ("Not enough bytes available."), has bytes left over, or holds an unknown type byte,
// malformed UTF-8, an invalid date and time or records nested too deep.
StoredValue decodeValue(QByteArrayView data, const QString &key);
// The same with every date and time in `zone` instead of local time: the zone is looked up
// once by its caller, where a local time asks the C library for the zone again for each value.
StoredValue decodeValue(QByteArrayView data, const QString &key, const QTimeZone &zone);

// The encoded value of field `number` of the record that `data` holds (of its last, when the
// number is given twice), found by stepping over the other fields without reading them; none
// when the data holds no record, or a record without that field, or ends before its last field.
// Decoding the value it returns checks it as decodeValue would.
std::optional<QByteArrayView> storedRecordField(QByteArrayView data, std::uint8_t number);

ValueType valueType(const StoredValue &value);
// "null", "boolean", "integer", "real", "text", "date and time" or "record".
QString valueTypeName(ValueType type);

// The value as the given type; throws FormatError naming `key` ("expected boolean, found
// text") when it holds another type.
bool storedBool(const StoredValue &value, const QString &key);
QString storedText(const StoredValue &value, const QString &key);
QDateTime storedDateTime(const StoredValue &value, const QString &key);

/*
 * Encodes a StoredValue into bytes and decodes it back. Each value is one type byte followed by
 * its payload: fixed-width numbers in little-endian order, text as a 4-byte length and then UTF-8,
 * and a record as its type byte, a field count, then each field's number and nested value.
 * ValueWriter appends to one buffer, recursing through record fields. ValueReader walks a view
 * with a forward-only cursor and throws FormatError naming the key on short, unknown or malformed
 * input. skipValue and storedRecordField reach one record field's bytes without decoding the rest.
 */
#include "storedvalue.h"

#include "base/errors.h"

#include <QStringDecoder>
#include <QtEndian>

#include <bit>
#include <limits>

namespace {

// Used for every read past the end, so a truncated value reports the same message whichever part
// was cut.
const char notEnoughBytes[] = "Not enough bytes available.";

// Every encoding and decoding failure goes through here, so each FormatError names the key of the
// value being handled.
[[noreturn]] void fail(const QString &key, const QString &message) {
    throw FormatError(key.toStdString(), message.toStdString());
}

// Builds one value's encoding in m_out. write() recurses through record fields into the same
// buffer, so a record's bytes are its header followed directly by each field's encoding.
class ValueWriter {
public:
    explicit ValueWriter(const QString &key)
        : m_key(key) {}

    QByteArray take() { return std::move(m_out); }

    void write(const StoredValue &value) {
        // The type byte comes from valueType(), so it matches the alternative visited next.
        m_out.append(char(valueType(value)));
        std::visit([this](const auto &v) { writePayload(v); }, value);
    }

private:
    void writeByte(std::uint8_t byte) { m_out.append(char(byte)); }

    void writeUint64(quint64 v) {
        char bytes[8];
        qToLittleEndian(v, bytes);
        m_out.append(bytes, sizeof bytes);
    }

    void writePayload(std::monostate) {}
    void writePayload(bool v) { writeByte(v ? 1 : 0); }
    // Negative integers keep their two's-complement bits: -1 is written as eight 0xFF bytes and
    // read back as -1 by the cast in read().
    void writePayload(qint64 v) { writeUint64(quint64(v)); }
    // The double's exact bit pattern is stored, so signed zero, infinities and NaN payloads come
    // back unchanged.
    void writePayload(double v) { writeUint64(std::bit_cast<quint64>(v)); }

    void writePayload(const QString &v) {
        const QByteArray utf8 = v.toUtf8();
        // The length field is 4 bytes, so longer text cannot be represented.
        if (quint64(utf8.size()) > std::numeric_limits<quint32>::max())
            fail(m_key, QStringLiteral("text too long to store"));
        char length[4];
        // For example, "ab" becomes the type byte, 02 00 00 00, then 'a' 'b': seven bytes in all.
        qToLittleEndian(quint32(utf8.size()), length);
        m_out.append(length, sizeof length);
        m_out.append(utf8);
    }

    void writePayload(const QDateTime &v) {
        // Only the instant is stored, not its zone; the reader places it in the zone it is given
        // or in local time.
        if (!v.isValid())
            fail(m_key, QStringLiteral("invalid date and time"));
        writeUint64(quint64(v.toMSecsSinceEpoch()));
    }

    void writePayload(const StoredRecord &v) {
        // The field count is one byte, so a record holds at most 255 fields.
        if (v.fields.size() > 255)
            fail(m_key, QStringLiteral("record with more than 255 fields"));
        writeByte(v.type);
        writeByte(std::uint8_t(v.fields.size()));
        for (const StoredField &field : v.fields) {
            // Each field is its number byte followed by a full value with its own type byte, which
            // is what lets skipValue step over fields.
            writeByte(field.number);
            write(field.value);
        }
    }

    // A reference, so the key must outlive the writer, as it does in encodeValue.
    const QString &m_key;
    QByteArray m_out;
};

// Reads from a view it does not own, so the bytes must stay alive while it reads; m_pos only moves
// forward through take().
class ValueReader {
public:
    ValueReader(QByteArrayView data, const QString &key, const QTimeZone *zone)
        : m_data(data)
        , m_key(key)
        , m_zone(zone) {}

    bool atEnd() const { return m_pos == m_data.size(); }

    StoredValue read(int depth = 0) {
        const std::uint8_t type = readByte();
        switch (ValueType(type)) {
        case ValueType::Null:
            return std::monostate{};
        case ValueType::Bool: {
            const std::uint8_t b = readByte();
            // Only 0 and 1 are accepted, so any other byte is reported rather than read as true.
            if (b > 1)
                fail(m_key, QStringLiteral("invalid boolean byte %1").arg(b));
            return b == 1;
        }
        case ValueType::Int:
            return qint64(readUint64());
        case ValueType::Double:
            return std::bit_cast<double>(readUint64());
        case ValueType::Text:
            return readText();
        case ValueType::DateTime: {
            const qint64 ms = qint64(readUint64());
            const QDateTime t = m_zone ? QDateTime::fromMSecsSinceEpoch(ms, *m_zone)
                                       : QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
            if (!t.isValid())
                fail(m_key, QStringLiteral("invalid date and time"));
            return t;
        }
        case ValueType::Record:
            return readRecord(depth);
        }
        fail(m_key, QStringLiteral("unknown value type %1").arg(type));
    }

private:
    const char *take(qsizetype n) {
        // Compares n against what remains, so a huge length cannot overflow m_pos + n.
        if (n > m_data.size() - m_pos)
            fail(m_key, QString::fromLatin1(notEnoughBytes));
        const char *p = m_data.data() + m_pos;
        m_pos += n;
        return p;
    }

    std::uint8_t readByte() { return std::uint8_t(*take(1)); }
    quint64 readUint64() { return qFromLittleEndian<quint64>(take(8)); }

    QString readText() {
        const quint32 length = qFromLittleEndian<quint32>(take(4));
        // take() checks that the whole length is present before decoding, so a length larger than
        // the data fails as not enough bytes.
        const char *bytes = take(qsizetype(length));
        // A leading byte-order mark is part of the stored text, not a marker to drop.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder(QByteArrayView(bytes, qsizetype(length)));
        // Any invalid byte sequence fails the whole value rather than being replaced.
        if (decoder.hasError())
            fail(m_key, QStringLiteral("text is not valid UTF-8"));
        return text;
    }

    StoredRecord readRecord(int depth) {
        // Checked before the header is read, so nested records stop at maxRecordNesting levels
        // instead of recursing without bound.
        if (depth >= maxRecordNesting)
            fail(m_key, QStringLiteral("records nested too deep"));
        StoredRecord record;
        record.type = readByte();
        const std::uint8_t count = readByte();
        record.fields.reserve(count);
        for (int i = 0; i < count; ++i) {
            StoredField field;
            field.number = readByte();
            field.value = read(depth + 1);
            record.fields.push_back(std::move(field));
        }
        return record;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    const QString &m_key;
    const QTimeZone *m_zone;
};

StoredValue decodeIn(QByteArrayView data, const QString &key, const QTimeZone *zone) {
    ValueReader reader(data, key, zone);
    StoredValue value = reader.read();
    // Trailing bytes are rejected, so stored bytes must be exactly one encoding.
    if (!reader.atEnd())
        fail(key, QStringLiteral("unexpected bytes after the value"));
    return value;
}

} // namespace

QByteArray encodeValue(const StoredValue &value, const QString &key) {
    ValueWriter writer(key);
    writer.write(value);
    return writer.take();
}

// Date and time values come back in local time.
StoredValue decodeValue(QByteArrayView data, const QString &key) {
    return decodeIn(data, key, nullptr);
}

StoredValue decodeValue(QByteArrayView data, const QString &key, const QTimeZone &zone) {
    return decodeIn(data, key, &zone);
}

namespace {

// Steps over one encoded value; false when the data ends before it does.
bool skipValue(QByteArrayView data, qsizetype &at, int depth) {
    // `at` points at the value's type byte. It moves past the value only as far as the data
    // allows.
    if (at >= data.size())
        return false;
    const auto take = [&](qsizetype bytes) {
        if (data.size() - at < bytes)
            return false;
        at += bytes;
        return true;
    };
    switch (ValueType(std::uint8_t(data[at++]))) {
    case ValueType::Null:
        return true;
    case ValueType::Bool:
        return take(1);
    case ValueType::Int:
    case ValueType::Double:
    case ValueType::DateTime:
        return take(8);
    case ValueType::Text:
        if (data.size() - at < 4)
            return false;
        at += 4;
        // The length is read from the 4 bytes just stepped over. For example, a length of 2 takes
        // two more bytes.
        return take(qsizetype(qFromLittleEndian<quint32>(data.data() + at - 4)));
    case ValueType::Record: {
        if (depth >= maxRecordNesting || data.size() - at < 2)
            return false;
        // data[at] is the record's type byte and data[at + 1] its field count; both are stepped
        // over together.
        const int count = std::uint8_t(data[at + 1]);
        at += 2;
        for (int field = 0; field < count; ++field) {
            if (!take(1) || !skipValue(data, at, depth + 1))
                return false;
        }
        return true;
    }
    }
    // An unknown type byte cannot be stepped over, since its payload length is not known.
    return false;
}

} // namespace

// Returns the encoded bytes of field `number` (its type byte included, ready for decodeValue)
// without decoding the other fields. Byte 1 is the record type, byte 2 the count, and fields start
// at byte 3. Returns none when the data is not a record, the field is absent, or any field is
// malformed.
std::optional<QByteArrayView> storedRecordField(QByteArrayView data, std::uint8_t number) {
    if (data.size() < 3 || ValueType(std::uint8_t(data[0])) != ValueType::Record)
        return std::nullopt;
    const int count = std::uint8_t(data[2]);
    qsizetype at = 3;
    std::optional<QByteArrayView> found;
    // Every field is walked even after a match, so a later field with the same number wins, and
    // damage after the match still yields none.
    for (int field = 0; field < count; ++field) {
        if (at >= data.size())
            return std::nullopt;
        const std::uint8_t fieldNumber = std::uint8_t(data[at++]);
        const qsizetype start = at;
        // Depth 1, since the outer record is the first level.
        if (!skipValue(data, at, 1))
            return std::nullopt;
        if (fieldNumber == number)
            found = data.sliced(start, at - start);
    }
    return found;
}

ValueType valueType(const StoredValue &value) {
    // Indexed by the variant's alternative index, so its order must follow StoredValue's
    // alternatives; the static_assert checks only the count.
    static constexpr ValueType byIndex[] = {ValueType::Null,   ValueType::Bool, ValueType::Int,
                                            ValueType::Double, ValueType::Text, ValueType::DateTime,
                                            ValueType::Record};
    static_assert(std::size(byIndex) == std::variant_size_v<StoredValue>);
    return byIndex[value.index()];
}

QString valueTypeName(ValueType type) {
    switch (type) {
    case ValueType::Null:
        return QStringLiteral("null");
    case ValueType::Bool:
        return QStringLiteral("boolean");
    case ValueType::Int:
        return QStringLiteral("integer");
    case ValueType::Double:
        return QStringLiteral("real");
    case ValueType::Text:
        return QStringLiteral("text");
    case ValueType::DateTime:
        return QStringLiteral("date and time");
    case ValueType::Record:
        return QStringLiteral("record");
    }
    return QStringLiteral("unknown");
}

namespace {

// Returns a reference into `value`, valid while it lives. A wrong alternative fails with, for
// example, "expected boolean, found text".
template <typename T>
const T &expect(const StoredValue &value, ValueType wanted, const QString &key) {
    if (const T *v = std::get_if<T>(&value))
        return *v;
    fail(key, QStringLiteral("expected %1, found %2")
                  .arg(valueTypeName(wanted), valueTypeName(valueType(value))));
}

} // namespace

bool storedBool(const StoredValue &value, const QString &key) {
    return expect<bool>(value, ValueType::Bool, key);
}

QString storedText(const StoredValue &value, const QString &key) {
    return expect<QString>(value, ValueType::Text, key);
}

QDateTime storedDateTime(const StoredValue &value, const QString &key) {
    return expect<QDateTime>(value, ValueType::DateTime, key);
}

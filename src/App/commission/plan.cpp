/*
 * Reads a commissioning plan: a UTF-8 CSV file, separated by commas or semicolons, whose header
 * names a monitor column and setting columns, and whose rows each name one monitor and values for
 * it. readPlanFile bounds the file's size and passes its bytes to readPlan. readPlan drops a UTF-8
 * byte order mark, picks the separator from the first line, splits the bytes into records, then
 * checks the header and each row. Values are parsed and checked against a SetupController that
 * stands for any monitor and holds the profile's values. Repeated monitor names and repeated
 * values that must differ across monitors are caught between rows. Every problem is collected as a
 * PlanFailure, and a plan is returned only when there is none.
 */
#include "plan.h"

#include "base/foreigntext.h"
#include "config/setting.h"
#include "config/setupcontroller.h"
#include "db/store.h"
#include "net/models.h"
#include "profiles/profile.h"
#include "wifi/accesspoint.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Matched exactly after trimming, letter case included.
const QString monitorColumn = QStringLiteral("monitor");

// One record of the file as bytes, with the row it starts on.
struct Record {
    // Counts only line breaks outside quotes, blank lines included. A line break inside a quoted
    // field does not advance it.
    int row = 0;
    QList<QByteArray> fields;
};

// Splits the bytes into records. Separators and quotes are ASCII, so the bytes of a UTF-8 text
// are never mistaken for them; each field is decoded on its own afterwards. A quote that is never
// closed or text after a closing quote is a failure of that row and field.
QList<Record> splitRecords(const QByteArray &bytes, char separator, QList<PlanFailure> &failures) {
    QList<Record> records;
    Record record;
    QByteArray field;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field was quoted and its closing quote has been read
    bool afterQuote = false; // text followed the closing quote (reported once per field)
    bool pending = false;    // the record holds something (a field or a separator)
    int row = 1;
    record.row = row;
    // Clears the quote flags, so the next field may open with a quote of its own.
    const auto endField = [&] {
        record.fields.append(field);
        field.clear();
        wasQuoted = afterQuote = false;
    };
    // An empty line gives one empty field with nothing pending, so it is dropped. A line holding
    // only the separator gives two fields and is kept, as is a line holding only "".
    const auto endRecord = [&] {
        endField();
        // A line with nothing on it is no record.
        if (pending || record.fields.size() > 1 || !record.fields.first().isEmpty())
            records.append(record);
        record = Record{};
        pending = false;
    };
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote inside quotes is one literal quote: "a""b" reads as a"b.
                if (i + 1 < size && bytes[i + 1] == '"') {
                    field.append('"');
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                // A line break inside quotes stays in its row, as a spreadsheet shows it.
                field.append(c);
            }
            continue;
        }
        if (c == separator) {
            endField();
            pending = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n')
                ++i;
            endRecord();
            // Set after endRecord, because endRecord resets the record and its row.
            record.row = ++row;
        } else if (c == '"' && field.isEmpty() && !wasQuoted) {
            quoted = true;
            pending = true;
        } else if (wasQuoted) {
            if (!afterQuote && c != ' ' && c != '\t') {
                failures.append({record.row,
                                 QStringLiteral("column %1").arg(record.fields.size() + 1),
                                 QStringLiteral("text after the closing quote of a quoted field")});
                afterQuote = true;
            }
        } else {
            field.append(c);
        }
    }
    // The unclosed field is still ended by the endRecord below, so its text up to the end of the
    // file is kept in the record.
    if (quoted) {
        failures.append(
            {record.row, QStringLiteral("column %1").arg(record.fields.size() + 1),
             QStringLiteral("a quoted field is not closed before the end of the file")});
    }
    endRecord();
    return records;
}

// The separator the header row uses: the one of comma and semicolon that it holds more often
// outside quotes (a comma when it holds neither).
char separatorOf(const QByteArray &bytes) {
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (const char c : bytes) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

// Each field is decoded on its own. Any invalid UTF-8 sequence gives nullopt rather than
// replacement characters.
std::optional<QString> decoded(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Twelve hexadecimal digits, bare or in six pairs separated by colons or hyphens.
std::optional<QString> macAddress(const QString &text) {
    // The backreference keeps one separator throughout: 00:11:22:33:44:55 and 00-11-22-33-44-55
    // match, while a mix of colons and hyphens does not. The result is the twelve digits in upper
    // case.
    static const QRegularExpression form(QStringLiteral(
        "^(?:[0-9A-Fa-f]{12}|[0-9A-Fa-f]{2}(?:([:-])[0-9A-Fa-f]{2})(?:\\1[0-9A-Fa-f]{2}){4})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QString digits = text;
    digits.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    return digits.toUpper();
}

// The first test that matches wins, in this order: the word next in any case, a name starting with
// kMonitorApPrefix, a MAC address, and then anything else as a serial. So a serial made of twelve
// hexadecimal digits is read as a MAC address.
PlanTarget targetOf(const QString &text) {
    if (text.compare(QLatin1String("next"), Qt::CaseInsensitive) == 0)
        return {PlanTarget::Kind::Next, {}};
    if (text.startsWith(QLatin1String(kMonitorApPrefix), Qt::CaseInsensitive))
        return {PlanTarget::Kind::ApName, text};
    if (const auto mac = macAddress(text))
        return {PlanTarget::Kind::Mac, *mac};
    return {PlanTarget::Kind::Serial, text};
}

// The values that must differ across a building, by the pool they are drawn from: the two static
// IP addresses share one.
std::optional<QString> uniquePool(const Setting &setting) {
    const QLatin1String key(setting.key);
    if (key == QLatin1String("wifiStaticIp") || key == QLatin1String("ethernetStaticIp"))
        return QStringLiteral("static IP address");
    if (key == QLatin1String("bacnetId"))
        return QStringLiteral("BACnet instance number");
    if (key == QLatin1String("mstpMacAddr"))
        return QStringLiteral("MS/TP MAC address");
    if (key == QLatin1String("modbusAddress"))
        return QStringLiteral("Modbus address");
    return std::nullopt;
}

// How a value is compared for sameness: numbers as numbers, addresses without blanks and letter
// case.
QString sameness(const PlanValue &value) {
    // Cells 007 and 7 of a numeric setting both compare as "7".
    if (const qint64 *number = std::get_if<qint64>(&value.value))
        return QString::number(*number);
    return value.text.trimmed().toLower();
}

// The choices a plan may name for a setting, for any monitor: every value the tool can name, with
// every Wi-Fi security that some monitor offers.
QString choiceCheck(const Setting &setting, const SetupController &widest,
                    const StoredValue &value) {
    const auto list = setting.known ? setting.known : setting.offered;
    if (!list)
        return {};
    if (isNullable(setting) && valueType(value) == ValueType::Null)
        return {};
    for (const SetupOption &option : list(widest)) {
        if (parseValue(setting, option.value.toString()) == value)
            return {};
    }
    return QStringLiteral("\u201c%1\u201d is not one of the choices").arg(textOf(setting, value));
}

// Falls back to a 1-based number when the index lies beyond the header or its name is empty: index
// 2 with no name gives "column 3".
QString columnName(const QStringList &header, qsizetype index) {
    const QString name = index < header.size() ? header[index] : QString();
    return name.isEmpty() ? QStringLiteral("column %1").arg(index + 1) : name;
}

} // namespace

// Serial and Next rows match every access point name here. A Mac target matches on its last six
// digits: AABBCCDDEEFF matches a name ending in -ddeeff, whatever its letter case.
bool PlanTarget::matchesApName(const QString &apName) const {
    switch (kind) {
    case Kind::ApName:
        return apName.compare(text, Qt::CaseInsensitive) == 0;
    case Kind::Mac:
        return apName.toUpper().endsWith(QLatin1Char('-') + text.right(6));
    case Kind::Serial:
    case Kind::Next:
        break;
    }
    return true;
}

QString PlanTarget::shown() const {
    return kind == Kind::Next ? QStringLiteral("next") : text;
}

// A failure with no row is shown as its message alone; every other failure names its row and
// column.
QString PlanFailure::text() const {
    if (row <= 0)
        return escapeForeign(message);
    return QStringLiteral("row %1, column \"%2\": %3")
        .arg(QString::number(row), quoteForeign(column), escapeForeign(message));
}

PlanReading readPlan(const QByteArray &input, const Profile *profile) {
    PlanReading reading;
    QList<PlanFailure> &failures = reading.failures;
    QByteArray bytes = input;
    // A UTF-8 byte order mark is dropped. A UTF-16 one ends the reading with a single failure,
    // since the splitter works on single bytes.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        failures.append({1, QStringLiteral("column 1"),
                         QStringLiteral("the file is UTF-16; save it as CSV in UTF-8")});
        return reading;
    }

    // Empty when the bytes hold nothing but blank lines.
    const QList<Record> records = splitRecords(bytes, separatorOf(bytes), failures);
    if (records.isEmpty()) {
        failures.append({1, QStringLiteral("column 1"),
                         QStringLiteral("the plan is empty; its first row names the columns")});
        return reading;
    }
    // The header is a record too. With a limit of N, records[N + 1] is the first data row over the
    // limit, and it is the row reported.
    if (records.size() - 1 > kMaxPlanRows) {
        failures.append({records[kMaxPlanRows + 1].row, QStringLiteral("column 1"),
                         QStringLiteral("a plan holds at most %1 monitors").arg(kMaxPlanRows)});
        return reading;
    }

    // The header: the monitor column once, every other one a setting --set may set, once.
    const Record &head = records.first();
    QStringList header;
    QList<const Setting *> columnSettings;
    qsizetype monitorIndex = -1;
    // header and columnSettings get an entry for every column, including a failed one, so their
    // indexes stay aligned with a record's fields.
    for (qsizetype i = 0; i < head.fields.size(); ++i) {
        const std::optional<QString> name = decoded(head.fields[i]);
        header << (name ? name->trimmed() : QString());
        columnSettings << nullptr;
        const QString column = columnName(header, i);
        if (!name) {
            failures.append({head.row, column, QStringLiteral("the text is not UTF-8")});
            continue;
        }
        if (header[i].isEmpty()) {
            failures.append({head.row, column, QStringLiteral("the column has no name")});
            continue;
        }
        // indexOf returns the first equal name. An earlier index means a repeat, compared exactly
        // after trimming.
        if (header.indexOf(header[i]) < i) {
            failures.append({head.row, column, QStringLiteral("the column is named twice")});
            continue;
        }
        if (header[i] == monitorColumn) {
            monitorIndex = i;
            continue;
        }
        const Setting *setting = findSetting(header[i]);
        if (!setting) {
            failures.append(
                {head.row, column, QStringLiteral("no such setting (--help lists the keys)")});
        } else if (setting->secrecy != Secrecy::None) {
            failures.append({head.row, column,
                             QStringLiteral("a secret is never taken from a plan; it comes from "
                                            "the profile's secret service entry")});
        } else {
            columnSettings[i] = setting;
        }
    }
    if (monitorIndex < 0) {
        failures.append({head.row, monitorColumn,
                         QStringLiteral("the plan has no column \"monitor\" naming each monitor "
                                        "(access point name, MAC address, serial or next)")});
    }
    // Header failures end the reading here, so no row is checked against a broken header.
    if (!failures.isEmpty())
        return reading;

    // Checks run against the widest controller: no monitor's limits, every choice some monitor
    // offers, the profile's values as the rest of the configuration.
    Store unopened;
    Device anyMonitor;
    SetupController widest(anyMonitor, unopened);
    // The extended list comes first, then each standard option whose value it lacks, so the union
    // has no duplicates.
    widest.wifiSecurityOptions = SetupController::extendedWifiSecurityOptions();
    for (const SetupOption &option : SetupController::standardWifiSecurityOptions()) {
        const bool listed =
            std::any_of(widest.wifiSecurityOptions.cbegin(), widest.wifiSecurityOptions.cend(),
                        [&](const SetupOption &o) { return o.value == option.value; });
        if (!listed)
            widest.wifiSecurityOptions.append(option);
    }
    // Only profile values whose key names a setting and whose value fits that setting's type are
    // applied. Without a profile the controller keeps its defaults.
    if (profile) {
        for (auto it = profile->values.cbegin(); it != profile->values.cend(); ++it) {
            const Setting *setting = findSetting(it.key());
            if (setting && fitsType(*setting, it.value()))
                setValue(widest, *setting, it.value());
        }
    }
    // A snapshot of every setting after the profile is applied. Each row is reset to it, so one
    // row's values never carry into the next.
    QHash<const Setting *, StoredValue> profileValues;
    for (const Setting &setting : settings())
        profileValues.insert(&setting, valueOf(widest, setting));

    Plan plan;
    for (qsizetype i = 0; i < columnSettings.size(); ++i) {
        if (columnSettings[i])
            plan.columns << columnSettings[i];
    }
    struct Seen {
        int row;
        QString column;
    };
    QHash<QString, Seen> targets;      // named monitors, by kind and text
    QHash<QString, Seen> macSuffixes;  // MAC addresses by the six digits an AP name shows
    QHash<QString, Seen> uniqueValues; // pool + value

    for (qsizetype r = 1; r < records.size(); ++r) {
        const Record &record = records[r];
        PlanRow row;
        row.row = record.row;
        // A row with more fields than the header is rejected whole, and its failure is reported at
        // "column N+1". A shorter row simply leaves its missing columns empty.
        if (record.fields.size() > header.size()) {
            failures.append({record.row, columnName(header, header.size()),
                             QStringLiteral("the row has %1 fields; the header names %2 columns")
                                 .arg(record.fields.size())
                                 .arg(header.size())});
            continue;
        }
        // The row's values go on the profile's before any is checked, so that a check that
        // reads another setting sees the row's.
        for (const Setting &setting : settings())
            setValue(widest, setting, profileValues.value(&setting));
        QList<std::pair<qsizetype, PlanValue>> given;
        bool targetRead = false;
        for (qsizetype i = 0; i < record.fields.size(); ++i) {
            const QString column = columnName(header, i);
            const std::optional<QString> cell = decoded(record.fields[i]);
            if (!cell) {
                failures.append({record.row, column, QStringLiteral("the text is not UTF-8")});
                continue;
            }
            // A blank monitor cell leaves targetRead false and is reported below.
            if (i == monitorIndex) {
                const QString name = cell->trimmed();
                if (name.isEmpty())
                    continue;
                row.target = targetOf(name);
                targetRead = true;
                continue;
            }
            // Only a truly empty cell keeps the profile's value; a cell of spaces is still parsed.
            if (cell->isEmpty())
                continue;
            // Never null here: any column without a setting made the header fail, and reading
            // stopped above.
            const Setting &setting = *columnSettings[i];
            const std::optional<StoredValue> value = parseValue(setting, *cell);
            if (!value) {
                failures.append({record.row, column,
                                 QStringLiteral("\"%1\" is not a value of this setting (%2)")
                                     .arg(quoteForeign(*cell), labelOf(setting).simplified())});
                continue;
            }
            setValue(widest, setting, *value);
            given.append({i, PlanValue{&setting, *value, *cell}});
        }
        if (!targetRead) {
            failures.append({record.row, monitorColumn,
                             QStringLiteral("no monitor is named (access point name, MAC address, "
                                            "serial or next)")});
        }
        // choiceCheck runs first, and the setting's own check only if that passed. A value that
        // fails is kept out of the row and out of the uniqueness pools.
        for (const auto &[index, value] : std::as_const(given)) {
            const QString column = columnName(header, index);
            QString message = choiceCheck(*value.setting, widest, value.value);
            if (message.isEmpty() && value.setting->check)
                message = value.setting->check(widest, value.value);
            if (!message.isEmpty()) {
                failures.append(
                    {record.row, column,
                     QStringLiteral("%1 (\"%2\")").arg(message, quoteForeign(value.text))});
                continue;
            }
            if (const std::optional<QString> pool = uniquePool(*value.setting)) {
                const QString identity = *pool + QLatin1Char('\n') + sameness(value);
                const auto earlier = uniqueValues.constFind(identity);
                if (earlier != uniqueValues.cend()) {
                    failures.append(
                        {record.row, column,
                         QStringLiteral("the %1 \"%2\" is also given in row %3 (column \"%4\"); "
                                        "each monitor needs its own")
                             .arg(*pool, quoteForeign(value.text))
                             .arg(earlier->row)
                             .arg(quoteForeign(earlier->column))});
                } else {
                    uniqueValues.insert(identity, {record.row, column});
                }
            }
            row.values.append(value);
        }
        // The identity is the kind plus the upper-cased text, so SN1 and sn1 are the same serial.
        // A serial and an access point name with the same text stay distinct. Next rows may repeat
        // freely.
        if (targetRead && row.target.kind != PlanTarget::Kind::Next) {
            const QString column = columnName(header, monitorIndex);
            const QString identity = QString::number(int(row.target.kind)) + QLatin1Char('\n') +
                                     row.target.text.toUpper();
            const auto earlier = targets.constFind(identity);
            const bool namedBefore = earlier != targets.cend();
            if (namedBefore) {
                failures.append({record.row, column,
                                 QStringLiteral("the monitor \"%1\" is also named in row %2")
                                     .arg(quoteForeign(row.target.shown()))
                                     .arg(earlier->row)});
            } else {
                targets.insert(identity, {record.row, column});
            }
            // Only the first row with a given suffix is stored. A row naming the same MAC again
            // was already reported above and is not reported a second time here.
            if (row.target.kind == PlanTarget::Kind::Mac) {
                // Before joining, a MAC address is known only by the end of the access point's
                // name: two that end alike cannot be told apart.
                const QString suffix = row.target.text.right(6);
                const auto alike = macSuffixes.constFind(suffix);
                if (!namedBefore && alike != macSuffixes.cend()) {
                    failures.append(
                        {record.row, column,
                         QStringLiteral("the MAC address \"%1\" ends in %2 as the one in "
                                        "row %3; their access points have the same "
                                        "name: name these monitors by serial")
                             .arg(quoteForeign(row.target.text), suffix)
                             .arg(alike->row)});
                } else if (alike == macSuffixes.cend()) {
                    macSuffixes.insert(suffix, {record.row, column});
                }
            }
        }
        // A row is kept even when it failed, but the whole plan is dropped below unless there were
        // no failures at all.
        plan.rows.append(row);
    }
    // Checked only when nothing else failed: a header followed by no data rows names no monitor,
    // and the row just after the header is reported.
    if (plan.rows.isEmpty() && failures.isEmpty()) {
        failures.append(
            {records.first().row + 1, monitorColumn, QStringLiteral("the plan names no monitor")});
    }
    if (failures.isEmpty())
        reading.plan = std::move(plan);
    return reading;
}

// Reads at most kMaxPlanBytes + 1 bytes, so one extra byte is enough to reveal a file that is too
// large, without reading all of it. Failures here have row 0 and are shown as their message alone.
PlanReading readPlanFile(const QString &path, const Profile *profile, QByteArray *bytes) {
    PlanReading reading;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.failures.append({0,
                                 {},
                                 QStringLiteral("the plan \"%1\" cannot be read: %2")
                                     .arg(quoteForeign(path), file.errorString())});
        return reading;
    }
    const QByteArray content = file.read(kMaxPlanBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        reading.failures.append({0,
                                 {},
                                 QStringLiteral("the plan \"%1\" cannot be read: %2")
                                     .arg(quoteForeign(path), file.errorString())});
        return reading;
    }
    if (content.size() > kMaxPlanBytes) {
        reading.failures.append({0,
                                 {},
                                 QStringLiteral("the plan \"%1\" is larger than %2 MiB")
                                     .arg(quoteForeign(path))
                                     .arg(kMaxPlanBytes / (1024 * 1024))});
        return reading;
    }
    // Filled before parsing, so the caller receives the bytes even when the plan fails its checks.
    if (bytes)
        *bytes = content;
    return readPlan(content, profile);
}

#include "historycontroller.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/dateformat.h"
#include "base/foreigntext.h"
#include "base/messages.h"
#include "base/platform.h"
#include "db/store.h"
#include "net/analytics.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void writeFailed(const QSaveFile &file, const QString &path, const char *step) {
    throw std::runtime_error(QStringLiteral("cannot %1 %2: %3")
                                 .arg(QLatin1String(step), path, file.errorString())
                                 .toStdString());
}

void writeFile(const QString &path, const QByteArray &content) {
    // QSaveFile writes beside the target and renames it over the target on commit, so a failed
    // write never leaves half a file under the export's name.
    QSaveFile file(path);
    // The export lists customers' sites and monitors, as the store does: the user's alone,
    // whatever the umask or the mode of a file it replaces.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        writeFailed(file, path, "create");
    if (file.write(content) != content.size())
        writeFailed(file, path, "write");
    if (!file.commit())
        writeFailed(file, path, "save");
}

// Reads the time of a stored device record without reading the rest: the last field 2 of the
// record, a date and time, as milliseconds since 1970 UTC. None for anything unexpected (the
// full reader then decides). The layout is the store's value encoding (db/storedvalue.h).
class UpdatedAtScanner {
public:
    explicit UpdatedAtScanner(QByteArrayView data)
        : m_data(data) {}

    std::optional<qint64> scan() {
        quint8 kind = 0;
        quint8 type = 0;
        quint8 count = 0;
        if (!byte(kind) || kind != quint8(ValueType::Record) || !byte(type) ||
            type != DeviceRecord::recordType || !byte(count))
            return std::nullopt;
        std::optional<qint64> updatedAt;
        for (int field = 0; field < count; ++field) {
            quint8 number = 0;
            if (!byte(number))
                return std::nullopt;
            if (number == DeviceRecord::UpdatedAt) {
                quint8 valueKind = 0;
                if (!byte(valueKind) || valueKind != quint8(ValueType::DateTime) ||
                    m_data.size() - m_at < 8)
                    return std::nullopt;
                quint64 ms = 0;
                for (int i = 7; i >= 0; --i)
                    ms = (ms << 8) | quint8(m_data[m_at + i]);
                m_at += 8;
                updatedAt = qint64(ms);
            } else if (!skipValue(0)) {
                return std::nullopt;
            }
        }
        if (m_at != m_data.size())
            return std::nullopt;
        return updatedAt;
    }

private:
    bool byte(quint8 &out) {
        if (m_at >= m_data.size())
            return false;
        out = quint8(m_data[m_at++]);
        return true;
    }

    bool skip(qsizetype bytes) {
        if (m_data.size() - m_at < bytes)
            return false;
        m_at += bytes;
        return true;
    }

    bool skipValue(int depth) {
        quint8 kind = 0;
        if (!byte(kind))
            return false;
        switch (ValueType(kind)) {
        case ValueType::Null:
            return true;
        case ValueType::Bool:
            return skip(1);
        case ValueType::Int:
        case ValueType::Double:
        case ValueType::DateTime:
            return skip(8);
        case ValueType::Text: {
            if (m_data.size() - m_at < 4)
                return false;
            quint32 length = 0;
            for (int i = 3; i >= 0; --i)
                length = (length << 8) | quint8(m_data[m_at + i]);
            m_at += 4;
            return skip(qsizetype(length));
        }
        case ValueType::Record: {
            quint8 type = 0;
            quint8 count = 0;
            if (depth >= maxRecordNesting || !byte(type) || !byte(count))
                return false;
            for (int field = 0; field < count; ++field) {
                quint8 number = 0;
                if (!byte(number) || !skipValue(depth + 1))
                    return false;
            }
            return true;
        }
        }
        return false;
    }

    QByteArrayView m_data;
    qsizetype m_at = 0;
};

// Time spent reading records in one go after the load, well inside one frame.
constexpr auto readSliceBudget = std::chrono::milliseconds(4);

} // namespace

QString HistoryController::CsvBuilder::field(const QString &raw) const {
    // What a monitor sent can hold terminal escapes and reading-order overrides; line breaks
    // and tabs stay, the quoting below takes care of them.
    const QString text = escapeForeign(raw, u"\t\n\r");
    // A spreadsheet runs a cell that starts with one of these as a formula (a tab or carriage
    // return before one is skipped). A leading apostrophe makes it text, and the quotes keep
    // the apostrophe part of the value.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    const bool formula = !text.isEmpty() && formulaStarts.contains(text.front());
    // A carriage return alone ends a row for many readers, as a line feed does.
    if (!formula && !text.contains(separator) && !text.contains(quote) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = formula ? QLatin1Char('\'') + text : text;
    quoted.replace(quote, QString(2, quote));
    return quote + quoted + quote;
}

QString HistoryController::CsvBuilder::build(const QList<QStringList> &rows) const {
    QStringList lines;
    lines.reserve(rows.size());
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &text : row)
            fields.append(field(text));
        lines.append(fields.join(separator));
    }
    return lines.join(lineEnd);
}

QStringList HistoryController::csvHeader() {
    return {QStringLiteral("updated_at"),  QStringLiteral("udid"), QStringLiteral("name"),
            QStringLiteral("model"),       QStringLiteral("sn"),   QStringLiteral("wifi_mac"),
            QStringLiteral("ethernet_mac")};
}

HistoryController::HistoryController(AppContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_reader(new QTimer(this)) {
    m_reader->setSingleShot(true);
    m_reader->setInterval(0);
    connect(m_reader, &QTimer::timeout, this, &HistoryController::readSlice);
}

void HistoryController::fecth() {
    m_reader->stop();
    m_rows.clear();
    m_records.clear();
    m_bytes.clear();
    m_nextToRead = 0;
    m_failing = false;
    m_loadError.clear();
    std::vector<DeviceRecord> readWhileLoading;
    try {
        const KeyValueStore &store = m_context.store->devices();
        m_rows.reserve(size_t(store.size()));
        store.forEachRaw([&](const QString &key, QByteArrayView bytes) {
            Row row;
            row.key = key;
            row.offset = m_bytes.size();
            row.size = bytes.size();
            m_bytes.append(bytes);
            if (const std::optional<qint64> updatedAt = UpdatedAtScanner(bytes).scan()) {
                row.updatedAt = *updatedAt;
            } else {
                // Not the usual shape: the full reader says why, or reads it after all.
                readWhileLoading.push_back(
                    DeviceRecord::fromStoredValue(decodeValue(bytes, key), key));
                row.updatedAt = readWhileLoading.back().updated_at.toMSecsSinceEpoch();
                row.readWhileLoading = qsizetype(readWhileLoading.size()) - 1;
            }
            m_rows.push_back(std::move(row));
        });
    } catch (const std::exception &error) {
        reportCrash(error);
        m_loadError = QString::fromUtf8(error.what());
        m_rows.clear();
        m_bytes.clear();
    }
    // Latest first; records saved at the same moment keep the store's (udid) order. Plain
    // pairs are sorted and the rows put in their order once.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
        order.emplace_back(m_rows[i].updatedAt, qsizetype(i));
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (const auto &[updatedAt, index] : order)
        sorted.push_back(std::move(m_rows[size_t(index)]));
    m_rows = std::move(sorted);
    m_records.resize(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].readWhileLoading >= 0)
            m_records[i] = std::move(readWhileLoading[size_t(m_rows[i].readWhileLoading)]);
    }
    m_loaded = true;
    m_selected.clear();
    m_selectedUdids.clear();
    Q_EMIT devicesChanged();
    Q_EMIT selectionChanged();
    if (!m_rows.empty())
        m_reader->start();
    else
        Q_EMIT fullyRead();
}

const DeviceRecord &HistoryController::device(qsizetype row) const {
    readRow(row, true);
    return *m_records[size_t(row)];
}

bool HistoryController::readRow(qsizetype index, bool deferFailure) const {
    std::optional<DeviceRecord> &record = m_records[size_t(index)];
    if (record)
        return true;
    const Row &row = m_rows[size_t(index)];
    try {
        record = DeviceRecord::fromStoredValue(
            decodeValue(QByteArrayView(m_bytes).sliced(row.offset, row.size), row.key), row.key);
        return true;
    } catch (const std::exception &error) {
        // Shown by its udid until the load fails.
        record = DeviceRecord{};
        record->udid = row.key;
        if (m_failing)
            return false;
        m_failing = true;
        auto *self = const_cast<HistoryController *>(this);
        if (!deferFailure) {
            self->failLoad(error);
            return false;
        }
        // Asked while the table draws: the list changes once the drawing is over.
        QTimer::singleShot(0, self, [self, message = std::string(error.what())] {
            self->failLoad(std::runtime_error(message));
        });
        return false;
    }
}

bool HistoryController::readAll() {
    while (m_nextToRead < qsizetype(m_rows.size())) {
        if (!readRow(m_nextToRead, false))
            return false;
        ++m_nextToRead;
    }
    return true;
}

void HistoryController::readSlice() {
    QElapsedTimer slice;
    slice.start();
    while (m_nextToRead < qsizetype(m_rows.size())) {
        if (!readRow(m_nextToRead, false))
            return;
        ++m_nextToRead;
        if (slice.elapsed() >= readSliceBudget.count()) {
            m_reader->start();
            return;
        }
    }
    // Every record is read; the stored bytes are no longer needed.
    m_bytes = QByteArray();
    Q_EMIT fullyRead();
}

void HistoryController::failLoad(const std::exception &error) {
    m_reader->stop();
    reportCrash(error);
    m_loadError = QString::fromUtf8(error.what());
    m_rows.clear();
    m_records.clear();
    m_bytes.clear();
    m_nextToRead = 0;
    m_selected.clear();
    m_selectedUdids.clear();
    Q_EMIT devicesChanged();
    Q_EMIT selectionChanged();
}

void HistoryController::selectedDevice(const QString &udid, const QString &name) {
    if (m_selectedUdids.contains(udid)) {
        for (SelectedDevice &device : m_selected) {
            if (device.udid == udid)
                device.name = name;
        }
    } else {
        m_selected.append({udid, name});
        m_selectedUdids.insert(udid);
    }
    Q_EMIT selectionChanged();
}

void HistoryController::unselectedDevice(const QString &udid) {
    if (!m_selectedUdids.remove(udid))
        return;
    m_selected.removeIf([&udid](const SelectedDevice &device) { return device.udid == udid; });
    Q_EMIT selectionChanged();
}

void HistoryController::selectedAllDevice() {
    if (!m_loaded)
        return;
    // Every name is needed now; records not yet read are read at once.
    if (!readAll())
        return;
    for (const std::optional<DeviceRecord> &row : m_records) {
        const DeviceRecord &record = *row;
        if (m_selectedUdids.contains(record.udid))
            continue;
        m_selected.append({record.udid, record.name});
        m_selectedUdids.insert(record.udid);
    }
    Q_EMIT selectionChanged();
}

void HistoryController::unselectedAllDevice() {
    if (!m_loaded)
        return;
    clearSelection();
}

void HistoryController::clearSelection() {
    m_selected.clear();
    m_selectedUdids.clear();
    Q_EMIT selectionChanged();
}

void HistoryController::deleteSelected() {
    Devices devices(*m_context.store);
    for (const SelectedDevice &device : std::as_const(m_selected)) {
        try {
            devices.deleteDevice(device.udid);
        } catch (const std::exception &error) {
            reportCrash(error);
        }
    }
    fecth();
}

HistoryController::CsvBuilder HistoryController::createCSVBuilder() {
    return {QLatin1Char(';'), QLatin1Char('"'), QStringLiteral("\n")};
}

QList<QStringList> HistoryController::generateLines() const {
    const Devices devices(*m_context.store);
    const DatePattern date{QLatin1String(datePattern)};
    QList<QStringList> lines{csvHeader()};
    for (const SelectedDevice &selected : m_selected) {
        const std::optional<DeviceRecord> record = devices.getDevice(selected.udid);
        if (!record)
            continue;
        lines.append({date.format(record->updated_at), record->udid, record->name, record->model,
                      record->sn, record->wifi_mac.value_or(QString()),
                      record->ethernet_mac.value_or(QString())});
    }
    return lines;
}

QString HistoryController::exportFileName(const QDateTime &now) {
    return QStringLiteral("device_export_") + formatDate(now, QStringLiteral("yMMdd_HHmm")) +
           QStringLiteral(".csv");
}

void HistoryController::exportCsv() {
    const QDateTime now = m_clock();
    const QString directory =
        m_context.services ? m_context.services->downloadsDirectory() : QString();
    if (directory.isEmpty()) {
        Q_EMIT notice(msg(QStringLiteral("/lib/pages/history/error/access_export_directory")));
        return;
    }
    // The name comes from the time alone, so nothing in the records can steer the path.
    const QString path = QDir(directory).filePath(exportFileName(now));

    try {
        const QList<QStringList> lines = generateLines();
        nlohmann::ordered_json properties;
        properties["history"] = "download csv";
        properties["devices"] = lines.size() - 1;
        MixpanelManager::trackEvent(QStringLiteral("action"), properties);

        if (!QDir().mkpath(directory))
            throw std::runtime_error("cannot create the directory " + directory.toStdString());
        writeFile(path, createCSVBuilder().build(lines).toUtf8());
    } catch (const std::exception &error) {
        reportCrash(error);
        Q_EMIT notice(QStringLiteral("Cannot save '") + path + QLatin1Char('\''));
        return;
    }
    Q_EMIT notice(QStringLiteral("Export file created and saved under '") + path +
                  QLatin1Char('\''));
}

QByteArray HistoryController::dashboardPayload() const {
    nlohmann::ordered_json payload = nlohmann::ordered_json::array();
    for (const SelectedDevice &device : m_selected) {
        nlohmann::ordered_json entry;
        entry["udid"] = device.udid.toStdString();
        entry["name"] = device.name.toStdString();
        payload.push_back(std::move(entry));
    }
    const QString json = QString::fromStdString(
        payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));

    // Characters above U+00FF stand only inside the JSON strings (the syntax is ASCII), where a
    // \u escape of each UTF-16 unit means the same character.
    QByteArray bytes;
    bytes.reserve(json.size());
    for (const QChar c : json) {
        if (c.unicode() <= 0xFF)
            bytes.append(char(c.unicode()));
        else
            bytes.append(
                QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return bytes;
}

QString HistoryController::dashboardLink() const {
    const QString base = m_context.config.dashboardBaseUrl();
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/me/device/screenless/add/") +
           QString::fromLatin1(dashboardPayload().toBase64());
}

void HistoryController::linkToDashboard() {
    if (m_context.config.dashboardBaseUrl().isEmpty()) {
        qWarning("cannot launch url: no dashboard address is configured in %s",
                 qPrintable(m_context.config.filePath()));
        return;
    }
    nlohmann::ordered_json properties;
    properties["history"] = "link to dashboard";
    properties["devices"] = m_selected.size();
    MixpanelManager::trackEvent(QStringLiteral("action"), properties);

    const QUrl url(dashboardLink());
    PlatformServices *services = m_context.services;
    if (!services || !services->canLaunchUrl(url) || !services->launchUrl(url)) {
        qWarning("cannot launch url");
        Q_EMIT linkNotOpened(url.toString());
    }
}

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
    , m_clock([] { return QDateTime::currentDateTime(); }) {
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (zone.isValid())
        m_zone = std::move(zone);
}

DeviceRecord HistoryController::readRecord(const QString &key, QByteArrayView bytes) const {
    return DeviceRecord::fromStoredValue(
        m_zone ? decodeValue(bytes, key, *m_zone) : decodeValue(bytes, key), key);
}

std::vector<HistoryController::Row> HistoryController::readPage() {
    std::optional<KeyValueStore::OrderPosition> after;
    if (!m_rows.empty())
        after = KeyValueStore::OrderPosition{m_rows.back().order, m_rows.back().key};
    std::vector<KeyValueStore::OrderedEntry> page =
        m_context.store->devices().orderedPage(after, pageSize);
    m_atEnd = page.size() < size_t(pageSize);
    std::vector<Row> rows;
    rows.reserve(page.size());
    for (KeyValueStore::OrderedEntry &entry : page) {
        // Saved again by another process with an earlier time, a record could come round a
        // second time; it keeps its first row.
        if (m_fetchedKeys.contains(entry.key))
            continue;
        m_fetchedKeys.insert(entry.key);
        rows.push_back({std::move(entry.key), entry.order, std::move(entry.bytes)});
    }
    return rows;
}

void HistoryController::fecth() {
    m_rows.clear();
    m_records.clear();
    m_fetchedKeys.clear();
    m_atEnd = true;
    m_failing = false;
    m_loadError.clear();
    m_selectedAllOf.reset();
    try {
        m_context.store->devices().completeOrder();
        m_rows = readPage();
    } catch (const std::exception &error) {
        reportCrash(error);
        m_loadError = QString::fromUtf8(error.what());
        m_rows.clear();
        m_fetchedKeys.clear();
        m_atEnd = true;
    }
    m_records.resize(m_rows.size());
    m_loaded = true;
    m_selected.clear();
    m_selectedUdids.clear();
    Q_EMIT devicesChanged();
    Q_EMIT selectionChanged();
}

void HistoryController::fetchMore() {
    if (!canFetchMore() || m_failing)
        return;
    std::vector<Row> rows;
    try {
        rows = readPage();
    } catch (const std::exception &error) {
        failLoad(error);
        return;
    }
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    Q_EMIT devicesAboutToBeFetched(first, first + int(rows.size()) - 1);
    for (Row &row : rows)
        m_rows.push_back(std::move(row));
    m_records.resize(m_rows.size());
    Q_EMIT devicesFetched();
}

const DeviceRecord &HistoryController::device(qsizetype row) const {
    readRow(row, true);
    return *m_records[size_t(row)];
}

bool HistoryController::readRow(qsizetype index, bool deferFailure) const {
    std::optional<DeviceRecord> &record = m_records[size_t(index)];
    if (record)
        return true;
    Row &row = const_cast<Row &>(m_rows[size_t(index)]);
    try {
        record = readRecord(row.key, row.bytes);
        // Read once; the bytes are not needed again.
        row.bytes = QByteArray();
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

void HistoryController::failLoad(const std::exception &error) {
    reportCrash(error);
    m_loadError = QString::fromUtf8(error.what());
    m_rows.clear();
    m_records.clear();
    m_fetchedKeys.clear();
    m_atEnd = true;
    m_selectedAllOf.reset();
    m_selected.clear();
    m_selectedUdids.clear();
    Q_EMIT devicesChanged();
    Q_EMIT selectionChanged();
}

bool HistoryController::isEverythingSelected() const {
    if (m_selected.isEmpty())
        return false;
    if (m_selectedAllOf && m_selected.size() >= *m_selectedAllOf)
        return true;
    return m_atEnd && m_selected.size() >= deviceCount();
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
    if (!m_loaded || !m_loadError.isEmpty())
        return;
    // Every record in the store, not only the pages fetched: the whole file read once, in its
    // own order, each record's name and time alone, then put in the table's order (newest
    // first, equal times by udid) in memory. Reading them through the order's index instead
    // would jump about the file once per record.
    struct Entry {
        qint64 updatedAt;
        QString udid;
        QString name;
    };
    std::vector<Entry> stored;
    try {
        KeyValueStore &store = m_context.store->devices();
        store.completeOrder();
        store.forEachRaw([&](const QString &key, QByteArrayView bytes) {
            DeviceRecord::Brief brief = DeviceRecord::briefOf(bytes, key);
            stored.push_back({brief.updatedAt, key, std::move(brief.name)});
        });
    } catch (const std::exception &error) {
        failLoad(error);
        return;
    }
    std::sort(stored.begin(), stored.end(), [](const Entry &a, const Entry &b) {
        return a.updatedAt != b.updatedAt ? a.updatedAt > b.updatedAt : a.udid < b.udid;
    });
    for (Entry &entry : stored) {
        if (m_selectedUdids.contains(entry.udid))
            continue;
        m_selectedUdids.insert(entry.udid);
        m_selected.append({std::move(entry.udid), std::move(entry.name)});
    }
    m_selectedAllOf = qsizetype(stored.size());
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
    const KeyValueStore &store = m_context.store->devices();
    const DatePattern date{QLatin1String(datePattern)};
    QList<QStringList> lines{csvHeader()};
    for (const SelectedDevice &selected : m_selected) {
        // Read afresh: what another process saved since the screen opened is exported too.
        const std::optional<QByteArray> bytes = store.readRaw(selected.udid);
        if (!bytes)
            continue;
        const std::optional<DeviceRecord> record = readRecord(selected.udid, *bytes);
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
        Q_EMIT problem(msg(QStringLiteral("/lib/pages/history/error/access_export_directory")));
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
        Q_EMIT problem(QStringLiteral("Cannot save '") + path + QLatin1Char('\''));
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

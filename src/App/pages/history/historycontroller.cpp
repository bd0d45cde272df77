#include "historycontroller.h"

#include "appcontext.h"
#include "base/analytics.h"
#include "base/crash.h"
#include "base/dateformat.h"
#include "base/messages.h"
#include "base/platform.h"

#include <QDir>
#include <QSaveFile>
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
    if (!file.open(QIODevice::WriteOnly))
        writeFailed(file, path, "create");
    if (file.write(content) != content.size())
        writeFailed(file, path, "write");
    if (!file.commit())
        writeFailed(file, path, "save");
}

// The records by updated_at, latest first; records saved at the same moment keep the store's
// (udid) order. Each time is turned into an instant once: comparing local QDateTimes converts
// both sides on every comparison, which dominates the load of a long history.
QList<DeviceRecord> newestFirst(QList<DeviceRecord> records) {
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        order.emplace_back(records[i].updated_at.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<DeviceRecord> sorted;
    sorted.reserve(records.size());
    for (const auto &[time, index] : order)
        sorted.append(std::move(records[index]));
    return sorted;
}

} // namespace

QString HistoryController::CsvBuilder::field(const QString &text) const {
    if (!text.contains(separator) && !text.contains(quote) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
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
    , m_clock([] { return QDateTime::currentDateTime(); }) {}

void HistoryController::fecth() {
    QList<DeviceRecord> records;
    m_loadError.clear();
    try {
        records = Devices(*m_context.store).listDevices();
    } catch (const std::exception &error) {
        reportCrash(error);
        m_loadError = QString::fromUtf8(error.what());
        records.clear();
    }
    m_devices = newestFirst(std::move(records));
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
    if (!m_devices)
        return;
    for (const DeviceRecord &record : *m_devices) {
        if (m_selectedUdids.contains(record.udid))
            continue;
        m_selected.append({record.udid, record.name});
        m_selectedUdids.insert(record.udid);
    }
    Q_EMIT selectionChanged();
}

void HistoryController::unselectedAllDevice() {
    if (!m_devices)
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
    if (!services || !services->canLaunchUrl(url) || !services->launchUrl(url))
        qWarning("cannot launch url");
}

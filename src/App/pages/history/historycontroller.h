#pragma once

#include "db/devices.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct AppContext;

// The history screen's state: every monitor configured from this laptop, newest first, and the
// records the user selected, in the order they were selected. Acts on the selection: exports
// it as a CSV file into the downloads directory, opens the dashboard's page for adding those
// monitors, or removes them from the history. Holds no widget; the screen shows what it holds,
// redraws on its signals and shows `notice` texts at the bottom of the window.
class HistoryController : public QObject {
    Q_OBJECT

public:
    // One selected row: the record's udid and the name shown for it.
    struct SelectedDevice {
        QString udid;
        QString name;
        bool operator==(const SelectedDevice &) const = default;
    };

    // The CSV writer: fields joined by `separator`, rows by `lineEnd` with none after the last.
    // A field holding the separator, the quote character or a line feed is written between
    // quote characters with every quote inside doubled; any other field as it is.
    struct CsvBuilder {
        QChar separator;
        QChar quote;
        QString lineEnd;

        QString field(const QString &text) const;
        QString build(const QList<QStringList> &rows) const;
    };

    using Clock = std::function<QDateTime()>;

    // Date pattern of the "Update" column and of the exported updated_at.
    static constexpr auto datePattern = "y/MM/dd HH:mm";
    // Header row of the export.
    static QStringList csvHeader();

    // Reads and writes the store of `context`; uses its platform services and configuration.
    // Loads nothing until fecth().
    explicit HistoryController(AppContext &context, QObject *parent = nullptr);

    // None before the first load; then every stored record, newest first (empty when the
    // history could not be read: see loadError()).
    const std::optional<QList<DeviceRecord>> &devices() const { return m_devices; }
    // Why the last load failed; empty after a good load.
    QString loadError() const { return m_loadError; }
    // The selection in selection order.
    const QList<SelectedDevice> &selected() const { return m_selected; }
    bool hasSelection() const { return !m_selected.isEmpty(); }

    // Loads every record from the store, newest first, and clears the selection. A history
    // that cannot be read is reported and leaves an empty list with loadError() set.
    void fecth();

    bool isDeviceSelected(const QString &udid) const { return m_selectedUdids.contains(udid); }
    // Adds a row at the end of the selection (a row already selected keeps its place).
    void selectedDevice(const QString &udid, const QString &name);
    void unselectedDevice(const QString &udid);
    // Adds every loaded record after those already selected, in table order; nothing happens
    // before the first load.
    void selectedAllDevice();
    void unselectedAllDevice();

    // Deletes every selected record from the store, then loads the list again (which clears
    // the selection). A record that cannot be deleted is reported and the others still go.
    void deleteSelected();

    // The CSV writer settings of the export: ";", '"', "\n".
    static CsvBuilder createCSVBuilder();
    // The header row, then one row per selected udid in selection order, each read afresh from
    // the store; a selected record no longer stored gives no row. Throws what the store throws
    // for a record it cannot read.
    QList<QStringList> generateLines() const;
    // "device_export_" + `now` formatted "yMMdd_HHmm" + ".csv".
    static QString exportFileName(const QDateTime &now);
    // Writes the selection as CSV into the downloads directory, replacing a file of the same
    // name, and tells the outcome as a notice: the path on success; "Cannot access any export
    // directory." without a directory; "Cannot save '<path>'" (with the error reported) when
    // the rows cannot be read or the file cannot be written.
    void exportCsv();

    // The selection as compact JSON, [{"udid":...,"name":...},...], one byte per character.
    // Characters above U+00FF, which one byte cannot hold, are written as \u escapes (surrogate
    // pairs beyond U+FFFF), so every JSON reader gets the name back.
    QByteArray dashboardPayload() const;
    // The dashboard's add-device page with the Base64 payload appended; empty when no
    // dashboard address is configured.
    QString dashboardLink() const;
    // Opens dashboardLink() in the browser, or writes "cannot launch url" on the console when
    // it cannot be opened. Without a configured dashboard address only a console line.
    void linkToDashboard();

    // The local time of an export; the current time unless set (tests fix it).
    void setClock(Clock clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    // The list was loaded anew (the selection is then empty too).
    void devicesChanged();
    void selectionChanged();
    // A text to show the user at the bottom of the window.
    void notice(const QString &message);

private:
    void clearSelection();

    AppContext &m_context;
    Clock m_clock;
    std::optional<QList<DeviceRecord>> m_devices;
    QString m_loadError;
    QList<SelectedDevice> m_selected;
    QSet<QString> m_selectedUdids;
};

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
#include <vector>

class QTimer;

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
    // A field holding the separator, the quote character, a line feed or a carriage return is
    // written between quote characters with every quote inside doubled. A field starting with
    // "=", "+", "-" or "@", which a spreadsheet would run as a formula, is written as text: an
    // apostrophe before it, and the whole between quote characters. Any other field is written
    // as it is.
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

    // False before the first load.
    bool isLoaded() const { return m_loaded; }
    // The number of records loaded (none before the first load, and when the history could not
    // be read: see loadError()).
    qsizetype deviceCount() const { return qsizetype(m_rows.size()); }
    // The record in row `row` (0 is the newest), read from its stored bytes the first time it
    // is asked for. A record found unreadable then fails the whole load a moment later, as if
    // it had been found while loading; until then it shows as a record with its udid alone.
    const DeviceRecord &device(qsizetype row) const;
    // Whether every loaded record has been read. Records are read a slice at a time after the
    // load, while the window stays responsive, so that an unreadable record is found even when
    // it is never shown.
    bool isFullyRead() const { return m_nextToRead >= qsizetype(m_rows.size()); }
    // Why the last load failed; empty after a good load.
    QString loadError() const { return m_loadError; }
    // The selection in selection order.
    const QList<SelectedDevice> &selected() const { return m_selected; }
    bool hasSelection() const { return !m_selected.isEmpty(); }

    // Loads every record from the store, newest first, and clears the selection. A history
    // that cannot be read is reported and leaves an empty list with loadError() set. Only the
    // stored bytes and the time of each record are taken now (in UTC, for the order); each
    // record is read when it is first shown, and the rest a slice at a time afterwards.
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
    // Opens dashboardLink() in the browser; when it cannot be opened, writes "cannot launch url"
    // on the console and announces linkNotOpened. Without a configured dashboard address only a
    // console line.
    void linkToDashboard();

    // The local time of an export; the current time unless set (tests fix it).
    void setClock(Clock clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    // The list was loaded anew (the selection is then empty too), or found unreadable.
    void devicesChanged();
    // Every loaded record has been read (isFullyRead()).
    void fullyRead();
    void selectionChanged();
    // A text to show the user at the bottom of the window: a confirmation, or a failure
    // (`problem`), which stays until the user dismisses it.
    void notice(const QString &message);
    void problem(const QString &message);
    // No browser could open `address`; the user is to be given it to open by hand.
    void linkNotOpened(const QString &address);

private:
    // One stored record: its key, where its bytes lie in m_bytes, and its time in milliseconds
    // since 1970 UTC. Kept small, so that sorting ten thousand of them is cheap.
    struct Row {
        QString key;
        qsizetype offset = 0;
        qsizetype size = 0;
        qint64 updatedAt = 0;
        // The record read while loading (an unusual shape): its place in the loading list.
        qsizetype readWhileLoading = -1;
    };

    void clearSelection();
    // Reads the record of `row` unless read already; false when it cannot be read, in which
    // case the load fails (at once, or after the current event when `deferFailure`).
    bool readRow(qsizetype row, bool deferFailure) const;
    bool readAll();
    void readSlice();
    void failLoad(const std::exception &error);

    AppContext &m_context;
    Clock m_clock;
    bool m_loaded = false;
    // Rows newest first; the stored bytes of all records one after the other.
    std::vector<Row> m_rows;
    // The record of each row once read, in the same order.
    mutable std::vector<std::optional<DeviceRecord>> m_records;
    QByteArray m_bytes;
    qsizetype m_nextToRead = 0;
    mutable bool m_failing = false;
    QTimer *m_reader;
    QString m_loadError;
    QList<SelectedDevice> m_selected;
    QSet<QString> m_selectedUdids;
};

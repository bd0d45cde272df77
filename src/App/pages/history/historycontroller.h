#pragma once

#include "db/devices.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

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

    // Records read from the store at a time: a screenful and more.
    static constexpr int pageSize = 64;

    // Reads and writes the store of `context`; uses its platform services and configuration.
    // Loads nothing until fecth(). The system's time zone is looked up once, here: every time
    // the screen shows or exports is in it.
    explicit HistoryController(AppContext &context, QObject *parent = nullptr);

    // False before the first load.
    bool isLoaded() const { return m_loaded; }
    // The number of records fetched so far, newest first: the first page after a load, a page
    // more with each fetchMore() (none when the history could not be read: see loadError()).
    qsizetype deviceCount() const { return qsizetype(m_rows.size()); }
    // The record in row `row` (0 is the newest), read from its stored bytes the first time it
    // is asked for. A record found unreadable then fails the whole load a moment later, as if
    // it had been found while loading; until then it shows as a record with its udid alone.
    const DeviceRecord &device(qsizetype row) const;
    // Whether the store may hold older records than those fetched.
    bool canFetchMore() const { return m_loaded && !m_atEnd; }
    // Reads the next page of older records from the store and adds them after the others
    // (devicesAboutToBeFetched, then devicesFetched). Its cost is one page's, however long the
    // history. A failure to read fails the load.
    void fetchMore();
    // Why the last load failed; empty after a good load.
    QString loadError() const { return m_loadError; }
    // The selection in selection order.
    const QList<SelectedDevice> &selected() const { return m_selected; }
    bool hasSelection() const { return !m_selected.isEmpty(); }
    // Whether the selection holds every stored record, as far as known: after select-all (until
    // a row is unselected), or once every page is fetched and every row selected.
    bool isEverythingSelected() const;

    // Loads the history anew, newest first, and clears the selection: gives every record that
    // has no place in the store's order yet (saved by an earlier version of the tool, or
    // written without one) its place, then reads the first page. Records are read a page at a
    // time as the table asks for them (fetchMore), so the load does not grow with the history.
    // A history that cannot be read is reported and leaves an empty list with loadError() set.
    void fecth();

    bool isDeviceSelected(const QString &udid) const { return m_selectedUdids.contains(udid); }
    // Adds a row at the end of the selection (a row already selected keeps its place).
    void selectedDevice(const QString &udid, const QString &name);
    void unselectedDevice(const QString &udid);
    // Adds every stored record after those already selected, newest first as the table shows
    // them, fetched or not: the records are read from the store now, those saved by another
    // process since the load included. Nothing happens before the first load; a record that
    // cannot be read fails the load.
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
    // Rows `first` to `last` are about to be added at the end, then they have been.
    void devicesAboutToBeFetched(int first, int last);
    void devicesFetched();
    void selectionChanged();
    // A text to show the user at the bottom of the window: a confirmation, or a failure
    // (`problem`), which stays until the user dismisses it.
    void notice(const QString &message);
    void problem(const QString &message);
    // No browser could open `address`; the user is to be given it to open by hand.
    void linkNotOpened(const QString &address);

private:
    // One fetched record: its key, its place in the order and, until it is read, its bytes.
    struct Row {
        QString key;
        qint64 order = 0;
        QByteArray bytes;
    };

    void clearSelection();
    // The stored bytes of `key` read as a record, with its time in the screen's zone.
    DeviceRecord readRecord(const QString &key, QByteArrayView bytes) const;
    // Reads the record of `row` unless read already; false when it cannot be read, in which
    // case the load fails (at once, or after the current event when `deferFailure`).
    bool readRow(qsizetype row, bool deferFailure) const;
    // The next page after the last row fetched; marks the end when it is the last.
    std::vector<Row> readPage();
    void failLoad(const std::exception &error);

    AppContext &m_context;
    Clock m_clock;
    // The system's zone, looked up once; none when the system names none that can be used
    // (times are then read in local time).
    std::optional<QTimeZone> m_zone;
    bool m_loaded = false;
    bool m_atEnd = true;
    // Rows newest first, as fetched; the record of each row once read, in the same order.
    std::vector<Row> m_rows;
    mutable std::vector<std::optional<DeviceRecord>> m_records;
    QSet<QString> m_fetchedKeys;
    mutable bool m_failing = false;
    QString m_loadError;
    QList<SelectedDevice> m_selected;
    QSet<QString> m_selectedUdids;
    // The number of stored records select-all found.
    std::optional<qsizetype> m_selectedAllOf;
};

#include "appcontext.h"
#include "benchresult.h"
#include "db/devices.h"
#include "db/store.h"
#include "pages/history/history.h"
#include "pages/history/historycontroller.h"
#include "pages/history/historytable.h"
#include "pages/history/historytablemodel.h"
#include "widgets/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <sqlite3.h>
#include <vector>

// The history screen on a history of 10,000 monitors, side by side with a raw SQLite read of
// the same rows in the same run:
//  - rawReadAgainstFirstFrame: the History screen made, shown and its table drawn once
//    (goal: 100 ms), against SELECT key, value over the store's file copying every row (the
//    floor), in pairs;
//  - longestBlock: the longest the window's event loop is kept busy by one event, from the
//    event that opens the screen until every record has been read (goal: 16 ms, one frame);
//  - the controller's load, select-all and the table model on their own.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_history.

namespace {

// Times every event the application handles, so the longest stretch the event loop spends in
// one event (a "block" of the window) can be read afterwards.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        if (m_depth++ > 0 || !m_timing) {
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        m_longest = std::max(m_longest, timer.nsecsElapsed());
        return result;
    }

    void startTiming() {
        m_longest = 0;
        m_timing = true;
    }
    qint64 stopTiming() {
        m_timing = false;
        return m_longest;
    }

private:
    int m_depth = 0;
    bool m_timing = false;
    qint64 m_longest = 0;
};

} // namespace

class BenchHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rawReadAgainstFirstFrame();
    void longestBlock();
    void loadHistoryNewestFirst();
    void buildTableModel();
    void selectAllRows();
    void getDevice();

private:
    // The rows read as SQLite gives them, copied; the milliseconds it took.
    double rawRead();
    // The screen made, shown and its table painted once; the milliseconds it took.
    double firstFrame();
    // The window the screen opens in, shown once.
    QWidget *hostWindow();

    static constexpr int recordCount = 10000;
    static constexpr int rounds = 15;
    // Rows a maximised history window shows at once.
    static constexpr int visibleRows = 20;

    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Store> m_store;
    AppContext m_context;
    sqlite3 *m_raw = nullptr;
    QString m_someUdid;
};

void BenchHistory::initTestCase() {
    QVERIFY(m_dir.isValid());
    applyTheme(*qApp);
    {
        // The store makes its file; the records go in with one transaction, as a bulk import.
        Store empty;
        empty.init(m_dir.path());
    }
    const QString file = Store::filePath(m_dir.path(), QStringLiteral("devices"));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt *insert = nullptr;
    QCOMPARE(
        sqlite3_prepare_v2(db, "INSERT INTO kv (key, value) VALUES (?1, ?2)", -1, &insert, nullptr),
        SQLITE_OK);
    // Identifiers in no particular order, as monitors come; times over a year.
    QRandomGenerator random(539);
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), Qt::LocalTime);
    for (int i = 0; i < recordCount; ++i) {
        const QString udid = QStringLiteral("%1%2")
                                 .arg(random.generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(i, 8, 16, QLatin1Char('0'));
        if (i == recordCount / 2)
            m_someUdid = udid;
        const DeviceRecord record{
            QStringLiteral("default"),
            QStringLiteral("Room %1").arg(i),
            start.addSecs(qint64(random.bounded(365 * 24 * 3600))),
            udid,
            QStringLiteral("CU-720"),
            QStringLiteral("SN%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("AA:BB:CC:%1:%2:%3")
                .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                .toUpper(),
            i % 3 == 0 ? std::nullopt
                       : std::optional<QString>(QStringLiteral("AA:BB:CC:00:00:01"))};
        const QByteArray key = udid.toUtf8();
        const QByteArray value = encodeValue(record.toStoredValue(), udid);
        sqlite3_bind_text(insert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    m_store = std::make_unique<Store>();
    m_store->init(m_dir.path());
    QCOMPARE(m_store->devices().size(), recordCount);
    m_context.store = m_store.get();
    QCOMPARE(
        sqlite3_open_v2(QFile::encodeName(file).constData(), &m_raw, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
}

double BenchHistory::rawRead() {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::pair<QByteArray, QByteArray>> rows;
    rows.reserve(recordCount);
    sqlite3_stmt *scan = nullptr;
    sqlite3_prepare_v2(m_raw, "SELECT key, value FROM kv ORDER BY key", -1, &scan, nullptr);
    while (sqlite3_step(scan) == SQLITE_ROW) {
        rows.emplace_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(scan, 0)),
                                     sqlite3_column_bytes(scan, 0)),
                          QByteArray(static_cast<const char *>(sqlite3_column_blob(scan, 1)),
                                     sqlite3_column_bytes(scan, 1)));
    }
    sqlite3_finalize(scan);
    const double ms = bench::msSince(timer);
    if (rows.size() != size_t(recordCount))
        qFatal("raw read found %zu rows", rows.size());
    return ms;
}

QWidget *BenchHistory::hostWindow() {
    if (!m_window) {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 760);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("the window was not shown");
    }
    return m_window.get();
}

double BenchHistory::firstFrame() {
    // The window exists already, as when the screen is opened from the drawer.
    QWidget *window = hostWindow();
    QElapsedTimer timer;
    timer.start();
    auto screen = std::make_unique<History>(m_context, window);
    screen->resize(window->size());
    screen->show();
    // The first frame: the window exposed and drawn, the table's rows included.
    bool painted = false;
    struct PaintWatch : QObject {
        bool *painted;
        explicit PaintWatch(bool *p)
            : painted(p) {}
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint)
                *painted = true;
            return false;
        }
    } watch(&painted);
    screen->table()->viewport()->installEventFilter(&watch);
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = bench::msSince(timer);
    screen->table()->viewport()->removeEventFilter(&watch);
    if (screen->table()->model()->rowCount() != recordCount)
        qFatal("the screen shows %d rows", screen->table()->model()->rowCount());
    return ms;
}

void BenchHistory::rawReadAgainstFirstFrame() {
    const auto [frame, raw] = bench::runPaired(
        rounds,
        [&] {
            const double ms = firstFrame();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return ms;
        },
        [&] { return rawRead(); });
    bench::printResult("history_open", frame, raw);
}

void BenchHistory::longestBlock() {
    auto *app = static_cast<TimingApplication *>(qApp);
    std::vector<double> longest;
    for (int round = 0; round < 5; ++round) {
        std::unique_ptr<History> screen;
        QEventLoop loop;
        app->startTiming();
        // The screen opens from an event, as from the drawer, and the loop runs until every
        // record has been read.
        QTimer::singleShot(0, [&] {
            screen = std::make_unique<History>(m_context, hostWindow());
            screen->resize(hostWindow()->size());
            screen->show();
            if (screen->controller()->isFullyRead())
                loop.quit();
            connect(screen->controller(), &HistoryController::fullyRead, &loop, &QEventLoop::quit);
        });
        loop.exec();
        // The last frame after the reading.
        QCoreApplication::processEvents();
        longest.push_back(double(app->stopTiming()) / 1e6);
        QCOMPARE(screen->controller()->deviceCount(), recordCount);
        QVERIFY(screen->controller()->loadError().isEmpty());
    }
    bench::printAgainstFigure("history_longest_event", longest, 16);
}

void BenchHistory::loadHistoryNewestFirst() {
    HistoryController controller(m_context);
    QBENCHMARK {
        controller.fecth();
    }
    QCOMPARE(controller.deviceCount(), recordCount);
}

void BenchHistory::buildTableModel() {
    HistoryController controller(m_context);
    controller.fecth();
    // What the table asks for when the screen opens: every role of the rows in sight.
    const QList<int> roles = {Qt::DisplayRole, Qt::CheckStateRole, Qt::BackgroundRole,
                              Qt::AccessibleTextRole};
    qsizetype characters = 0;
    QBENCHMARK {
        HistoryTableModel model(controller);
        characters = 0;
        for (int row = 0; row < visibleRows; ++row) {
            for (int column = 0; column < model.columnCount(); ++column) {
                const QModelIndex index = model.index(row, column);
                for (int role : roles)
                    characters += model.data(index, role).toString().size();
            }
        }
        QCOMPARE(model.rowCount(), recordCount);
    }
    QVERIFY(characters > 0);
}

void BenchHistory::selectAllRows() {
    HistoryController controller(m_context);
    controller.fecth();
    const QString last = controller.device(recordCount - 1).udid;
    QBENCHMARK {
        controller.unselectedAllDevice();
        controller.selectedAllDevice();
    }
    QCOMPARE(controller.selected().size(), recordCount);
    QVERIFY(controller.isDeviceSelected(last));
}

void BenchHistory::getDevice() {
    Devices devices(*m_store);
    std::optional<DeviceRecord> record;
    QBENCHMARK {
        record = devices.getDevice(m_someUdid);
    }
    QVERIFY(record);
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    BenchHistory bench;
    const int status = QTest::qExec(&bench, argc, argv);
    return status;
}

#include "bench_history.moc"

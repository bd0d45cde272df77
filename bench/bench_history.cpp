#include "appcontext.h"
#include "benchresult.h"
#include "db/devices.h"
#include "db/store.h"
#include "historyfixture.h"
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
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <vector>

// The history screen on histories of 10,000 and 100,000 monitors, side by side with a raw SQLite
// read of the same rows in the same run:
//  - firstFrame: the History screen made, shown and its table drawn once, against SELECT key,
//    value over the store's file copying every row (what a screen that reads the whole history
//    cannot go below), in pairs; warm (again in the same process) and cold (the first time in a
//    new process, each side in its own);
//  - longestTurn: the longest turn of the window's event loop, that is the longest an input
//    event would wait, from the event that opens the screen while the user scrolls down through
//    the first pages, against one frame (16 ms);
//  - the controller's load, select-all and the table model on their own (QBENCHMARK).
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_history.

namespace {

constexpr int rounds = 11;
// Pages the user scrolls through in longestTurn.
constexpr int pagesScrolled = 30;

// The window the screen opens in, shown once; the application deletes it when it ends.
QWidget *hostWindow() {
    static QPointer<QWidget> window;
    if (!window) {
        window = new QWidget;
        window->resize(1280, 760);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            qFatal("the window was not shown");
    }
    return window;
}

// Every row of the store's file as SQLite gives it, copied; the milliseconds it took.
double rawRead(const QString &directory, int expected) {
    sqlite3 *db = nullptr;
    const QString file = Store::filePath(directory, QStringLiteral("devices"));
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        qFatal("cannot open %s", qPrintable(file));
    QElapsedTimer timer;
    timer.start();
    std::vector<std::pair<QByteArray, QByteArray>> rows;
    rows.reserve(size_t(expected));
    sqlite3_stmt *scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM kv ORDER BY key", -1, &scan, nullptr);
    while (sqlite3_step(scan) == SQLITE_ROW) {
        rows.emplace_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(scan, 0)),
                                     sqlite3_column_bytes(scan, 0)),
                          QByteArray(static_cast<const char *>(sqlite3_column_blob(scan, 1)),
                                     sqlite3_column_bytes(scan, 1)));
    }
    sqlite3_finalize(scan);
    const double ms = bench::msSince(timer);
    sqlite3_close(db);
    if (rows.size() != size_t(expected))
        qFatal("raw read found %zu rows", rows.size());
    return ms;
}

// The screen made over `context`, shown in the host window and its table painted once; the
// milliseconds it took.
double firstFrame(AppContext &context) {
    QWidget *window = hostWindow();
    QElapsedTimer timer;
    timer.start();
    auto screen = std::make_unique<History>(context, window);
    screen->resize(window->size());
    screen->show();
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
    if (screen->table()->model()->rowCount() <= 0 || !screen->controller()->loadError().isEmpty())
        qFatal("the screen shows no rows");
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

// A child of this program that measures one thing the first time in its process and prints
// the milliseconds: "screen" or "raw".
int runChild(int argc, char **argv) {
    const QString what = QString::fromLocal8Bit(argv[2]);
    const QString directory = QString::fromLocal8Bit(argv[3]);
    const int count = atoi(argv[4]);
    if (what == QLatin1String("raw")) {
        std::printf("%.3f\n", rawRead(directory, count));
        return 0;
    }
    QApplication app(argc, argv);
    applyTheme(app);
    Store store;
    store.init(directory);
    AppContext context;
    context.store = &store;
    hostWindow();
    std::printf("%.3f\n", firstFrame(context));
    return 0;
}

double runChildOnce(const QString &what, const QString &directory, int count) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), what, directory, QString::number(count)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        qFatal("the %s child failed", qPrintable(what));
    return child.readAllStandardOutput().trimmed().toDouble();
}

// Measures the turns of the event loop: a timer with no interval fires once a turn, so the
// time between two firings is the time the loop spent on everything else in that turn.
class TurnMeter : public QObject {
public:
    TurnMeter() {
        m_ticker.setInterval(0);
        connect(&m_ticker, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            // With BENCH_TURNS set, every turn longer than a frame is shown as it happens.
            if (m_show && now - m_last > 16'000'000)
                std::fprintf(stderr, "turn of %.1f ms at %.1f ms\n", double(now - m_last) / 1e6,
                             double(now) / 1e6);
            m_last = now;
        });
    }
    void start() {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_ticker.start();
    }
    double stopMs() {
        m_ticker.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    bool m_show = qEnvironmentVariableIsSet("BENCH_TURNS");
};

} // namespace

class BenchHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstFrame_data();
    void firstFrame();
    void longestTurn_data();
    void longestTurn();
    void loadHistoryNewestFirst();
    void buildTableModel();
    void selectAllRows();
    void getDevice();

private:
    struct Fixture {
        std::unique_ptr<QTemporaryDir> dir;
        std::unique_ptr<Store> store;
        AppContext context;
        QString someUdid;
    };
    Fixture &history(int count);
    static void sizes();

    std::map<int, Fixture> m_histories;
};

void BenchHistory::initTestCase() {
    applyTheme(*qApp);
    hostWindow();
}

BenchHistory::Fixture &BenchHistory::history(int count) {
    Fixture &made = m_histories[count];
    if (!made.store) {
        made.dir = std::make_unique<QTemporaryDir>();
        made.someUdid = bench::fillHistory(made.dir->path(), count);
        made.store = std::make_unique<Store>();
        made.store->init(made.dir->path());
        made.context.store = made.store.get();
    }
    return made;
}

void BenchHistory::sizes() {
    QTest::addColumn<int>("count");
    QTest::newRow("10k") << 10000;
    QTest::newRow("100k") << 100000;
}

void BenchHistory::firstFrame_data() {
    sizes();
}

void BenchHistory::firstFrame() {
    QFETCH(int, count);
    Fixture &made = history(count);
    const std::string size = count >= 100000 ? "100k" : "10k";
    const auto [warm, warmRaw] = bench::runPaired(
        rounds, [&] { return ::firstFrame(made.context); },
        [&] { return rawRead(made.dir->path(), count); });
    bench::printResult("history_warm_" + size, warm, warmRaw);
    const auto [cold, coldRaw] = bench::runPaired(
        rounds / 2 + 1,
        [&] { return runChildOnce(QStringLiteral("screen"), made.dir->path(), count); },
        [&] { return runChildOnce(QStringLiteral("raw"), made.dir->path(), count); });
    bench::printResult("history_cold_" + size, cold, coldRaw);
}

void BenchHistory::longestTurn_data() {
    sizes();
}

void BenchHistory::longestTurn() {
    QFETCH(int, count);
    Fixture &made = history(count);
    TurnMeter meter;
    std::vector<double> longest;
    for (int round = 0; round < 5; ++round) {
        std::unique_ptr<History> screen;
        QEventLoop loop;
        int pages = 0;
        // The user drags the scroll bar to the end of what is shown, as soon as it is shown,
        // over and over: each time the table fetches the next page.
        QTimer scroll;
        scroll.setInterval(1);
        connect(&scroll, &QTimer::timeout, &loop, [&] {
            QScrollBar *bar = screen->table()->verticalScrollBar();
            const qsizetype before = screen->controller()->deviceCount();
            bar->setValue(bar->maximum());
            if (screen->controller()->deviceCount() > before)
                ++pages;
            if (pages >= pagesScrolled || !screen->controller()->canFetchMore())
                loop.quit();
        });
        meter.start();
        // The screen opens from an event, as from the drawer.
        QTimer::singleShot(0, &loop, [&] {
            screen = std::make_unique<History>(made.context, hostWindow());
            screen->resize(hostWindow()->size());
            screen->show();
            scroll.start();
        });
        loop.exec();
        scroll.stop();
        // The last frame after the scrolling.
        QCoreApplication::processEvents();
        longest.push_back(meter.stopMs());
        QVERIFY(screen->controller()->loadError().isEmpty());
        QVERIFY(pages >= std::min(pagesScrolled, count / HistoryController::pageSize - 1));
    }
    bench::printAgainstFigure(count >= 100000 ? "history_turn_100k" : "history_turn_10k", longest,
                              16);
}

void BenchHistory::loadHistoryNewestFirst() {
    HistoryController controller(history(10000).context);
    QBENCHMARK {
        controller.fecth();
    }
    QCOMPARE(controller.deviceCount(), HistoryController::pageSize);
}

void BenchHistory::buildTableModel() {
    HistoryController controller(history(10000).context);
    controller.fecth();
    // What the table asks for when the screen opens: every role of the rows in sight.
    const QList<int> roles = {Qt::DisplayRole, Qt::CheckStateRole, Qt::BackgroundRole,
                              Qt::AccessibleTextRole};
    qsizetype characters = 0;
    QBENCHMARK {
        HistoryTableModel model(controller);
        characters = 0;
        for (int row = 0; row < 20; ++row) {
            for (int column = 0; column < model.columnCount(); ++column) {
                const QModelIndex index = model.index(row, column);
                for (int role : roles)
                    characters += model.data(index, role).toString().size();
            }
        }
    }
    QVERIFY(characters > 0);
}

void BenchHistory::selectAllRows() {
    for (int count : {10000, 100000}) {
        HistoryController controller(history(count).context);
        controller.fecth();
        const double ms = bench::timeMs([&] { controller.selectedAllDevice(); });
        QCOMPARE(controller.selected().size(), count);
        qInfo("select-all of %d records: %.1f ms", count, ms);
    }
}

void BenchHistory::getDevice() {
    Fixture &made = history(10000);
    Devices devices(*made.store);
    std::optional<DeviceRecord> record;
    QBENCHMARK {
        record = devices.getDevice(made.someUdid);
    }
    QVERIFY(record);
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 5 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    BenchHistory bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_history.moc"

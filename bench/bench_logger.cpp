// Soak benchmark of the device logger: an hour-long capture at 200 log lines a second, with
// time compressed. A loopback monitor on its own thread answers every log poll with the 200
// lines of one simulated second, and the tool polls every 1000/N ms instead of every second.
// It reports the tool's resident memory after every simulated minute, the longest stall of the
// user-interface thread, and whether every line reached the file; it fails (exit status 1) when
// memory grows more than 5 % after the first simulated minute, a stall exceeds 50 ms, or a
// line is missing.
//
//   bench_logger [--minutes 60] [--compression 100]

#include "../tests/support/appfixture.h"
#include "benchresult.h"
#include "pages/diagnose/logger/logger.h"
#include "pages/diagnose/logger/loggercontroller.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int linesPerSecond = 200;

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The monitor, answering on a thread of its own so that its work does not count as the tool's.
class MonitorThread : public QThread {
public:
    void run() override {
        FakeHttpServer server;
        server.respond = [this](const FakeHttpServer::Request &request) {
            const std::string body = decryptBody(request.body, testAes());
            if (body.find("\"log\"") != std::string::npos &&
                body.find("\"get\"") != std::string::npos) {
                QString text;
                text.reserve(linesPerSecond * 90);
                for (int i = 0; i < linesPerSecond; ++i, ++nextLine)
                    text += QStringLiteral("I (%1) bench: line %2 pm2.5 12 ug/m3, co2 642 ppm, "
                                           "rssi -57 dBm\n")
                                .arg(5231 + nextLine * 5)
                                .arg(nextLine);
                polls.fetch_add(1);
                return monitorReply({{"log", text.toStdString()}});
            }
            if (body.find("\"dudid\"") != std::string::npos)
                return monitorReply(monitorIdentity());
            return monitorReply({{"dconfig", "ok"}});
        };
        // The loopback server keeps every request and connection; a long run must not.
        QTimer sweep;
        QObject::connect(&sweep, &QTimer::timeout, &server, [&server] {
            server.requests.clear();
            for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
                if (socket->state() == QAbstractSocket::UnconnectedState)
                    socket->deleteLater();
        });
        sweep.start(200);
        port = server.port();
        ready.release();
        exec();
    }

    QSemaphore ready;
    quint16 port = 0;
    qint64 nextLine = 0;
    std::atomic<int> polls{0};
};

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTheme(app);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("minutes"), QStringLiteral("Simulated minutes."),
                      QStringLiteral("N"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("compression"),
                      QStringLiteral("Simulated seconds per real second at most."),
                      QStringLiteral("N"), QStringLiteral("100")});
    parser.process(app);
    const int minutes = std::max(2, parser.value(QStringLiteral("minutes")).toInt());
    const int compression = std::max(1, parser.value(QStringLiteral("compression")).toInt());

    MonitorThread monitor;
    monitor.start();
    monitor.ready.acquire();

    Timing timing = testTiming();
    timing.logPoll = std::chrono::milliseconds(std::max(1, 1000 / compression));
    FakePlatform platform;
    DeviceLink link(QStringLiteral("127.0.0.1:%1").arg(monitor.port), testConfig(), timing);
    AppContext context;
    context.timing = timing;
    context.link = &link;
    context.services = &platform;
    Logger screen(context);
    screen.resize(1280, 800);
    screen.show();

    // Stalls of the user-interface thread: the gaps between the ticks of a 5 ms timer.
    constexpr qint64 tickMs = 5;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    // The longest stall of each simulated minute.
    std::vector<double> minuteStalls;
    qint64 minuteStall = 0;
    int stallsOver50 = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(int(tickMs));
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 stall = now - lastTick - tickMs;
        longestStall = std::max(longestStall, stall);
        minuteStall = std::max(minuteStall, stall);
        if (stall > 50)
            ++stallsOver50;
        lastTick = now;
    });

    // After every simulated minute (60 polls): the resident memory; the end after the last.
    QList<qint64> resident;
    const int totalPolls = minutes * 60;
    QObject::connect(screen.controller(), &LoggerController::changed, [&] {
        if (!screen.controller()->isRunning())
            return;
        if (!ticker.isActive()) {
            clock.start();
            ticker.start();
        }
        const int polls = monitor.polls.load();
        if (polls >= (int(resident.size()) + 1) * 60) {
            resident.append(residentBytes());
            minuteStalls.push_back(double(minuteStall));
            minuteStall = 0;
        }
        if (polls >= totalPolls) {
            screen.statusButton()->click();
            app.quit();
        }
    });
    screen.statusButton()->click();
    const QString path = screen.controller()->logFilePath();
    const qint64 started = residentBytes();
    app.exec();
    ticker.stop();
    const double wallSeconds = double(clock.elapsed()) / 1000;
    monitor.quit();
    monitor.wait();

    // Every line the monitor sent is in the file, in order.
    QFile file(path);
    qint64 lines = 0;
    qint64 expectedLine = 0;
    qint64 outOfOrder = 0;
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            ++lines;
            const qsizetype at = line.indexOf("bench: line ");
            if (at < 0)
                continue;
            const qint64 number =
                line.mid(at + 12, line.indexOf(' ', at + 12) - at - 12).toLongLong();
            if (number != expectedLine)
                ++outOfOrder;
            expectedLine = number + 1;
        }
    }
    // The capture stops after the tool has written the reply to its last poll, and polls one at
    // a time: every line the monitor sent is to be in the file.
    const qint64 sent = monitor.nextLine;
    const qint64 kept = outOfOrder == 0 ? expectedLine : 0;
    const bool complete = kept == sent;
    if (resident.size() < 2) {
        std::fprintf(stderr, "the capture did not run long enough to measure\n");
        return 2;
    }
    const qint64 afterFirstMinute = resident.first();
    const qint64 highest = *std::max_element(resident.begin(), resident.end());
    const double growth = 100.0 * double(highest - afterFirstMinute) / double(afterFirstMinute);
    std::printf("capture: %d simulated minutes at %d lines/s in %.1f s of real time "
                "(%.0fx compressed)\n",
                minutes, linesPerSecond, wallSeconds, totalPolls / wallSeconds);
    std::printf("log file: %lld lines, %s; monitor lines sent %lld, in the file in order up to "
                "%lld (%s)\n",
                static_cast<long long>(lines),
                qPrintable(LoggerController::formatSize(QFileInfo(path).size())),
                static_cast<long long>(sent), static_cast<long long>(expectedLine),
                complete ? "none missing" : "LINES MISSING");
    std::printf("resident memory: %.1f MB at start, %.1f MB after the first minute, %.1f MB "
                "highest, %.1f MB at the end: %+.2f %% after the first minute\n",
                double(started) / 1048576, double(afterFirstMinute) / 1048576,
                double(highest) / 1048576, double(resident.last()) / 1048576, growth);
    std::printf("user-interface thread: longest stall %lld ms, %d stalls over 50 ms\n",
                static_cast<long long>(longestStall), stallsOver50);
    // The same figures for the benchmark table: every minute's memory against the first
    // minute's, every minute's longest stall against 50 ms, the lines kept in order against the
    // lines sent.
    std::vector<double> memory;
    for (const qint64 bytes : resident)
        memory.push_back(double(bytes) / 1048576);
    bench::printAgainstFigure("logger_memory", memory, double(afterFirstMinute) / 1048576, "MiB");
    bench::printAgainstFigure("logger_stall", minuteStalls, 50);
    bench::printAgainstFigure("logger_lines", {double(kept)}, double(sent), "lines");
    QFile::remove(path);
    const bool met = growth <= 5.0 && longestStall <= 50 && complete;
    std::printf("%s\n", met ? "goals met" : "GOALS NOT MET");
    return met ? 0 : 1;
}

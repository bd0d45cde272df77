// Soak benchmark of the device logger: an hour-long capture at 200 log lines a second against
// the bundled monitor simulator, with time compressed (the simulator writes N times as many
// lines a second and the tool polls N times as often). It reports the tool's resident memory
// over the run and the longest stall of the user-interface thread, and fails (exit status 1)
// when memory grows more than 5 % after the first simulated minute or a stall exceeds 50 ms.
//
//   bench_logger [--minutes 60] [--compression 100]
//
// The simulator is found through NCT_MONITOR_SIM, else beside the build's tools directory.

#include "../tests/support/fakeplatform.h"
#include "../tests/support/monitorsim.h"
#include "appcontext.h"
#include "net/net.h"
#include "pages/diagnose/logger/logger.h"
#include "pages/diagnose/logger/loggercontroller.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int linesPerSimulatedSecond = 200;

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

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
                      QStringLiteral("Simulated seconds per real second."), QStringLiteral("N"),
                      QStringLiteral("100")});
    parser.process(app);
    const int minutes = std::max(2, parser.value(QStringLiteral("minutes")).toInt());
    const int compression = std::max(1, parser.value(QStringLiteral("compression")).toInt());

    if (qEnvironmentVariableIsEmpty("NCT_MONITOR_SIM"))
        qputenv("NCT_MONITOR_SIM",
                QFile::encodeName(QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/../tools/monitor-sim/norvessa-monitor-sim")));
    MonitorSim sim;
    if (!sim.start({QStringLiteral("--log-lines-per-second"),
                    QString::number(linesPerSimulatedSecond * compression)})) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.failure()));
        return 2;
    }

    Timing timing;
    timing.logPoll = std::chrono::milliseconds(std::max(1, 1000 / compression));
    FakePlatform platform;
    DeviceLink link(sim.host(), sim.toolConfig(), timing);
    AppContext context;
    context.timing = timing;
    context.link = &link;
    context.services = &platform;
    Logger screen(context);
    screen.resize(1280, 800);
    screen.show();

    // The user-interface thread's stalls: the gaps between the ticks of a 5 ms timer.
    constexpr qint64 tickMs = 5;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    int stallsOver50 = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(int(tickMs));
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 stall = now - lastTick - tickMs;
        longestStall = std::max(longestStall, stall);
        if (stall > 50)
            ++stallsOver50;
        lastTick = now;
    });

    // Resident memory once every simulated minute.
    const qint64 minuteMs = 60000 / compression;
    QList<qint64> resident;
    QTimer sampler;
    sampler.setInterval(int(minuteMs));
    QObject::connect(&sampler, &QTimer::timeout, [&] { resident.append(residentBytes()); });

    QObject::connect(screen.controller(), &LoggerController::changed, [&] {
        if (resident.isEmpty() && screen.controller()->isRunning() && !sampler.isActive()) {
            // The capture is under way: start measuring.
            clock.restart();
            lastTick = 0;
            longestStall = 0;
            stallsOver50 = 0;
            ticker.start();
            sampler.start();
            QTimer::singleShot(int(minutes * minuteMs), &app, [&] {
                screen.statusButton()->click();
                app.quit();
            });
        }
    });
    const QString path = [&] {
        screen.statusButton()->click();
        return screen.controller()->logFilePath();
    }();
    const qint64 started = residentBytes();
    app.exec();
    ticker.stop();
    sampler.stop();

    QFile file(path);
    qint64 lines = 0;
    if (file.open(QIODevice::ReadOnly))
        while (!file.atEnd())
            lines += file.readLine().isEmpty() ? 0 : 1;
    if (resident.size() < 2) {
        std::fprintf(stderr, "the capture did not run long enough to measure\n");
        return 2;
    }
    const qint64 afterFirstMinute = resident.first();
    const qint64 highest = *std::max_element(resident.begin(), resident.end());
    const qint64 last = resident.last();
    const double growth = 100.0 * double(highest - afterFirstMinute) / double(afterFirstMinute);
    const double wallSeconds = double(clock.elapsed()) / 1000;
    std::printf("simulated capture: %d min at %d lines/s, compressed %dx (%.1f s of real time)\n",
                minutes, linesPerSimulatedSecond, compression, wallSeconds);
    std::printf("log file: %lld lines, %s (%.0f lines per simulated second)\n",
                static_cast<long long>(lines),
                qPrintable(LoggerController::formatSize(QFileInfo(path).size())),
                double(lines) / (wallSeconds * compression));
    std::printf("resident memory: %.1f MB at start, %.1f MB after the first minute, %.1f MB "
                "highest, %.1f MB at the end: %+.2f %% after the first minute\n",
                double(started) / 1048576, double(afterFirstMinute) / 1048576,
                double(highest) / 1048576, double(last) / 1048576, growth);
    std::printf("user-interface thread: longest stall %lld ms, %d stalls over 50 ms\n",
                static_cast<long long>(longestStall), stallsOver50);
    QFile::remove(path);
    const bool met = growth <= 5.0 && longestStall <= 50;
    std::printf("%s\n", met ? "goals met" : "GOALS NOT MET");
    return met ? 0 : 1;
}

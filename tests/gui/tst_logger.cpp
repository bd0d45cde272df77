// The device logger: the file it writes (name, start lines, time lines, the monitor's lines,
// failures), its size line, Start and Stop, the polls that never overlap, a screen left in the
// middle of a request, and a log file that cannot be made or written.

#include "appfixture.h"
#include "base/messages.h"
#include "pages/diagnose/logger/logger.h"
#include "pages/diagnose/logger/loggercontroller.h"
#include "scriptedmonitor.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

// A time line has the shape "--- [yyyy-MM-dd hh:mm:ss] ---". The hour runs from 01 to 24, so the
// midnight hour is written as 24 and 00 never matches.
const QRegularExpression timeLine(
    QStringLiteral("^--- \\[\\d{4}-\\d{2}-\\d{2} (0[1-9]|1\\d|2[0-4]):[0-5]\\d:[0-5]\\d\\] ---$"));

// Polling every 40 ms lets several polls fit in the tests' short waits.
Timing loggerTiming() {
    Timing timing = testTiming();
    timing.logPoll = 40ms;
    return timing;
}

// Platform services whose documents directory the test chooses.
class DocumentsPlatform : public FakePlatform {
public:
    // Falls back to the fake platform's own directory unless a test set documents. An empty string
    // set there counts as set.
    QString documentsDirectory() const override {
        return documents ? *documents : FakePlatform::documentsDirectory();
    }
    // Unset by default. logFileCannotBeMade sets it to an empty string, a regular file or a
    // scratch directory.
    std::optional<QString> documents;
};

// A monitor that answers the logger's start sequence and hands out the scripted log texts,
// one per poll (then none).
struct LoggingMonitor {
    LoggingMonitor() {
        monitor.on(QStringLiteral("identity"), ScriptedMonitor::reply(monitorIdentity("3.0.15")));
        monitor.on(QStringLiteral("dconfig"), ScriptedMonitor::reply({{"dconfig", "ok"}}));
        // The handler captures this, so the struct must stay where it was built while the monitor
        // serves requests. Each log request takes the next scripted reply; once the list is empty,
        // the monitor answers with an empty log.
        monitor.on(QStringLiteral("log"), [this](const Json &) -> FakeHttpServer::Response {
            if (logs.isEmpty())
                return ScriptedMonitor::reply({{"log", ""}});
            return logs.takeFirst();
        });
    }
    // A successful log reply carrying the given text.
    static FakeHttpServer::Response log(const char *text) {
        return ScriptedMonitor::reply({{"log", text}});
    }
    ScriptedMonitor monitor;
    QList<FakeHttpServer::Response> logs;
};

// A context of its own for a logger screen or controller: the link to `host`, the platform.
struct LoggerContext {
    // The link is built in the initializer list from the host. The context then points at this
    // struct's own link and platform, so it is usable only while the struct lives.
    LoggerContext(const QString &host, const Timing &timing = loggerTiming())
        : link(host, testConfig(), timing) {
        context.timing = timing;
        context.config = testConfig();
        context.link = &link;
        context.services = &platform;
    }
    DocumentsPlatform platform;
    DeviceLink link;
    AppContext context;
};

// An unreadable file yields a single marker line naming the path, so comparisons fail with that
// path in the message.
QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot read %1>").arg(path)};
    QString text = QString::fromUtf8(file.readAll());
    // One final line break is dropped, so a file ending in "\n" gives no trailing empty line. An
    // empty file gives one empty line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// `lines` with every time line replaced by "<time>" (failing the test if one is malformed).
QStringList withTimes(const QStringList &lines) {
    QStringList out;
    for (const QString &line : lines) {
        // Only lines starting with "--- [" are treated as time lines. A malformed one is kept with
        // a marker, so the comparison fails and shows it.
        if (line.startsWith(QLatin1String("--- ["))) {
            if (!timeLine.match(line).hasMatch())
                out << QStringLiteral("<bad time line: %1>").arg(line);
            else
                out << QStringLiteral("<time>");
        } else {
            out << line;
        }
    }
    return out;
}

// The nine lines a successful start writes: its time line, the device info block with the
// identity's ID and firmware, the two dconfig steps and the start confirmation.
const QStringList startLines = {
    "<time>",
    "+++ get device info [OK]",
    ">>>",
    ">>>     Device ID = e4b0c1a27f3d4c5a9b1e6d2f",
    ">>>     Firmware  = 3.0.15",
    ">>>",
    "+++ disable AP timeout [OK]",
    "+++ increase log verbosity [OK]",
    "+++ started [OK]",
};

// ISO text without an offset is read as local time; the expected file names and time lines carry
// the same clock values.
QDateTime at(const QString &text) {
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

class TestLogger : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void sizeText_data();
    void sizeText();
    void fileNameAndTimeLine_data();
    void fileNameAndTimeLine();
    void processLines_data();
    void processLines();

    void captureWritesEveryEntry();
    void secondCaptureInSameMinuteAppends();
    void failedPollIsWrittenAndPollingGoesOn_data();
    void failedPollIsWrittenAndPollingGoesOn();
    void failedStart_data();
    void failedStart();
    void stopWithPollInFlightDropsReply();
    void stopWithoutFile();
    void pollsNeverOverlap();
    void logFileCannotBeMade_data();
    void logFileCannotBeMade();
    void diskFullDuringCapture();
    void screenLeftDuringRequest_data();
    void screenLeftDuringRequest();
    void bigPollsAreCutAndTheSizeLimitStopsTheCapture();
    void logFileIsPrivate_data();
    void logFileIsPrivate();
    void limitComesFromTheConfiguration();
};

void TestLogger::initTestCase() {
    applyTheme(*qApp);
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

void TestLogger::sizeText_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << qint64(0) << "0B";
    QTest::newRow("1023 bytes") << qint64(1023) << "1023B";
    // Sizes are truncated to whole units: 2047 bytes is still 1KB, and 1048575 bytes is 1023KB.
    QTest::newRow("1024 bytes") << qint64(1024) << "1KB";
    QTest::newRow("2047 bytes") << qint64(2047) << "1KB";
    QTest::newRow("1048575 bytes") << qint64(1048575) << "1023KB";
    QTest::newRow("1048576 bytes") << qint64(1048576) << "1MB";
    // There is no unit beyond MB, so 5 × 1073741824 bytes is 5120MB. The qint64 product keeps the
    // value above the 32-bit range.
    QTest::newRow("beyond 4 GB") << qint64(5) * 1073741824 << "5120MB";
}

void TestLogger::sizeText() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(LoggerController::formatSize(bytes), text);
}

void TestLogger::fileNameAndTimeLine_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("date");

    // The midnight hour appears as 24 in both the file name and the date line.
    QTest::newRow("five past midnight is hour 24")
        << at("2024-03-01T00:05:09") << "logs_20240301_2405.txt"
        << "2024-03-01 24:05:09";
    QTest::newRow("midnight itself") << at("2024-12-31T00:00:00") << "logs_20241231_2400.txt"
                                     << "2024-12-31 24:00:00";
    QTest::newRow("one in the morning") << at("2024-03-01T01:00:59") << "logs_20240301_0100.txt"
                                        << "2024-03-01 01:00:59";
    QTest::newRow("afternoon") << at("2024-07-14T13:07:45") << "logs_20240714_1307.txt"
                               << "2024-07-14 13:07:45";
    QTest::newRow("last minute of the day") << at("2024-02-29T23:59:59") << "logs_20240229_2359.txt"
                                            << "2024-02-29 23:59:59";
}

void TestLogger::fileNameAndTimeLine() {
    QFETCH(QDateTime, now);
    QFETCH(QString, fileName);
    QFETCH(QString, date);

    LoggerContext setup(closedHostPort());
    // The clock is injected, so the file name and time line follow the row's time instead of the
    // real time.
    LoggerController controller(setup.link, setup.context.timing, &setup.platform,
                                [now] { return now; });
    // The expected path is the base fake platform's directory plus the name. documents is unset
    // here, so the override gives the same directory.
    QCOMPARE(controller.generateLogFile(),
             setup.platform.FakePlatform::documentsDirectory() + QLatin1Char('/') + fileName);
    QCOMPARE(controller.formattedDate(), date);
}

void TestLogger::processLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    // Empty lines are dropped, and the final line break is not kept.
    QTest::newRow("empty lines dropped") << "a\n\nb\n"
                                         << "a\nb";
    QTest::newRow("nothing") << ""
                             << "";
    QTest::newRow("only line breaks") << "\n\n\n"
                                      << "";
    QTest::newRow("no final break") << "I (1) x: y"
                                    << "I (1) x: y";
    // A line holding only a space is not empty, so it stays.
    QTest::newRow("blanks are not empty") << " \n\nz"
                                          << " \nz";
}

void TestLogger::processLines() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    QCOMPARE(LoggerController::processLines(text), written);
}

void TestLogger::captureWritesEveryEntry() {
    LoggingMonitor monitor;
    // Three scripted polls: one with an empty line to drop, one reply with no "log" member that
    // must read as "(no data)", and one with non-ASCII text that must reach the file as UTF-8.
    monitor.logs = {LoggingMonitor::log("I (6000) wifi: rssi -57 dBm\n\nW (6100) mqtt0: retry\n"),
                    ScriptedMonitor::reply(Json::object()), // no "log" member
                    LoggingMonitor::log("I (7000) büro: ünïcode ✓\n")};
    LoggerContext setup(monitor.monitor.hostPort());
    Logger screen(setup.context);
    screen.resize(1000, 700);
    screen.show();
    QCOMPARE(screen.titleBar()->title(), QStringLiteral("Logger"));
    QCOMPARE(screen.statusButton()->text(), QStringLiteral("Start"));
    QCOMPARE(screen.sizeLabel()->text(), QStringLiteral("Log size: --"));
    QCOMPARE(screen.logArea()->accessibleName(), QStringLiteral("Log"));
    QVERIFY(screen.logArea()->isReadOnly());

    // What is on disk after every rebuild is everything written so far: nothing waits in a
    // buffer, so a tool that is killed loses nothing.
    QStringList notFlushed;
    QStringList wrongSizes;
    // Checked on every change while running: the shown entry, minus its trailing line break, must
    // already end the file on disk, and the size label must match the file's size at that moment.
    connect(screen.controller(), &LoggerController::changed, this, [&] {
        LoggerController *controller = screen.controller();
        if (!controller->isRunning())
            return;
        const QString onDisk = fileLines(controller->logFilePath()).join(QLatin1Char('\n'));
        QString shown = controller->logText();
        // logText ends with a line break that fileLines strips from the file, so it is dropped
        // before comparing.
        shown.chop(1);
        if (!onDisk.endsWith(shown))
            notFlushed << shown;
        // The screen has just been rebuilt: its size line is the file's size now.
        const QString size =
            QStringLiteral("Log size: ") +
            LoggerController::formatSize(QFileInfo(controller->logFilePath()).size());
        if (screen.sizeLabel()->text() != size)
            wrongSizes << screen.sizeLabel()->text() + QStringLiteral(" for ") + size;
    });

    QTest::mouseClick(screen.statusButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(screen.statusButton()->text(), QStringLiteral("Stop"), 5000);
    const QString path = screen.controller()->logFilePath();
    QVERIFY(QFileInfo(path).isAbsolute());
    // The file lands directly in the platform's documents directory.
    QCOMPARE(QFileInfo(path).absolutePath(),
             QFileInfo(setup.platform.documentsDirectory()).absoluteFilePath());
    QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("logs_")));
    // Five polls: the three scripted replies and two with an empty log.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.monitor.count(QStringLiteral("log")) >= 5, 5000);
    // The log area shows only the latest entry: its time line, "(no data)" from an empty poll, and
    // the empty string after the final line break.
    QTRY_COMPARE(withTimes(screen.logArea()->toPlainText().split(QLatin1Char('\n'))),
                 (QStringList{"<time>", "(no data)", ""}));
    QVERIFY2(wrongSizes.isEmpty(), qPrintable(wrongSizes.join(QStringLiteral(" / "))));
    QTest::mouseClick(screen.statusButton(), Qt::LeftButton);
    QCOMPARE(screen.statusButton()->text(), QStringLiteral("Start"));
    QCOMPARE(screen.sizeLabel()->text(), QStringLiteral("Log size: --"));
    // After Stop the area is replaced by the saved file's path, and the size label goes back to
    // "--".
    QCOMPARE(screen.logArea()->toPlainText(), QStringLiteral("[DONE]\n\nLog file saved:\n") + path);
    QVERIFY2(notFlushed.isEmpty(), qPrintable(notFlushed.join(QStringLiteral(" / "))));

    const QStringList lines = withTimes(fileLines(path));
    QStringList expected = startLines;
    expected << "<time>"
             << "I (6000) wifi: rssi -57 dBm"
             << "W (6100) mqtt0: retry"
             << "<time>"
             << "(no data)"
             << "<time>" << QStringLiteral("I (7000) büro: ünïcode ✓");
    // After the nine start lines, each poll wrote its time line and then its text. The empty line
    // is removed, and the reply lacking "log" is written as "(no data)".
    QCOMPARE(lines.mid(0, expected.size()), expected);
    // The remaining polls had nothing; each wrote its time line and "(no data)".
    for (int i = int(expected.size()); i < lines.size(); i += 2) {
        QCOMPARE(lines[i], QStringLiteral("<time>"));
        QCOMPARE(lines.value(i + 1), QStringLiteral("(no data)"));
    }
    // The requests: identity, access point kept on, verbosity raised, then log polls.
    QCOMPARE(monitor.monitor.kinds.mid(0, 4),
             (QStringList{"identity", "dconfig", "dconfig", "log"}));
    // The file holds 9 start lines, 7 lines for the three scripted polls and 2 lines per empty
    // poll. With k empty polls, (7 + 2k) / 2 in integer division is 3 + k, which must equal the
    // number of log requests.
    QCOMPARE(monitor.monitor.kinds.count(QStringLiteral("log")), (lines.size() - 9) / 2);
}

void TestLogger::secondCaptureInSameMinuteAppends() {
    LoggingMonitor monitor;
    monitor.logs = {LoggingMonitor::log("first\n")};
    LoggerContext setup(monitor.monitor.hostPort());
    // A fixed clock makes both captures use the same file name, so the second capture must append
    // rather than replace.
    const QDateTime now = at("2024-03-01T00:05:09");
    LoggerController controller(setup.link, setup.context.timing, &setup.platform,
                                [now] { return now; });
    const QString path = setup.platform.documentsDirectory() + "/logs_20240301_2405.txt";
    controller.start();
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).contains(QStringLiteral("first")), 5000);
    controller.stop();
    monitor.logs = {LoggingMonitor::log("second\n")};
    controller.start();
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).contains(QStringLiteral("second")), 5000);
    controller.stop();
    const QStringList lines = fileLines(path);
    QCOMPARE(lines.count(QStringLiteral("+++ started [OK]")), 2);
    QVERIFY(lines.indexOf(QStringLiteral("first")) < lines.indexOf(QStringLiteral("second")));
    // The first line is still the first capture's time line, so the file was not truncated.
    QCOMPARE(lines.first(), QStringLiteral("--- [2024-03-01 24:05:09] ---"));
}

void TestLogger::failedPollIsWrittenAndPollingGoesOn_data() {
    QTest::addColumn<int>("status"); // 0: a reply that is not JSON
    QTest::addColumn<QString>("kind");

    QTest::newRow("bad status") << 500 << "bad status";
    QTest::newRow("not JSON") << 0 << "unreadable reply";
}

void TestLogger::failedPollIsWrittenAndPollingGoesOn() {
    QFETCH(int, status);
    QFETCH(QString, kind);

    LoggingMonitor monitor;
    // Status 0 stands for a 200 reply encrypted with the test key whose content is not JSON.
    const FakeHttpServer::Response failed =
        status ? ScriptedMonitor::status(status)
               : FakeHttpServer::Response{200, encryptBody("no json", testAes())};
    monitor.logs = {failed, LoggingMonitor::log("after\n")};
    LoggerContext setup(monitor.monitor.hostPort());
    LoggerController controller(setup.link, setup.context.timing, &setup.platform);
    ConsoleCapture console;
    controller.start();
    const QString path = controller.logFilePath();
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).contains(QStringLiteral("after")), 5000);
    controller.stop();
    QVERIFY(console.finish().contains(QLatin1String("couldn't get logs")));
    const QStringList lines = withTimes(fileLines(path));
    // After the nine start lines come the failed poll's time line and its error, then the next
    // poll's text, which shows that polling went on.
    QCOMPARE(lines.mid(9, 4),
             (QStringList{"<time>", "(couldn't get logs: " + kind + ")", "<time>", "after"}));
}

void TestLogger::failedStart_data() {
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("writtenBeforeFailure"); // lines of startLines written

    // Lines written before each failure: only the time line when identity fails, six (to the end
    // of the device info block) when the first dconfig fails, and seven when the second one fails.
    QTest::newRow("identity") << "identity" << 1;
    QTest::newRow("access point time-out") << "dconfig#1" << 6;
    QTest::newRow("log verbosity") << "dconfig#2" << 7;
}

void TestLogger::failedStart() {
    QFETCH(QString, failing);
    QFETCH(int, writtenBeforeFailure);

    LoggingMonitor monitor;
    // Counts dconfig requests so that a row can fail the first or the second one, named
    // "dconfig#1" or "dconfig#2".
    int dconfigs = 0;
    monitor.monitor.on(QStringLiteral("identity"), [&](const Json &) {
        return failing == QLatin1String("identity")
                   ? ScriptedMonitor::status(500)
                   : ScriptedMonitor::reply(monitorIdentity("3.0.15"));
    });
    monitor.monitor.on(QStringLiteral("dconfig"), [&](const Json &) {
        ++dconfigs;
        return failing == QStringLiteral("dconfig#%1").arg(dconfigs)
                   ? ScriptedMonitor::status(500)
                   : ScriptedMonitor::reply({{"dconfig", "ok"}});
    });
    LoggerContext setup(monitor.monitor.hostPort());
    Logger screen(setup.context);
    screen.show();
    ConsoleCapture console;
    QTest::mouseClick(screen.statusButton(), Qt::LeftButton);
    // The path is already known right after the click, before the start sequence finishes.
    const QString path = screen.controller()->logFilePath();
    QVERIFY(!path.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!screen.controller()->isRunning(), 5000);
    QVERIFY(console.finish().contains(QLatin1String("bad status")));
    QCOMPARE(screen.statusButton()->text(), QStringLiteral("Start"));
    QCOMPARE(screen.sizeLabel()->text(), QStringLiteral("Log size: --"));

    QStringList expected = startLines.mid(0, writtenBeforeFailure);
    expected << "=== couldn't set up logging";
    QCOMPARE(withTimes(fileLines(path)), expected);
    // The log area holds the same lines as the file, plus the empty string after its final line
    // break.
    QCOMPARE(withTimes(screen.logArea()->toPlainText().split(QLatin1Char('\n'))),
             expected + QStringList{""});
    // No polling after a failed start.
    QTest::qWait(200);
    QCOMPARE(monitor.monitor.count(QStringLiteral("log")), 0);
}

void TestLogger::stopWithPollInFlightDropsReply() {
    LoggingMonitor monitor;
    LoggerContext setup(monitor.monitor.hostPort());
    LoggerController controller(setup.link, setup.context.timing, &setup.platform);
    controller.start();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.monitor.count(QStringLiteral("log")) >= 1, 5000);
    // From now on the monitor answers slowly, with a line that must not be written.
    monitor.monitor.server.replyDelay = 300ms;
    // The next poll stays in flight for 300 ms and would bring a line that must not be written.
    monitor.logs = {LoggingMonitor::log("LATE LINE\n")};
    const int before = int(monitor.monitor.server.requests.size());
    // Waits until that poll's request has reached the monitor, so that Stop comes while it is in
    // flight.
    QTRY_COMPARE_WITH_TIMEOUT(int(monitor.monitor.server.requests.size()), before + 1, 5000);
    const QString path = controller.logFilePath();
    controller.stop();
    // Longer than the 300 ms delay, so the late reply has come back before the checks. The time
    // line written when that poll was sent remains the file's last line.
    QTest::qWait(600);
    QVERIFY(!fileLines(path).contains(QStringLiteral("LATE LINE")));
    QCOMPARE(controller.logText(), QStringLiteral("[DONE]\n\nLog file saved:\n") + path);
    // Nothing asked after Stop.
    QCOMPARE(int(monitor.monitor.server.requests.size()), before + 1);
    // The last line on disk is the time line of the dropped poll.
    QCOMPARE(withTimes(fileLines(path)).last(), QStringLiteral("<time>"));
}

void TestLogger::stopWithoutFile() {
    LoggerContext setup(closedHostPort());
    LoggerController controller(setup.link, setup.context.timing, &setup.platform);
    // Stop with no prior start has no file to report.
    controller.stop();
    QCOMPARE(controller.logText(), QStringLiteral("couldn't generate log file"));
    QVERIFY(!controller.isRunning());
}

void TestLogger::pollsNeverOverlap() {
    LoggingMonitor monitor;
    monitor.monitor.server.replyDelay = 120ms;
    LoggerContext setup(monitor.monitor.hostPort());
    LoggerController controller(setup.link, setup.context.timing, &setup.platform);
    controller.start();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.monitor.count(QStringLiteral("log")) >= 3, 5000);
    // Stop and start again at once: the first capture's loop must not poll beside the new one.
    controller.stop();
    controller.start();
    // Eight polls across both captures leave several consecutive log pairs to compare.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.monitor.count(QStringLiteral("log")) >= 8, 10000);
    controller.stop();
    QTest::qWait(300);
    const auto &requests = monitor.monitor.server.requests;
    // A log request may only follow the previous reply plus one poll interval: 120 ms + 40 ms =
    // 160 ms between arrivals.
    const qint64 gap = monitor.monitor.server.replyDelay.count() + loggerTiming().logPoll.count();
    for (int i = 1; i < requests.size(); ++i) {
        // Pairs that include a non-log request, such as the restart's identity and dconfig
        // requests, are skipped.
        if (monitor.monitor.kinds[i] != QLatin1String("log") ||
            monitor.monitor.kinds[i - 1] != QLatin1String("log"))
            continue;
        QVERIFY2(requests[i].receivedMs - requests[i - 1].receivedMs >= gap,
                 qPrintable(QStringLiteral("poll %1 came %2 ms after the previous one")
                                .arg(i)
                                .arg(requests[i].receivedMs - requests[i - 1].receivedMs)));
    }
}

void TestLogger::logFileCannotBeMade_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("says");

    QTest::newRow("no documents directory") << "none"
                                            << "reports no documents folder";
    QTest::newRow("documents is not a directory") << "file"
                                                  << "Couldn't create the folder";
    QTest::newRow("log file name taken by a directory") << "taken"
                                                        << "Couldn't create the log file";
    QTest::newRow("disk full") << "full"
                               << "No space left on device";
}

void TestLogger::logFileCannotBeMade() {
    QFETCH(QString, how);
    QFETCH(QString, says);

    LoggingMonitor monitor;
    LoggerContext setup(monitor.monitor.hostPort());
    QTemporaryDir scratch;
    const QDateTime now = at("2024-03-01T00:05:09");
    const QString name = QStringLiteral("logs_20240301_2405.txt");
    if (how == QLatin1String("none")) {
        // An empty documents path makes the platform report no documents folder.
        setup.platform.documents = QString();
    } else if (how == QLatin1String("file")) {
        setup.platform.documents = scratch.filePath(QStringLiteral("documents"));
        // A regular file sits where the folder should be, so the folder cannot be created.
        QVERIFY(writeFile(*setup.platform.documents, "not a folder"));
    } else if (how == QLatin1String("taken")) {
        setup.platform.documents = scratch.path();
        // A directory already holds the log file's name, which the fixed clock makes known in
        // advance.
        QVERIFY(QDir(scratch.path()).mkdir(name));
    } else {
        // /dev/full can be opened, but every write to it fails with "No space left on device"; the
        // log file is made a link to it.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("this system has no /dev/full");
        setup.platform.documents = scratch.path();
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), scratch.filePath(name)));
    }
    // This controller is built directly, and the screen below keeps its own. The checks that
    // follow read this controller.
    LoggerController controller(setup.link, setup.context.timing, &setup.platform,
                                [now] { return now; });
    Logger screen(setup.context);
    screen.show();
    ConsoleCapture console;
    controller.start();
    QTest::qWait(300);
    console.finish();
    QVERIFY(!controller.isRunning());
    QVERIFY2(controller.logText().contains(says), qPrintable(controller.logText()));
    QVERIFY(controller.logText().contains(QLatin1String("Nothing was sent to the device.")));
    QVERIFY(!controller.logText().contains(QLatin1String("started")));
    QCOMPARE(controller.sizeLine(), QStringLiteral("Log size: --"));
    // The failure comes before anything is sent, so no request reached the monitor.
    QVERIFY(monitor.monitor.server.requests.isEmpty());
    // Stop afterwards does not claim a saved file.
    controller.stop();
    QCOMPARE(controller.logText(), QStringLiteral("couldn't generate log file"));

    // The screen says the same, and offers Start again.
    if (how == QLatin1String("none")) {
        QTest::mouseClick(screen.statusButton(), Qt::LeftButton);
        QTRY_VERIFY(screen.logArea()->toPlainText().contains(says));
        QCOMPARE(screen.statusButton()->text(), QStringLiteral("Start"));
        QVERIFY(monitor.monitor.server.requests.isEmpty());
    }
}

void TestLogger::diskFullDuringCapture() {
    LoggingMonitor monitor;
    LoggerContext setup(monitor.monitor.hostPort());
    LoggerController controller(setup.link, setup.context.timing, &setup.platform);
    controller.start();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.monitor.count(QStringLiteral("log")) >= 1, 5000);
    const QString path = controller.logFilePath();
    // From now on no file of this process may grow much: the next long entry does not fit.
    rlimit saved{};
    // The process file-size limit will be lowered to 100 bytes beyond the current file size.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored before the limit drops, so exceeding the limit makes the write fail
    // instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(QFileInfo(path).size() + 100);
    // A 401-byte entry cannot fit in the 100 bytes left.
    monitor.logs = {LoggingMonitor::log(QByteArray(400, 'x').append('\n').constData())};
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isRunning(), 5000);
    // The limit and handler are restored as soon as the capture stops, so the checks and later
    // tests run without them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    const QString text = controller.logText();
    QVERIFY2(text.contains(QLatin1String("Couldn't write to the log file")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("The capture has stopped")), qPrintable(text));
    QCOMPARE(controller.sizeLine(), QStringLiteral("Log size: --"));
    // What was written before is still there, and polling has ended.
    QVERIFY(fileLines(path).contains(QStringLiteral("+++ started [OK]")));
    const int requests = int(monitor.monitor.server.requests.size());
    QTest::qWait(200);
    QCOMPARE(int(monitor.monitor.server.requests.size()), requests);
}

void TestLogger::screenLeftDuringRequest_data() {
    QTest::addColumn<QString>("inFlight");

    QTest::newRow("identity") << "identity";
    QTest::newRow("log poll") << "log";
    QTest::newRow("poll wait") << "wait";
}

void TestLogger::screenLeftDuringRequest() {
    QFETCH(QString, inFlight);

    LoggingMonitor monitor;
    Timing timing = loggerTiming();
    // The wait row lengthens the poll interval, so the screen can be closed between polls.
    if (inFlight == QLatin1String("wait"))
        timing.logPoll = 300ms;
    TestApp app(monitor.monitor.hostPort(), testConfig(), timing);
    // The QPointer turns null once the screen is deleted, which the close below waits for.
    QPointer<Logger> screen =
        qobject_cast<Logger *>(app.navigator()->push(QStringLiteral("/diagnose/logger")));
    QVERIFY(screen);
    if (inFlight == QLatin1String("identity"))
        monitor.monitor.server.replyDelay = 300ms;
    QTest::mouseClick(screen->statusButton(), Qt::LeftButton);
    const QString path = screen->controller()->logFilePath();
    // Start stays until the monitor has answered the first request.
    if (inFlight == QLatin1String("identity"))
        QCOMPARE(screen->statusButton()->text(), QStringLiteral("Start"));
    if (inFlight == QLatin1String("log")) {
        QTRY_VERIFY_WITH_TIMEOUT(monitor.monitor.count(QStringLiteral("log")) >= 1, 5000);
        monitor.monitor.server.replyDelay = 300ms;
        monitor.logs = {LoggingMonitor::log("LATE LINE\n")};
        const int before = int(monitor.monitor.server.requests.size());
        QTRY_COMPARE_WITH_TIMEOUT(int(monitor.monitor.server.requests.size()), before + 1, 5000);
    } else if (inFlight == QLatin1String("wait")) {
        // One poll has completed, and the screen is 50 ms into the 300 ms wait.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.monitor.count(QStringLiteral("log")) == 1, 5000);
        QTest::qWait(50);
    } else {
        // Only the first request has arrived, and its reply is delayed.
        QTRY_COMPARE_WITH_TIMEOUT(int(monitor.monitor.server.requests.size()), 1, 5000);
    }
    const int requestsAtClose = int(monitor.monitor.server.requests.size());
    const QStringList onDisk = fileLines(path);
    screen->closeScreen();
    QTRY_VERIFY(!screen);
    // Longer than both the 300 ms reply delay and the poll interval, so a leftover reply or poll
    // would have shown by now.
    QTest::qWait(700);
    // Nothing more asked, nothing more written; the file stays.
    QCOMPARE(int(monitor.monitor.server.requests.size()), requestsAtClose);
    QCOMPARE(fileLines(path), onDisk);
    QVERIFY(QFileInfo::exists(path));

    // Opened again: idle, empty.
    auto *again = qobject_cast<Logger *>(app.navigator()->push(QStringLiteral("/diagnose/logger")));
    // A new screen does not take over the closed one's capture.
    QCOMPARE(again->statusButton()->text(), QStringLiteral("Start"));
    QCOMPARE(again->logArea()->toPlainText(), QString());
}

namespace {

// A log text of `bytes` bytes in numbered lines of 64 bytes.
QByteArray bigLog(qsizetype bytes, char tag) {
    QByteArray text;
    text.reserve(bytes);
    // Each line is 64 bytes: the tag, a nine-digit line number, a space, 52 'x' and the line
    // break. Lines are added while another still fits, so 3,000,000 bytes gives exactly 46875
    // lines.
    for (int line = 0; text.size() + 64 <= bytes; ++line)
        text += QByteArray(1, tag) + QByteArray::number(line).rightJustified(9, '0') + ' ' +
                QByteArray(52, 'x') + '\n';
    return text;
}

mode_t fileMode(const QString &path) {
    // Only the permission bits are returned, for example 0600 for a file only its owner can read
    // and write.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

void TestLogger::bigPollsAreCutAndTheSizeLimitStopsTheCapture() {
    // A monitor that sends 3 MB of log every poll, and a log file that may grow to 2.5 MiB.
    LoggingMonitor monitor;
    for (const char tag : {'a', 'b', 'c', 'd', 'e'})
        monitor.logs << ScriptedMonitor::reply({{"log", bigLog(3'000'000, tag).toStdString()}});
    LoggerContext setup(monitor.monitor.hostPort());
    LoggerController controller(setup.link, setup.context.timing, &setup.platform);
    // 2.5 MiB is 2,621,440 bytes, which the on-screen message truncates to "2MB".
    const qint64 limit = 2 * 1024 * 1024 + 512 * 1024;
    controller.setMaxFileBytes(limit);
    controller.start();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.monitor.count(QStringLiteral("log")) >= 1, 10000);
    const QString path = controller.logFilePath();
    // The capture stops on its own once the next write would pass the limit.
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isRunning(), 20000);

    // On screen: why it stopped.
    const QString text = controller.logText();
    QVERIFY2(text.contains(QStringLiteral("has reached its size limit of 2MB")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("The capture has stopped")), qPrintable(text));
    // In the file: two polls of at most 1 MiB each (whole lines, then how much was left
    // out), then the line that ends it; never more than the limit and that line.
    const QStringList lines = fileLines(path);
    // The final line may go past the limit; 300 bytes allow for it.
    QVERIFY(QFileInfo(path).size() <= limit + 300);
    QVERIFY2(lines.last().startsWith(QStringLiteral("=== The log file ")) &&
                 lines.last().endsWith(QStringLiteral("The capture has stopped.")),
             qPrintable(lines.last()));
    const QStringList cutNotes =
        lines.filter(QStringLiteral("(this poll's log is longer than 1MB"));
    // Only the first two polls were written, each cut short and followed by a note.
    QCOMPARE(cutNotes.size(), 2);
    for (const char tag : {'a', 'b'}) {
        const QStringList poll =
            lines.filter(QRegularExpression(QStringLiteral("^%1\\d{9} ").arg(tag)));
        // 1 MiB of 64-byte lines (the line break of the last one goes before the note).
        QCOMPARE(poll.size(), 1024 * 1024 / 64);
        QCOMPARE(poll.first(), QChar(tag) + QStringLiteral("000000000 ") + QString(52, 'x'));
    }
    // The third poll would have passed the limit, so none of it was written.
    QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^c\\d{9} "))).isEmpty());
    const QString note = cutNotes.first();
    // Left out: 3,000,000 − 1,048,576 = 1,951,424 bytes.
    QVERIFY2(note.endsWith(
                 QStringLiteral("the last %1 bytes were left out)").arg(3'000'000 - 1024 * 1024)),
             qPrintable(note));
    // Polling has ended.
    const int requests = int(monitor.monitor.server.requests.size());
    QTest::qWait(200);
    QCOMPARE(int(monitor.monitor.server.requests.size()), requests);
}

void TestLogger::logFileIsPrivate_data() {
    QTest::addColumn<bool>("existing"); // a file an earlier capture of the minute left
    QTest::newRow("new file") << false;
    QTest::newRow("earlier file readable by all") << true;
}

void TestLogger::logFileIsPrivate() {
    QFETCH(bool, existing);
    // With umask 022 a new file would default to 0644, so the 0600 checked below comes from the
    // logger. The guard restores the umask however the test ends.
    const mode_t umaskBefore = ::umask(022);
    const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    LoggingMonitor monitor;
    LoggerContext setup(monitor.monitor.hostPort());
    const QDateTime now = at("2024-03-01T10:05:09");
    LoggerController controller(setup.link, setup.context.timing, &setup.platform,
                                [now] { return now; });
    const QString path = setup.platform.documentsDirectory() + "/logs_20240301_1005.txt";
    if (existing) {
        QVERIFY(QDir().mkpath(setup.platform.documentsDirectory()));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\n");
        earlier.close();
        // These flags give read and write to the owner and user, and read to group and others; the
        // next check confirms this as mode 0644.
        QVERIFY(earlier.setPermissions(QFileDevice::Permissions(0x6644)));
        QCOMPARE(fileMode(path), mode_t(0644));
    }
    controller.start();
    QTRY_VERIFY_WITH_TIMEOUT(controller.isRunning(), 5000);
    QCOMPARE(controller.logFilePath(), QFileInfo(path).absoluteFilePath());
    // A new file and an earlier file readable by all both end up at 0600.
    QCOMPARE(fileMode(path), mode_t(0600));
    controller.stop();
    // An existing file keeps its content and is appended to.
    QCOMPARE(fileLines(path).first(), existing ? QStringLiteral("earlier")
                                               : QStringLiteral("--- [2024-03-01 10:05:09] ---"));
}

void TestLogger::limitComesFromTheConfiguration() {
    LoggingMonitor monitor;
    LoggerContext setup(monitor.monitor.hostPort());
    // 3 MiB from the configuration becomes 3 × 1024 × 1024 bytes.
    setup.context.config.setLoggerMaxFileMib(3);
    Logger screen(setup.context);
    QCOMPARE(screen.controller()->maxFileBytes(), qint64(3) * 1024 * 1024);
    LoggerContext defaults(monitor.monitor.hostPort());
    Logger other(defaults.context);
    // Without a configured value, the limit is 1024 MiB.
    QCOMPARE(other.controller()->maxFileBytes(), qint64(1024) * 1024 * 1024);
}

QTEST_MAIN(TestLogger)
#include "tst_logger.moc"

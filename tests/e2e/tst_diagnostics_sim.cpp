// The diagnostic screens against the bundled monitor simulator, as an installer meets them:
// the self-test with the simulator's interfaces and credentials, a monitor that fails while the
// tool polls, and a logger capture at a high log rate whose file must hold every line.

#include "appfixture.h"
#include "awaitsync.h"
#include "base/messages.h"
#include "pages/diagnose/logger/logger.h"
#include "pages/diagnose/logger/loggercontroller.h"
#include "pages/diagnose/network.h"
#include "pages/diagnose/networkcontroller.h"
#include "widgets/checkboxtext.h"
#include "widgets/labeledfield.h"
#include "widgets/theme.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <set>

namespace {

const QString ssid = QStringLiteral("Norvessa-Test-Lab");
const QString password = QStringLiteral("s1mulat0r-Wi-Fi-pass");

Timing simTiming() {
    Timing timing = testTiming();
    timing.diagnosticStartDelay = 50ms;
    timing.diagnosticPoll = 300ms;
    timing.diagnosticAttempts = 20;
    timing.logPoll = 100ms;
    return timing;
}

// Gives the simulated monitor a Wi-Fi network with a password, as a configured monitor has.
void configureWifi(const MonitorSim &sim) {
    const DeviceLink link(sim.host(), sim.toolConfig(), simTiming());
    Device device = awaitSync(link.getDevice());
    Dconfig config = device.dconfig.value_or(Dconfig{});
    DconfigWifiNetwork network;
    network.ssid = ssid;
    network.security = QStringLiteral("3");
    config.dwifi.networks = QList<DconfigWifiNetwork>{network};
    config.dwifi.passwords = DconfigWifiPasswords{{ssid, DconfigWifiPassword{password}}};
    awaitSync(link.saveDconfig(device.dmodel, device.dfwv, config));
}

Network *openNetwork(TestApp &app) {
    return qobject_cast<Network *>(app.navigator()->push(QStringLiteral("/diagnose/network")));
}

void pressStart(Network *screen) {
    QTest::mouseClick(screen->view()->findChild<QPushButton *>(QStringLiteral("runButton")),
                      Qt::LeftButton);
}

QStringList fileLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

} // namespace

class TestDiagnosticsSim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void selfTestShowsInterfacesAndCredentialsOnRequest();
    void monitorFailingDuringPollingThenRecovering();
    void loggerCapturesEveryLine();
};

void TestDiagnosticsSim::initTestCase() {
    applyTheme(*qApp);
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

void TestDiagnosticsSim::selfTestShowsInterfacesAndCredentialsOnRequest() {
    MonitorSim sim;
    QVERIFY2(sim.start({"--autotest-seconds", "1"}), qPrintable(sim.failure()));
    configureWifi(sim);
    ConsoleCapture console;
    TestApp app(sim.host(), sim.toolConfig(), simTiming());
    Network *screen = openNetwork(app);
    pressStart(screen);
    QCOMPARE(screen->view()->objectName(), QStringLiteral("loadingView"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->view()->objectName(), QStringLiteral("successView"), 15000);

    const NetorkDiagnostics &result = *screen->controller()->result();
    QVERIFY(result.ntp && result.network && result.wifi && result.eth);
    QCOMPARE(result.wifi->ssid, std::optional<QString>(ssid));
    QStringList headings;
    for (auto *label : screen->view()->findChildren<QLabel *>())
        if (label->property("role").toString() == QLatin1String("pageHeading"))
            headings << label->text();
    QCOMPARE(headings, (QStringList{"General", "Network", "Wi-Fi", "Ethernet", "Raw result"}));
    QStringList fields;
    for (auto *field : screen->view()->findChildren<LabeledField *>())
        if (field->labelText() == QLatin1String("SSID") ||
            field->labelText() == QLatin1String("Password"))
            fields << field->labelText() + '=' +
                          static_cast<QLineEdit *>(field->input())->displayText();
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0], QStringLiteral("SSID=") + ssid);
    QVERIFY(!fields[1].contains(password)); // masked

    auto *raw = screen->view()->findChild<QPlainTextEdit *>(QStringLiteral("rawResult"));
    QVERIFY(!raw->toPlainText().contains(password));
    QVERIFY(raw->toPlainText().contains(QLatin1String("<REDACTED>")));
    auto *show = screen->view()->findChild<CheckboxText *>(QStringLiteral("showCredentials"));
    QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(10, show->height() / 2));
    QVERIFY(raw->toPlainText().contains(QStringLiteral("\"pwd\": \"") + password + '"'));

    // Nothing of the password reached the tool's console.
    QVERIFY(!console.finish().contains(password));
}

void TestDiagnosticsSim::monitorFailingDuringPollingThenRecovering() {
    MonitorSim failing;
    QVERIFY2(failing.start({"--autotest-seconds", "1", "--fault", "status500:get"}),
             qPrintable(failing.failure()));
    const quint16 port = failing.port();
    TestApp app(failing.host(), failing.toolConfig(), simTiming());
    Network *screen = openNetwork(app);
    ConsoleCapture console;
    pressStart(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->view()->objectName(), QStringLiteral("errorView"), 15000);
    QVERIFY(console.finish().contains(QLatin1String("bad status")));

    // The monitor comes back at the same address, healthy: Start Test again works.
    failing.stop();
    MonitorSim healthy;
    QVERIFY2(healthy.start(
                 {"--autotest-seconds", "1", "--listen", QStringLiteral("127.0.0.1:%1").arg(port)}),
             qPrintable(healthy.failure()));
    QCOMPARE(healthy.port(), port);
    pressStart(screen);
    QCOMPARE(screen->view()->objectName(), QStringLiteral("loadingView"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->view()->objectName(), QStringLiteral("successView"), 15000);
}

void TestDiagnosticsSim::loggerCapturesEveryLine() {
    MonitorSim sim;
    constexpr int linesPerSecond = 200;
    QVERIFY2(sim.start({"--log-lines-per-second", QString::number(linesPerSecond)}),
             qPrintable(sim.failure()));
    TestApp app(sim.host(), sim.toolConfig(), simTiming());
    auto *screen =
        qobject_cast<Logger *>(app.navigator()->push(QStringLiteral("/diagnose/logger")));
    QTest::mouseClick(screen->statusButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(screen->statusButton()->text(), QStringLiteral("Stop"), 5000);
    const QString path = screen->controller()->logFilePath();
    QTest::qWait(2000);
    QTest::mouseClick(screen->statusButton(), Qt::LeftButton);
    QCOMPARE(screen->logArea()->toPlainText(),
             QStringLiteral("[DONE]\n\nLog file saved:\n") + path);

    const QStringList lines = fileLines(path);
    QVERIFY(lines.size() > 20);
    QCOMPARE(lines.mid(1, 8),
             (QStringList{"+++ get device info [OK]", ">>>",
                          ">>>     Device ID = e4b0c1a27f3d4c5a9b1e6d2f",
                          ">>>     Firmware  = 3.1.2", ">>>", "+++ disable AP timeout [OK]",
                          "+++ increase log verbosity [OK]", "+++ started [OK]"}));
    QCOMPARE(lines.last(), QString()); // every entry ends with a line break

    // The monitor's lines carry their uptime; the routine ones come every 5 ms of it. Every one
    // of them between the first and the last is in the file, in order, and no line is empty.
    static const QRegularExpression logLine(QStringLiteral("^[DIWE] \\((\\d+)\\) "));
    std::set<qint64> routine;
    qint64 previous = -1;
    int timeLines = 0;
    for (const QString &line : lines.mid(9, lines.size() - 10)) {
        QVERIFY(!line.isEmpty());
        if (line.startsWith(QLatin1String("--- ["))) {
            ++timeLines;
            continue;
        }
        if (line == QLatin1String("(no data)"))
            continue;
        const auto match = logLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const qint64 uptime = match.captured(1).toLongLong();
        // The simulator stamps the line of a command it carried out ("config: stored ...") with
        // a clock read after the routine lines it made just before, so only routine lines are
        // in strict uptime order.
        if (line.contains(QLatin1String(") config: ")))
            continue;
        QVERIFY2(uptime >= previous, qPrintable(line));
        previous = uptime;
        if ((uptime - 5231) % (1000 / linesPerSecond) == 0)
            routine.insert(uptime);
    }
    QVERIFY(timeLines >= 5);
    QVERIFY(routine.size() >= std::size_t(linesPerSecond)); // at least a second's worth
    for (qint64 uptime = *routine.begin(); uptime <= *routine.rbegin();
         uptime += 1000 / linesPerSecond)
        QVERIFY2(routine.count(uptime),
                 qPrintable(QStringLiteral("missing uptime %1").arg(uptime)));
}

QTEST_MAIN(TestDiagnosticsSim)
#include "tst_diagnostics_sim.moc"

// The program as a screen reader meets it: started on an X server of its own (Xvfb) with a
// private session bus and the accessibility bus, walked through AT-SPI by atspi_walk.py over
// every screen it reaches without a monitor and the Configure page of the monitor simulator.
// Fails on any control that can take the focus or be acted on and has no name or a role that
// says nothing, and on a Toggle or a SetText that the program shows but does not apply.

#include "monitorsim.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs the program on a private Xvfb display with a private session bus and the accessibility bus,
// then lets the Python walker read it over AT-SPI and judges only the text report the walker
// prints. initTestCase starts the three servers once for the whole suite and builds m_env from
// what they print: the display number from Xvfb and the bus address from dbus-daemon.
// everyScreenReadsAndActs starts a monitor simulator, runs the program and the walker on that
// shared environment so both meet on the same buses, and checks the APPLICATION, SCREEN, PROBLEM
// and APPLIED lines of the report. cleanupTestCase stops the servers in reverse order of start.
// appName is the name the application must be announced by.
const QString appName = QStringLiteral("Norvessa Enterprise Configuration");

// Starts `program` and reads the first line it prints on standard output.
QString firstLine(QProcess &process, const QString &program, const QStringList &arguments,
                  int limitMs = 10000) {
    process.start(program, arguments);
    if (!process.waitForStarted(limitMs))
        return {};
    // The deadline covers only the wait for a line after start. The loop also ends if the process
    // exits, so a process that prints nothing or dies yields an empty string, which every caller
    // treats as a reason to skip.
    QDeadlineTimer deadline(limitMs);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(200);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

// Asks the process to end first and kills it only after 3 s, so a server that ignores the request
// cannot hang cleanup; a process that never started or has already ended is left alone.
void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

class TestAtspi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyScreenReadsAndActs();

private:
    // The environment that points at the private display and session bus. initTestCase fills it,
    // and the accessibility bus launcher, the program and the walker all receive it.
    QProcessEnvironment m_env;
    // The three server processes are owned for the lifetime of the suite and ended in
    // cleanupTestCase.
    QProcess m_xvfb;
    QProcess m_bus;
    QProcess m_a11yBus;
    QString m_python;
    QString m_walker;
};

void TestAtspi::initTestCase() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    // The interpreter can be overridden through NCT_PYTHON3; the walker is located under the
    // source tree named by NCT_SOURCE_DIR.
    m_python = qEnvironmentVariable("NCT_PYTHON3", QStringLiteral("/usr/bin/python3"));
    m_walker = qEnvironmentVariable("NCT_SOURCE_DIR") + QStringLiteral("/tests/e2e/atspi_walk.py");
    // A missing walker or program fails the suite outright, whereas the missing system tools
    // checked below only skip it.
    QVERIFY2(QFile::exists(m_walker), qPrintable(m_walker));
    QVERIFY2(QFile::exists(qEnvironmentVariable("NCT_APP")), "NCT_APP must name the program");
    if (xvfb.isEmpty() || dbus.isEmpty() || !QFile::exists(launcher))
        QSKIP("the AT-SPI bridge cannot start here: Xvfb, dbus-daemon or at-spi2-core is missing "
              "(scripts/setup installs them)");
    if (QProcess::execute(m_python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
        QSKIP("the AT-SPI bridge cannot be read here: python3-pyatspi is missing (scripts/setup "
              "installs it)");

    // With -displayfd 1, Xvfb picks a free display number and writes it to standard output, which
    // firstLine reads. -noreset keeps the server up when its last client disconnects, and
    // -nolisten tcp keeps it local.
    const QString display =
        firstLine(m_xvfb, xvfb,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                   QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (display.isEmpty())
        QSKIP("the AT-SPI bridge cannot start here: Xvfb does not start");
    // --print-address=1 writes the bus address to standard output for firstLine, and --nofork
    // keeps the daemon as this child so stop can end it.
    const QString address = firstLine(m_bus, dbus,
                                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                       QStringLiteral("--print-address=1")});
    if (address.isEmpty())
        QSKIP("the AT-SPI bridge cannot start here: no session bus");

    m_env = QProcessEnvironment::systemEnvironment();
    // Inherited variables could point Qt at a Wayland session or the bridge at the desktop's own
    // accessibility bus; removing them leaves only the private display and buses.
    for (const char *name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "AT_SPI_BUS_ADDRESS"})
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    m_a11yBus.setProcessEnvironment(m_env);
    // The launcher gets m_env so that it registers on the private session bus, where the program
    // and the walker look for it.
    m_a11yBus.start(launcher, {QStringLiteral("--launch-immediately")});
    if (!m_a11yBus.waitForStarted(5000))
        QSKIP("the AT-SPI bridge cannot start here: at-spi-bus-launcher does not start");
}

void TestAtspi::cleanupTestCase() {
    // The servers are stopped in the reverse order of their start, the accessibility bus before
    // the session bus it uses.
    stop(m_a11yBus);
    stop(m_bus);
    stop(m_xvfb);
}

void TestAtspi::everyScreenReadsAndActs() {
    MonitorSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.failure()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The simulator's configuration file is copied to where the program reads it under the
    // temporary XDG_CONFIG_HOME set below, so the program can talk to this simulator.
    const QString config = home.filePath(QStringLiteral("config/norvessa"));
    QVERIFY(QDir().mkpath(config));
    QVERIFY(QFile::copy(sim.configFile(), config + QStringLiteral("/configuration-tool.ini")));

    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // xcb is forced because the display is an X server, and the accessibility variable makes Qt
    // expose its widget tree even though no screen reader asked for it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // No NetworkManager to find, whatever the machine has: the commissioning screen says so.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-system-bus")));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The program is pointed straight at the simulator's port on the loopback address.
    program.start(
        qEnvironmentVariable("NCT_APP"),
        {QStringLiteral("--device-host"), QStringLiteral("127.0.0.1:%1").arg(sim.port())});
    QVERIFY(program.waitForStarted(10000));

    QProcess walker;
    // The walker needs only the display and the buses, not the temporary home, so it gets m_env
    // rather than env.
    walker.setProcessEnvironment(m_env);
    walker.setProcessChannelMode(QProcess::MergedChannels);
    walker.start(m_python, {m_walker});
    // The whole walk must finish within 180 s. Its output is read before stop, because stopping
    // would discard whatever it still buffers.
    const bool walked = walker.waitForFinished(180000);
    const QString report = QString::fromUtf8(walker.readAll());
    // This stops a walker that overran the limit. The program is stopped only after its merged
    // output has been read, so that output can be shown with any failure.
    stop(walker);
    const QString programOutput = QString::fromLocal8Bit(program.readAll());
    stop(program);
    QVERIFY2(walked, qPrintable(QStringLiteral("the walk did not end:\n") + report));
    const QString context = report + QStringLiteral("\n-- program --\n") + programOutput;

    // The application is announced by its display name, and every screen was reached.
    QVERIFY2(report.contains(QStringLiteral("APPLICATION ") + appName), qPrintable(context));
    // The walker prints a line of the form "SCREEN <name>" for each screen it reaches. Each listed
    // name must appear as a whole line, including the Configure page that the simulator makes
    // reachable.
    for (const char *screen : {"agreement", "connection", "drawer", "history", "profiles",
                               "settings", "commissioning", "device details", "configure"})
        QVERIFY2(
            report.contains(QStringLiteral("SCREEN %1\n").arg(QLatin1String(screen))),
            qPrintable(QStringLiteral("not reached: %1\n%2").arg(QLatin1String(screen), context)));
    QVERIFY2(walker.exitCode() == 0, qPrintable(context));

    // Any line starting with "PROBLEM " is a control the walker found unusable: no name, or a role
    // that says nothing. All of them are printed at once on failure.
    const QStringList problems =
        report.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^PROBLEM ")));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // These two checks prove that acting through AT-SPI changed the program. Setting a text made
    // Security appear, and toggling Wi-Fi off hid the SSID.
    QVERIFY2(report.contains(QStringLiteral("APPLIED set text: SSID shows Security")),
             qPrintable(context));
    QVERIFY2(report.contains(QStringLiteral("APPLIED toggle: Disable Wi-Fi hides SSID")),
             qPrintable(context));
    // Any action that the program showed but did not apply fails the test, even if both expected
    // APPLIED lines are present.
    QVERIFY2(!report.contains(QStringLiteral("NOT APPLIED")), qPrintable(context));
}

QTEST_GUILESS_MAIN(TestAtspi)
#include "tst_atspi.moc"

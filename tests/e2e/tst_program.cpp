/*
 * Runs the built program, named by NCT_APP, as a child process under a throwaway HOME whose XDG
 * data and config directories sit inside it, with no display unless a test asks for offscreen.
 * Each test then checks the exit code, stdout and stderr, and which files were left under that
 * home. Early exits (help, version, rejected or look options) must leave no data directory, while
 * runs that start the window must create the store, and a store that can't be read or written must
 * stop the program with exit 1 and be left byte for byte as it was. One test starts a real X
 * server to compare the window class with the desktop entry. initTestCase must succeed first,
 * since every test starts m_program.
 */
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <unistd.h>

namespace {

// host:port of a loopback port with nothing listening on it.
QString closedPort() {
    // Listening on port 0 lets the system choose a free loopback port. Closing the server right
    // away leaves nothing bound there, so a connection to it is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

} // namespace

// The tool as a user starts it: its command line, its first start and an unreadable store.
class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void helpWorksWithoutADisplay_data();
    void helpWorksWithoutADisplay();
    void rejectedCommandLineExitsTwo();
    void firstStartCreatesTheStore();
    void toolkitOptionsAreTaken_data();
    void toolkitOptionsAreTaken();
    void garbageStoreExitsOneAndIsKept();
    void readOnlyStoreSaysCannotWrite();
    void versionPrintedWithoutADisplay();
    void ownLookOptionsRefused_data();
    void ownLookOptionsRefused();
    void closesWhenShown();
    void errorsAreOneLineUnlessDebugging_data();
    void errorsAreOneLineUnlessDebugging();
    void desktopEntryNamesTheWindowClass();

private:
    // The environment of a user whose home is `home`, without a display unless `offscreen`.
    QProcessEnvironment environment(const QString &home, bool offscreen) const;
    // Path of the built executable, read from NCT_APP in initTestCase.
    QString m_program;
};

void TestProgram::initTestCase() {
    m_program = qEnvironmentVariable("NCT_APP");
    // Fails the whole run at once when NCT_APP is unset or names no file, rather than failing each
    // test separately.
    QVERIFY2(QFileInfo::exists(m_program), "NCT_APP must name the built program");
}

QProcessEnvironment TestProgram::environment(const QString &home, bool offscreen) const {
    // Starts from the runner's own environment and removes all three display variables, so a child
    // can't reach the desktop session. Only offscreen puts QT_QPA_PLATFORM back. Pointing both XDG
    // directories under home keeps the store and config file inside the temporary directory, where
    // tests inspect them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (offscreen)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return env;
}

void TestProgram::helpWorksWithoutADisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("-h") << "-h";
    QTest::newRow("--help") << "--help";
}

// Help must work with no display at all and before any store is opened, which the missing data
// directory confirms. Both spellings run as separate rows.
void TestProgram::helpWorksWithoutADisplay() {
    QFETCH(QString, option);
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), false));
    process.start(m_program, {option});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString usage = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(usage.contains(QStringLiteral("--device-host")), qPrintable(usage));
    QVERIFY(usage.contains(QStringLiteral("192.168.10.1:80")));
    QVERIFY(usage.contains(QStringLiteral("show this message")));
    QVERIFY(!QDir(home.path() + QStringLiteral("/data")).exists()); // no store was opened
}

// An unknown option exits 2, prints nothing on stdout, and names the option on stderr.
void TestProgram::rejectedCommandLineExitsTwo() {
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), false));
    process.start(m_program, {QStringLiteral("--bogus")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(process.readAllStandardError().contains("bogus"));
}

// With offscreen the program gets past startup, so all four database files must appear under
// XDG_DATA_HOME within 10 s. The program must still be running then, and is terminated afterwards.
void TestProgram::firstStartCreatesTheStore() {
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), true));
    process.start(m_program, {QStringLiteral("--device-host"), QStringLiteral("127.0.0.1:9")});
    QVERIFY(process.waitForStarted());
    const QString store =
        home.path() +
        QStringLiteral("/data/norvessa/configuration-tool/norvessa_configuration_tool");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(store + QStringLiteral("/settings.sqlite")) &&
                                 QFileInfo::exists(store + QStringLiteral("/updates.sqlite")) &&
                                 QFileInfo::exists(store + QStringLiteral("/devices.sqlite")) &&
                                 QFileInfo::exists(store + QStringLiteral("/profiles.sqlite")),
                             10000);
    QCOMPARE(process.state(), QProcess::Running);
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

void TestProgram::toolkitOptionsAreTaken_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"};
    QTest::newRow("--platform offscreen, -reverse, -qwindowtitle")
        << QStringList{"--platform", "offscreen", "-reverse", "-qwindowtitle", "Site 4"};
}

// No display is in the environment here, so the platform option is what lets the program start.
// The wait ends either when updates.sqlite appears or when the process exits. The Running check
// then tells the two apart and prints stderr on failure.
void TestProgram::toolkitOptionsAreTaken() {
    QFETCH(QStringList, arguments);
    // No display in the environment: only the option makes the program run offscreen.
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), false));
    process.start(m_program, arguments + QStringList{"--device-host", "127.0.0.1:9"});
    QVERIFY(process.waitForStarted());
    const QString store =
        home.path() +
        QStringLiteral("/data/norvessa/configuration-tool/norvessa_configuration_tool");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(store + QStringLiteral("/updates.sqlite")) ||
                                 process.state() != QProcess::Running,
                             10000);
    QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError().constData());
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

// Fills devices.sqlite with 4096 bytes of a fixed pattern before any start. The program must exit
// 1, name that file on stderr, leave its bytes unchanged, and create no other file in the store
// directory.
void TestProgram::garbageStoreExitsOneAndIsKept() {
    QTemporaryDir home;
    const QString store =
        home.path() +
        QStringLiteral("/data/norvessa/configuration-tool/norvessa_configuration_tool");
    QVERIFY(QDir().mkpath(store));
    const QString file = store + QStringLiteral("/devices.sqlite");
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 251);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(garbage);
    }
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), true));
    process.start(m_program, QStringList());
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(file), qPrintable(errors));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), garbage);
    QCOMPARE(QDir(store).entryList(QDir::Files), QStringList{"devices.sqlite"});
}

void TestProgram::readOnlyStoreSaysCannotWrite() {
    // With effective uid 0, a read-only mode bit does not stop writing, so the check would mean
    // nothing.
    if (::geteuid() == 0)
        QSKIP("running with the right to write any file");
    QTemporaryDir home;
    const QString store =
        home.path() +
        QStringLiteral("/data/norvessa/configuration-tool/norvessa_configuration_tool");
    {
        // A first start makes the store.
        QProcess first;
        first.setProcessEnvironment(environment(home.path(), true));
        // A first run with --close-when-shown builds a real store and exits 0 on its own, giving a
        // readable devices.sqlite to lock.
        first.start(m_program, {QStringLiteral("--close-when-shown")});
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
    }
    const QString file = store + QStringLiteral("/devices.sqlite");
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray before = in.readAll();
    in.close();
    // Owner-read-only: the second start can read the file but not write it. It must report "cannot
    // be written", not "cannot be read", and exit 1 without changing the bytes.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));

    QProcess process;
    process.setProcessEnvironment(environment(home.path(), true));
    process.start(m_program, QStringList());
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(file + QStringLiteral(": cannot be written")), qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("cannot be read")), qPrintable(errors));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), before);
    // Gives the owner write permission back once the checks have passed.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Version output is exactly one line on stdout and nothing on stderr. No data directory is made,
// so the program stops before any store work.
void TestProgram::versionPrintedWithoutADisplay() {
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), false));
    process.start(m_program, {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()),
             QStringLiteral("Norvessa_Enterprise_Configuration 2.6.2 (build 539)\n"));
    QVERIFY(process.readAllStandardError().isEmpty());
    QVERIFY(!QDir(home.path() + QStringLiteral("/data")).exists()); // nothing else ran
}

void TestProgram::ownLookOptionsRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-style fusion") << QStringList{"-style", "fusion"};
    QTest::newRow("-style=windows") << QStringList{"-style=windows"};
    QTest::newRow("--style fusion") << QStringList{"--style", "fusion"};
    QTest::newRow("-stylesheet") << QStringList{"-stylesheet", "/tmp/look.qss"};
}

// The tool draws its own look: a style the toolkit would take and then lose to the tool's own
// is refused, never dropped in silence.
void TestProgram::ownLookOptionsRefused() {
    // Each look option must exit 2 with the refusal message, before the data directory exists.
    QFETCH(QStringList, arguments);
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), true));
    process.start(m_program, arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("the tool draws its own look")), qPrintable(errors));
    QVERIFY(!QDir(home.path() + QStringLiteral("/data")).exists());
}

// --close-when-shown makes the program exit by itself with 0 within 20 s. The settings database
// shows it really got through startup first.
void TestProgram::closesWhenShown() {
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environment(home.path(), true));
    process.start(m_program, {QStringLiteral("--close-when-shown"), QStringLiteral("--device-host"),
                              QStringLiteral("127.0.0.1:9")});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // It did start: the store was made.
    QVERIFY(QFileInfo::exists(home.path() +
                              QStringLiteral("/data/norvessa/configuration-tool/"
                                             "norvessa_configuration_tool/settings.sqlite")));
}

void TestProgram::errorsAreOneLineUnlessDebugging_data() {
    QTest::addColumn<QStringList>("arguments");
    // A null QString leaves NORVESSA_DEBUG unset, while "0" sets it. Both rows expect no trace, so
    // only --debug or the value 1 turns the stack on.
    QTest::addColumn<QString>("debugVariable"); // NORVESSA_DEBUG, unset when null
    QTest::addColumn<bool>("trace");
    QTest::newRow("plain") << QStringList() << QString() << false;
    QTest::newRow("NORVESSA_DEBUG=0") << QStringList() << QStringLiteral("0") << false;
    QTest::newRow("--debug") << QStringList{"--debug"} << QString() << true;
    QTest::newRow("NORVESSA_DEBUG=1") << QStringList() << QStringLiteral("1") << true;
}

// An unreachable release server is an error report: one line for an installer, the stack only
// when asked for.
void TestProgram::errorsAreOneLineUnlessDebugging() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, debugVariable);
    QFETCH(bool, trace);
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/config/norvessa")));
    QFile config(home.path() + QStringLiteral("/config/norvessa/configuration-tool.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The release base URL points at a closed loopback port, so the info fetch fails quickly with
    // a connection error.
    config.write("[services]\nrelease_base_url=http://" + closedPort().toLatin1() + "\n");
    config.close();
    QProcessEnvironment env = environment(home.path(), true);
    if (!debugVariable.isNull())
        env.insert(QStringLiteral("NORVESSA_DEBUG"), debugVariable);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(m_program, arguments);
    QVERIFY(process.waitForStarted());
    QByteArray errors;
    // Each read drains the pipe, so stderr is gathered into errors across every poll of the
    // condition.
    QTRY_VERIFY_WITH_TIMEOUT((errors += process.readAllStandardError()).contains("fetch info from"),
                             15000);
    // What follows the report has been written with it.
    QTest::qWait(200);
    errors += process.readAllStandardError();
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    const QString text = QString::fromLocal8Bit(errors);
    // A stack frame line starts with '#', digits and a space. MultilineOption anchors ^ at every
    // line, not only at the start of the text.
    static const QRegularExpression frame(QStringLiteral("^#\\d+ "),
                                          QRegularExpression::MultilineOption);
    QCOMPARE(text.contains(frame), trace);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The report must still be one line that carries the error itself, with or without a trace
    // after it.
    const auto report = std::find_if(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("fetch info from"));
    });
    QVERIFY(report != lines.end());
    QVERIFY2(report->contains(QStringLiteral("error:")), qPrintable(*report));
}

// Docks group a window with its menu entry by the window's class (WM_CLASS under X11): the entry
// must name the class the toolkit gives the window, read here from a real X server.
void TestProgram::desktopEntryNamesTheWindowClass() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    // Both tools must be present, so the test fails rather than skips when they are not installed.
    QVERIFY2(!xvfb.isEmpty() && !xprop.isEmpty(), "scripts/setup installs xvfb and x11-utils");

    // The desktop entry is read from the source tree named by NCT_SOURCE_DIR. Its StartupWMClass
    // value is taken from its own line.
    QFile entry(qEnvironmentVariable("NCT_SOURCE_DIR") +
                QStringLiteral("/resources/desktop/com.norvessa.EnterpriseConfiguration.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    static const QRegularExpression wmClassLine(QStringLiteral("^StartupWMClass=(.*)$"),
                                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch declared = wmClassLine.match(QString::fromUtf8(entry.readAll()));
    QVERIFY(declared.hasMatch());

    // Without -noreset the server starts over each time its last client leaves (an xprop below
    // that finds no window yet), and a program connecting meanwhile is turned away.
    QProcess server;
    // -displayfd 1 makes the server choose a free display number and write it to stdout ending in
    // a newline. -nolisten tcp keeps it off the network.
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x800x24")});
    QVERIFY(server.waitForStarted());
    QByteArray number;
    // Output is gathered until the newline arrives. The number is then trimmed and prefixed with
    // ':' to form DISPLAY.
    QTRY_VERIFY_WITH_TIMEOUT((number += server.readAllStandardOutput()).contains('\n'), 10000);
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    QTemporaryDir home;
    QProcessEnvironment env = environment(home.path(), false);
    env.insert(QStringLiteral("DISPLAY"), display);
    // xcb selects the X11 backend explicitly, so the window lands on this server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(m_program, {QStringLiteral("--device-host"), closedPort()});
    QVERIFY(program.waitForStarted());
    QString wmClass;
    // Queries WM_CLASS of the window by its title until xprop succeeds. The loop also ends if the
    // program exits, and the match below then fails with the program's stderr.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QProcess query;
            query.start(xprop, {QStringLiteral("-display"), display, QStringLiteral("-name"),
                                QStringLiteral("Norvessa Enterprise Configuration"),
                                QStringLiteral("WM_CLASS")});
            query.waitForFinished(5000);
            wmClass = QString::fromLocal8Bit(query.readAllStandardOutput());
            return query.exitCode() == 0 && wmClass.contains(QStringLiteral("WM_CLASS"));
        }() ||
            program.state() != QProcess::Running,
        15000);
    // Both processes are stopped before the checks, so a failed comparison leaves nothing running.
    program.terminate();
    program.waitForFinished(10000);
    server.terminate();
    server.waitForFinished(10000);
    // WM_CLASS(STRING) = "<instance>", "<class>"
    static const QRegularExpression classPair(QStringLiteral("= \"([^\"]*)\", \"([^\"]*)\""));
    const QRegularExpressionMatch actual = classPair.match(wmClass);
    QVERIFY2(actual.hasMatch(), qPrintable(wmClass + program.readAllStandardError()));
    // The desktop entry must name the second field of WM_CLASS, the class, not the instance.
    // Trailing spaces in the entry are ignored.
    QCOMPARE(declared.captured(1).trimmed(), actual.captured(2));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"

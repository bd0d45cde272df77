#include "db/store.h"
#include "profiles/profiles.h"

#include <QDirIterator>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// The demo (scripts/run starts it after building: scripts/demo) as an installer runs it on the
// laptop that holds their real work: it must not read or write their configuration, their
// store or their keyring. The test gives the demo a home whose configuration, store and keyring
// are "real", and a session bus of the user's that records every connection.
class TestDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void leavesTheUsersDataAlone_data();
    void leavesTheUsersDataAlone();

private:
    QString m_script;
    QString m_build;
};

namespace {

// Every file and folder under `root` with its size and time of change.
QStringList snapshot(const QString &root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(QStringLiteral("%1 %2 %3")
                           .arg(QDir(root).relativeFilePath(info.filePath()))
                           .arg(info.isDir() ? -1 : info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    entries.sort();
    return entries;
}

bool writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

void TestDemo::initTestCase() {
    m_script = qEnvironmentVariable("NCT_SOURCE_DIR") + QStringLiteral("/scripts/demo");
    QVERIFY2(QFileInfo(m_script).isExecutable(), qPrintable(m_script));
    // The build tree the programs come from: <build>/src/Norvessa_Enterprise_Configuration.
    const QString program = qEnvironmentVariable("NCT_APP");
    QVERIFY2(QFileInfo::exists(program), "NCT_APP must name the built program");
    m_build = QFileInfo(program).absoluteDir().absoluteFilePath(QStringLiteral(".."));
}

void TestDemo::leavesTheUsersDataAlone_data() {
    QTest::addColumn<QStringList>("demoOptions");
    QTest::addColumn<QString>("toolOptions");
    QTest::addColumn<QString>("prints"); // a line the tool prints when it did its work
    // The window, started and closed without a person.
    QTest::newRow("window") << QStringList() << QStringLiteral("--close-when-shown") << QString();
    // The batch mode reads the profile's secrets: the secret service is asked.
    QTest::newRow("batch mode with a profile")
        << QStringList() << QStringLiteral("--apply-profile Lobby")
        << QStringLiteral(" unsupported: ");
    // A building of monitors behind the NetworkManager stand-in on the demo's own system bus:
    // a headless commissioning run joins and configures both.
    QTest::newRow("fleet, commissioning run")
        << QStringList{QStringLiteral("--fleet"), QStringLiteral("2")}
        << QStringLiteral("--commission Lobby --all-in-range")
        << QStringLiteral(": 2 done, 0 failed, 0 skipped");
    // The window over the fleet, started and closed without a person.
    QTest::newRow("fleet, window") << QStringList{QStringLiteral("--fleet")}
                                   << QStringLiteral("--close-when-shown") << QString();
}

void TestDemo::leavesTheUsersDataAlone() {
    QFETCH(QStringList, demoOptions);
    QFETCH(QString, toolOptions);
    QFETCH(QString, prints);

    QTemporaryDir tmp;
    const QString home = tmp.filePath(QStringLiteral("home"));
    const QString demo = tmp.filePath(QStringLiteral("demo"));
    // The installer's own work: a configuration with another key, a history that no tool could
    // open (opening it would fail the start), a keyring.
    QVERIFY(writeFile(home + QStringLiteral("/.config/norvessa/configuration-tool.ini"),
                      "[device]\naes_key=8ODQwLCgkIBwYFBAMCAQAA==\n"
                      "aes_iv=AAECAwQFBgcICQoLDA0ODw==\n"));
    QVERIFY(writeFile(home + QStringLiteral("/.local/share/norvessa/configuration-tool/"
                                            "norvessa_configuration_tool/devices.sqlite"),
                      "the installer's real history"));
    QVERIFY(writeFile(home + QStringLiteral("/.local/share/keyrings/login.keyring"),
                      "the installer's keyring"));
    if (!prints.isEmpty()) {
        Store store;
        store.init(demo + QStringLiteral("/data/norvessa/configuration-tool/"
                                         "norvessa_configuration_tool"));
        Profile profile;
        profile.name = QStringLiteral("Lobby");
        profile.values.insert(QStringLiteral("ntpHostname"), QStringLiteral("ntp.example.com"));
        Profiles(store).save(profile);
    }
    const QStringList before = snapshot(home);

    // The user's session bus: any connection to it is a fault of the demo.
    QLocalServer userBus;
    const QString busPath = tmp.filePath(QStringLiteral("user-bus"));
    QVERIFY(userBus.listen(busPath));
    int busConnections = 0;
    connect(&userBus, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *socket = userBus.nextPendingConnection()) {
            ++busConnections;
            socket->abort();
        }
    });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + busPath);
    env.insert(QStringLiteral("NCT_DEMO_DIR"), demo);
    env.insert(QStringLiteral("NCT_DEMO_TOOL_OPTIONS"), toolOptions);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(m_script, QStringList{m_build} + demoOptions);
    QVERIFY(process.waitForStarted());
    // The event loop runs meanwhile, so that the bus sees any connection.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 90000);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             qPrintable(out + errors));
    if (!prints.isEmpty())
        QVERIFY2(out.contains(prints), qPrintable(out + errors));

    // Nothing of the installer's was read into the run or changed by it.
    QCOMPARE(busConnections, 0);
    QCOMPARE(snapshot(home), before);
    // The demo's own data is where the demo keeps it, and private.
    const QString config = demo + QStringLiteral("/config/norvessa/configuration-tool.ini");
    QVERIFY(QFileInfo::exists(config));
    QCOMPARE(QFileInfo(config).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(
        QFileInfo::exists(demo + QStringLiteral("/data/norvessa/configuration-tool/"
                                                "norvessa_configuration_tool/settings.sqlite")));

    // The simulator went with the tool: the address it listened on refuses connections.
    static const QRegularExpression listening(
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpressionMatch match = listening.match(out);
    QVERIFY2(match.hasMatch(), qPrintable(out));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, match.captured(1).toUShort());
    QVERIFY(!probe.waitForConnected(1000));
}

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"

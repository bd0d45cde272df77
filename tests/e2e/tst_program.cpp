#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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

private:
    // The environment of a user whose home is `home`, without a display unless `offscreen`.
    QProcessEnvironment environment(const QString &home, bool offscreen) const;
    QString m_program;
};

void TestProgram::initTestCase() {
    m_program = qEnvironmentVariable("NCT_APP");
    QVERIFY2(QFileInfo::exists(m_program), "NCT_APP must name the built program");
}

QProcessEnvironment TestProgram::environment(const QString &home, bool offscreen) const {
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
    QTest::newRow("--platform offscreen, -reverse, -style=")
        << QStringList{"--platform", "offscreen", "-reverse", "-style=fusion"};
}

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

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"

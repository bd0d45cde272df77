#include "base/config.h"
#include "base/errors.h"

#include <QTemporaryDir>
#include <QtTest>

class TestConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEveryKey();
    void aesProblemsNameFileAndKey_data();
    void aesProblemsNameFileAndKey();
    void userFileFromXdgConfigHome();
    void unreadableFileSaysWhy_data();
    void unreadableFileSaysWhy();
    void sizesAndTimeouts_data();
    void sizesAndTimeouts();
};

namespace {

QString writeIni(const QTemporaryDir &dir, const QByteArray &text) {
    const QString path = dir.filePath(QStringLiteral("configuration-tool.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

} // namespace

void TestConfig::readsEveryKey() {
    QTemporaryDir dir;
    const QString path = writeIni(dir, "[device]\n"
                                       "aes_key=AAECAwQFBgcICQoLDA0ODw==\n"
                                       "aes_iv=8ODQwLCgkIBwYFBAMCAQAA==\n"
                                       "[services]\n"
                                       "release_base_url=https://releases.example.test/\n"
                                       "support_base_url=https://support.example.test\n"
                                       "dashboard_base_url=https://dash.example.test:8443\n"
                                       "[analytics]\n"
                                       "url=https://collector.example.test\n"
                                       "token=0123456789abcdef0123456789abcdef\n");
    const ToolConfig config = ToolConfig::fromFile(path);
    QCOMPARE(config.aesKey().toHex(), QByteArray("000102030405060708090a0b0c0d0e0f"));
    QCOMPARE(config.aesIv().toHex(), QByteArray("f0e0d0c0b0a090807060504030201000"));
    QCOMPARE(config.releaseBaseUrl(), QStringLiteral("https://releases.example.test"));
    QCOMPARE(config.supportBaseUrl(), QStringLiteral("https://support.example.test"));
    QCOMPARE(config.dashboardBaseUrl(), QStringLiteral("https://dash.example.test:8443"));
    QCOMPARE(config.analyticsUrl(), QStringLiteral("https://collector.example.test"));
    QCOMPARE(config.analyticsToken(), QStringLiteral("0123456789abcdef0123456789abcdef"));
}

void TestConfig::aesProblemsNameFileAndKey_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");
    QTest::newRow("no file content") << QByteArray() << QStringLiteral("device/aes_key");
    QTest::newRow("key not Base64") << QByteArray("[device]\naes_key=not*base64*at*all*here!!\n")
                                    << QStringLiteral("device/aes_key");
    QTest::newRow("key of 8 bytes")
        << QByteArray("[device]\naes_key=AAECAwQFBgc=\n") << QStringLiteral("device/aes_key");
    QTest::newRow("vector missing") << QByteArray("[device]\naes_key=AAECAwQFBgcICQoLDA0ODw==\n")
                                    << QStringLiteral("device/aes_iv");
}

void TestConfig::aesProblemsNameFileAndKey() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    QTemporaryDir dir;
    const QString path = writeIni(dir, ini);
    const ToolConfig config = ToolConfig::fromFile(path);
    try {
        config.aesKey();
        config.aesIv();
        QFAIL("a missing or malformed AES setting was accepted");
    } catch (const ConfigError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(key) && message.contains(path), qPrintable(message));
    }
}

void TestConfig::userFileFromXdgConfigHome() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("norvessa"));
    QFile file(dir.filePath(QStringLiteral("norvessa/configuration-tool.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[services]\nsupport_base_url=https://support.example.test\n");
    file.close();
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const ToolConfig config = ToolConfig::load();
    QCOMPARE(config.supportBaseUrl(), QStringLiteral("https://support.example.test"));
    QCOMPARE(QFileInfo(config.filePath()).canonicalFilePath(),
             QFileInfo(file.fileName()).canonicalFilePath());
}

void TestConfig::unreadableFileSaysWhy_data() {
    QTest::addColumn<QString>("kind"); // how the file is broken
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << "missing"
                             << "does not exist";
    QTest::newRow("directory") << "directory"
                               << "is a directory";
    QTest::newRow("unreadable") << "unreadable"
                                << "cannot be read";
    QTest::newRow("folder not searchable") << "folder"
                                           << "permission denied on the folder";
    QTest::newRow("binary") << "binary"
                            << "is not a text file";
    QTest::newRow("not UTF-8") << "latin1"
                               << "is not a text file";
}

void TestConfig::unreadableFileSaysWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("configuration-tool.ini"));
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("configuration-tool.ini")));
    } else if (kind == "unreadable") {
        path = writeIni(dir, "[device]\naes_key=AAECAwQFBgcICQoLDA0ODw==\n");
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("running with the right to read any file");
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        const QString locked = dir.filePath(QStringLiteral("locked"));
        path = locked + QStringLiteral("/configuration-tool.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[device]\naes_key=AAECAwQFBgcICQoLDA0ODw==\n");
        file.close();
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (QFileInfo::exists(path)) {
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
            QSKIP("running with the right to search any folder");
        }
    } else if (kind == "binary") {
        path = writeIni(dir, QByteArray("\x7f"
                                        "ELF\x02\x01\x01\0\0\0[device]\n",
                                        18));
    } else if (kind == "latin1") {
        path = writeIni(dir, "[device]\ncomment=caf\xe9\n");
    }
    const ToolConfig config = ToolConfig::fromFile(path);
    QVERIFY(config.fileProblem().contains(expected));
    try {
        config.aesKey();
        QFAIL("a key was read from a file that cannot be read");
    } catch (const ConfigError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(QStringLiteral("device/aes_key")) && message.contains(path) &&
                     message.contains(expected),
                 qPrintable(message));
        // "Not set" only where there is no file to hold the key; otherwise the file's trouble.
        QVERIFY2(message.contains(QStringLiteral("is not set")) == (kind == "missing"),
                 qPrintable(message));
    }
    if (kind == "folder") // let the temporary folder go
        QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner |
                                                                          QFileDevice::WriteOwner |
                                                                          QFileDevice::ExeOwner);
    // A file that reads well has no problem to tell.
    const QTemporaryDir fresh;
    QVERIFY(ToolConfig::fromFile(writeIni(fresh, "[device]\n")).fileProblem().isEmpty());
}

void TestConfig::sizesAndTimeouts_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qint64>("maxFileMib");
    QTest::addColumn<int>("timeoutMs"); // -1: the product's figures
    QTest::newRow("absent") << QByteArray("[device]\n") << qint64(1024) << -1;
    QTest::newRow("given") << QByteArray("[device]\ntimeout_ms=300\n[logger]\nmax_file_mib=5\n")
                           << qint64(5) << 300;
    QTest::newRow("spaces around")
        << QByteArray("[device]\ntimeout_ms= 250 \n[logger]\nmax_file_mib= 7\n") << qint64(7)
        << 250;
    QTest::newRow("empty") << QByteArray("[device]\ntimeout_ms=\n[logger]\nmax_file_mib=\n")
                           << qint64(1024) << -1;
    QTest::newRow("zero") << QByteArray("[device]\ntimeout_ms=0\n[logger]\nmax_file_mib=0\n")
                          << qint64(1024) << -1;
    QTest::newRow("negative") << QByteArray("[device]\ntimeout_ms=-5\n[logger]\nmax_file_mib=-1\n")
                              << qint64(1024) << -1;
    QTest::newRow("not whole numbers")
        << QByteArray("[device]\ntimeout_ms=1.5\n[logger]\nmax_file_mib=lots\n") << qint64(1024)
        << -1;
    QTest::newRow("beyond the range")
        << QByteArray("[device]\ntimeout_ms=3600001\n[logger]\nmax_file_mib=99999999999\n")
        << qint64(1024) << -1;
}

void TestConfig::sizesAndTimeouts() {
    QFETCH(QByteArray, ini);
    QFETCH(qint64, maxFileMib);
    QFETCH(int, timeoutMs);
    QTemporaryDir dir;
    const ToolConfig config = ToolConfig::fromFile(writeIni(dir, ini));
    QCOMPARE(config.loggerMaxFileMib(), maxFileMib);
    const Timing base;
    Timing expected = base;
    if (timeoutMs >= 0) {
        QCOMPARE(config.deviceTimeout(), std::optional(std::chrono::milliseconds(timeoutMs)));
        expected.deviceConnect = expected.deviceSend = expected.deviceReceive =
            std::chrono::milliseconds(timeoutMs);
    } else {
        QVERIFY(!config.deviceTimeout());
    }
    const Timing timing = config.timing();
    QCOMPARE(timing.deviceConnect, expected.deviceConnect);
    QCOMPARE(timing.deviceSend, expected.deviceSend);
    QCOMPARE(timing.deviceReceive, expected.deviceReceive);
    // Nothing else moves.
    QCOMPARE(timing.logPoll, base.logPoll);
    QCOMPARE(timing.storeBusy, base.storeBusy);
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"

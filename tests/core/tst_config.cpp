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
    void apPassphrase_data();
    void apPassphrase();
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
    }
    // A file that reads well has no problem to tell.
    QVERIFY(ToolConfig::fromFile(writeIni(dir, "[device]\n")).fileProblem().isEmpty() ||
            kind == "directory");
}

QTEST_GUILESS_MAIN(TestConfig)
void TestConfig::apPassphrase_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("passphrase");
    QTest::newRow("absent") << QByteArray() << QString();
    QTest::newRow("empty") << QByteArray("ap_passphrase=\n") << QString();
    QTest::newRow("plain") << QByteArray("ap_passphrase=Lobby 2 AQ\n")
                           << QStringLiteral("Lobby 2 AQ");
    QTest::newRow("quoted with comment signs and blanks")
        << QByteArray("ap_passphrase=\"  a;b#c,d  \"\n") << QStringLiteral("  a;b#c,d  ");
    QTest::newRow("not ASCII") << QByteArray("ap_passphrase=P\xc3\xa4ssw\xc3\xb6rd\n")
                               << QStringLiteral("P\u00e4ssw\u00f6rd");
}

void TestConfig::apPassphrase() {
    QFETCH(QByteArray, line);
    QFETCH(QString, passphrase);
    QTemporaryDir dir;
    const QString path = writeIni(dir, "[device]\naes_key=AAECAwQFBgcICQoLDA0ODw==\n" + line +
                                           "aes_iv=8ODQwLCgkIBwYFBAMCAQAA==\n");
    const ToolConfig config = ToolConfig::fromFile(path);
    QCOMPARE(config.apPassphrase(), passphrase);
    // The key around it is read as before.
    QCOMPARE(config.aesIv().toHex(), QByteArray("f0e0d0c0b0a090807060504030201000"));
}

#include "tst_config.moc"

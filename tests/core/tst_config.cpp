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

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"

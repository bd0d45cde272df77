#include "base/errors.h"
#include "net/cipher.h"
#include "net/cipherengine.h"

#include <QtTest>

// Known answers made with the openssl command line, independent of this code:
//   K=000102030405060708090a0b0c0d0e0f IV=f0e0d0c0b0a090807060504030201000
//   L=${#TEXT}; (printf '%s' "$TEXT"; head -c $((16 - L % 16)) /dev/zero) |
//       openssl enc -aes-128-cbc -nopad -K $K -iv $IV | xxd -p
// and for the reply: printf 'hello\0 w\xffrld\0\0\0\0' | openssl enc ... (same key and iv).

namespace {

AesParams testAes() {
    return {QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"),
            QByteArray::fromHex("f0e0d0c0b0a090807060504030201000")};
}

// Whether a shared object whose file name contains `name` is mapped into this process.
bool mapped(const char *name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

class TestCipher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void libcryptoLoadsOnFirstUse();
    void unusableModules_data();
    void unusableModules();
    void buildKeyIsFreshHex();
    void encryptKnownAnswers_data();
    void encryptKnownAnswers();
    void decryptRemovesNulsAndReplacesInvalidUtf8();
    void decryptedTexts_data();
    void decryptedTexts();
    void roundTripsAndRestartsFromTheVector();
    void rejectsPartialBlocksAndBadKeys();
};

void TestCipher::libcryptoLoadsOnFirstUse() {
    // First in this suite: nothing has been encrypted yet, so neither the cipher module nor
    // OpenSSL is loaded.
    QVERIFY(!mapped("libnorvessa-cipher"));
    QVERIFY(!mapped("libcrypto"));
    QCOMPARE(buildKey().size(), size_t(32));
    QVERIFY(mapped("libnorvessa-cipher"));
    QVERIFY(mapped("libcrypto"));
}

void TestCipher::unusableModules_data() {
    QTest::addColumn<QByteArray>("file");     // a file name, or a path relative to a scratch folder
    QTest::addColumn<QByteArray>("contents"); // written there when not empty
    QTest::addColumn<QByteArray>("reason");   // part of the loader's message
    QTest::newRow("missing") << QByteArray("libnorvessa-absent.so") << QByteArray()
                             << QByteArray("No such file or directory");
    QTest::newRow("not a library") << QByteArray("text/libnorvessa-cipher.so")
                                   << QByteArray(4096, 'x') << QByteArray("invalid ELF header");
    QFile module(QStringLiteral(NCT_CIPHER_MODULE));
    QVERIFY(module.open(QIODevice::ReadOnly));
    QTest::newRow("cut short") << QByteArray("short/libnorvessa-cipher.so") << module.read(200)
                               << QByteArray("cannot read file data");
    // A library, but not a cipher module.
    QTest::newRow("no entry point") << QByteArray("libz.so.1") << QByteArray()
                                    << QByteArray("undefined symbol: norvessa_cipher_engine");
}

void TestCipher::unusableModules() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, reason);
    QTemporaryDir scratch;
    QByteArray name = file;
    if (!contents.isEmpty()) {
        name = QFile::encodeName(scratch.filePath(QString::fromUtf8(file)));
        QVERIFY(QDir().mkpath(QFileInfo(QString::fromUtf8(name)).path()));
        QFile written(QString::fromUtf8(name));
        QVERIFY(written.open(QIODevice::WriteOnly));
        QCOMPARE(written.write(contents), contents.size());
    }
    try {
        loadCipherEngine(name.constData());
        QFAIL("an unusable module was loaded");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), TransportErrorKind::Other);
        const QByteArray message = error.what();
        QVERIFY2(message.contains("cannot load the cipher library " + name + ": "), message);
        QVERIFY2(message.contains(reason), message);
    }
    // The module the tool uses is still there.
    QCOMPARE(encryptBody("x", testAes()).toHex(), QByteArray("1791357e7ccd251caa2e100a3e82dcf1"));
}

void TestCipher::buildKeyIsFreshHex() {
    const std::string a = buildKey();
    const std::string b = buildKey();
    QCOMPARE(a.size(), size_t(32));
    QVERIFY(a.find_first_not_of("0123456789abcdef") == std::string::npos);
    QVERIFY(a != b);
}

void TestCipher::encryptKnownAnswers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("cipherHex");
    QTest::newRow("1 byte: 15 zero bytes added")
        << QByteArray("x") << QByteArray("1791357e7ccd251caa2e100a3e82dcf1");
    QTest::newRow("12 bytes: 4 added")
        << QByteArray(R"({"key": "x"})") << QByteArray("a6058e881a1fec64e6caf631a58cc76e");
    QTest::newRow("16 bytes: a whole block added")
        << QByteArray("exactly16bytes!!")
        << QByteArray("1e7dc2fe033a3750588f88a0a10483a7d01894ebe4e6f6b16c45b39c26ac2bc7");
    QTest::newRow("17 bytes: 15 added")
        << QByteArray("seventeen bytes!!")
        << QByteArray("9d7bb3ed1de185a15f03e5d18151409b5aae93f04507a22d889a992621971a2c");
}

void TestCipher::encryptKnownAnswers() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, cipherHex);
    QCOMPARE(encryptBody(text.toStdString(), testAes()).toHex(), cipherHex);
}

void TestCipher::decryptRemovesNulsAndReplacesInvalidUtf8() {
    const QByteArray reply = QByteArray::fromHex("6e4d8cc8edd4b6597cadb24680e5492e");
    QCOMPARE(QString::fromStdString(decryptBody(reply, testAes())),
             QStringLiteral("hello w\uFFFDrld"));
    QCOMPARE(decryptBody(QByteArray(), testAes()), std::string());
}

void TestCipher::decryptedTexts_data() {
    QTest::addColumn<QByteArray>("plain"); // zero-filled to whole blocks by encryptBody
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ASCII") << QByteArray(R"({"resp":{"dudid":"x"}})")
                           << QByteArray(R"({"resp":{"dudid":"x"}})");
    QTest::newRow("ASCII, NULs inside") << QByteArray("\0{\0\0}\0", 6) << QByteArray("{}");
    QTest::newRow("only NULs") << QByteArray(20, '\0') << QByteArray();
    QTest::newRow("whole blocks") << QByteArray(32, 'a') << QByteArray(32, 'a');
    QTest::newRow("DEL stays") << QByteArray("a\x7f") << QByteArray("a\x7f");
    QTest::newRow("UTF-8, NUL inside") << QByteArray("Caf\xc3\xa9\0 \xf0\x9f\x98\x80", 11)
                                       << QByteArray("Caf\xc3\xa9 \xf0\x9f\x98\x80");
    // UTF-8 decoding drops a byte order mark at the start.
    QTest::newRow("byte order mark dropped") << QByteArray("\xef\xbb\xbf{}") << QByteArray("{}");
    const QByteArray replacement("\xef\xbf\xbd");
    QTest::newRow("invalid byte last") << QByteArray("abc\xff") << "abc" + replacement;
    QTest::newRow("lone continuation, NUL") << QByteArray("a\x80\0b", 4) << "a" + replacement + "b";
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << replacement + replacement + replacement;
}

// Plain ASCII, as monitors answer, and any other text decode alike: NULs removed, invalid UTF-8
// replaced.
void TestCipher::decryptedTexts() {
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, expected);
    const QByteArray body =
        encryptBody(std::string_view(plain.constData(), plain.size()), testAes());
    QCOMPARE(QByteArray::fromStdString(decryptBody(body, testAes())), expected);
}

void TestCipher::roundTripsAndRestartsFromTheVector() {
    const std::string text = R"({"key": "k", "get": ["dudid"], "name": "Café 😀"})";
    const QByteArray first = encryptBody(text, testAes());
    QCOMPARE(first.size() % 16, 0);
    QCOMPARE(encryptBody(text, testAes()), first); // every run starts from the same vector
    QCOMPARE(decryptBody(first, testAes()), text);
}

void TestCipher::rejectsPartialBlocksAndBadKeys() {
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, decryptBody(QByteArray(17, 'a'), testAes()));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, decryptBody(QByteArray(5, 'a'), testAes()));
    AesParams shortKey = testAes();
    shortKey.key.chop(1);
    QVERIFY_THROWS_EXCEPTION(std::exception, encryptBody("x", shortKey));
}

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"

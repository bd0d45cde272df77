#include "net/cipher.h"

#include <QtTest>

class TestCipher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildKeyIsFreshHex();
};

void TestCipher::buildKeyIsFreshHex() {
    const std::string a = buildKey();
    const std::string b = buildKey();
    QCOMPARE(a.size(), size_t(32));
    QVERIFY(a.find_first_not_of("0123456789abcdef") == std::string::npos);
    QVERIFY(a != b);
}

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"

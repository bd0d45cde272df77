// The checks behind the configuration forms' fields: addresses, host names and the numbers
// typed into them.

#include "base/validators.h"

#include <QtTest>

#include <optional>

// Table-driven QtTest cases fix what the field validators accept: separate IPv4 and IPv6 checks
// plus their union, a domain-name check, and three number parsers that return an empty
// std::optional when they reject the text. Each *_data slot fills a table of named rows, and the
// slot of the same name without the suffix runs once per row, fetches it and compares the real
// function's result with it. A new case is therefore one more row. The two declarations let QTest
// table columns hold std::optional<qint64> and std::optional<double>.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<double>)

class TestValidators : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ipAddresses_data();
    void ipAddresses();
    void domainNames_data();
    void domainNames();
    void integers_data();
    void integers();
    void plainPositives_data();
    void plainPositives();
    void decimals_data();
    void decimals();
};

// No row is valid as both kinds. The rows fix the edges: each dotted group is 0 to 255 with at
// most three digits, so 000 and 020 pass but 0001 fails. There must be exactly four non-empty
// groups, and blanks are not trimmed. IPv6 may compress zeros or end in an IPv4 tail, but a zone
// suffix such as %eth0 or a second :: is rejected.
void TestValidators::ipAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ipv4");
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("private IPv4") << "192.168.0.20" << true << false;
    QTest::newRow("every group at 255") << "255.255.255.255" << true << false;
    QTest::newRow("group above 255") << "10.0.0.256" << false << false;
    QTest::newRow("leading zeros within three digits") << "192.168.000.020" << true << false;
    QTest::newRow("four digits in a group") << "1.2.3.0001" << false << false;
    QTest::newRow("three groups") << "10.0.1" << false << false;
    QTest::newRow("empty group") << "10..0.1" << false << false;
    QTest::newRow("leading blank") << " 10.0.0.1" << false << false;
    QTest::newRow("IPv6 loopback") << "::1" << false << true;
    QTest::newRow("IPv6 link-local") << "fe80::1ff:fe23:4567:890a" << false << true;
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:192.0.2.1" << false << true;
    QTest::newRow("IPv6 with zone") << "fe80::1%eth0" << false << false;
    QTest::newRow("two double colons") << "1::2::3" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestValidators::ipAddresses() {
    QFETCH(QString, text);
    QFETCH(bool, ipv4);
    QFETCH(bool, ipv6);
    QCOMPARE(isValidIPv4(text), ipv4);
    QCOMPARE(isValidIPv6(text), ipv6);
    // The union is checked against the OR of the two columns, so isValidIp must accept exactly
    // what either specific check accepts, no more and no less.
    QCOMPARE(isValidIp(text), ipv4 || ipv6);
}

// The rows describe the accepted shape: at least two dot-separated labels of ASCII letters, digits
// and inner hyphens. The last label may hold only lower-case letters and needs at least two of
// them ("broker.c" fails). Single labels such as localhost, trailing dots, dotted IPv4 text,
// schemes, ports and non-ASCII letters are all refused.
void TestValidators::domainNames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three labels") << "mqtt.example.com" << true;
    QTest::newRow("two labels") << "example.io" << true;
    QTest::newRow("upper case and digits before the last label") << "Broker-2.Site9.net" << true;
    QTest::newRow("hyphen inside a label") << "my-broker.example.org" << true;
    QTest::newRow("one label") << "localhost" << false;
    QTest::newRow("upper case in the last label") << "broker.example.Com" << false;
    QTest::newRow("digit in the last label") << "broker.local1" << false;
    QTest::newRow("one-letter last label") << "broker.c" << false;
    QTest::newRow("label starting with a hyphen") << "-broker.example.com" << false;
    QTest::newRow("label ending with a hyphen") << "broker-.example.com" << false;
    QTest::newRow("empty label") << "broker..com" << false;
    QTest::newRow("trailing dot") << "example.com." << false;
    QTest::newRow("underscore") << "my_broker.example.com" << false;
    QTest::newRow("blank inside") << "my broker.com" << false;
    QTest::newRow("IPv4 address") << "192.168.0.1" << false;
    QTest::newRow("URL with scheme") << "mqtt://example.com" << false;
    QTest::newRow("with a port") << "example.com:1883" << false;
    QTest::newRow("non-ASCII letter") << "bröker.example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestValidators::domainNames() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidDomainName(text), valid);
}

// parseInteger takes an optional minus sign and decimal digits, leading zeros included ("007"
// gives 7), across the full qint64 range. 9223372036854775808, one past the maximum, must give
// empty rather than wrap around. Blanks, a fraction, a sign alone and a 0x prefix are rejected.
void TestValidators::integers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("value");
    QTest::newRow("zero") << "0" << std::optional<qint64>(0);
    QTest::newRow("leading zeros") << "007" << std::optional<qint64>(7);
    QTest::newRow("65536") << "65536" << std::optional<qint64>(65536);
    QTest::newRow("negative") << "-12" << std::optional<qint64>(-12);
    QTest::newRow("largest 64-bit")
        << "9223372036854775807" << std::optional<qint64>(9223372036854775807LL);
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << std::optional<qint64>();
    QTest::newRow("empty") << "" << std::optional<qint64>();
    QTest::newRow("sign alone") << "-" << std::optional<qint64>();
    QTest::newRow("blank around") << " 12" << std::optional<qint64>();
    QTest::newRow("fraction") << "1.0" << std::optional<qint64>();
    QTest::newRow("hexadecimal") << "0x10" << std::optional<qint64>();
}

void TestValidators::integers() {
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, value);
    QCOMPARE(parseInteger(text), value);
}

// parsePlainPositive is stricter than parseInteger: digits only, no sign and no leading zero, so
// both "0" and "007" are rejected and "1" is the smallest value that passes. Twenty nines exceed
// qint64 and give empty.
void TestValidators::plainPositives_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("value");
    QTest::newRow("one") << "1" << std::optional<qint64>(1);
    QTest::newRow("4194304") << "4194304" << std::optional<qint64>(4194304);
    QTest::newRow("zero") << "0" << std::optional<qint64>();
    QTest::newRow("leading zeros") << "007" << std::optional<qint64>();
    QTest::newRow("sign") << "+7" << std::optional<qint64>();
    QTest::newRow("empty") << "" << std::optional<qint64>();
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << std::optional<qint64>();
}

void TestValidators::plainPositives() {
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, value);
    QCOMPARE(parsePlainPositive(text), value);
}

// Unlike the integer parsers, parseDecimal tolerates surrounding blanks (" 3.5 " gives 3.5), a
// point with digits on only one side, a sign on the exponent and an upper-case E. A comma, a point
// alone, overflow to infinity ("1e999"), the words inf and nan, and hexadecimal floats all give
// empty.
void TestValidators::decimals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("value");
    QTest::newRow("negative whole") << "-1" << std::optional<double>(-1.0);
    QTest::newRow("fraction") << "0.5" << std::optional<double>(0.5);
    QTest::newRow("fraction alone") << ".25" << std::optional<double>(0.25);
    QTest::newRow("point without fraction") << "10." << std::optional<double>(10.0);
    QTest::newRow("exponent") << "2e3" << std::optional<double>(2000.0);
    QTest::newRow("signed exponent") << "+1.5E-2" << std::optional<double>(0.015);
    QTest::newRow("blanks around") << " 3.5 " << std::optional<double>(3.5);
    QTest::newRow("letters") << "abc" << std::optional<double>();
    QTest::newRow("comma") << "1,5" << std::optional<double>();
    QTest::newRow("empty") << "" << std::optional<double>();
    QTest::newRow("point alone") << "." << std::optional<double>();
    QTest::newRow("too large") << "1e999" << std::optional<double>();
    QTest::newRow("infinity") << "inf" << std::optional<double>();
    QTest::newRow("not a number") << "nan" << std::optional<double>();
    QTest::newRow("hexadecimal") << "0x1p3" << std::optional<double>();
}

void TestValidators::decimals() {
    QFETCH(QString, text);
    QFETCH(std::optional<double>, value);
    // The optionals are compared with ==, so each parsed double must equal the expected literal
    // exactly; for example "+1.5E-2" must round to the same double as 0.015.
    QCOMPARE(parseDecimal(text), value);
}

// No application object is created, because the validators need no event loop or GUI.
QTEST_APPLESS_MAIN(TestValidators)
#include "tst_validators.moc"

// The one escaping of outside text for lines, file names, cells and notices: which characters
// become \u{XXXX}, that nothing else changes, and how long quotes are cut.

#include "base/foreigntext.h"

#include <QtTest>

// Each data-driven check pairs a _data slot with the slot that fetches its rows by column name.
class TestForeignText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escape_data();
    void escape();
    void escapeKeepsWhatItIsTold();
    void everyUnsafeCharacterAndNoOther();
    void quote_data();
    void quote();
};

void TestForeignText::escape_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "AV-410 3.1.2"
                           << "AV-410 3.1.2";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("non-ASCII stays")
        << QStringLiteral("Büro 时间 \U0001F4A9") << QStringLiteral("Büro 时间 \U0001F4A9");
    QTest::newRow("line feed forging a second line") << "abc\nFAKE 0 ok unsupported: none"
                                                     << "abc\\u{000A}FAKE 0 ok unsupported: none";
    // The explicit length of 7 keeps the embedded NUL and the final d, so the string still holds
    // four ordinary characters around three escaped ones.
    QTest::newRow("carriage return, tab, NUL")
        << QString::fromUtf16(u"a\rb\tc\0d", 7) << "a\\u{000D}b\\u{0009}c\\u{0000}d";
    QTest::newRow("terminal escape") << "\x1b[31mAV-410\x1b[0m"
                                     << "\\u{001B}[31mAV-410\\u{001B}[0m";
    QTest::newRow("DEL and C1") << QStringLiteral("x\u007fy\u0085z\u009b")
                                << "x\\u{007F}y\\u{0085}z\\u{009B}";
    QTest::newRow("right-to-left override")
        << QStringLiteral("invoice\u202Etxt.exe") << "invoice\\u{202E}txt.exe";
    QTest::newRow("isolates") << QStringLiteral("\u2066a\u2069") << "\\u{2066}a\\u{2069}";
    QTest::newRow("at both ends") << "\n\n"
                                  << "\\u{000A}\\u{000A}";
    // Neighbours of the ranges are ordinary characters.
    QTest::newRow("next to the ranges") << QStringLiteral("\u00a0\u2029\u202f\u2065\u206a ~")
                                        << QStringLiteral("\u00a0\u2029\u202f\u2065\u206a ~");
}

void TestForeignText::escape() {
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    // The escaped form is made only of a backslash, u, braces and hex digits, none of which is
    // escaped, so a second pass must return it unchanged.
    QCOMPARE(escapeForeign(text), escaped);
    // Once is enough: escaping again changes nothing.
    QCOMPARE(escapeForeign(escaped), escaped);
}

void TestForeignText::escapeKeepsWhatItIsTold() {
    // The second argument names characters to leave as they are: tab and line feed pass through,
    // while ESC is still escaped.
    QCOMPARE(escapeForeign(u"a\tb\nc\x1b", u"\t\n"), QStringLiteral("a\tb\nc\\u{001B}"));
}

void TestForeignText::everyUnsafeCharacterAndNoOther() {
    // Over the whole Basic Multilingual Plane: exactly the listed characters are escaped, each
    // as its own code in upper-case hexadecimal.
    QList<char16_t> escaped;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        // Surrogate code units are skipped, since alone each is only half of a character outside
        // the plane.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString one = QString(QChar(char16_t(c)));
        const QString out = escapeForeign(one);
        if (out != one) {
            escaped << char16_t(c);
            QCOMPARE(
                out,
                QStringLiteral("\\u{%1}").arg(
                    QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        }
        // The predicate must agree with escapeForeign for every tested code.
        QCOMPARE(isUnsafeCharacter(c), out != one);
    }
    QList<char16_t> expected;
    for (char16_t c = 0; c < 0x20; ++c)
        expected << c;
    for (char16_t c = 0x7F; c <= 0x9F; ++c)
        expected << c;
    for (char16_t c = 0x202A; c <= 0x202E; ++c)
        expected << c;
    for (char16_t c = 0x2066; c <= 0x2069; ++c)
        expected << c;
    // Both lists are filled in ascending order, so this checks the set and its order: 32 + 33 + 5
    // + 4 = 74 codes.
    QCOMPARE(escaped, expected);
}

void TestForeignText::quote_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("short") << "Building 7" << 80 << "Building 7";
    QTest::newRow("exactly the limit") << QString(80, 'a') << 80 << QString(80, 'a');
    QTest::newRow("one over") << QString(81, 'a') << 80
                              << QString(80, 'a') + QStringLiteral("\u2026 (1 more characters)");
    // 900 × 1024 = 921600 characters, less the 80 kept, leaves 921520.
    QTest::newRow("900 KB name") << QString(900 * 1024, 'n') << 80
                                 << QString(80, 'n') +
                                        QStringLiteral("\u2026 (921520 more characters)");
    QTest::newRow("cut text escaped")
        << QStringLiteral("\x1b[2J") + QString(100, 'x') << 10
        << QStringLiteral("\\u{001B}[2Jxxxxxx\u2026 (94 more characters)");
    // A character outside the Basic Multilingual Plane is never split.
    QTest::newRow("pair at the cut") << QStringLiteral("abc\U0001F4A9def") << 4
                                     << QStringLiteral("abc\u2026 (5 more characters)");
}

void TestForeignText::quote() {
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, quoted);
    // Counts are in UTF-16 units: in the pair row the cut at 4 would split the surrogate pair, so
    // only abc is kept and 2 + 3 = 5 units remain.
    QCOMPARE(quoteForeign(text, maxChars), quoted);
}

// The tests need no application object, so none is created.
QTEST_APPLESS_MAIN(TestForeignText)
#include "tst_foreigntext.moc"

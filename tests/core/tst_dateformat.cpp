#include "base/dateformat.h"

#include <QTimeZone>
#include <QtTest>

#include <stdexcept>

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

class TestDateFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatsPatternLetters_data();
    void formatsPatternLetters();
    void followsTheDateTimesOwnZone_data();
    void followsTheDateTimesOwnZone();
    void localTimeShowsWallClock();
    void onePatternFormatsManyDates();
    void invalidDateGivesEmptyText();
    void rejectsBadPatterns_data();
    void rejectsBadPatterns();
};

void TestDateFormat::formatsPatternLetters_data() {
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    const QDateTime afternoon = utc(2024, 3, 1, 14, 5, 9, 42);
    const QDateTime midnight = utc(2024, 3, 1, 0, 30);
    const QDateTime noon = utc(2024, 12, 31, 12, 0);

    QTest::newRow("history table") << afternoon << "y/MM/dd HH:mm"
                                   << "2024/03/01 14:05";
    QTest::newRow("export file name") << afternoon << "yMMdd_HHmm"
                                      << "20240301_1405";
    QTest::newRow("logger file name") << afternoon << "yyyyMMdd_kkmm"
                                      << "20240301_1405";
    QTest::newRow("logger line") << afternoon << "yyyy-MM-dd kk:mm:ss"
                                 << "2024-03-01 14:05:09";
    QTest::newRow("k is 24 at midnight") << midnight << "kk:mm"
                                         << "24:30";
    QTest::newRow("H is 00 at midnight") << midnight << "HH:mm"
                                         << "00:30";
    QTest::newRow("logger name at midnight") << midnight << "yyyyMMdd_kkmm"
                                             << "20240301_2430";
    QTest::newRow("k at noon") << noon << "k"
                               << "12";
    QTest::newRow("h is 12 at midnight") << midnight << "h a"
                                         << "12 AM";
    QTest::newRow("K is 0 at midnight") << midnight << "K"
                                        << "0";
    QTest::newRow("h afternoon") << afternoon << "hh:mm a"
                                 << "02:05 PM";
    QTest::newRow("unpadded fields") << utc(2024, 3, 1, 4, 5, 6) << "y/M/d H:m:s"
                                     << "2024/3/1 4:5:6";
    QTest::newRow("two-digit year") << afternoon << "yy"
                                    << "24";
    QTest::newRow("y is the full year") << utc(987, 6, 5, 1, 2) << "y"
                                        << "987";
    QTest::newRow("yyyy pads the year") << utc(987, 6, 5, 1, 2) << "yyyy"
                                        << "0987";
    QTest::newRow("proleptic Gregorian before 1582") << utc(1000, 1, 1, 0, 0) << "y-MM-dd"
                                                     << "1000-01-01";
    QTest::newRow("milliseconds") << afternoon << "ss.SSS"
                                  << "09.042";
    QTest::newRow("English month and day names") << afternoon << "EEE d MMM y"
                                                 << "Fri 1 Mar 2024";
    QTest::newRow("quoted literal") << afternoon << "'at' HH'h'"
                                    << "at 14h";
    QTest::newRow("unclosed quote runs to the end") << afternoon << "HH 'o clock"
                                                    << "14 o clock";
    QTest::newRow("escaped quote") << afternoon << "HH''mm"
                                   << "14'05";
    QTest::newRow("separators pass through") << afternoon << "y_MM-dd/HH.mm"
                                             << "2024_03-01/14.05";
    QTest::newRow("leap day") << utc(2024, 2, 29, 23, 59) << "y/MM/dd HH:mm"
                              << "2024/02/29 23:59";
    QTest::newRow("empty pattern") << afternoon << ""
                                   << "";
}

void TestDateFormat::formatsPatternLetters() {
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(formatDate(dateTime, pattern), expected);
}

void TestDateFormat::followsTheDateTimesOwnZone_data() {
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    const QTimeZone zurich("Europe/Zurich");
    const QTimeZone kolkata("Asia/Kolkata");
    QVERIFY(zurich.isValid());
    QVERIFY(kolkata.isValid());

    QTest::newRow("winter time") << QDateTime(QDate(2024, 1, 15), QTime(8, 0), zurich)
                                 << "y/MM/dd HH:mm xxx"
                                 << "2024/01/15 08:00 +01:00";
    QTest::newRow("summer time") << QDateTime(QDate(2024, 7, 15), QTime(8, 0), zurich)
                                 << "y/MM/dd HH:mm xxx"
                                 << "2024/07/15 08:00 +02:00";
    QTest::newRow("half-hour offset")
        << QDateTime(QDate(2024, 7, 15), QTime(0, 15), kolkata) << "yyyyMMdd_kkmm xxx"
        << "20240715_2415 +05:30";
    QTest::newRow("fixed offset") << QDateTime(QDate(2024, 3, 1), QTime(23, 30),
                                               QTimeZone(-3 * 3600))
                                  << "y/MM/dd HH:mm"
                                  << "2024/03/01 23:30";
    QTest::newRow("UTC") << utc(2024, 3, 1, 14, 5) << "HH:mm xxx"
                         << "14:05 +00:00";
}

void TestDateFormat::followsTheDateTimesOwnZone() {
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(formatDate(dateTime, pattern), expected);
}

void TestDateFormat::localTimeShowsWallClock() {
    // Whatever the machine's zone, a local date and time shows the fields it was made with.
    const QDateTime local(QDate(2024, 3, 1), QTime(14, 5), Qt::LocalTime);
    QCOMPARE(formatDate(local, QStringLiteral("y/MM/dd HH:mm")),
             QStringLiteral("2024/03/01 14:05"));
}

void TestDateFormat::onePatternFormatsManyDates() {
    // One parsed pattern across dates in zones with different offsets: each shows its own
    // wall-clock time, not the zone of the date formatted before it.
    const DatePattern pattern(QStringLiteral("y/MM/dd HH:mm"));
    QCOMPARE(pattern.pattern(), QStringLiteral("y/MM/dd HH:mm"));
    const QTimeZone zurich("Europe/Zurich");
    QCOMPARE(pattern.format(QDateTime(QDate(2024, 7, 1), QTime(9, 0), zurich)),
             QStringLiteral("2024/07/01 09:00"));
    QCOMPARE(pattern.format(utc(2024, 7, 1, 9, 0)), QStringLiteral("2024/07/01 09:00"));
    QCOMPARE(pattern.format(QDateTime(QDate(2024, 1, 1), QTime(9, 0), zurich)),
             QStringLiteral("2024/01/01 09:00"));
    QCOMPARE(pattern.format(utc(2025, 12, 31, 23, 59)), QStringLiteral("2025/12/31 23:59"));
}

void TestDateFormat::invalidDateGivesEmptyText() {
    QCOMPARE(formatDate(QDateTime(), QStringLiteral("y/MM/dd HH:mm")), QString());
}

void TestDateFormat::rejectsBadPatterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::newRow("skeleton letter j") << "y/MM/dd jj:mm";
    QTest::newRow("unknown letter t") << "HH:mm t";
    QTest::newRow("unknown letter alone") << "P";
}

void TestDateFormat::rejectsBadPatterns() {
    QFETCH(QString, pattern);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DatePattern{pattern});
}

QTEST_GUILESS_MAIN(TestDateFormat)
#include "tst_dateformat.moc"

// Commissioning plans: reading the CSV file (encodings, separators, quoting), naming monitors,
// and the whole-plan check that refuses a plan before anything is sent.

#include "commission/plan.h"
#include "config/setting.h"
#include "profiles/profile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// "row|column|message" for each failure.
QStringList failureList(const PlanReading &reading) {
    QStringList list;
    for (const PlanFailure &failure : reading.failures)
        list << QStringLiteral("%1|%2|%3").arg(failure.row).arg(failure.column, failure.message);
    return list;
}

QString valueText(const PlanRow &row, const char *key) {
    for (const PlanValue &value : row.values) {
        if (QLatin1String(value.setting->key) == QLatin1String(key))
            return value.text;
    }
    return QStringLiteral("<none>");
}

} // namespace

// Each slot is one Qt Test case; a slot with a _data companion runs once for every row that
// companion adds.
class TestPlan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsForms_data();
    void readsForms();
    void namesMonitors();
    void valuesHaveTheirTypes();
    void refusesHostilePlans_data();
    void refusesHostilePlans();
    void reportsEveryFailureAtOnce();
    void failureTextIsOneSafeLine();
    void profileValuesTakePartInChecks();
    void limitsSize();
    void readsFiles();
};

// Every form encodes the same two monitors, so readsForms checks one shape; only the second row's
// name and address vary with what each form does to quoting and text.
void TestPlan::readsForms_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<QString>("secondIp");

    QTest::newRow("comma") << QByteArray("monitor,deviceName,wifiStaticIp\n"
                                         "next,Lobby,10.0.0.5\n"
                                         "next,Hall,10.0.0.6\n")
                           << "Hall"
                           << "10.0.0.6";
    // The first three bytes are the UTF-8 byte order mark; they must not end up in the first
    // header name, or "monitor" would not be recognised.
    QTest::newRow("byte order mark, CRLF")
        << QByteArray("\xEF\xBB\xBFmonitor,deviceName,wifiStaticIp\r\n"
                      "next,Lobby,10.0.0.5\r\n"
                      "next,Hall,10.0.0.6\r\n")
        << "Hall"
        << "10.0.0.6";
    // The semicolon is taken as the separator here, so the commas inside the names stay part of
    // the values.
    QTest::newRow("semicolon, commas in values") << QByteArray("monitor;deviceName;wifiStaticIp\n"
                                                               "next;Lobby, east;10.0.0.5\n"
                                                               "next;Hall, west;10.0.0.6\n")
                                                 << "Hall, west"
                                                 << "10.0.0.6";
    // A doubled quote inside a quoted field stands for one quote, and a line break inside quotes
    // belongs to the value, so the third record spans two physical lines.
    QTest::newRow("quoted: separators, quotes, line breaks")
        << QByteArray("\"monitor\",\"deviceName\",\"wifiStaticIp\"\n"
                      "next,\"Lobby\",10.0.0.5\n"
                      "next,\"Hall \"\"B\"\",\nfloor 2\",\"10.0.0.6\"\n")
        << "Hall \"B\",\nfloor 2"
        << "10.0.0.6";
    // Empty lines are skipped rather than read as rows, and a last record without a line break is
    // still read; the name is multi-byte UTF-8 that must decode to the expected QString.
    QTest::newRow("blank lines, no final line break, UTF-8 text")
        << QByteArray("monitor,deviceName,wifiStaticIp\n\n"
                      "next,Lobby,10.0.0.5\n\n\n"
                      "next,Salle d\xE2\x80\x99\xC3\xA9t\xC3\xA9,10.0.0.6")
        << QString::fromUtf8("Salle d\u2019\u00e9t\u00e9") << "10.0.0.6";
    // Lone carriage returns end records, and blanks around header names are trimmed before the
    // names are looked up.
    QTest::newRow("old Mac line ends, header names with blanks")
        << QByteArray("monitor , deviceName ,wifiStaticIp\r"
                      "next,Lobby,10.0.0.5\r"
                      "next,Hall,10.0.0.6\r")
        << "Hall"
        << "10.0.0.6";
}

void TestPlan::readsForms() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, secondName);
    QFETCH(QString, secondIp);
    // readPlan takes the raw bytes, so finding the encoding, the line ends and the separator is
    // its work, not the caller's.
    const PlanReading reading = readPlan(bytes);
    QCOMPARE(failureList(reading), QStringList());
    QVERIFY(reading.plan);
    const Plan &plan = *reading.plan;
    // The monitor column names the target and is not one of the plan's setting columns, so three
    // header names give two columns.
    QCOMPARE(plan.columns.size(), 2);
    QCOMPARE(QLatin1String(plan.columns[0]->key), QLatin1String("deviceName"));
    QCOMPARE(QLatin1String(plan.columns[1]->key), QLatin1String("wifiStaticIp"));
    QCOMPARE(plan.rows.size(), 2);
    QCOMPARE(valueText(plan.rows[0], "wifiStaticIp"), QStringLiteral("10.0.0.5"));
    QCOMPARE(valueText(plan.rows[1], "deviceName"), secondName);
    QCOMPARE(valueText(plan.rows[1], "wifiStaticIp"), secondIp);
}

// Each spelling of a monitor becomes a PlanTarget kind: an access point name kept as written, a
// MAC address in any of three forms turned into twelve upper-case hex digits, "next" in any letter
// case and with blanks trimmed as Next with no text, and anything else as a serial kept as
// written.
void TestPlan::namesMonitors() {
    const PlanReading reading = readPlan("monitor,deviceName\n"
                                         "Norvessa-AV-410-2A9F1C,a\n"
                                         "3c:61:05:2b:00:0e,b\n"
                                         "3C-61-05-2B-00-0F,c\n"
                                         "3c61052b0010,d\n"
                                         "NEXT,e\n"
                                         "SN-2024-0042,f\n"
                                         "\" next \",g\n"
                                         "3c:61-05:2b:00:11,h\n");
    QCOMPARE(failureList(reading), QStringList());
    const QList<PlanRow> &rows = reading.plan->rows;
    using K = PlanTarget::Kind;
    const QList<PlanTarget> expected = {
        {K::ApName, "Norvessa-AV-410-2A9F1C"},
        {K::Mac, "3C61052B000E"},
        {K::Mac, "3C61052B000F"},
        {K::Mac, "3C61052B0010"},
        {K::Next, {}},
        {K::Serial, "SN-2024-0042"},
        {K::Next, {}},
        // Separators of two kinds in one address: not a MAC address, so a serial.
        {K::Serial, "3c:61-05:2b:00:11"}};
    QCOMPARE(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].target, expected[i]);
        // Row numbers count records from the header, which is row 1, so the i-th monitor is row i
        // + 2.
        QCOMPARE(rows[i].row, int(i) + 2);
    }
    // Matching before joining: the access point's name by name (letter case aside), a MAC address
    // by the six digits the name ends with.
    QVERIFY(rows[0].target.matchesApName("norvessa-av-410-2a9f1c"));
    QVERIFY(!rows[0].target.matchesApName("Norvessa-AV-410-2A9F1D"));
    // A MAC target matches an access point name ending in the last six digits of the address, here
    // 2B000E of 3C61052B000E; the model part in the middle does not matter, and a seventh trailing
    // digit breaks the match.
    QVERIFY(rows[1].target.matchesApName("Norvessa-AV-300-2B000E"));
    QVERIFY(!rows[1].target.matchesApName("Norvessa-AV-300-2B000F"));
    QVERIFY(!rows[1].target.matchesApName("Norvessa-AV-300-2B000E0"));
    // Next and Serial targets carry nothing to compare with, so both accept any access point name.
    QVERIFY(rows[4].target.matchesApName("Norvessa-AV-300-000001"));
    QVERIFY(rows[5].target.matchesApName("Norvessa-AV-300-000001"));
}

// Cells become the setting's stored type: 70 a 64-bit integer, "false" a boolean, -1.5 a real, and
// "null" the empty monostate of the nullable preferredConnection.
void TestPlan::valuesHaveTheirTypes() {
    const PlanReading reading =
        readPlan("monitor;bacnetId;wifiDhcp;tempOffset;preferredConnection;modbusAddress\n"
                 "next;70;false;-1.5;null;\n"
                 "next;;true;;1;12\n");
    QCOMPARE(failureList(reading), QStringList());
    const QList<PlanRow> &rows = reading.plan->rows;
    // Five setting columns but four values, because row 2's modbusAddress cell is empty; values
    // keep the column order.
    QCOMPARE(rows[0].values.size(), 4);
    QCOMPARE(rows[0].values[0].value, StoredValue(qint64(70)));
    QCOMPARE(rows[0].values[1].value, StoredValue(false));
    QCOMPARE(rows[0].values[2].value, StoredValue(-1.5));
    QCOMPARE(rows[0].values[3].value, StoredValue(std::monostate{}));
    // Empty cells give nothing.
    QCOMPARE(rows[1].values.size(), 3);
    // Row 3 drops bacnetId and tempOffset, so its first value is wifiDhcp and its third is
    // modbusAddress.
    QCOMPARE(QLatin1String(rows[1].values[0].setting->key), QLatin1String("wifiDhcp"));
    QCOMPARE(rows[1].values[2].value, StoredValue(qint64(12)));
}

// Each case is a plan that must be refused; faults in the header are reported at row 1, and a
// column is named by its header text or, when that is empty or lies beyond the header, as "column
// N" counting from 1.
void TestPlan::refusesHostilePlans_data() {
    QTest::addColumn<QByteArray>("bytes");
    // "row|column|start of the message" of each failure, in order.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("unknown column")
        << QByteArray("monitor,bacnetID\nnext,7\n") << QStringList{"1|bacnetID|no such setting"};
    QTest::newRow("secret column")
        << QByteArray("monitor,wifiPassword\nnext,hunter2\n")
        << QStringList{"1|wifiPassword|a secret is never taken from a plan"};
    // Both faults of the header are reported: the unknown name, and the missing target column
    // under the name "monitor".
    QTest::newRow("no monitor column")
        << QByteArray("name,deviceName\nx,y\n")
        << QStringList{"1|name|no such setting", "1|monitor|the plan has no column \"monitor\""};
    QTest::newRow("column twice") << QByteArray("monitor,bacnetId,bacnetId\nnext,1,2\n")
                                  << QStringList{"1|bacnetId|the column is named twice"};
    QTest::newRow("column without name") << QByteArray("monitor,,bacnetId\nnext,,1\n")
                                         << QStringList{"1|column 2|the column has no name"};
    QTest::newRow("not a number") << QByteArray("monitor,bacnetId\nnext,seven\n")
                                  << QStringList{
                                         "2|bacnetId|\"seven\" is not a value of this setting"};
    QTest::newRow("not a truth value")
        << QByteArray("monitor,wifiDhcp\nnext,yes\n")
        << QStringList{"2|wifiDhcp|\"yes\" is not a value of this setting"};
    // Range checks run on every cell, and the reading goes on after the first bad row, so both
    // rows are reported.
    QTest::newRow("out of range")
        << QByteArray("monitor;bacnetId;modbusAddress\nnext;4194304;1\nnext;5;256\n")
        << QStringList{"2|bacnetId|invalid value", "3|modbusAddress|invalid value"};
    QTest::newRow("address form") << QByteArray("monitor,wifiStaticIp\nnext,10.0.0.300\n")
                                  << QStringList{"2|wifiStaticIp|invalid IP"};
    QTest::newRow("choice no monitor has")
        << QByteArray("monitor,modbusRate\nnext,1234\n")
        << QStringList{"2|modbusRate|\u201c1234\u201d is not one of the choices"};
    // For a repeated monitor the later row is reported, quoting its own spelling and naming the
    // earlier row; access point names and serials are compared without letter case.
    QTest::newRow("access point named twice")
        << QByteArray("monitor,deviceName\nNorvessa-AV-410-2A9F1C,a\nnorvessa-av-410-2a9f1c,b\n")
        << QStringList{"3|monitor|the monitor \"norvessa-av-410-2a9f1c\" is also named in row 2"};
    // Repeats are found on the normalised MAC address, so two spellings of one address clash and
    // the message quotes the normalised form.
    QTest::newRow("MAC address twice, two spellings")
        << QByteArray("monitor,deviceName\n3c:61:05:2a:9f:1c,a\n3C61052A9F1C,b\n")
        << QStringList{"3|monitor|the monitor \"3C61052A9F1C\" is also named in row 2"};
    // Two different MAC addresses with the same last six digits are refused too, since matching an
    // access point name uses only those six.
    QTest::newRow("MAC addresses ending alike")
        << QByteArray("monitor,deviceName\n3c:61:05:2a:9f:1c,a\n00:11:22:2a:9f:1c,b\n")
        << QStringList{"3|monitor|the MAC address \"0011222A9F1C\" ends in 2A9F1C"};
    QTest::newRow("serial twice") << QByteArray("monitor,deviceName\nSN1,a\nsn1,b\n")
                                  << QStringList{
                                         "3|monitor|the monitor \"sn1\" is also named in row 2"};
    // Static addresses are compared across the interface columns, and the message names the row
    // and the column where the address was first given.
    QTest::newRow("static address twice, across interfaces")
        << QByteArray("monitor,wifiStaticIp,ethernetStaticIp\nnext,10.0.0.5,\nnext,,10.0.0.5\n")
        << QStringList{"3|ethernetStaticIp|the static IP address \"10.0.0.5\" is also given in "
                       "row 2 (column \"wifiStaticIp\")"};
    // IPv6 addresses are compared without letter case, so fd00::a and FD00::A clash.
    QTest::newRow("IPv6 address twice, other letter case")
        << QByteArray("monitor,wifiStaticIp\nnext,fd00::a\nnext,FD00::A\n")
        << QStringList{"3|wifiStaticIp|the static IP address \"FD00::A\" is also given in row 2"};
    // Three repeats in one row give three failures, in column order.
    QTest::newRow("BACnet, MS/TP and Modbus numbers twice")
        << QByteArray("monitor;bacnetId;mstpMacAddr;modbusAddress\n"
                      "next;70;3;9\nnext;71;4;10\nnext;70;3;9\n")
        << QStringList{"4|bacnetId|the BACnet instance number \"70\" is also given in row 2",
                       "4|mstpMacAddr|the MS/TP MAC address \"3\" is also given in row 2",
                       "4|modbusAddress|the Modbus address \"9\" is also given in row 2"};
    // A row with more fields than header names is reported at the first surplus column.
    QTest::newRow("too many fields")
        << QByteArray("monitor,deviceName\nnext,a,b\n")
        << QStringList{"2|column 3|the row has 3 fields; the header names 2 columns"};
    QTest::newRow("quote never closed")
        << QByteArray("monitor,deviceName\nnext,\"Lobby\nnext,Hall\n")
        << QStringList{"2|column 2|a quoted field is not closed"};
    QTest::newRow("text after closing quote")
        << QByteArray("monitor,deviceName\nnext,\"Lobby\"east\n")
        << QStringList{"2|column 2|text after the closing quote"};
    QTest::newRow("not UTF-8") << QByteArray("monitor,deviceName\nnext,Caf\xE9\n")
                               << QStringList{"2|deviceName|the text is not UTF-8"};
    // The length 8 is given because the embedded zero bytes would otherwise end the literal; the
    // UTF-16 byte order mark makes the whole file refused at row 1.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFEm\0o\0n\0", 8)
                            << QStringList{"1|column 1|the file is UTF-16"};
    QTest::newRow("empty file") << QByteArray("\xEF\xBB\xBF")
                                << QStringList{"1|column 1|the plan is empty"};
    // A header followed only by a blank line is refused, the failure pointing at row 2.
    QTest::newRow("header only") << QByteArray("monitor,deviceName\n\n")
                                 << QStringList{"2|monitor|the plan names no monitor"};
    QTest::newRow("row naming no monitor") << QByteArray("monitor,deviceName\n ,Lobby\n")
                                           << QStringList{"2|monitor|no monitor is named"};
    // The quoted line break keeps "two\nlines" in row 2, so the next record is row 3 although it
    // starts on the fourth line; its bacnetId 1 then repeats row 2's.
    QTest::newRow("a line break inside quotes stays in its row")
        << QByteArray("monitor,deviceName,bacnetId\nnext,\"two\nlines\",1\nnext,x,1\n")
        << QStringList{"3|bacnetId|the BACnet instance number \"1\" is also given in row 2"};
}

// startsWith lets a message carry more after the expected part, while the count must match
// exactly, so no extra failure slips through.
void TestPlan::refusesHostilePlans() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    const PlanReading reading = readPlan(bytes);
    QVERIFY2(!reading.plan, "a plan with a failure is never given out");
    const QStringList found = failureList(reading);
    QCOMPARE(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i)
        QVERIFY2(found[i].startsWith(expected[i]), qPrintable(found[i]));
}

// Fifty rows: Room i sits on row i + 1 with address 10.1.0.i and bacnetId 1000 + i.
void TestPlan::reportsEveryFailureAtOnce() {
    // A fifty-monitor plan with three faults deep in it: all three are named, nothing is given.
    QByteArray bytes = "monitor;deviceName;wifiStaticIp;bacnetId\n";
    for (int i = 1; i <= 50; ++i)
        bytes += QStringLiteral("next;Room %1;10.1.0.%1;%2\n").arg(i).arg(1000 + i).toUtf8();
    bytes.replace("10.1.0.20;", "10.1.0.7;");
    // The bacnetId of Room 33, 1033 on row 34, becomes -3.
    bytes.replace(";1033\n", ";-3\n");
    // Row 45 gets an extra field, five against four header names.
    bytes.replace("Room 44;", "Room 44;east;");
    const PlanReading reading = readPlan(bytes);
    QVERIFY(!reading.plan);
    // Failures come in row order, and here the whole message is compared, including its advice and
    // the quoted value.
    QCOMPARE(failureList(reading),
             (QStringList{"21|wifiStaticIp|the static IP address \"10.1.0.7\" is also given in "
                          "row 8 (column \"wifiStaticIp\"); each monitor needs its own",
                          "34|bacnetId|invalid value (\"-3\")",
                          "45|column 5|the row has 5 fields; the header names 4 columns"}));
}

void TestPlan::failureTextIsOneSafeLine() {
    // The quoted header cell holds an escape character and a line break, so one unknown column
    // with a hostile name is read.
    const PlanReading reading = readPlan("monitor,\"evil\x1B[2J\nkey\"\nnext,1\n");
    QCOMPARE(reading.failures.size(), 1);
    const QString text = reading.failures.first().text();
    QVERIFY2(text.startsWith(QStringLiteral("row 1, column \"evil\\u{001B}[2J\\u{000A}key\"")),
             qPrintable(text));
    QVERIFY(!text.contains(QLatin1Char('\n')));
    QVERIFY(!text.contains(QChar(0x1B)));
}

void TestPlan::profileValuesTakePartInChecks() {
    // The row's values are checked with the profile's and its own as the rest of the
    // configuration; a value one row gives does not leak into the next.
    Profile profile;
    profile.name = QStringLiteral("site");
    profile.values.insert(QStringLiteral("wifiDhcp"), false);
    const QByteArray bytes = "monitor,wifiStaticIp,bacnetId\nnext,10.0.0.5,1\nnext,10.0.0.6,2\n";
    const PlanReading reading = readPlan(bytes, &profile);
    QCOMPARE(failureList(reading), QStringList());
    QCOMPARE(reading.plan->rows.size(), 2);
    // A profile value of the wrong type (an older file) is not taken into the checks.
    profile.values.insert(QStringLiteral("bacnetPort"), QStringLiteral("x"));
    // The text "x" for the integer bacnetPort is left out of the checks rather than reported, so
    // the plan still reads without failure.
    QCOMPARE(failureList(readPlan(bytes, &profile)), QStringList());
}

// One header and kMaxPlanRows + 1 monitor rows: with a limit of 3 the four rows sit on rows 2 to
// 5, and the failure names row 5, the first one past the limit.
void TestPlan::limitsSize() {
    QByteArray bytes = "monitor\n";
    for (int i = 0; i <= kMaxPlanRows; ++i)
        bytes += "next\n";
    const PlanReading reading = readPlan(bytes);
    QVERIFY(!reading.plan);
    QCOMPARE(failureList(reading),
             QStringList{QStringLiteral("%1|column 1|a plan holds at most %2 monitors")
                             .arg(kMaxPlanRows + 2)
                             .arg(kMaxPlanRows)});
}

// readPlanFile reads a file and parses it as readPlan does; its third argument, when given,
// receives the bytes it read.
void TestPlan::readsFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plan.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("monitor,deviceName\nnext,Lobby\n");
    }
    QByteArray bytes;
    PlanReading reading = readPlanFile(path, nullptr, &bytes);
    QCOMPARE(failureList(reading), QStringList());
    QCOMPARE(bytes, QByteArray("monitor,deviceName\nnext,Lobby\n"));

    // A file that cannot be read gives one failure at row 0, outside any row, whose text names the
    // path.
    reading = readPlanFile(dir.filePath(QStringLiteral("missing.csv")));
    QCOMPARE(reading.failures.size(), 1);
    QCOMPARE(reading.failures.first().row, 0);
    QVERIFY(reading.failures.first().text().startsWith(QStringLiteral("the plan \"")));
    QVERIFY(reading.failures.first().text().contains(QStringLiteral("missing.csv")));

    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over kMaxPlanBytes is refused; the content is only blanks, so size alone
        // decides.
        file.write(QByteArray(kMaxPlanBytes + 1, ' '));
    }
    reading = readPlanFile(path);
    QVERIFY(!reading.plan);
    QVERIFY(reading.failures.first().text().contains(QStringLiteral("larger than 4 MiB")));
}

// Runs the test cases without a GUI application object.
QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"

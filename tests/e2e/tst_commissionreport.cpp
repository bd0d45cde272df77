// The commissioning report: what the CSV and JSON files say of each monitor, how text from a
// monitor is written into them, and how the files are written (owner only, whole or not at all).

#include "commission/commissionreport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

CommissionSummary sampleSummary() {
    CommissionSummary summary;
    summary.run.id = QStringLiteral("3f2a9c1e-0000-4000-8000-000000000001");
    summary.run.profile = QStringLiteral("Tower B");
    summary.run.startedAt = QDateTime(QDate(2026, 12, 17), QTime(6, 5, 9));
    CommissionedMonitor done;
    done.apName = QStringLiteral("Norvessa-AV-410-C00001");
    done.planRow = 2;
    done.step = MonitorStep::Done;
    done.udid = QStringLiteral("tower-1");
    done.model = QStringLiteral("AV-410");
    done.firmware = QStringLiteral("3.1.2");
    done.applied = QStringList{"brokerUri", "bacnetId"};
    done.secrets = QStringList{"Wi-Fi: Password", "MQTT: Password"};
    done.unsupported = QStringList{"ntpHostname"};
    done.elapsedMs = 1234;
    CommissionedMonitor hostile;
    // What a monitor reports can hold formulas, separators, quotes and terminal escapes.
    hostile.apName = QStringLiteral("Norvessa-CU-720-C00002");
    hostile.step = MonitorStep::Failed;
    hostile.udid = QStringLiteral("=HYPERLINK(\"http://x\")");
    hostile.model = QStringLiteral("CU,720");
    hostile.firmware = QStringLiteral("3.1\x1b[2J\n2");
    hostile.reason = QStringLiteral("the monitor at 192.168.10.1:80 cannot be read: timed out");
    summary.monitors = {done, hostile};
    return summary;
}

} // namespace

class TestCommissionReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void csvRows();
    void json();
    void paths_data();
    void paths();
    void filesAreTheOwnersAlone();
    void unwritableFolderIsNamed();
};

void TestCommissionReport::csvRows() {
    const QString csv = QString::fromUtf8(commissionReportCsv(sampleSummary()));
    const QStringList rows = csv.split(QStringLiteral("\r\n"));
    QCOMPARE(rows.size(), 4); // header, two monitors, the empty rest after the last line end
    QCOMPARE(rows[0], QStringLiteral("ap_name,plan_row,udid,model,firmware,outcome,reason,"
                                     "settings_applied,secrets_applied,settings_not_taken,"
                                     "seconds"));
    QCOMPARE(rows[1], QStringLiteral("Norvessa-AV-410-C00001,2,tower-1,AV-410,3.1.2,done,,"
                                     "brokerUri bacnetId,Wi-Fi: Password; MQTT: Password,"
                                     "ntpHostname,1.234"));
    // A formula is text, a separator is quoted, an escape cannot steer a terminal, a line break
    // cannot split the row.
    QCOMPARE(rows[2], QStringLiteral("Norvessa-CU-720-C00002,,\"'=HYPERLINK(\"\"http://x\"\")\","
                                     "\"CU,720\",3.1\\u{001B}[2J\\u{000A}2,failed,the monitor at "
                                     "192.168.10.1:80 cannot be read: timed out,,,,0.000"));
    QVERIFY(rows[3].isEmpty());
}

void TestCommissionReport::json() {
    CommissionSummary summary = sampleSummary();
    summary.run.finishedAt = QDateTime(QDate(2026, 12, 17), QTime(6, 9, 0));
    const QJsonObject json = QJsonDocument::fromJson(commissionReportJson(summary)).object();
    QCOMPARE(json.value("run").toString(), summary.run.id);
    QCOMPARE(json.value("profile").toString(), QStringLiteral("Tower B"));
    QVERIFY(json.value("plan_sha256").isNull());
    QCOMPARE(json.value("started").toString(), QStringLiteral("2026-12-17T06:05:09"));
    QCOMPARE(json.value("finished").toString(), QStringLiteral("2026-12-17T06:09:00"));
    QCOMPARE(json.value("done").toInt(), 1);
    QCOMPARE(json.value("failed").toInt(), 1);
    QCOMPARE(json.value("skipped").toInt(), 0);
    const QJsonArray monitors = json.value("monitors").toArray();
    QCOMPARE(monitors.size(), 2);
    const QJsonObject first = monitors[0].toObject();
    QCOMPARE(first.keys().size(), 11);
    QCOMPARE(first.value("plan_row").toInt(), 2);
    QCOMPARE(first.value("secrets_applied").toArray(),
             (QJsonArray{"Wi-Fi: Password", "MQTT: Password"}));
    QCOMPARE(first.value("settings_not_taken").toArray(), QJsonArray{"ntpHostname"});
    QCOMPARE(first.value("seconds").toDouble(), 1.234);
    const QJsonObject second = monitors[1].toObject();
    QVERIFY(second.value("plan_row").isNull());
    QCOMPARE(second.value("outcome").toString(), QStringLiteral("failed"));
    QCOMPARE(second.value("firmware").toString(), QStringLiteral("3.1\\u{001B}[2J\\u{000A}2"));
    // A run that is not finished says so.
    summary.run.finishedAt.reset();
    QVERIFY(
        QJsonDocument::fromJson(commissionReportJson(summary)).object().value("finished").isNull());
}

void TestCommissionReport::paths_data() {
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("json");
    QTest::newRow("csv") << "/tmp/tower.csv"
                         << "/tmp/tower.json";
    QTest::newRow("upper case") << "/tmp/tower.CSV"
                                << "/tmp/tower.json";
    QTest::newRow("no suffix") << "/tmp/tower"
                               << "/tmp/tower.json";
    QTest::newRow("other suffix") << "/tmp/tower.txt"
                                  << "/tmp/tower.txt.json";
    QTest::newRow("dot in folder") << "/tmp/site.v2/report"
                                   << "/tmp/site.v2/report.json";
}

void TestCommissionReport::paths() {
    QFETCH(QString, csv);
    QFETCH(QString, json);
    QCOMPARE(jsonReportPath(csv), json);
    CommissioningRun run;
    run.id = QStringLiteral("3f2a9c1e-aaaa-4000-8000-000000000001");
    run.startedAt = QDateTime(QDate(2026, 12, 17), QTime(6, 5, 9));
    QCOMPARE(defaultCommissionReportPath(QStringLiteral("/home/ana/Documents"), run),
             QStringLiteral("/home/ana/Documents/commissioning-20261217-060509-3f2a9c1e.csv"));
}

void TestCommissionReport::filesAreTheOwnersAlone() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("tower.csv"));
    const QString json = dir.filePath(QStringLiteral("tower.json"));
    // Earlier files that everybody could read, and a umask that would keep nothing back.
    for (const QString &path : {csv, json}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther | QFile::WriteOther));
    }
    const mode_t before = ::umask(0);
    writeCommissionReport(sampleSummary(), csv);
    ::umask(before);
    for (const QString &path : {csv, json}) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), commissionReportCsv(sampleSummary()));
}

void TestCommissionReport::unwritableFolderIsNamed() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("missing/tower.csv"));
    try {
        writeCommissionReport(sampleSummary(), csv);
        QFAIL("a report in a folder that does not exist was written");
    } catch (const std::runtime_error &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(csv), error.what());
    }
    QVERIFY(!QFile::exists(csv));
}

QTEST_GUILESS_MAIN(TestCommissionReport)
#include "tst_commissionreport.moc"

/*
 * Tests CommissioningStore, the record of commissioning runs and each monitor's progress in them.
 * It covers step names, how runs are found again after a reopen, timestamps and attempt counts as
 * a monitor moves through its steps, listing order, file permissions, errors that name a bad
 * record's key, and removal. The executable is also its own writer child: main() checks an
 * environment variable before anything else, and survivesKillMidWrite starts this program again
 * with it set, kills it mid-write and checks what the store kept.
 */
#include "base/errors.h"
#include "db/commissioning.h"
#include "db/store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cstdio>
#include <memory>

// Lets MonitorStep and StoredRecord serve as QTest data columns.
Q_DECLARE_METATYPE(MonitorStep)
Q_DECLARE_METATYPE(StoredRecord)

namespace {

// Set in the environment of a child copy of this suite: it starts a run in the store of the
// named directory and then records one monitor after the other as done, saying "saved N"
// after each write has returned, until it is killed.
const char writerSwitch[] = "NCT_COMMISSIONING_WRITE_UNTIL_KILLED";

// n is written as six hex digits, zero-padded, and the whole name is upper-cased: n = 26 ends in
// -00001A.
QString apName(int n) {
    return QStringLiteral("Norvessa-AV-410-%1").arg(n, 6, 16, QLatin1Char('0')).toUpper();
}

// Only name, step and position are set; everything else, udid and times included, keeps its
// default.
MonitorProgress monitor(const QString &name, MonitorStep step, int position = 0) {
    MonitorProgress progress;
    progress.apName = name;
    progress.step = step;
    progress.position = position;
    return progress;
}

// The run id is printed first so the parent can find the run. Each monitor is saved twice, Saving
// then Done, and only then is "saved n" printed and flushed. A line the parent reads therefore
// always follows a completed Done write; without the fflush, stdout would stay buffered on a pipe.
int writeUntilKilled(const QString &dir) {
    Store store;
    store.init(dir);
    CommissioningStore runs(store);
    const CommissioningRun run =
        runs.startRun(QStringLiteral("Building 7"), CommissioningStore::planHash("plan"));
    std::printf("run %s\n", qPrintable(run.id));
    std::fflush(stdout);
    // The parent kills this process; a minute of writing is far more than it waits for.
    QDeadlineTimer deadline(60000);
    for (int n = 0; !deadline.hasExpired(); ++n) {
        MonitorProgress progress = monitor(apName(n), MonitorStep::Saving, n);
        progress.udid = QStringLiteral("udid-%1").arg(n);
        runs.saveProgress(run.id, progress);
        progress.step = MonitorStep::Done;
        runs.saveProgress(run.id, progress);
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
    // Reached only if the minute runs out; the parent expects a crash exit, so any return fails
    // it.
    return 3;
}

} // namespace

// The commissioning runs' own store: a run's identity and each monitor's progress, durable
// write by write.
class TestCommissioning : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stepNames_data();
    void stepNames();
    void runIdentity();
    void progressThroughTheSteps();
    void monitorsInTheirOrder();
    void storeIsPrivateBesideTheOthers();
    void unreadableRecordsNameTheirKey_data();
    void unreadableRecordsNameTheirKey();
    void progressNeedsItsRun();
    void removingARunRemovesItsMonitors();
    void survivesKillMidWrite();
};

void TestCommissioning::stepNames_data() {
    QTest::addColumn<MonitorStep>("step");
    QTest::addColumn<QString>("name");
    QTest::newRow("waiting") << MonitorStep::Waiting << QStringLiteral("waiting");
    QTest::newRow("joining") << MonitorStep::Joining << QStringLiteral("joining");
    QTest::newRow("reading") << MonitorStep::Reading << QStringLiteral("reading");
    QTest::newRow("saving") << MonitorStep::Saving << QStringLiteral("saving");
    QTest::newRow("done") << MonitorStep::Done << QStringLiteral("done");
    QTest::newRow("failed") << MonitorStep::Failed << QStringLiteral("failed");
    QTest::newRow("skipped") << MonitorStep::Skipped << QStringLiteral("skipped");
}

// Names are lower case and matched exactly: the upper-cased name gives no step.
void TestCommissioning::stepNames() {
    QFETCH(MonitorStep, step);
    QFETCH(QString, name);
    QCOMPARE(monitorStepName(step), name);
    QCOMPARE(monitorStepFromName(name), std::optional<MonitorStep>(step));
    QVERIFY(!monitorStepFromName(name.toUpper()));
}

void TestCommissioning::runIdentity() {
    QTemporaryDir dir;
    // Two plans one word apart give different hashes of 64 characters each.
    const QString planA = CommissioningStore::planHash("monitor;dname\nnext;Lobby\n");
    const QString planB = CommissioningStore::planHash("monitor;dname\nnext;Hall\n");
    QCOMPARE(planA.size(), 64);
    QCOMPARE(CommissioningStore::planHash(""),
             QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    QString first;
    QString second;
    {
        CommissioningStore store(dir.path());
        const QDateTime before = QDateTime::currentDateTime();
        const CommissioningRun run = store.startRun(QStringLiteral("Building 7"), planA);
        // A millisecond of slack against the clock read just before.
        QVERIFY(run.startedAt >= before.addMSecs(-1));
        QCOMPARE(QUuid::fromString(run.id).version(), QUuid::Random);
        QCOMPARE(store.run(run.id), std::optional<CommissioningRun>(run));
        first = run.id;
        QTest::qWait(5); // a later start time for the second run
        second = store.startRun(QStringLiteral("Building 7"), QString()).id;
        QVERIFY(first != second);
    }
    // Opened again, as after a restart.
    CommissioningStore store(dir.path());
    QCOMPARE(store.runs().size(), 2);
    // Listed newest first: the second run, started later, leads.
    QCOMPARE(store.runs().first().id, second);
    // unfinishedRun matches both the profile name and the plan hash exactly; an empty hash finds
    // only the run started with an empty hash.
    QCOMPARE(store.unfinishedRun(QStringLiteral("Building 7"), planA)->id, first);
    QCOMPARE(store.unfinishedRun(QStringLiteral("Building 7"), QString())->id, second);
    QVERIFY(!store.unfinishedRun(QStringLiteral("Building 7"), planB));
    QVERIFY(!store.unfinishedRun(QStringLiteral("Building 8"), planA));
    QVERIFY(!store.run(QStringLiteral("no-such-run")));

    // Finishing stamps finishedAt and takes the run out of unfinishedRun's reach; an unknown id
    // throws StoreError.
    store.finishRun(first);
    QVERIFY(store.run(first)->finishedAt);
    QVERIFY(!store.unfinishedRun(QStringLiteral("Building 7"), planA));
    QVERIFY_THROWS_EXCEPTION(StoreError, store.finishRun(QStringLiteral("no-such-run")));
}

void TestCommissioning::progressThroughTheSteps() {
    QTemporaryDir dir;
    CommissioningStore store(dir.path());
    const QString run = store.startRun(QStringLiteral("p"), QString()).id;
    const QString name = apName(1);

    // Waiting starts nothing: no start time and no attempt. The first Joining stamps startedAt and
    // counts attempt 1.
    MonitorProgress waiting = store.saveProgress(run, monitor(name, MonitorStep::Waiting, 3));
    QVERIFY(!waiting.startedAt);
    QVERIFY(!waiting.finishedAt);
    QCOMPARE(waiting.attempts, 0);

    const MonitorProgress joining = store.saveProgress(run, monitor(name, MonitorStep::Joining, 3));
    QVERIFY(joining.startedAt);
    QCOMPARE(joining.attempts, 1);
    QTest::qWait(5);
    MonitorProgress reading = monitor(name, MonitorStep::Reading, 3);
    reading.udid = QStringLiteral("udid-1");
    reading = store.saveProgress(run, reading);
    // Started once, whatever comes after; the attempt goes on.
    QCOMPARE(reading.startedAt, joining.startedAt);
    QVERIFY(reading.updatedAt > joining.updatedAt);
    QCOMPARE(reading.attempts, 1);
    QVERIFY(!store.isDone(run, QStringLiteral("udid-1")));

    MonitorProgress failed = reading;
    failed.step = MonitorStep::Failed;
    failed.reason = QStringLiteral("the monitor did not answer");
    failed = store.saveProgress(run, failed);
    // A final step stamps finishedAt.
    QVERIFY(failed.finishedAt);
    QCOMPARE(store.progress(run, name), std::optional<MonitorProgress>(failed));

    // A retry is a new attempt; it has not finished until it ends again.
    MonitorProgress retry = failed;
    retry.step = MonitorStep::Joining;
    retry.reason.clear();
    // Going back to Joining after Failed counts attempt 2 and clears finishedAt, while startedAt
    // keeps the first joining's time.
    retry = store.saveProgress(run, retry);
    QCOMPARE(retry.attempts, 2);
    QVERIFY(!retry.finishedAt);
    QCOMPARE(retry.startedAt, joining.startedAt);

    retry.step = MonitorStep::Saving;
    store.saveProgress(run, retry);
    QVERIFY(!store.isDone(run, QStringLiteral("udid-1")));
    retry.step = MonitorStep::Done;
    const MonitorProgress done = store.saveProgress(run, retry);
    QVERIFY(done.isDone());
    QCOMPARE(done.attempts, 2);
    // A caller that does not store its joining counts the attempt itself; a smaller count never
    // takes one back.
    MonitorProgress counted = done;
    counted.step = MonitorStep::Failed;
    counted.attempts = 3;
    // The count kept is the larger of stored and given: 3 over 2 raises it, and 0 under 3 leaves
    // it at 3.
    QCOMPARE(store.saveProgress(run, counted).attempts, 3);
    counted.step = MonitorStep::Done;
    counted.attempts = 0;
    QCOMPARE(store.saveProgress(run, counted).attempts, 3);
    // isDone looks up by udid within one run; an empty udid never counts as done.
    QVERIFY(store.isDone(run, QStringLiteral("udid-1")));
    QVERIFY(!store.isDone(run, QStringLiteral("udid-2")));
    QVERIFY(!store.isDone(run, QString()));
    // Another run knows nothing of it.
    const QString other = store.startRun(QStringLiteral("p"), QString()).id;
    QVERIFY(!store.isDone(other, QStringLiteral("udid-1")));
    QVERIFY(store.monitors(other).isEmpty());
}

void TestCommissioning::monitorsInTheirOrder() {
    QTemporaryDir dir;
    CommissioningStore store(dir.path());
    const QString run = store.startRun(QStringLiteral("p"), QString()).id;
    // Names that sort otherwise than their places, one with a slash, and equal places.
    store.saveProgress(run, monitor(QStringLiteral("Norvessa-Z"), MonitorStep::Waiting, 0));
    store.saveProgress(run, monitor(QStringLiteral("Norvessa-A/B"), MonitorStep::Waiting, 2));
    store.saveProgress(run, monitor(QStringLiteral("Norvessa-M"), MonitorStep::Skipped, 1));
    store.saveProgress(run, monitor(QStringLiteral("Norvessa-B"), MonitorStep::Waiting, 2));
    QStringList order;
    for (const MonitorProgress &progress : store.monitors(run))
        order.append(progress.apName);
    QCOMPARE(order, (QStringList{QStringLiteral("Norvessa-Z"), QStringLiteral("Norvessa-M"),
                                 QStringLiteral("Norvessa-A/B"), QStringLiteral("Norvessa-B")}));
}

void TestCommissioning::storeIsPrivateBesideTheOthers() {
    QTemporaryDir dir;
    const QString storeDir = dir.filePath(QStringLiteral("norvessa_configuration_tool"));
    Store local;
    // A Store not yet given its directory by init() is refused with StoreError.
    QVERIFY_THROWS_EXCEPTION(StoreError, CommissioningStore{local});
    local.init(storeDir);
    CommissioningStore store(local);
    store.startRun(QStringLiteral("p"), QString());
    // The commissioning records get their own file in the store's directory, readable and writable
    // by the owner only.
    const QString file = Store::filePath(storeDir, QStringLiteral("commissioning"));
    QVERIFY(QFile::exists(file));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(file).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The history keeps its own file and layout.
    QVERIFY(local.devices().keys().isEmpty());
}

void TestCommissioning::unreadableRecordsNameTheirKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<StoredRecord>("record");

    // Each row puts a record that the reader must reject under a run or monitor key. In the
    // monitor rows the test replaces field 2 with an unknown step name and field 1 with text where
    // the position goes.
    StoredRecord notARun;
    notARun.type = 1;
    notARun.fields = {{0, QStringLiteral("x")}};
    QTest::newRow("a record of another type") << QStringLiteral("run/x") << notARun;

    StoredRecord runWithoutProfile;
    runWithoutProfile.type = CommissioningRun::recordType;
    runWithoutProfile.fields = {{0, QStringLiteral("x")}, {1, QDateTime::currentDateTime()}};
    QTest::newRow("a run without its profile") << QStringLiteral("run/x") << runWithoutProfile;

    MonitorProgress flying = monitor(QStringLiteral("Norvessa-1"), MonitorStep::Waiting);
    flying.updatedAt = QDateTime::currentDateTime();
    StoredRecord unknownStep = std::get<StoredRecord>(flying.toStoredValue());
    unknownStep.fields[2].value = QStringLiteral("flying");
    QTest::newRow("an unknown step") << QStringLiteral("monitor/x/Norvessa-1") << unknownStep;

    StoredRecord textPosition = std::get<StoredRecord>(flying.toStoredValue());
    textPosition.fields[1].value = QStringLiteral("first");
    QTest::newRow("a position that is no number")
        << QStringLiteral("monitor/x/Norvessa-1") << textPosition;
}

// The records are written straight through a KeyValueStore on the commissioning file, past
// CommissioningStore's own checks. The block closes both before the store is opened again to read.
void TestCommissioning::unreadableRecordsNameTheirKey() {
    QFETCH(QString, key);
    QFETCH(StoredRecord, record);
    QTemporaryDir dir;
    {
        // Written beside a good run, as another version of the tool or a damaged file might.
        CommissioningStore store(dir.path());
        KeyValueStore raw(Store::filePath(dir.path(), QStringLiteral("commissioning")));
        MonitorProgress good = monitor(QStringLiteral("Norvessa-0"), MonitorStep::Waiting);
        good.updatedAt = QDateTime::currentDateTime();
        CommissioningRun run;
        run.id = QStringLiteral("x");
        run.startedAt = QDateTime::currentDateTime();
        raw.put(QStringLiteral("run/x"), run.toStoredValue());
        raw.put(QStringLiteral("monitor/x/Norvessa-0"), good.toStoredValue());
        raw.put(key, record);
    }
    CommissioningStore store(dir.path());
    try {
        // Run keys are read through run() and monitor keys through monitors(); either must throw a
        // FormatError naming the bad key, not the good records beside it.
        if (key.startsWith(QLatin1String("run/")))
            store.run(QStringLiteral("x"));
        else
            store.monitors(QStringLiteral("x"));
        QFAIL("the record was read");
    } catch (const FormatError &error) {
        QCOMPARE(QString::fromStdString(error.member()), key);
    }
}

void TestCommissioning::progressNeedsItsRun() {
    QTemporaryDir dir;
    CommissioningStore store(dir.path());
    // Progress for a run that was never started throws StoreError and leaves nothing behind.
    QVERIFY_THROWS_EXCEPTION(
        StoreError, store.saveProgress(QStringLiteral("nobody"),
                                       monitor(QStringLiteral("Norvessa-1"), MonitorStep::Done)));
    QVERIFY(store.monitors(QStringLiteral("nobody")).isEmpty());
}

void TestCommissioning::removingARunRemovesItsMonitors() {
    QTemporaryDir dir;
    CommissioningStore store(dir.path());
    const QString gone = store.startRun(QStringLiteral("p"), QString()).id;
    const QString kept = store.startRun(QStringLiteral("p"), QString()).id;
    // Both runs hold a monitor of the same name, so removal must go by run, not by monitor name.
    store.saveProgress(gone, monitor(apName(1), MonitorStep::Done));
    store.saveProgress(kept, monitor(apName(1), MonitorStep::Failed));
    store.removeRun(gone);
    QVERIFY(!store.run(gone));
    QVERIFY(store.monitors(gone).isEmpty());
    QCOMPARE(store.monitors(kept).size(), 1);
    QCOMPARE(store.runs().size(), 1);
    // A removed run takes no more progress, for a monitor it had as for any other.
    QVERIFY_THROWS_EXCEPTION(StoreError,
                             store.saveProgress(gone, monitor(apName(1), MonitorStep::Failed)));
    QVERIFY(store.monitors(gone).isEmpty());
}

// The child is this same executable, told by the environment where to write. ForwardedErrorChannel
// shows its stderr in the test log while its stdout comes here through a pipe.
void TestCommissioning::survivesKillMidWrite() {
    QTemporaryDir dir;
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(writerSwitch), dir.path());
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(writer.waitForStarted());

    // Killed while it writes, at whatever point of a write that is.
    QByteArray said;
    // Reads until 25 saved lines have arrived or 30 seconds pass with no output, then kills;
    // CrashExit confirms the child died rather than returning.
    while (said.count("saved ") < 25 && writer.waitForReadyRead(30000))
        said += writer.readAllStandardOutput();
    writer.kill();
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    // Lines flushed before the kill can still be read after it.
    said += writer.readAllStandardOutput();

    QString run;
    int acknowledged = -1;
    // The last saved line wins: with 25 lines read, acknowledged is at least 24.
    for (const QByteArray &line : said.split('\n')) {
        if (line.startsWith("run "))
            run = QString::fromLatin1(line.mid(4));
        else if (line.startsWith("saved "))
            acknowledged = line.mid(6).toInt();
    }
    QVERIFY2(!run.isEmpty() && acknowledged >= 24, said.constData());

    // Opened again: the run is there, unfinished, and every monitor whose write had returned
    // is done; the one being written, if any, is saving or done, never half of either.
    Store local;
    local.init(dir.path());
    CommissioningStore store(local);
    QCOMPARE(
        store.unfinishedRun(QStringLiteral("Building 7"), CommissioningStore::planHash("plan"))->id,
        run);
    const QList<MonitorProgress> monitors = store.monitors(run);
    // With acknowledged = 24, monitors 0 to 24 must all be there, 25 records, and a 26th may exist
    // for the write cut short: 25 or 26 in all.
    QVERIFY(monitors.size() >= acknowledged + 1);
    QVERIFY(monitors.size() <= acknowledged + 2);
    for (int n = 0; n <= acknowledged; ++n) {
        QVERIFY2(store.isDone(run, QStringLiteral("udid-%1").arg(n)), qPrintable(apName(n)));
        // monitors() lists by position and the child used n as the position, so index n is monitor
        // n.
        QCOMPARE(monitors[n].apName, apName(n));
    }
    if (monitors.size() == acknowledged + 2) {
        const MonitorStep last = monitors.last().step;
        QVERIFY(last == MonitorStep::Saving || last == MonitorStep::Done);
    }
}

// Checked before any QCoreApplication exists, so the writer child runs no tests; the suite needs
// its own main for this check.
int main(int argc, char *argv[]) {
    const QByteArray writerDir = qgetenv(writerSwitch);
    if (!writerDir.isEmpty())
        return writeUntilKilled(QString::fromLocal8Bit(writerDir));

    QCoreApplication app(argc, argv);
    TestCommissioning test;
    // Gives QtTest this file's source path for finding test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commissioning.moc"

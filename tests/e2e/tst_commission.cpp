// Commissioning a building headless, as an installer runs it: the built program with
// --commission, no display and no secret service, against a fleet of simulated monitors behind
// the NetworkManager stand-in. What it prints, its exit status, what each monitor holds
// afterwards (the simulator's state files), the report, and the Wi-Fi connections left.

#include "db/commissioning.h"
#include "db/devices.h"
#include "db/store.h"
#include "fleetfile.h"
#include "fleetsite.h"
#include "profiles/profile.h"
#include "profiles/profiles.h"
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Collects the output lines that begin with a given prefix, in their original order. The tests use
// it to count "done ", "failed " and "skipped " lines.
QStringList starting(const QStringList &all, const QString &prefix) {
    QStringList found;
    for (const QString &line : all) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

// Succeeds only if the file opens (truncated) and every byte is written. Callers turn false into a
// failed check or an empty plan path.
bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

using fleetfile::monitor;
// Keeps the helper under a short local name. Plans and assertions use it to name a monitor by its
// access point, built from model and index.
const auto apOf = fleetfile::apName;

} // namespace

class TestCommission : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void planConfiguresEveryMonitor();
    void failingMonitorsFailAlone();
    void interruptedRunFinishesWithoutSendingTwice();
    void refusedPlanSendsNothing();
    void noNetworkManager_data();
    void noNetworkManager();
    void permissionRefused();
    void badArguments_data();
    void badArguments();

private:
    // Writes the fleet description to fleet.json in the home directory and starts the site with
    // --fleet-file. It returns false without starting anything if that file cannot be written.
    bool startSite(FleetSite &site, const QJsonArray &fleet, const QJsonObject &standIn = {});
    void saveProfile();
    QString writePlan(const QByteArray &content);
    QProcessEnvironment environment(const FleetSite *site) const;
    Run run(const FleetSite *site, const QStringList &arguments, int timeoutMs = 120000);
    // Returns -1 when the state has no dconfig_writes counter. That is why checks for "never
    // written" accept any value of 0 or below.
    int writes(FleetSite &site, const QString &udid) {
        return site.monitorState(udid).value(QStringLiteral("dconfig_writes")).toInt(-1);
    }
    QJsonObject dconfig(FleetSite &site, const QString &udid) {
        return site.monitorState(udid).value(QStringLiteral("dconfig")).toObject();
    }
    // This is the same path the program uses, because environment() sets XDG_DATA_HOME to
    // home/data. Profiles saved here are therefore seen by the program, and its commissioning
    // records can be read back here.
    QString storeDirectory() const {
        return m_home->path() +
               QStringLiteral("/data/norvessa/configuration-tool/norvessa_configuration_tool");
    }

    QString m_program;
    // Recreated by init() before every test function and every data row. Each case starts with an
    // empty store, a fresh configuration and no report files.
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestCommission::initTestCase() {
    m_program = qEnvironmentVariable("NCT_APP");
    QVERIFY2(QFileInfo::exists(m_program), "NCT_APP must name the built program");
}

// Writes the device key and IV the simulator uses into the program's configuration. The Documents
// directory is created because XDG_DOCUMENTS_DIR points at it.
void TestCommission::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    const QString config = m_home->path() + QStringLiteral("/config/norvessa");
    QVERIFY(QDir().mkpath(config));
    QVERIFY(QDir().mkpath(m_home->path() + QStringLiteral("/Documents")));
    // Short device time-outs: a monitor that hangs fails within a second.
    QVERIFY(writeFile(config + QStringLiteral("/configuration-tool.ini"),
                      QByteArray("[device]\naes_key=") + MonitorSim::kKeyBase64 +
                          "\naes_iv=" + MonitorSim::kIvBase64 + "\ntimeout_ms=1000\n"));
}

bool TestCommission::startSite(FleetSite &site, const QJsonArray &fleet,
                               const QJsonObject &standIn) {
    const QString file = m_home->filePath(QStringLiteral("fleet.json"));
    if (!fleetfile::write(file, fleet))
        return false;
    FleetSite::Options options;
    options.fleet = QStringList{QStringLiteral("--fleet-file"), file};
    options.standIn = standIn;
    return site.start(options);
}

// The profile every commissioning run names ("Tower B"). It holds three shared settings that each
// configured monitor should receive alongside its own plan row.
void TestCommission::saveProfile() {
    Store store;
    store.init(storeDirectory());
    Profile profile;
    profile.name = QStringLiteral("Tower B");
    profile.values.insert(QStringLiteral("brokerUri"), QStringLiteral("mqtt.example.com"));
    profile.values.insert(QStringLiteral("brokerPort"), qint64(8883));
    profile.values.insert(QStringLiteral("ntpHostname"), QStringLiteral("ntp.example.com"));
    Profiles(store).save(profile);
}

// Every call writes to the same plan.csv, so a test holds at most one plan. An empty path is
// returned if the write fails.
QString TestCommission::writePlan(const QByteArray &content) {
    const QString path = m_home->filePath(QStringLiteral("plan.csv"));
    return writeFile(path, content) ? path : QString();
}

// Builds an environment in which any attempt to make a GUI application fails. The display
// variables are removed, while the platform is forced to xcb.
QProcessEnvironment TestCommission::environment(const FleetSite *site) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // A platform that needs a display: a run that made a GUI application would end at once.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Points the session bus at a socket that is never created, so the program finds no session
    // bus and therefore no secret service.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=%1/no-bus").arg(m_home->path()));
    if (site)
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), site->busAddress());
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), m_home->path() + QStringLiteral("/Documents"));
    return env;
}

// The result of waitForFinished goes to outcomeOf, so a run that outlives timeoutMs is reported by
// outcomeOf rather than hanging the test.
Run TestCommission::run(const FleetSite *site, const QStringList &arguments, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment(site));
    process.start(m_program, arguments);
    return outcomeOf(process, process.waitForFinished(timeoutMs));
}

void TestCommission::planConfiguresEveryMonitor() {
    // Six monitors of mixed models and firmware; the plan names them every way it can.
    QJsonArray fleet;
    // models[n - 1] and firmware[n - 1] give tower-n its model and firmware, with n also passed as
    // the monitor's index. For example, tower-2 is a CU-720D on 2.3.7.
    const char *models[] = {"AV-410", "CU-720D", "AV-410P", "CU-720", "AV-410", "CU-720D"};
    const char *firmware[] = {"3.1.2", "2.3.7", "3.1.2", "2.3.7", "3.1.2", "3.1.2"};
    for (int n = 1; n <= 6; ++n)
        fleet.append(monitor(QStringLiteral("tower-%1").arg(n), models[n - 1], firmware[n - 1], n));
    FleetSite site;
    QVERIFY2(startSite(site, fleet), qPrintable(site.failure()));
    saveProfile();
    // The plan tests the parser: a UTF-8 byte order mark, semicolon separators, CRLF line ends,
    // and a quoted field holding a semicolon. The first three rows name their monitor by access
    // point, MAC and serial number; the rows map below shows which monitors those are. Each "next"
    // row takes a monitor no earlier row named.
    const QString plan = writePlan("\xEF\xBB\xBFmonitor;deviceName;bacnetId;modbusAddress\r\n" +
                                   apOf("CU-720D", 2).toUtf8() +
                                   ";Lobby;2001;11\r\n"
                                   "3c:61:05:c0:00:04;Hall;2002;12\r\n"
                                   "SN-5;\"Plant; roof\";2003;13\r\n"
                                   "next;North;2004;14\r\n"
                                   "next;South;2005;15\r\n"
                                   "next;East;2006;16\r\n");
    // Only the CSV path is passed. The JSON report is expected next to it under the same base
    // name, tower.json.
    const QString report = m_home->filePath(QStringLiteral("tower.csv"));
    const Run result = run(&site, {"--commission", "Tower B", "--plan", plan, "--report", report,
                                   "--device-host", site.fleet().host()});
    QVERIFY2(result.status == 0,
             qPrintable(result.out.join('\n') + result.err.join('\n') + site.standInLog()));
    const QStringList done = starting(result.out, QStringLiteral("done "));
    QCOMPARE(done.size(), 6);
    // Plan order is kept, so the first "done" line belongs to plan row 2, the row naming tower-2
    // by its access point.
    QVERIFY2(done[0].startsWith(
                 QStringLiteral("done %1 (row 2) tower-2 CU-720D 2.3.7").arg(apOf("CU-720D", 2))),
             qPrintable(done[0]));
    QVERIFY(starting(result.out, QStringLiteral("commissioning run "))
                .first()
                .endsWith(QStringLiteral(": 6 done, 0 failed, 0 skipped")));

    // Each monitor holds the shared settings and its own row, written once, its access point
    // off.
    const QMap<QString, std::pair<int, int>> rows = {
        {"tower-2", {2001, 11}}, {"tower-4", {2002, 12}}, {"tower-5", {2003, 13}}};
    // Six distinct ids, 2001 to 2006, show that the three "next" rows gave ids 2004 to 2006 to the
    // three unnamed monitors, each used once.
    QSet<int> bacnetIds;
    for (int n = 1; n <= 6; ++n) {
        const QString udid = QStringLiteral("tower-%1").arg(n);
        QCOMPARE(writes(site, udid), 1);
        // The default of true makes a missing ap_on field fail the check, rather than pass it as
        // off.
        QCOMPARE(site.monitorState(udid).value(QStringLiteral("ap_on")).toBool(true), false);
        const QJsonObject config = dconfig(site, udid);
        const int bacnetId = config.value(QStringLiteral("bacnet"))
                                 .toObject()
                                 .value(QStringLiteral("dbacnet_id"))
                                 .toInt();
        bacnetIds.insert(bacnetId);
        if (rows.contains(udid)) {
            QCOMPARE(bacnetId, rows[udid].first);
            QCOMPARE(config.value(QStringLiteral("dmodbus")).toInt(), rows[udid].second);
        }
    }
    QCOMPARE(bacnetIds, (QSet<int>{2001, 2002, 2003, 2004, 2005, 2006}));
    {
        // Opened only after the program has exited. The device name keeps its semicolon, so the
        // quoted plan field reached the store whole.
        Store store;
        store.init(storeDirectory());
        const std::optional<DeviceRecord> plant =
            Devices(store).getDevice(QStringLiteral("tower-5"));
        QVERIFY(plant);
        QCOMPARE(plant->name, QStringLiteral("Plant; roof"));
    }

    // The connection active before is active again; none the tool made is left.
    const QJsonObject summary = site.summary();
    const QJsonArray connections = summary.value(QStringLiteral("connections")).toArray();
    QCOMPARE(connections.size(), 1);
    QCOMPARE(connections[0].toObject().value(QStringLiteral("ssid")).toString(),
             QStringLiteral("Site-Office"));
    const QJsonArray active = summary.value(QStringLiteral("active")).toArray();
    QCOMPARE(active.size(), 1);
    QCOMPARE(active[0].toObject().value(QStringLiteral("ssid")).toString(),
             QStringLiteral("Site-Office"));

    // The report: both files, the user's alone, six monitors done.
    for (const QString &path : {report, m_home->filePath(QStringLiteral("tower.json"))}) {
        QFileInfo info(path);
        QVERIFY2(info.exists(), qPrintable(path));
        // The group and other read and write bits must all be clear on both report files.
        QCOMPARE(info.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }
    QFile json(m_home->filePath(QStringLiteral("tower.json")));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject document = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(document.value(QStringLiteral("profile")).toString(), QStringLiteral("Tower B"));
    QCOMPARE(document.value(QStringLiteral("done")).toInt(), 6);
    const QJsonArray monitors = document.value(QStringLiteral("monitors")).toArray();
    QCOMPARE(monitors.size(), 6);
    const QJsonObject first = monitors[0].toObject();
    QCOMPARE(first.value(QStringLiteral("udid")).toString(), QStringLiteral("tower-2"));
    QCOMPARE(first.value(QStringLiteral("plan_row")).toInt(), 2);
    QCOMPARE(first.value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
    const QJsonArray applied = first.value(QStringLiteral("settings_applied")).toArray();
    QVERIFY(applied.contains(QStringLiteral("brokerUri")));
    QVERIFY(applied.contains(QStringLiteral("bacnetId")));
    QVERIFY(applied.contains(QStringLiteral("deviceName")));
    QFile csv(report);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList csvLines = lines(csv.readAll());
    // One header line plus one line for each of the six monitors.
    QCOMPARE(csvLines.size(), 7);
    QVERIFY(csvLines[0].startsWith(QStringLiteral("ap_name,plan_row,udid,model,firmware,outcome")));
}

// The run as a whole fails (status 8) while every sound monitor is still configured. A second run
// then retries only the failures.
void TestCommission::failingMonitorsFailAlone() {
    // One refuses connections, one never answers, one has firmware below the minimum; two are
    // sound. No plan: every monitor in range.
    QJsonArray fleet;
    fleet.append(monitor("good-1", "AV-410", "3.1.2", 1));
    fleet.append(monitor("refuses-2", "CU-720", "3.1.2", 2, "refuse"));
    fleet.append(monitor("hangs-3", "AV-410P", "3.1.2", 3, "hang"));
    fleet.append(monitor("old-4", "CU-720D", "1.0.24", 4));
    fleet.append(monitor("good-5", "CU-720D", "2.3.7", 5));
    FleetSite site;
    QVERIFY2(startSite(site, fleet), qPrintable(site.failure()));
    saveProfile();
    const QStringList arguments{"--commission", "Tower B", "--all-in-range", "--device-host",
                                site.fleet().host()};
    Run result = run(&site, arguments);
    QVERIFY2(result.status == 8, qPrintable(result.out.join('\n') + result.err.join('\n')));
    QCOMPARE(starting(result.out, QStringLiteral("done ")).size(), 2);
    const QStringList failed = starting(result.out, QStringLiteral("failed "));
    QCOMPARE(failed.size(), 3);
    // The monitor on 1.0.24 fails with a message naming the minimum firmware.
    QVERIFY2(failed.filter(apOf("CU-720D", 4)).first().contains(QStringLiteral("1.0.25 or later")),
             qPrintable(failed.join('\n')));
    QVERIFY(failed.filter(apOf("CU-720", 2)).first().contains(QStringLiteral("cannot be read")));
    QVERIFY(failed.filter(apOf("AV-410P", 3)).first().contains(QStringLiteral("cannot be read")));
    // One line on standard error per failure (and the warning that there is no secret service).
    QCOMPARE(result.err.filter(QStringLiteral(": failed ")).size(), 3);
    QCOMPARE(writes(site, "good-1"), 1);
    QCOMPARE(writes(site, "good-5"), 1);
    // Either no counter at all (-1) or zero writes is accepted, as long as nothing was written.
    for (const char *udid : {"refuses-2", "hangs-3", "old-4"})
        QVERIFY(writes(site, udid) <= 0);
    QCOMPARE(site.summary()
                 .value(QStringLiteral("active"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("ssid")),
             QJsonValue(QStringLiteral("Site-Office")));

    // Started again: the done ones are skipped (their access points are off, and the run knows
    // them), the failed ones are tried again, nothing is written twice.
    result = run(&site, arguments);
    // The failures remain, so the status stays 8. The two monitors configured in the first run are
    // skipped, and their write counts stay at 1.
    QCOMPARE(result.status, 8);
    QCOMPARE(starting(result.out, QStringLiteral("failed ")).size(), 3);
    const QStringList skipped = starting(result.out, QStringLiteral("skipped "));
    QCOMPARE(skipped.size(), 2);
    QVERIFY(skipped.first().endsWith(QStringLiteral("configured in an earlier run")));
    QCOMPARE(writes(site, "good-1"), 1);
    QCOMPARE(writes(site, "good-5"), 1);
    Store store;
    store.init(storeDirectory());
    CommissioningStore runs(store);
    // The second run continues the first one's record instead of adding a new run. finishedAt
    // stays unset while monitors still fail.
    QCOMPARE(runs.runs().size(), 1);
    QVERIFY(!runs.runs().first().finishedAt);
}

// The program is killed after two monitors are done, while it waits on the slow third. A second
// run must finish the other three without writing the first two again.
void TestCommission::interruptedRunFinishesWithoutSendingTwice() {
    // The third monitor is slow to read: the run is killed while it waits for it.
    QJsonArray fleet;
    for (int n = 1; n <= 5; ++n)
        fleet.append(monitor(QStringLiteral("m-%1").arg(n), "AV-410", "3.1.2", n,
                             n == 3 ? QStringLiteral("slow:600:get") : QString()));
    FleetSite site;
    QVERIFY2(startSite(site, fleet), qPrintable(site.failure()));
    saveProfile();
    const QString plan =
        writePlan("monitor,bacnetId\n" + apOf("AV-410", 1).toUtf8() + ",1\n" +
                  apOf("AV-410", 2).toUtf8() + ",2\n" + apOf("AV-410", 3).toUtf8() + ",3\n" +
                  apOf("AV-410", 4).toUtf8() + ",4\n" + apOf("AV-410", 5).toUtf8() + ",5\n");
    const QStringList arguments{"--commission", "Tower B",       "--plan",
                                plan,           "--device-host", site.fleet().host()};
    {
        QProcess process;
        process.setProcessEnvironment(environment(&site));
        process.start(m_program, arguments);
        QByteArray out;
        QDeadlineTimer deadline(60000);
        // Reads standard output in slices of up to 100 ms until two "done " lines have appeared,
        // the 60 s deadline expires, or the program exits on its own.
        while (out.count("done ") < 2 && !deadline.hasExpired() &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        QCOMPARE(out.count("done "), 2);
        // SIGKILL gives the program no chance to clean up. Whatever it recorded before the kill is
        // all the next run has to go on.
        process.kill(); // SIGKILL
        process.waitForFinished();
    }
    QCOMPARE(writes(site, "m-1"), 1);
    QCOMPARE(writes(site, "m-2"), 1);
    QVERIFY(writes(site, "m-3") <= 0);
    // NetworkManager takes down the connection of a client that is gone (bind-activation) and
    // brings the office network back by itself; the stand-in is started afresh for that.
    QVERIFY2(site.restart(), qPrintable(site.failure()));

    // Three monitors are configured and two skipped, so every monitor ends with exactly one write.
    // The single run record is then marked finished.
    const Run result = run(&site, arguments);
    QVERIFY2(result.status == 0, qPrintable(result.out.join('\n') + result.err.join('\n')));
    QCOMPARE(starting(result.out, QStringLiteral("done ")).size(), 3);
    QCOMPARE(starting(result.out, QStringLiteral("skipped ")).size(), 2);
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(writes(site, QStringLiteral("m-%1").arg(n)), 1);
    Store store;
    store.init(storeDirectory());
    CommissioningStore runs(store);
    QCOMPARE(runs.runs().size(), 1);
    QVERIFY(runs.runs().first().finishedAt);
}

void TestCommission::refusedPlanSendsNothing() {
    QJsonArray fleet;
    fleet.append(monitor("a-1", "AV-410", "3.1.2", 1));
    fleet.append(monitor("a-2", "AV-410", "3.1.2", 2));
    FleetSite site;
    QVERIFY2(startSite(site, fleet), qPrintable(site.failure()));
    saveProfile();
    // Row 2 has modbusAddress 300 and row 3 repeats bacnetId 7. Each row yields one error, and a
    // third line says nothing was sent.
    const QString plan = writePlan("monitor,bacnetId,modbusAddress\n"
                                   "next,7,300\n"
                                   "next,7,2\n");
    const Run result = run(
        &site, {"--commission", "Tower B", "--plan", plan, "--device-host", site.fleet().host()});
    // Status 9 with an empty standard output: the plan is checked whole before any monitor is
    // contacted.
    QCOMPARE(result.status, 9);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err.size(), 3);
    QVERIFY2(result.err[0].contains(
                 QStringLiteral("plan: row 2, column \"modbusAddress\": invalid value")),
             qPrintable(result.err.join('\n')));
    QVERIFY(result.err[1].contains(QStringLiteral("plan: row 3, column \"bacnetId\"")));
    QVERIFY(result.err[2].contains(QStringLiteral("nothing was sent")));
    QVERIFY(writes(site, "a-1") <= 0);
    QVERIFY(writes(site, "a-2") <= 0);
    // Nobody was joined.
    QVERIFY(site.summary().value(QStringLiteral("request")).isNull());
}

void TestCommission::noNetworkManager_data() {
    QTest::addColumn<bool>("networkManager");
    QTest::addColumn<QJsonObject>("standIn");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("no NetworkManager") << false << QJsonObject() << "NetworkManager";
    QTest::newRow("no Wi-Fi device") << true << QJsonObject{{"wifi_device", false}} << "Wi-Fi";
    QTest::newRow("radio off") << true << QJsonObject{{"wireless_enabled", false}} << "Wi-Fi";
}

// All three cases end with status 10 and one line on standard error, before any "done" line is
// printed.
void TestCommission::noNetworkManager() {
    QFETCH(bool, networkManager);
    QFETCH(QJsonObject, standIn);
    QFETCH(QString, sentence);
    FleetSite site;
    FleetSite::Options options;
    options.networkManager = networkManager;
    options.standIn = standIn;
    QVERIFY2(site.start(options), qPrintable(site.failure()));
    saveProfile();
    const Run result = run(
        &site, {"--commission", "Tower B", "--all-in-range", "--device-host", site.fleet().host()});
    QCOMPARE(result.status, 10);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err.size(), 1);
    QVERIFY2(result.err.first().contains(sentence), qPrintable(result.err.first()));
}

void TestCommission::permissionRefused() {
    // polkit refuses, as it does for a login without a local seat: one sentence, nothing joined,
    // the office network still active.
    QJsonArray fleet;
    fleet.append(monitor("a-1", "AV-410", "3.1.2", 1));
    FleetSite site;
    QVERIFY2(startSite(site, fleet), qPrintable(site.failure()));
    QCOMPARE(site.control(QStringLiteral("SetPermissionDenied"), {true}).type(),
             QDBusMessage::ReplyMessage);
    saveProfile();
    const Run result = run(
        &site, {"--commission", "Tower B", "--all-in-range", "--device-host", site.fleet().host()});
    QCOMPARE(result.status, 10);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err.size(), 1);
    QVERIFY2(result.err.first().contains(QStringLiteral("does not allow this login")),
             qPrintable(result.err.first()));
    QVERIFY(writes(site, "a-1") <= 0);
    const QJsonArray active = site.summary().value(QStringLiteral("active")).toArray();
    QCOMPARE(active.size(), 1);
    QCOMPARE(active[0].toObject().value(QStringLiteral("ssid")).toString(),
             QStringLiteral("Site-Office"));
}

// Each row is a combination of arguments the program must refuse, with the fragment expected in
// its single error line.
void TestCommission::badArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("no plan, no all-in-range")
        << QStringList{"--commission", "Tower B"} << "needs --all-in-range";
    QTest::newRow("plan and all-in-range")
        << QStringList{"--commission", "Tower B", "--plan", "p.csv", "--all-in-range"}
        << "only taken without --plan";
    QTest::newRow("plan alone") << QStringList{"--plan", "p.csv"}
                                << "--plan is only taken with --commission";
    QTest::newRow("with the batch mode")
        << QStringList{"--commission", "Tower B", "--apply-profile", "Tower B", "--all-in-range"}
        << "not taken together";
    QTest::newRow("empty profile name")
        << QStringList{"--commission", " ", "--all-in-range"} << "needs the name of a profile";
}

// Runs without a site and with a shorter 30 s limit. Every case must end with status 2 and exactly
// one error line.
void TestCommission::badArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const Run result = run(nullptr, arguments, 30000);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.err.size(), 1);
    QVERIFY2(result.err.first().contains(error), qPrintable(result.err.first()));
}

// A core application with no GUI. This matches the headless program the tests drive.
QTEST_GUILESS_MAIN(TestCommission)
#include "tst_commission.moc"

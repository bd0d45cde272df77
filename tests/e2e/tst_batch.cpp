// The batch mode as a roll-out script runs it: the built program with --apply-profile, no
// display and no secret service, against simulated monitors, with a profile saved in the store
// of a temporary home beforehand. Each run's exit status, its one line and what the monitor
// and the history hold afterwards. (tst_batchmodel runs it in process on the model alone.)

#include "appfixture.h"
#include "awaitsync.h"
#include "base/device_support.h"
#include "base/foreigntext.h"
#include "base/messages.h"
#include "batch/batchrun.h"
#include "config/setting.h"
#include "config/setupcontroller.h"
#include "db/devices.h"
#include "db/store.h"
#include "memoryvault.h"
#include "monitorsim.h"
#include "net/net.h"
#include "profiles/profile.h"
#include "profiles/profiles.h"
#include "programrun.h"
#include "scriptedmonitor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

using Json = nlohmann::json;

namespace {

// Runs the built program in batch mode (--apply-profile) as a child process, with no display and a
// session bus that does not exist, against MonitorSim simulators or a ScriptedMonitor served from
// this process. Each test then checks the exit status, the stdout and stderr lines, the
// simulator's state file and request counts, and the device history in the store. init gives every
// test a fresh temporary home holding the tool's configuration file. saveProfile and historyRecord
// open the same store directory as the program, before and after a run. run keeps this process's
// event loop turning while it waits, so monitors served from here can answer, and one test calls
// applyProfileBatch in process with a memory vault to cover secrets.
StoredValue text(const char *value) {
    return QString::fromUtf8(value);
}

// Writes the simulator's state file before it starts: it then reports `dconfig` as stored.
void seedState(MonitorSim &sim, const Json &dconfig) {
    // The state must be written before the simulator starts, because the simulator loads it as its
    // stored configuration when it starts.
    QFile file(sim.path(QStringLiteral("state.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::fromStdString(Json::object({{"dconfig", dconfig}}).dump()));
}

// A network whose password the monitor holds (and reports only as the keep sentinel).
Json storedNetwork(const char *ssid, const char *password) {
    // The result is a dconfig object holding only the dwifi section. For example, ("Building-7",
    // "site-pass") gives networks[0].ssid Building-7 and passwords["Building-7"].plaintext
    // site-pass, with WPA2 PSK security.
    Json wifi = Json::parse(R"({"networks": [{"ssid": "", "security": "wpa2_psk"}],
                                "passwords": {}, "static": null, "enabled": true})");
    wifi["networks"][0]["ssid"] = ssid;
    wifi["passwords"][ssid]["plaintext"] = password;
    Json config = Json::object();
    config["dwifi"] = wifi;
    return config;
}

// The shared settings of a building, as an installer would have saved them.
Profile buildingProfile() {
    // Four shared settings and no secrets; initTestCase checks that each of these keys is a
    // profile setting, so a renamed key fails there first.
    Profile profile;
    profile.name = QStringLiteral("Building 7");
    profile.values.insert(QStringLiteral("wifiSsid"), text("Building-7"));
    profile.values.insert(QStringLiteral("brokerUri"), text("mqtt.example.com"));
    profile.values.insert(QStringLiteral("brokerPort"), qint64(8883));
    profile.values.insert(QStringLiteral("ntpHostname"), text("ntp.example.com"));
    return profile;
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void threeMonitorsInARow();
    void secretsFromTheVaultReachTheMonitor();
    void changedNetworkNeedsItsPassword();
    void setOverridesTheProfile();
    void failingSetValueSendsNothing_data();
    void failingSetValueSendsNothing();
    void refusedMonitorsChangeNothing_data();
    void refusedMonitorsChangeNothing();
    void failedCheckSendsNothing();
    void failedSaveExitsSevenWithoutHistory();
    void badArguments_data();
    void badArguments();
    void unreadableStoreCannotStart();
    void helpDocumentsTheBatchMode();
    void unreadableFirmwareEndsTheRun_data();
    void unreadableFirmwareEndsTheRun();
    void monitorTextCannotForgeLines();
    void parallelRunsRecordEveryMonitor();

private:
    // Saves the profile in the store the program will open.
    void saveProfile(const Profile &profile);
    // Opens the program's store and looks up the device by its udid; the result is empty when no
    // run recorded that monitor.
    std::optional<DeviceRecord> historyRecord(const QString &udid);
    // Runs the program and waits for it, this process's event loop running meanwhile (so that
    // a monitor served from here answers); gives up after `timeoutMs`.
    Run run(const QStringList &arguments, int timeoutMs = 60000);
    QProcessEnvironment environment() const;
    // This must match the place where the program keeps its store, given the XDG_DATA_HOME that
    // environment sets, so that profiles saved here are found and history written there is read
    // back.
    QString storeDirectory() const {
        return m_home->path() +
               QStringLiteral("/data/norvessa/configuration-tool/norvessa_configuration_tool");
    }

    QString m_program;
    // Replaced in each init, which deletes the previous test's home along with everything the
    // program wrote there.
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestBatch::initTestCase() {
    m_program = qEnvironmentVariable("NCT_APP");
    QVERIFY2(QFileInfo::exists(m_program), "NCT_APP must name the built program");
    // English messages are selected so that texts fetched with msg() for expectations are in the
    // same language as the literal English expectations.
    Messages::instance().setLanguage(QStringLiteral("en_US"));
    for (const char *key : {"wifiSsid", "brokerUri", "brokerPort", "ntpHostname"})
        QVERIFY2(findProfileSetting(QString::fromLatin1(key)), key);
}

void TestBatch::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // The tool's configuration file with the simulators' key and vector.
    const QString config = m_home->path() + QStringLiteral("/config/norvessa");
    QVERIFY(QDir().mkpath(config));
    QFile file(config + QStringLiteral("/configuration-tool.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The keys under [device] carry the simulators' base64 key and vector, so every program run
    // can talk to the simulators without further set-up.
    file.write(QByteArray("[device]\naes_key=") + MonitorSim::kKeyBase64 +
               "\naes_iv=" + MonitorSim::kIvBase64 + "\n");
}

void TestBatch::saveProfile(const Profile &profile) {
    Store store;
    store.init(storeDirectory());
    Profiles(store).save(profile);
}

std::optional<DeviceRecord> TestBatch::historyRecord(const QString &udid) {
    Store store;
    store.init(storeDirectory());
    return Devices(store).getDevice(udid);
}

QProcessEnvironment TestBatch::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind, and a session bus that is not there: no secret service.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // A platform that needs a display, which there is none of: a batch run that made a GUI
    // application would end at once.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The socket path does not exist inside the fresh home, so the program finds no session bus
    // and therefore no secret service.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=%1/no-bus").arg(m_home->path()));
    env.insert(QStringLiteral("HOME"), m_home->path());
    // The data and configuration homes are both placed inside the temporary home, so no run reads
    // or writes the user's real store.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/config"));
    return env;
}

Run TestBatch::run(const QStringList &arguments, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment());
    // The loop ends on whichever comes first: the process finishing, a process error such as a
    // failed start, or the timeout. outcomeOf is told whether the process really ended, so a run
    // that was cut off can be told apart from one that completed.
    QEventLoop loop;
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process.start(m_program, arguments);
    loop.exec();
    return outcomeOf(process, process.state() == QProcess::NotRunning);
}

void TestBatch::threeMonitorsInARow() {
    // The profile as the page saves it: every shared setting of a monitor configured by hand.
    Profile profile;
    {
        // This block builds the profile as the setup page would: a controller loaded from a first
        // simulator, its fields set by hand, and then captured. The first simulator and the store
        // are released at the end of the block, before any program run.
        MonitorSim first;
        QVERIFY2(first.start(), qPrintable(first.failure()));
        Store store;
        store.init(storeDirectory());
        DeviceLink link(first.host(), first.toolConfig());
        // The controller is built from the device read synchronously from the link, and onInit
        // must complete before its fields are changed.
        SetupController controller(awaitSync(link.getDevice()), store);
        awaitSync(controller.onInit());
        controller.wifiSsid = QStringLiteral("Building-7");
        controller.brokerUri = QStringLiteral("mqtt.example.com");
        controller.brokerPort = 8883;
        controller.ntpHostname = QStringLiteral("ntp.example.com");
        // Besides the four settings of buildingProfile, a BACnet port and a Modbus rate are
        // captured, and every monitor is later checked for them.
        controller.bacnetPort = 47809;
        controller.modbusRate = 19200;
        profile = captureProfile(QStringLiteral("Building 7"), controller);
        Profiles(store).save(profile);
    }
    struct Monitor {
        const char *udid, *model, *firmware, *name;
    };
    // The third one's firmware predates NTP: its host name is kept off the wire and named.
    const Monitor monitors[] = {
        {"0a0000000000000000000001", "AV-410", "3.1.2", "Lobby"},
        {"0a0000000000000000000002", "CU-720D", "3.0.15", "Room 204"},
        {"0a0000000000000000000003", "AV-410P", "2.2.5", "Plant room"},
    };
    // A counter from 1 gives each simulator its own serial number and MAC address, for example SN2
    // and 3c6105000002 for the second monitor.
    int number = 0;
    for (const Monitor &monitor : monitors) {
        ++number;
        MonitorSim sim;
        // Each monitor already knows the building's network and holds its password: the
        // profile names the same network, so the monitor keeps it.
        seedState(sim, storedNetwork("Building-7", "site-pass"));
        QVERIFY2(sim.start({"--state", sim.path(QStringLiteral("state.json")), "--udid",
                            monitor.udid, "--model", monitor.model, "--firmware", monitor.firmware,
                            "--sn", QStringLiteral("SN%1").arg(number), "--mac",
                            QStringLiteral("3c610500000%1").arg(number)}),
                 qPrintable(sim.failure()));
        // Each run names its monitor, so the history must record Lobby, Room 204 and Plant room
        // under the matching udids.
        const Run result = run({"--apply-profile", "Building 7", "--device-name", monitor.name,
                                "--device-host", sim.host()});
        QCOMPARE(result.status, 0);
        const QString model = QString::fromLatin1(monitor.model);
        const QString firmware = QString::fromLatin1(monitor.firmware);
        // ntp is true when this model and firmware reach the version at which NTP is supported.
        // The expectation that follows ties ntpHostname being reported as unsupported to ntp being
        // false.
        const bool ntp = compareVersion(firmware, getFeatureVersion(DCONFIG_FEATURE::NTP, model));
        // The expected list of unsupported settings is computed with the same unsupportedSettings
        // call on a Device with only model, firmware and Ethernet MAC filled in. The test
        // therefore follows the feature table instead of hard-coding it.
        QStringList unsupported;
        Device target;
        target.dmodel = model;
        target.dfwv = firmware;
        target.dethmac = QStringLiteral("3C:61:05:00:00:0F"); // every simulated model has a port
        for (const UnsupportedSetting &setting : unsupportedSettings(profile, target))
            unsupported << setting.key;
        QCOMPARE(unsupported.contains(QStringLiteral("ntpHostname")), !ntp);
        // Exactly one stdout line: the udid, model and firmware followed by "unsupported:" and
        // either the comma-joined keys or "none".
        QCOMPARE(result.out,
                 QStringList{QStringLiteral("%1 %2 %3 unsupported: %4")
                                 .arg(QString::fromLatin1(monitor.udid), model, firmware,
                                      unsupported.isEmpty() ? QStringLiteral("none")
                                                            : unsupported.join(QLatin1Char(',')))});
        // Without a secret service: one warning, and the monitor's own secrets stay.
        QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
        // With no secret service the run warns once and still succeeds, and the warning names the
        // Wi-Fi password as one the monitor keeps.
        QVERIFY2(result.err.first().contains(QStringLiteral("no secret service")) &&
                     result.err.first().contains(QStringLiteral("keeps its own: Wi-Fi: Password")),
                 qPrintable(result.err.first()));

        // The simulator's state file is read after the run, so these checks see what the monitor
        // actually stored and not what the program claimed.
        const Json config = stateOf(sim)["dconfig"];
        QCOMPARE(config["dwifi"]["networks"][0]["ssid"], Json("Building-7"));
        // The profile names the network the monitor already knows, so the monitor's own password
        // must survive even though no secret was sent.
        QCOMPARE(config["dwifi"]["passwords"]["Building-7"]["plaintext"], Json("site-pass"));
        QCOMPARE(config["dbroker_uri"], Json("mqtt.example.com"));
        QCOMPARE(config["dbroker_port"], Json(8883));
        // Without the feature the time server is not sent: the monitor keeps none.
        QCOMPARE(config.contains("ntp") ? config.at("ntp").at("hostname") : Json(""),
                 Json(ntp ? "ntp.example.com" : ""));
        QCOMPARE(config["bacnet"]["dbacnet_port"], Json(47809));
        QCOMPARE(config["dmodbus_rate"], Json(19200));
        // The record names the default project, because no run chose another one.
        const auto record = historyRecord(QString::fromLatin1(monitor.udid));
        QVERIFY(record);
        QCOMPARE(record->name, QString::fromLatin1(monitor.name));
        QCOMPARE(record->model, QString::fromLatin1(monitor.model));
        QCOMPARE(record->project, QStringLiteral("default"));
        // Its access point is off: the simulator takes no more connections.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, sim.port());
        QVERIFY(!socket.waitForConnected(2000));
    }
}

void TestBatch::secretsFromTheVaultReachTheMonitor() {
    // In the program's process, with a secret service that holds the profile's secrets.
    saveProfile(buildingProfile());
    MonitorSim sim;
    QVERIFY2(sim.start({"--state", sim.path(QStringLiteral("state.json"))}),
             qPrintable(sim.failure()));
    // This case runs in process because the program runs without a secret service; here a
    // MemoryVault plays that role.
    Store store;
    store.init(storeDirectory());
    MemoryVault vault;
    // Secrets are looked up by profile name, so the entry is stored under "Building 7", the name
    // of the profile that is applied.
    ProfileSecrets secrets;
    secrets.wifiPassword = QStringLiteral("forklift-42");
    secrets.mqtt2ndPassword = QStringLiteral("broker-secret");
    vault.entries.insert(QStringLiteral("Building 7"), secrets);
    DeviceLink link(sim.host(), sim.toolConfig());
    AppContext context;
    context.store = &store;
    context.vault = &vault;
    context.link = &link;
    const BatchOutcome outcome = awaitSync(
        applyProfileBatch(context, QStringLiteral("Building 7"), QStringLiteral("Lobby")));
    // With the vault present there must be no warnings, unlike the program runs that keep the
    // monitor's own secrets.
    QCOMPARE(outcome.status, BatchStatus::Configured);
    QVERIFY2(outcome.warnings.isEmpty(), qPrintable(outcome.warnings.join('\n')));
    const Json config = stateOf(sim)["dconfig"];
    QCOMPARE(config["dwifi"]["passwords"]["Building-7"]["plaintext"], Json("forklift-42"));
    QCOMPARE(config["dmqtt2nd"]["password"], Json("broker-secret"));
    // This udid is the one the simulator reports when no --udid is given, and the other tests look
    // up the same one.
    QCOMPARE(Devices(store).getDevice(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f"))->name,
             QStringLiteral("Lobby"));
}

// Each row gives the simulator arguments, the profile to apply, the expected exit status and text
// that the single stderr line must contain. Old firmware exits 5, an unreachable or garbled
// monitor exits 4, and an unknown profile exits 3.
void TestBatch::refusedMonitorsChangeNothing_data() {
    QTest::addColumn<QStringList>("simulator"); // empty: nothing listens
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("named"); // in the failure line
    QTest::newRow("old firmware") << QStringList{"--firmware", "1.0.24"} << "Building 7" << 5
                                  << "1.0.24";
    QTest::newRow("unreachable") << QStringList() << "Building 7" << 4 << "127.0.0.1";
    QTest::newRow("garbled reply")
        << QStringList{"--fault", "garbage:get"} << "Building 7" << 4 << "127.0.0.1";
    QTest::newRow("unknown profile") << QStringList() << "Building 9" << 3 << "Building 9";
}

void TestBatch::refusedMonitorsChangeNothing() {
    QFETCH(QStringList, simulator);
    QFETCH(QString, profile);
    QFETCH(int, status);
    QFETCH(QString, named);
    saveProfile(buildingProfile());
    MonitorSim sim;
    QString host;
    QByteArray stateBefore;
    if (simulator.isEmpty()) {
        // The server is destroyed at the end of this block, so the port is closed again by the
        // time the program tries to connect to it.
        QTcpServer closed; // a port that was free a moment ago and is closed again
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    } else {
        QVERIFY2(sim.start(simulator + QStringList{"--verbose", "--state",
                                                   sim.path(QStringLiteral("state.json"))}),
                 qPrintable(sim.failure()));
        host = sim.host();
        // A byte snapshot of the state file is taken before the run, so that any write by the
        // monitor shows up in the comparison afterwards.
        stateBefore = readFile(sim.path(QStringLiteral("state.json")));
        QVERIFY(!stateBefore.isEmpty());
    }
    const Run result = run({"--apply-profile", profile, "--device-host", host});
    QCOMPARE(result.status, status);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    QVERIFY2(result.err.first().contains(named), qPrintable(result.err.first()));
    if (!simulator.isEmpty()) {
        // The counter is polled with QTRY because the simulator may record the request after the
        // program has exited. There must be exactly one read and no dconfig or set request.
        QTRY_COMPARE(requests(sim, QStringLiteral("get")), 1);
        QCOMPARE(requests(sim, QStringLiteral("dconfig")), 0);
        QCOMPARE(requests(sim, QStringLiteral("set")), 0);
        QCOMPARE(readFile(sim.path(QStringLiteral("state.json"))), stateBefore);
    }
    // A refused run must leave no history record for the monitor.
    QVERIFY(!historyRecord(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f")));
}

void TestBatch::failedCheckSendsNothing() {
    Profile profile = buildingProfile();
    // An invalid broker host makes the pre-send check fail: status 6, no dconfig request, and the
    // state file unchanged.
    profile.values.insert(QStringLiteral("brokerUri"), text("not a host!"));
    saveProfile(profile);
    MonitorSim sim;
    QVERIFY2(sim.start({"--verbose", "--state", sim.path(QStringLiteral("state.json"))}),
             qPrintable(sim.failure()));
    const QByteArray stateBefore = readFile(sim.path(QStringLiteral("state.json")));
    const Run result = run({"--apply-profile", "Building 7", "--device-host", sim.host()});
    QCOMPARE(result.status, 6);
    QVERIFY(result.out.isEmpty());
    // One line, naming the field and its message.
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    const QString line = result.err.last();
    // The expected text is the field's label, with its whitespace simplified, then ": " and the
    // field's error message, both taken from the message catalogue.
    QVERIFY2(
        line.contains(msg(QStringLiteral("/lib/pages/setup/mqtt_secondary_form/broker_uri/"
                                         "label"))
                          .simplified() +
                      QStringLiteral(": ") +
                      msg(QStringLiteral("/lib/pages/setup/mqtt_secondary_form/broker_uri/error"))),
        qPrintable(line));
    QTRY_COMPARE(requests(sim, QStringLiteral("get")), 1);
    QCOMPARE(requests(sim, QStringLiteral("dconfig")), 0);
    QCOMPARE(requests(sim, QStringLiteral("set")), 0);
    QCOMPARE(readFile(sim.path(QStringLiteral("state.json"))), stateBefore);
    QVERIFY(!historyRecord(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f")));
}

void TestBatch::failedSaveExitsSevenWithoutHistory() {
    saveProfile(buildingProfile());
    MonitorSim sim;
    seedState(sim, storedNetwork("Building-7", "site-pass"));
    // The fault makes the simulator answer the dconfig request with status 500, so the
    // configuration reaches the monitor but is not saved there.
    QVERIFY2(sim.start({"--verbose", "--fault", "status500:dconfig", "--state",
                        sim.path(QStringLiteral("state.json"))}),
             qPrintable(sim.failure()));
    const Run result = run({"--apply-profile", "Building 7", "--device-host", sim.host()});
    // Exit 7 means the save failed. Only the single dconfig attempt is made, no set follows, and
    // no history is written.
    QCOMPARE(result.status, 7);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    QVERIFY2(result.err.last().contains(QStringLiteral("was not saved")),
             qPrintable(result.err.last()));
    QTRY_COMPARE(requests(sim, QStringLiteral("dconfig")), 1);
    QCOMPARE(requests(sim, QStringLiteral("set")), 0); // the access point stays on
    QVERIFY(!historyRecord(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f")));
}

// Each row is refused while the arguments are parsed, with status 2 and one stderr line. The
// refusals include a --set of an unknown key, a secret such as wifiPassword, a missing value and a
// missing profile.
void TestBatch::badArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("name without a profile") << QStringList{"--device-name", "Lobby"};
    QTest::newRow("profile without its value") << QStringList{"--apply-profile"};
    QTest::newRow("empty profile name") << QStringList{"--apply-profile", ""};
    QTest::newRow("unknown option") << QStringList{"--apply-profile", "Building 7", "--bogus"};
    QTest::newRow("stray argument") << QStringList{"--apply-profile", "Building 7", "extra"};
    QTest::newRow("unknown --set key")
        << QStringList{"--apply-profile", "Building 7", "--set", "brokerPortt=1883"};
    QTest::newRow("--set of a secret")
        << QStringList{"--apply-profile", "Building 7", "--set", "wifiPassword=hunter2"};
    QTest::newRow("--set without a value")
        << QStringList{"--apply-profile", "Building 7", "--set", "brokerPort"};
    QTest::newRow("--set without a profile") << QStringList{"--set", "bacnetId=5"};
}

void TestBatch::badArguments() {
    QFETCH(QStringList, arguments);
    const Run result = run(arguments);
    QCOMPARE(result.status, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    // Nothing was opened.
    QVERIFY(!QDir(m_home->path() + QStringLiteral("/data")).exists());
}

void TestBatch::unreadableStoreCannotStart() {
    QVERIFY(QDir().mkpath(storeDirectory()));
    const QString file = storeDirectory() + QStringLiteral("/devices.sqlite");
    // A 4096-byte file that cannot be read as a database stands in the store's place.
    const QByteArray garbage(4096, '\x5a');
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(garbage);
    }
    const Run result = run({"--apply-profile", "Building 7", "--device-host", "127.0.0.1:9"});
    // The program must exit 1 with one line naming the file, and it must leave the file byte for
    // byte as it was.
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    QVERIFY2(result.err.first().contains(file), qPrintable(result.err.first()));
    QCOMPARE(readFile(file), garbage);
}

void TestBatch::helpDocumentsTheBatchMode() {
    const Run result = run({"--help"});
    QCOMPARE(result.status, 0);
    const QString usage = result.out.join(QLatin1Char('\n'));
    for (const char *expected :
         {"--apply-profile <name>", "--device-name <text>", "--device-host <ip:port>",
          "--set <key=value>", "Exit statuses", "<udid> <model> <firmware> unsupported:"})
        QVERIFY2(usage.contains(QString::fromLatin1(expected)), expected);
    // Every setting --set takes is listed, with its kind; no secret is.
    for (const Setting &setting : settings()) {
        // A line for a setting looks like "\n  key", an optional "*", blanks, a lower-case kind
        // list possibly joined by "|", and then a blank. Settings with any secrecy must not appear
        // in that form.
        const QRegularExpression line(
            QStringLiteral("\n  %1\\*? +[a-z|]+ ").arg(QString::fromLatin1(setting.key)));
        QCOMPARE(usage.contains(line), setting.secrecy == Secrecy::None);
    }
    // bacnetId is listed with the star.
    QVERIFY(usage.contains(QStringLiteral("\n  bacnetId*")));
    // Each exit status from 0 to 7 must have its own line in the exit status list, of the form "\n
    // N  ".
    for (int status = 0; status <= 7; ++status)
        QVERIFY(usage.contains(QStringLiteral("\n  %1  ").arg(status)));
}

void TestBatch::changedNetworkNeedsItsPassword() {
    // The monitor holds a password for its old network; the profile names another one.
    saveProfile(buildingProfile());
    MonitorSim sim;
    seedState(sim, storedNetwork("Old-Net", "old-pass"));
    QVERIFY2(sim.start({"--verbose", "--state", sim.path(QStringLiteral("state.json"))}),
             qPrintable(sim.failure()));
    const QByteArray stateBefore = readFile(sim.path(QStringLiteral("state.json")));
    // The profile names a network other than the one the monitor knows, and there is no secret to
    // send. The run must stop before sending, with exit 6 and a line naming wifiPassword.
    const Run refused = run({"--apply-profile", "Building 7", "--device-host", sim.host()});
    QCOMPARE(refused.status, 6);
    QVERIFY(refused.out.isEmpty());
    QVERIFY2(refused.err.size() == 1 && refused.err.first().contains(QStringLiteral(
                                            "Wi-Fi: Password: required (wifiPassword)")),
             qPrintable(refused.err.join('\n')));
    QTRY_COMPARE(requests(sim, QStringLiteral("get")), 1);
    QCOMPARE(requests(sim, QStringLiteral("dconfig")), 0);
    QCOMPARE(readFile(sim.path(QStringLiteral("state.json"))), stateBefore);

    // An open network asks for none.
    Profile open = buildingProfile();
    // With security set to none the same network needs no password, so the second run against the
    // same simulator configures it and exits 0.
    open.values.insert(QStringLiteral("wifiSecurity"), text("none"));
    saveProfile(open);
    const Run configured = run({"--apply-profile", "Building 7", "--device-host", sim.host()});
    QCOMPARE(configured.status, 0);
    const Json wifi = stateOf(sim)["dconfig"]["dwifi"];
    QCOMPARE(wifi["networks"][0]["ssid"], Json("Building-7"));
    QCOMPARE(wifi["networks"][0]["security"], Json("none"));
}

void TestBatch::setOverridesTheProfile() {
    saveProfile(buildingProfile());
    MonitorSim sim;
    seedState(sim, storedNetwork("Building-7", "site-pass"));
    // Firmware 2.2.5 on an AV-410 is chosen so that bacnetName and ntpHostname are both reported
    // as unsupported, while the other --set values are applied.
    QVERIFY2(sim.start({"--state", sim.path(QStringLiteral("state.json")), "--model", "AV-410",
                        "--firmware", "2.2.5"}),
             qPrintable(sim.failure()));
    // Per-device settings, one shared setting over the profile's, and one this firmware does
    // not take (BACnet names come with 2.3.3).
    const Run result =
        run({"--apply-profile", "Building 7", "--device-host", sim.host(), "--set", "bacnetId=1201",
             "--set", "brokerPort=1884", "--set", "bacnetName=Lobby AQ", "--device-name", "Lobby",
             "--set", "modbusAddress=17"});
    QCOMPARE(result.status, 0);
    // The stdout line ends with the unsupported keys joined by commas, and the checks below show
    // that nothing was stored for the refused key.
    QVERIFY2(result.out.size() == 1 &&
                 result.out.first().endsWith(QStringLiteral("unsupported: bacnetName,ntpHostname")),
             qPrintable(result.out.join('\n')));
    const Json config = stateOf(sim)["dconfig"];
    QCOMPARE(config["bacnet"]["dbacnet_id"], Json(1201));
    QVERIFY(!config["bacnet"].contains("dbacnet_name"));
    // brokerPort=1884 from --set wins over the 8883 in the profile, and per-device values such as
    // bacnetId and modbusAddress reach the monitor.
    QCOMPARE(config["dbroker_port"], Json(1884));
    QCOMPARE(config["dmodbus"], Json(17));
    QCOMPARE(historyRecord(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f"))->name,
             QStringLiteral("Lobby"));
}

// Each row pairs one --set value that fails its check with the text the stderr line must contain,
// given as the section, the field and the key.
void TestBatch::failingSetValueSendsNothing_data() {
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("named");
    QTest::newRow("port below 0") << "brokerPort=-1"
                                  << "Secondary MQTT: Broker port: invalid value (brokerPort)";
    QTest::newRow("Modbus address above 255") << "modbusAddress=300"
                                              << "Modbus: Address: invalid value (modbusAddress)";
    QTest::newRow("not a number") << "bacnetId=twelve"
                                  << "BACnet: BACnet ID: invalid value (bacnetId)";
    QTest::newRow("not true or false") << "standby=yes"
                                       << "System: Sleep Mode: invalid value (standby)";
    QTest::newRow("a security the monitor does not offer")
        << "wifiSecurity=wpa3_psk"
        << "\u201cWPA3 PSK\u201d is not offered by this monitor (wifiSecurity)";
}

void TestBatch::failingSetValueSendsNothing() {
    QFETCH(QString, set);
    QFETCH(QString, named);
    saveProfile(buildingProfile());
    MonitorSim sim;
    seedState(sim, storedNetwork("Building-7", "site-pass"));
    // The CU-720 model and firmware 3.1.2 are chosen so that WPA3 PSK is a security this monitor
    // does not offer, which makes the last row fail.
    QVERIFY2(sim.start({"--verbose", "--state", sim.path(QStringLiteral("state.json")), "--model",
                        "CU-720", "--firmware", "3.1.2"}),
             qPrintable(sim.failure()));
    const QByteArray stateBefore = readFile(sim.path(QStringLiteral("state.json")));
    const Run result =
        run({"--apply-profile", "Building 7", "--device-host", sim.host(), "--set", set});
    QCOMPARE(result.status, 6);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.size() == 1 && result.err.first().contains(named),
             qPrintable(result.err.join('\n')));
    QTRY_COMPARE(requests(sim, QStringLiteral("get")), 1);
    QCOMPARE(requests(sim, QStringLiteral("dconfig")), 0);
    QCOMPARE(readFile(sim.path(QStringLiteral("state.json"))), stateBefore);
}

// None of these firmware strings can be read as a version: a suffix, nothing at all, letters, five
// parts, non-ASCII digits and a terminal escape.
void TestBatch::unreadableFirmwareEndsTheRun_data() {
    QTest::addColumn<QString>("firmware");
    QTest::newRow("release candidate") << QStringLiteral("3.1.2-rc1");
    QTest::newRow("empty") << QStringLiteral("");
    QTest::newRow("letters") << QStringLiteral("x.y");
    QTest::newRow("five numbers") << QStringLiteral("3.1.2.0.1");
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0663.\u0661.\u0662");
    QTest::newRow("terminal escape") << QStringLiteral("\x1b[2J3.1.2");
}

void TestBatch::unreadableFirmwareEndsTheRun() {
    QFETCH(QString, firmware);
    saveProfile(buildingProfile());
    ScriptedMonitor monitor;
    // The scripted monitor answers only the identity request, so any further request by the
    // program would show up in kinds.
    monitor.on(QStringLiteral("identity"), ScriptedMonitor::reply(monitorIdentity(firmware)));
    // Ends by itself, well before the guard of this run.
    const Run result =
        run({"--apply-profile", "Building 7", "--device-host", monitor.hostPort()}, 20000);
    // Exit 4 applies, as for a monitor that gives an unusable reply. The line shows the firmware
    // in its escaped form, so the raw escape character never reaches the terminal.
    QCOMPARE(result.status, 4);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    const QString line = result.err.first();
    QVERIFY2(line.contains(QStringLiteral("firmware version \"%1\"").arg(escapeForeign(firmware))),
             qPrintable(line));
    QVERIFY(!line.contains(QChar(0x1b)));
    // Nothing was sent, nothing recorded.
    QCOMPARE(monitor.kinds, QStringList{QStringLiteral("identity")});
    QVERIFY(!historyRecord(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f")));
}

void TestBatch::monitorTextCannotForgeLines() {
    saveProfile(buildingProfile());
    ScriptedMonitor monitor;
    nlohmann::ordered_json identity = monitorIdentity();
    // The udid carries a newline followed by text that mimics a success line, the serial number a
    // right-to-left override character, and the model colour escapes.
    identity["dudid"] = "abc\nFAKE 0 ok unsupported: none";
    identity["dsn"] = "SN\u202e1";
    identity["dmodel"] = "\x1b[31mAV-410\x1b[0m";
    monitor.on(QStringLiteral("identity"), ScriptedMonitor::reply(identity));
    const Run result =
        run({"--apply-profile", "Building 7", "--device-host", monitor.hostPort()}, 20000);
    // Whatever the run ends with, each of its lines is one line without a terminal escape.
    QVERIFY2(result.status == 0 || result.status == 6,
             qPrintable(QString::number(result.status) + result.err.join('\n')));
    if (result.status == 0) {
        QCOMPARE(result.out.size(), 1);
        QVERIFY2(result.out.first().startsWith(
                     QStringLiteral("abc\\u{000A}FAKE 0 ok unsupported: none "
                                    "\\u{001B}[31mAV-410\\u{001B}[0m 3.1.2 unsupported: ")),
                 qPrintable(result.out.first()));
    } else {
        QCOMPARE(result.err.size(), 1);
        QVERIFY2(result.err.first().contains(QStringLiteral("abc\\u{000A}FAKE")),
                 qPrintable(result.err.first()));
    }
    // No raw escape character or right-to-left override may reach any output line, whichever way
    // the run ended.
    for (const QString &line : result.out + result.err) {
        QVERIFY2(!line.contains(QChar(0x1b)) && !line.contains(QChar(0x202e)), qPrintable(line));
    }
}

void TestBatch::parallelRunsRecordEveryMonitor() {
    saveProfile(buildingProfile());
    // Eight runs write to the one store at the same time.
    constexpr int kRuns = 8;
    std::vector<std::unique_ptr<MonitorSim>> sims;
    for (int i = 0; i < kRuns; ++i) {
        sims.push_back(std::make_unique<MonitorSim>());
        // Each monitor holds the building network's password, which it keeps.
        seedState(*sims.back(), storedNetwork("Building-7", "site-pass"));
        // Each simulator gets a udid ending in its index, from ...0 to ...7, so every record can
        // be looked up afterwards.
        QVERIFY2(sims.back()->start({"--udid", QStringLiteral("0b00000000000000000000000%1").arg(i),
                                     "--state", sims.back()->path(QStringLiteral("state.json"))}),
                 qPrintable(sims.back()->failure()));
    }
    // All eight started at once on the one store, each writing its record when its monitor has
    // taken the configuration.
    std::vector<std::unique_ptr<QProcess>> processes;
    // All eight processes are started before any is waited for, so their stores are open at the
    // same time.
    for (int i = 0; i < kRuns; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(m_program, {"--apply-profile", "Building 7", "--device-name",
                                   QStringLiteral("Floor %1").arg(i), "--device-host",
                                   sims[std::size_t(i)]->host()});
        processes.push_back(std::move(process));
    }
    for (int i = 0; i < kRuns; ++i) {
        QProcess &process = *processes[std::size_t(i)];
        QVERIFY(process.waitForFinished(60000));
        // Each run must end normally with status 0; otherwise its stderr is shown with the code.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(QString::number(process.exitCode()) + QLatin1Char(' ') +
                            QString::fromLocal8Bit(process.readAllStandardError())));
    }
    // Every monitor must have its record with its own "Floor N" name, so none of the concurrent
    // writes was lost.
    for (int i = 0; i < kRuns; ++i) {
        const auto record = historyRecord(QStringLiteral("0b00000000000000000000000%1").arg(i));
        QVERIFY2(record, qPrintable(QString::number(i)));
        QCOMPARE(record->name, QStringLiteral("Floor %1").arg(i));
    }
}

// The program runs get no display; the in-process ones run on the application object of a
// test suite.
QTEST_MAIN(TestBatch)
#include "tst_batch.moc"

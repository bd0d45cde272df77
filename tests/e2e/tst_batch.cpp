// The batch mode as a roll-out script runs it: the built program with --apply-profile, no
// display and no secret service, against simulated monitors, with a profile saved in the store
// of a temporary home beforehand. Each run's exit status, its one line and what the monitor
// and the history hold afterwards. In process, the batch mode on the configuration model alone
// (this suite links no widget module): profiles made on one model applied to the others.

#include "awaitsync.h"
#include "base/device_support.h"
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

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

namespace {

struct Run {
    int status = -1;
    QStringList out; // lines of standard output
    QStringList err; // lines of standard error
};

QStringList lines(const QByteArray &bytes) {
    QStringList result = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Json stateOf(const MonitorSim &sim) {
    return Json::parse(readFile(sim.path(QStringLiteral("state.json"))).toStdString(), nullptr,
                       false);
}

// How many requests of a kind a simulator started with --verbose has printed.
int requests(MonitorSim &sim, const QString &verb) {
    const QRegularExpression request(
        QStringLiteral("^request from .*\"%1\":").arg(QRegularExpression::escape(verb)),
        QRegularExpression::MultilineOption);
    int count = 0;
    for (auto match = request.globalMatch(sim.output()); match.hasNext(); match.next())
        ++count;
    return count;
}

StoredValue text(const char *value) {
    return QString::fromUtf8(value);
}

// Writes the simulator's state file before it starts: it then reports `dconfig` as stored.
void seedState(MonitorSim &sim, const Json &dconfig) {
    QFile file(sim.path(QStringLiteral("state.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::fromStdString(Json::object({{"dconfig", dconfig}}).dump()));
}

// A network whose password the monitor holds (and reports only as the keep sentinel).
Json storedNetwork(const char *ssid, const char *password) {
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
    void profilesAcrossModels_data();
    void profilesAcrossModels();
    void setOverridesTheProfile();
    void failingSetValueSendsNothing_data();
    void failingSetValueSendsNothing();
    void noWidgetModule();
    void refusedMonitorsChangeNothing_data();
    void refusedMonitorsChangeNothing();
    void failedCheckSendsNothing();
    void failedSaveExitsSevenWithoutHistory();
    void badArguments_data();
    void badArguments();
    void unreadableStoreCannotStart();
    void helpDocumentsTheBatchMode();

private:
    // Saves the profile in the store the program will open.
    void saveProfile(const Profile &profile);
    std::optional<DeviceRecord> historyRecord(const QString &udid);
    Run run(const QStringList &arguments);
    QString storeDirectory() const {
        return m_home->path() +
               QStringLiteral("/data/norvessa/configuration-tool/norvessa_configuration_tool");
    }

    QString m_program;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestBatch::initTestCase() {
    m_program = qEnvironmentVariable("NCT_APP");
    QVERIFY2(QFileInfo::exists(m_program), "NCT_APP must name the built program");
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

Run TestBatch::run(const QStringList &arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind, and a session bus that is not there: no secret service.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // A platform that needs a display, which there is none of: a batch run that made a GUI
    // application would end at once.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=%1/no-bus").arg(m_home->path()));
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/config"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(m_program, arguments);
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = lines(process.readAllStandardOutput());
    result.err = lines(process.readAllStandardError());
    return result;
}

void TestBatch::threeMonitorsInARow() {
    // The profile as the page saves it: every shared setting of a monitor configured by hand.
    Profile profile;
    {
        MonitorSim first;
        QVERIFY2(first.start(), qPrintable(first.failure()));
        Store store;
        store.init(storeDirectory());
        DeviceLink link(first.host(), first.toolConfig());
        SetupController controller(awaitSync(link.getDevice()), store);
        awaitSync(controller.onInit());
        controller.wifiSsid = QStringLiteral("Building-7");
        controller.brokerUri = QStringLiteral("mqtt.example.com");
        controller.brokerPort = 8883;
        controller.ntpHostname = QStringLiteral("ntp.example.com");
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
        const Run result = run({"--apply-profile", "Building 7", "--device-name", monitor.name,
                                "--device-host", sim.host()});
        QCOMPARE(result.status, 0);
        const QString model = QString::fromLatin1(monitor.model);
        const QString firmware = QString::fromLatin1(monitor.firmware);
        const bool ntp = compareVersion(firmware, getFeatureVersion(DCONFIG_FEATURE::NTP, model));
        QStringList unsupported;
        Device target;
        target.dmodel = model;
        target.dfwv = firmware;
        target.dethmac = QStringLiteral("3C:61:05:00:00:0F"); // every simulated model has a port
        for (const UnsupportedSetting &setting : unsupportedSettings(profile, target))
            unsupported << setting.key;
        QCOMPARE(unsupported.contains(QStringLiteral("ntpHostname")), !ntp);
        QCOMPARE(result.out,
                 QStringList{QStringLiteral("%1 %2 %3 unsupported: %4")
                                 .arg(QString::fromLatin1(monitor.udid), model, firmware,
                                      unsupported.isEmpty() ? QStringLiteral("none")
                                                            : unsupported.join(QLatin1Char(',')))});
        // Without a secret service: one warning, and the monitor's own secrets stay.
        QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
        QVERIFY2(result.err.first().contains(QStringLiteral("no secret service")) &&
                     result.err.first().contains(QStringLiteral("keeps its own: Wi-Fi: Password")),
                 qPrintable(result.err.first()));

        const Json config = stateOf(sim)["dconfig"];
        QCOMPARE(config["dwifi"]["networks"][0]["ssid"], Json("Building-7"));
        QCOMPARE(config["dwifi"]["passwords"]["Building-7"]["plaintext"], Json("site-pass"));
        QCOMPARE(config["dbroker_uri"], Json("mqtt.example.com"));
        QCOMPARE(config["dbroker_port"], Json(8883));
        // Without the feature the time server is not sent: the monitor keeps none.
        QCOMPARE(config.contains("ntp") ? config.at("ntp").at("hostname") : Json(""),
                 Json(ntp ? "ntp.example.com" : ""));
        QCOMPARE(config["bacnet"]["dbacnet_port"], Json(47809));
        QCOMPARE(config["dmodbus_rate"], Json(19200));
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
    Store store;
    store.init(storeDirectory());
    MemoryVault vault;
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
    QCOMPARE(outcome.status, BatchStatus::Configured);
    QVERIFY2(outcome.warnings.isEmpty(), qPrintable(outcome.warnings.join('\n')));
    const Json config = stateOf(sim)["dconfig"];
    QCOMPARE(config["dwifi"]["passwords"]["Building-7"]["plaintext"], Json("forklift-42"));
    QCOMPARE(config["dmqtt2nd"]["password"], Json("broker-secret"));
    QCOMPARE(Devices(store).getDevice(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f"))->name,
             QStringLiteral("Lobby"));
}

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
        QTcpServer closed; // a port that was free a moment ago and is closed again
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    } else {
        QVERIFY2(sim.start(simulator + QStringList{"--verbose", "--state",
                                                   sim.path(QStringLiteral("state.json"))}),
                 qPrintable(sim.failure()));
        host = sim.host();
        stateBefore = readFile(sim.path(QStringLiteral("state.json")));
        QVERIFY(!stateBefore.isEmpty());
    }
    const Run result = run({"--apply-profile", profile, "--device-host", host});
    QCOMPARE(result.status, status);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    QVERIFY2(result.err.first().contains(named), qPrintable(result.err.first()));
    if (!simulator.isEmpty()) {
        QTRY_COMPARE(requests(sim, QStringLiteral("get")), 1);
        QCOMPARE(requests(sim, QStringLiteral("dconfig")), 0);
        QCOMPARE(requests(sim, QStringLiteral("set")), 0);
        QCOMPARE(readFile(sim.path(QStringLiteral("state.json"))), stateBefore);
    }
    QVERIFY(!historyRecord(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f")));
}

void TestBatch::failedCheckSendsNothing() {
    Profile profile = buildingProfile();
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
    QVERIFY2(sim.start({"--verbose", "--fault", "status500:dconfig", "--state",
                        sim.path(QStringLiteral("state.json"))}),
             qPrintable(sim.failure()));
    const Run result = run({"--apply-profile", "Building 7", "--device-host", sim.host()});
    QCOMPARE(result.status, 7);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    QVERIFY2(result.err.last().contains(QStringLiteral("was not saved")),
             qPrintable(result.err.last()));
    QTRY_COMPARE(requests(sim, QStringLiteral("dconfig")), 1);
    QCOMPARE(requests(sim, QStringLiteral("set")), 0); // the access point stays on
    QVERIFY(!historyRecord(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f")));
}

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
    const QByteArray garbage(4096, '\x5a');
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(garbage);
    }
    const Run result = run({"--apply-profile", "Building 7", "--device-host", "127.0.0.1:9"});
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
        const QRegularExpression line(
            QStringLiteral("\n  %1\\*? +[a-z|]+ ").arg(QString::fromLatin1(setting.key)));
        QCOMPARE(usage.contains(line), setting.secrecy == Secrecy::None);
    }
    QVERIFY(usage.contains(QStringLiteral("\n  bacnetId*")));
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
    open.values.insert(QStringLiteral("wifiSecurity"), text("none"));
    saveProfile(open);
    const Run configured = run({"--apply-profile", "Building 7", "--device-host", sim.host()});
    QCOMPARE(configured.status, 0);
    const Json wifi = stateOf(sim)["dconfig"]["dwifi"];
    QCOMPARE(wifi["networks"][0]["ssid"], Json("Building-7"));
    QCOMPARE(wifi["networks"][0]["security"], Json("none"));
}

// A profile made on one model and firmware, applied to a monitor of another: every setting the
// monitor does not take is named and not sent, every value it does not offer is refused with
// nothing sent.
void TestBatch::profilesAcrossModels_data() {
    QTest::addColumn<QString>("madeOn");    // "model firmware"
    QTest::addColumn<QStringList>("typed"); // key=value, as typed on that monitor's page
    QTest::addColumn<QString>("monitor");   // "model firmware"
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("named"); // unsupported keys, or the refused settings
    // Members of the configuration that keep what the monitor held (path=JSON).
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("enterprise Wi-Fi of an AV-410 on a CU-720D")
        << "AV-410 3.1.2"
        << QStringList{"wifiSsid=Corp", "wifiSecurity=wpa2_enterprise", "wifiUsername=alice"}
        << "CU-720D 3.0.15" << 6
        << QStringList{"\u201cWPA2 Enterprise\u201d is not offered", "(wifiSecurity)"}
        << QStringList{};
    QTest::newRow("WPA3 of an AV-410 on an AV-410P")
        << "AV-410 3.1.2" << QStringList{"wifiSsid=Home", "wifiSecurity=wpa3_psk"}
        << "AV-410P 3.1.2" << 6
        << QStringList{"\u201cWPA3 PSK\u201d is not offered", "Wi-Fi: Password: required"}
        << QStringList{};
    QTest::newRow("BACnet/IPv6 on firmware before it")
        << "AV-410 3.1.2" << QStringList{"activeDatalink=2", "ipv6MulticastAddress=3"}
        << "AV-410 3.0.12" << 6 << QStringList{"\u201cBACnet/IPv6\u201d is not offered"}
        << QStringList{};
    QTest::newRow("MS/TP of an AV-410 on a CU-720")
        << "AV-410 3.1.2"
        << QStringList{"activeDatalink=1", "mstpBaudrate=76800", "mstpMaxMaster=64",
                       "ipv6Force=true"}
        << "CU-720 3.1.2" << 0
        << QStringList{"activeDatalink", "mstpBaudrate", "mstpMaxMaster", "ipv6Force"}
        << QStringList{"bacnet/active_datalink=0", "bacnet/mstp_baudrate=38400",
                       "bacnet/mstp_max_master=127", "dipv6_force=false"};
    QTest::newRow("time server and proxy on AV-410P 2.2.5")
        << "AV-410 3.1.2"
        << QStringList{"ntpHostname=ntp.example.com", "proxyHostname=proxy.example.com",
                       "proxyPort=3128", "brokerUri=mqtt.example.com"}
        << "AV-410P 2.2.5" << 0 << QStringList{"ntpHostname"} << QStringList{"ntp/hostname=\"\""};
    QTest::newRow("client id on a CU-720 2.3.33")
        << "CU-720D 3.0.15"
        << QStringList{"brokerUri=mqtt.example.com", "mqtt2ndClientId=room-{sn}"} << "CU-720 2.3.33"
        << 0 << QStringList{"mqtt2ndClientId"} << QStringList{"dmqtt2nd/client_id=\"\""};
    QTest::newRow("an old CU-720D's profile on an AV-410 3.1.2")
        << "CU-720D 2.2.5" << QStringList{"brokerUri=10.0.0.7", "brokerPort=1884"} << "AV-410 3.1.2"
        << 0 << QStringList{} << QStringList{};
    QTest::newRow("same model and firmware")
        << "AV-410P 3.0.15" << QStringList{"modbusRate=19200", "bacnetPort=47809"}
        << "AV-410P 3.0.15" << 0 << QStringList{} << QStringList{};
}

void TestBatch::profilesAcrossModels() {
    QFETCH(QString, madeOn);
    QFETCH(QStringList, typed);
    QFETCH(QString, monitor);
    QFETCH(int, status);
    QFETCH(QStringList, named);
    QFETCH(QStringList, kept);

    Store store;
    store.init(storeDirectory());
    {
        // The profile as that model's page makes it: its own values, with what was typed.
        Device made;
        made.dmodel = madeOn.section(QLatin1Char(' '), 0, 0);
        made.dfwv = madeOn.section(QLatin1Char(' '), 1, 1);
        made.dethmac = QStringLiteral("3C:61:05:00:00:0F");
        SetupController page(made, store);
        page.initByModelFW();
        for (const QString &entry : typed) {
            const QString key = entry.section(QLatin1Char('='), 0, 0);
            const Setting *setting = findSetting(key);
            QVERIFY2(setting, qPrintable(key));
            const auto value = parseValue(*setting, entry.section(QLatin1Char('='), 1));
            QVERIFY2(value, qPrintable(entry));
            setValue(page, *setting, *value);
        }
        Profiles(store).save(captureProfile(QStringLiteral("Site"), page));
    }

    MonitorSim sim;
    QVERIFY2(sim.start({"--verbose", "--state", sim.path(QStringLiteral("state.json")), "--model",
                        monitor.section(QLatin1Char(' '), 0, 0), "--firmware",
                        monitor.section(QLatin1Char(' '), 1, 1)}),
             qPrintable(sim.failure()));
    const QByteArray stateBefore = readFile(sim.path(QStringLiteral("state.json")));
    MemoryVault vault;
    DeviceLink link(sim.host(), sim.toolConfig(), Timing{});
    AppContext context;
    context.store = &store;
    context.vault = &vault;
    context.link = &link;
    const BatchOutcome outcome =
        awaitSync(applyProfileBatch(context, QStringLiteral("Site"), std::nullopt));
    QCOMPARE(int(outcome.status), status);

    if (status != 0) {
        for (const QString &part : named)
            QVERIFY2(outcome.line.contains(part), qPrintable(outcome.line));
        QTRY_COMPARE(requests(sim, QStringLiteral("get")), 1);
        QCOMPARE(requests(sim, QStringLiteral("dconfig")), 0);
        QCOMPARE(readFile(sim.path(QStringLiteral("state.json"))), stateBefore);
        return;
    }
    const QString unsupported = outcome.line.section(QStringLiteral("unsupported: "), 1);
    QCOMPARE(unsupported, named.isEmpty() ? QStringLiteral("none") : named.join(QLatin1Char(',')));
    const Json after = stateOf(sim)["dconfig"];
    const Json before = Json::parse(stateBefore.toStdString())["dconfig"];
    for (const QString &member : kept) {
        const Json::json_pointer at("/" + member.section(QLatin1Char('='), 0, 0).toStdString());
        const Json expected = Json::parse(member.section(QLatin1Char('='), 1).toStdString());
        QVERIFY2(after.contains(at) && after.at(at) == expected,
                 qPrintable(member + QStringLiteral(" after: ") +
                            QString::fromStdString(after.contains(at) ? after.at(at).dump()
                                                                      : "(absent)")));
        QVERIFY2(!before.contains(at) || before.at(at) == expected, qPrintable(member));
    }
    // What the monitor does take arrived.
    for (const QString &entry : typed) {
        const Setting *setting = findSetting(entry.section(QLatin1Char('='), 0, 0));
        QVERIFY(setting);
        if (!named.contains(QString::fromLatin1(setting->key)) &&
            QLatin1String(setting->key) == QLatin1String("brokerUri"))
            QCOMPARE(after["dbroker_uri"], Json(entry.section(QLatin1Char('='), 1).toStdString()));
    }
}

void TestBatch::setOverridesTheProfile() {
    saveProfile(buildingProfile());
    MonitorSim sim;
    seedState(sim, storedNetwork("Building-7", "site-pass"));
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
    QVERIFY2(result.out.size() == 1 &&
                 result.out.first().endsWith(QStringLiteral("unsupported: bacnetName,ntpHostname")),
             qPrintable(result.out.join('\n')));
    const Json config = stateOf(sim)["dconfig"];
    QCOMPARE(config["bacnet"]["dbacnet_id"], Json(1201));
    QVERIFY(!config["bacnet"].contains("dbacnet_name"));
    QCOMPARE(config["dbroker_port"], Json(1884));
    QCOMPARE(config["dmodbus"], Json(17));
    QCOMPARE(historyRecord(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f"))->name,
             QStringLiteral("Lobby"));
}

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

void TestBatch::noWidgetModule() {
    // The batch mode and its model run in this process: no widget module is loaded in it.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQt6Core"));
    QVERIFY(!mapped.contains("libQt6Widgets"));
    QVERIFY(!mapped.contains("libQt6Gui"));
}

// The in-process cases run on a core application; the program runs get no display.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"

#include "awaitsync.h"
#include "base/errors.h"
#include "monitorsim.h"
#include "net/net.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The udid of the n-th monitor of a generated fleet.
QString udidOf(int n) {
    return QStringLiteral("f1ee7%1").arg(n, 19, 10, QLatin1Char('0'));
}

Timing shortTiming() {
    Timing timing;
    timing.deviceConnect = timing.deviceSend = timing.deviceReceive = 1000ms;
    return timing;
}

bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// One line to the fleet's reach control, and its answer.
QByteArray ask(const QString &control, const QByteArray &line) {
    QLocalSocket socket;
    socket.connectToServer(control);
    if (!socket.waitForConnected(5000))
        return "not connected: " + socket.errorString().toUtf8();
    socket.write(line + '\n');
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.trimmed();
}

// The udid of the monitor that answers, or "nobody".
QString whoAnswers(MonitorSim &sim) {
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    try {
        return awaitSync(link.getDevice()).dudid;
    } catch (const TransportError &error) {
        return error.kind() == TransportErrorKind::ConnectionFailure
                   ? QStringLiteral("nobody")
                   : QStringLiteral("failure: %1").arg(QString::fromUtf8(error.what()));
    }
}

QJsonObject stateOf(const QString &directory, const QString &udid) {
    QFile file(QStringLiteral("%1/%2.json").arg(directory, udid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// norvessa-monitor-sim as a fleet: many monitors behind one address, the one in reach set
// through the reach control.
class TestFleetSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void generatedFleet();
    void onlyTheMonitorInReachAnswers();
    void fleetFileMonitors();
    void refusals_data();
    void refusals();
};

void TestFleetSim::generatedFleet() {
    MonitorSim sim;
    const QString control = sim.path(QStringLiteral("reach.sock"));
    QVERIFY2(sim.start({"--fleet", "50", "--reach-control", control}), qPrintable(sim.failure()));
    QVERIFY(sim.output().contains(QLatin1String("fleet of 50 monitors on 127.0.0.1:")));
    const QJsonArray fleet = QJsonDocument::fromJson(ask(control, "fleet")).array();
    QCOMPARE(fleet.size(), 50);

    QSet<QString> udids;
    QSet<QString> names;
    QSet<QString> models;
    QSet<QString> firmware;
    for (const QJsonValue &value : fleet) {
        const QJsonObject monitor = value.toObject();
        udids.insert(monitor.value(QStringLiteral("udid")).toString());
        names.insert(monitor.value(QStringLiteral("ap")).toString());
        models.insert(monitor.value(QStringLiteral("model")).toString());
        firmware.insert(monitor.value(QStringLiteral("firmware")).toString());
        QVERIFY(monitor.value(QStringLiteral("ap_on")).toBool());
    }
    QCOMPARE(udids.size(), 50);
    QCOMPARE(names.size(), 50);
    QCOMPARE(models, (QSet<QString>{"AV-410", "AV-410P", "CU-720", "CU-720D"}));
    QCOMPARE(firmware.size(), 3);
    // Named by their place, so that tests can name them: the 11th is a CU-720 on 2.3.7.
    const QJsonObject eleventh = fleet[10].toObject();
    QCOMPARE(eleventh.value(QStringLiteral("ap")).toString(),
             QStringLiteral("Norvessa-CU-720-A0000B"));
    QCOMPARE(eleventh.value(QStringLiteral("udid")).toString(),
             QStringLiteral("f1ee70000000000000000011"));
    QCOMPARE(eleventh.value(QStringLiteral("mac")).toString(), QStringLiteral("3c6105a0000b"));
    QCOMPARE(eleventh.value(QStringLiteral("firmware")).toString(), QStringLiteral("2.3.7"));

    QCOMPARE(ask(control, "reach Norvessa-CU-720-A0000B"), QByteArray("ok"));
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    const Device device = awaitSync(link.getDevice());
    QCOMPARE(device.dudid, udidOf(11));
    QCOMPARE(device.dmodel, QStringLiteral("CU-720"));
    QCOMPARE(device.dfwv, QStringLiteral("2.3.7"));
    QCOMPARE(device.dsn, QStringLiteral("CU72026000011"));
    QCOMPARE(device.dethmac, std::optional<QString>(QStringLiteral("3C:61:05:B0:00:0B")));
    // The name the tool derives from what the monitor reports is the name in the fleet.
    QCOMPARE(device.apName(), QStringLiteral("Norvessa-CU-720-A0000B"));
}

void TestFleetSim::onlyTheMonitorInReachAnswers() {
    MonitorSim sim;
    const QString control = sim.path(QStringLiteral("reach.sock"));
    const QString states = sim.path(QStringLiteral("states"));
    QVERIFY2(sim.start({"--fleet", "3", "--reach-control", control, "--state-dir", states}),
             qPrintable(sim.failure()));
    QCOMPARE(whoAnswers(sim), QStringLiteral("nobody"));

    QCOMPARE(ask(control, "reach Norvessa-AV-410P-A00002"), QByteArray("ok"));
    QCOMPARE(whoAnswers(sim), udidOf(2));
    // Asking again changes nothing.
    QCOMPARE(ask(control, "reach Norvessa-AV-410P-A00002"), QByteArray("ok"));
    QCOMPARE(whoAnswers(sim), udidOf(2));
    QCOMPARE(ask(control, "reach Norvessa-CU-720-A00003"), QByteArray("ok"));
    QCOMPARE(whoAnswers(sim), udidOf(3));

    // A configuration write lands in that monitor's state alone, and is counted.
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    Device device = awaitSync(link.getDevice());
    Dconfig config = *device.dconfig;
    config.dmodbus = 42;
    awaitSync(link.saveDconfig(device.dmodel, device.dfwv, config));
    QCOMPARE(stateOf(states, device.dudid)
                 .value(QStringLiteral("dconfig"))
                 .toObject()
                 .value(QStringLiteral("dmodbus"))
                 .toInt(),
             42);
    QCOMPARE(stateOf(states, device.dudid).value(QStringLiteral("dconfig_writes")).toInt(), 1);
    QCOMPARE(stateOf(states, udidOf(2)).value(QStringLiteral("dconfig_writes")).toInt(), 0);

    // Its access point off: it stops answering, the fleet says so, and it cannot be reached
    // again.
    awaitSync(link.disableAP());
    QCOMPARE(whoAnswers(sim), QStringLiteral("nobody"));
    QCOMPARE(stateOf(states, device.dudid).value(QStringLiteral("ap_on")).toBool(true), false);
    const QJsonArray fleet = QJsonDocument::fromJson(ask(control, "fleet")).array();
    QCOMPARE(fleet[2].toObject().value(QStringLiteral("ap_on")).toBool(true), false);
    QVERIFY(ask(control, "reach Norvessa-CU-720-A00003")
                .startsWith("error Norvessa-CU-720-A00003 has switched its access point off"));
    QCOMPARE(whoAnswers(sim), QStringLiteral("nobody"));

    QCOMPARE(ask(control, "reach Norvessa-AV-410-A00001"), QByteArray("ok"));
    QCOMPARE(whoAnswers(sim), udidOf(1));
    QCOMPARE(ask(control, "reach"), QByteArray("ok"));
    QCOMPARE(whoAnswers(sim), QStringLiteral("nobody"));
    QVERIFY(ask(control, "reach Norvessa-AV-410-FFFFFF").startsWith("error no monitor"));
    QVERIFY(ask(control, "dance").startsWith("error unknown command"));

    // Restarted on the same states: the tally and the switched-off access point stay.
    sim.stop();
    QVERIFY2(sim.start({"--fleet", "3", "--reach-control", control, "--state-dir", states}),
             qPrintable(sim.failure()));
    QVERIFY(ask(control, "reach Norvessa-CU-720-A00003").startsWith("error"));
    QCOMPARE(stateOf(states, device.dudid).value(QStringLiteral("dconfig_writes")).toInt(), 1);
}

void TestFleetSim::fleetFileMonitors() {
    MonitorSim sim;
    const QString control = sim.path(QStringLiteral("reach.sock"));
    const QString states = sim.path(QStringLiteral("states"));
    const QString file = sim.path(QStringLiteral("fleet.json"));
    QVERIFY(writeFile(file, R"([
        {"udid": "lobby-1", "model": "AV-410", "firmware": "3.1.2", "mac": "3C61052A0001",
         "configuration": {"dmodbus": 7, "bacnet": {"dbacnet_id": 1001}}},
        {"udid": "hall-2", "model": "CU-720D", "firmware": "1.0.24", "mac": "3c61052a0002",
         "sn": "HALL2", "eth_mac": "3c61052b0002", "fault": "hang:dconfig"},
        {"udid": "roof-3", "model": "CU-720", "firmware": "3.1.2", "mac": "3c61052a0003",
         "fault": ["refuse"]}
    ])"));
    QVERIFY2(sim.start({"--fleet-file", file, "--reach-control", control, "--state-dir", states}),
             qPrintable(sim.failure()));

    QCOMPARE(ask(control, "reach Norvessa-AV-410-2A0001"), QByteArray("ok"));
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    Device device = awaitSync(link.getDevice());
    QCOMPARE(device.dudid, QStringLiteral("lobby-1"));
    QCOMPARE(device.dsn, QStringLiteral("AV4102a0001"));
    QVERIFY(!device.dethmac);
    // The configuration of the file, over the factory one.
    QCOMPARE(device.dconfig->dmodbus, 7);
    QCOMPARE(device.dconfig->bacnet.dbacnetId, 1001);
    QCOMPARE(device.dconfig->dmodbusRate, 9600);

    // Its own fault: this one reads but never takes a configuration.
    QCOMPARE(ask(control, "reach Norvessa-CU-720D-2A0002"), QByteArray("ok"));
    device = awaitSync(link.getDevice());
    QCOMPARE(device.dudid, QStringLiteral("hall-2"));
    QCOMPARE(device.dfwv, QStringLiteral("1.0.24"));
    QCOMPARE(device.dsn, QStringLiteral("HALL2"));
    try {
        awaitSync(link.saveDconfig(device.dmodel, device.dfwv, *device.dconfig));
        QFAIL("the hanging monitor took the configuration");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), TransportErrorKind::ReceiveTimeout);
    }
    QCOMPARE(
        stateOf(states, QStringLiteral("hall-2")).value(QStringLiteral("dconfig_writes")).toInt(),
        0);

    // And this one refuses every connection while in reach.
    QCOMPARE(ask(control, "reach Norvessa-CU-720-2A0003"), QByteArray("ok"));
    QCOMPARE(whoAnswers(sim), QStringLiteral("nobody"));
}

void TestFleetSim::refusals_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("fleetFile");
    QTest::addColumn<QString>("message");

    const QStringList withFile{"--fleet-file", "FILE", "--reach-control", "SOCKET"};
    const QByteArray one =
        R"({"udid": "a", "model": "AV-410", "firmware": "3.1.2", "mac": "3c61052a0001"})";
    QTest::newRow("a single monitor's option")
        << QStringList{"--fleet", "2", "--reach-control", "SOCKET", "--model", "CU-720"}
        << QByteArray() << "--model does not go";
    QTest::newRow("no reach control")
        << QStringList{"--fleet", "2"} << QByteArray() << "--reach-control";
    QTest::newRow("reach control without a fleet")
        << QStringList{"--reach-control", "SOCKET"} << QByteArray() << "goes with --fleet";
    QTest::newRow("no monitors") << QStringList{"--fleet", "0", "--reach-control", "SOCKET"}
                                 << QByteArray() << "from 1 to 10000";
    QTest::newRow("both kinds of fleet")
        << QStringList{"--fleet", "2", "--fleet-file", "FILE", "--reach-control", "SOCKET"}
        << ("[" + one + "]") << "do not go together";
    QTest::newRow("not a list") << withFile << one << "must hold a list of monitors";
    QTest::newRow("udid twice") << withFile << ("[" + one + "," + one + "]")
                                << "monitor 2: udid a is given twice";
    QTest::newRow("access point twice")
        << withFile
        << ("[" + one +
            R"(, {"udid": "b", "model": "AV-410", "firmware": "1.0.25", "mac": "ffffff2a0001"}])")
        << "monitor 2: another monitor opens the access point Norvessa-AV-410-2A0001";
    QTest::newRow("udid that leaves the state directory")
        << withFile
        << QByteArray(
               R"([{"udid": "../../x", "model": "AV-410", "firmware": "3.1.2", "mac": "3c61052a0001"}])")
        << "monitor 1: \"udid\" must be";
    QTest::newRow("MAC with colons")
        << withFile
        << QByteArray(
               R"([{"udid": "a", "model": "AV-410", "firmware": "3.1.2", "mac": "3c:61:05:2a:00:01"}])")
        << "\"mac\" must be twelve";
    QTest::newRow("unknown member")
        << withFile
        << QByteArray(
               R"([{"udid": "a", "model": "AV-410", "firmware": "3.1.2", "mac": "3c61052a0001", "colour": "red"}])")
        << "unknown member \"colour\"";
    QTest::newRow("configuration of the wrong type")
        << withFile
        << QByteArray(
               R"([{"udid": "a", "model": "AV-410", "firmware": "3.1.2", "mac": "3c61052a0001", "configuration": {"dmodbus": "7"}}])")
        << "dmodbus";
    QTest::newRow("unknown fault")
        << withFile
        << QByteArray(
               R"([{"udid": "a", "model": "AV-410", "firmware": "3.1.2", "mac": "3c61052a0001", "fault": "explode"}])")
        << "monitor 1: unknown fault";
}

void TestFleetSim::refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, fleetFile);
    QFETCH(QString, message);
    MonitorSim sim;
    const QString file = sim.path(QStringLiteral("fleet.json"));
    if (!fleetFile.isEmpty())
        QVERIFY(writeFile(file, fleetFile));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    arguments.replaceInStrings(QStringLiteral("SOCKET"), sim.path(QStringLiteral("reach.sock")));

    QProcess process;
    process.start(qEnvironmentVariable("NCT_MONITOR_SIM"),
                  QStringList{QStringLiteral("--config"), sim.configFile(),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                      arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestFleetSim)
#include "tst_fleet_sim.moc"

/*
 * Drives every DeviceLink request end to end over the real HTTP path against a bundled monitor
 * simulator, and blocks on each asynchronous call with awaitSync. Each test starts its own
 * MonitorSim. Its options choose the model, a state file, the self-test delay, the log rate or an
 * injected fault. The test then builds a DeviceLink from the simulator's host and tool
 * configuration with short time-outs. A failed request shows up as a thrown TransportError, whose
 * kind is compared with the expected one.
 */
#include "awaitsync.h"
#include "base/device_support.h"
#include "base/errors.h"
#include "monitorsim.h"
#include "net/net.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;
// Registering the enum as a metatype lets failureKinds_data use it as a QTest column and lets
// failureKinds read it back with QFETCH.
Q_DECLARE_METATYPE(TransportErrorKind)

namespace {

Timing shortTiming() {
    Timing timing;
    // With 500 ms for connecting, sending and receiving, a silent or slow monitor fails fast. This
    // keeps failureKinds inside its 2500 ms bound.
    timing.deviceConnect = timing.deviceSend = timing.deviceReceive = 500ms;
    return timing;
}

// The monitor returns this value in place of a stored secondary-broker password. A save that sends
// it back must leave the stored password in place.
const QString kSentinel = QStringLiteral("{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}");

} // namespace

// Every device request through the real HTTP path against the bundled monitor simulator.
class TestDeviceLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheMonitor();
    void savesConfigurationKeepingSecrets();
    void selfTestAppearsAfterItsTime();
    void logsAndReadingsAndResets();
    void disableApSwitchesTheMonitorOff();
    void failureKinds_data();
    void failureKinds();
};

void TestDeviceLink::readsTheMonitor() {
    MonitorSim sim;
    // The empty Ethernet MAC gives a monitor without Ethernet, so dethmac must come back unset.
    QVERIFY2(sim.start({"--model", "CU-720", "--firmware", "1.0.25", "--udid", "udid-7", "--sn",
                        "SN-7", "--mac", "a0b1c2d3e4f5", "--eth-mac", ""}),
             qPrintable(sim.failure()));
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    const Device device = awaitSync(link.getDevice());
    QCOMPARE(device.dudid, QStringLiteral("udid-7"));
    QCOMPARE(device.dmodel, QStringLiteral("CU-720"));
    QCOMPARE(device.dsn, QStringLiteral("SN-7"));
    QCOMPARE(device.dfwv, QStringLiteral("1.0.25"));
    QVERIFY(!device.dethmac);
    QVERIFY(device.dconfig.has_value());
    QVERIFY(device.slife && !device.slife->isEmpty());
    // The simulator's firmware 1.0.25 must pass the tool's minimum-firmware check.
    QVERIFY(isMinimumFirmware(device.dfwv));
}

void TestDeviceLink::savesConfigurationKeepingSecrets() {
    MonitorSim sim;
    QVERIFY2(sim.start({"--state", sim.path(QStringLiteral("state.json"))}),
             qPrintable(sim.failure()));
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    Device device = awaitSync(link.getDevice());
    QVERIFY(device.dconfig);

    // A new secondary broker with a password, then a save that sends the sentinel back.
    Dconfig config = *device.dconfig;
    config.dbrokerUri = QStringLiteral("mqtt.example.test");
    config.dbrokerPort = 8883;
    config.dmqtt2nd.password = QStringLiteral("s3cret");
    awaitSync(link.saveDconfig(device.dmodel, device.dfwv, config));
    device = awaitSync(link.getDevice());
    QCOMPARE(device.dconfig->dbrokerUri, QStringLiteral("mqtt.example.test"));
    QCOMPARE(device.dconfig->dbrokerPort, 8883);
    // The password saved as "s3cret" reads back only as the sentinel.
    QCOMPARE(device.dconfig->dmqtt2nd.password, kSentinel);

    Dconfig again = *device.dconfig;
    again.dbrokerFreqSec = 120;
    // This save carries the sentinel as the password, and the next read shows the real one was not
    // overwritten by it.
    awaitSync(link.saveDconfig(device.dmodel, device.dfwv, again));
    device = awaitSync(link.getDevice());
    QCOMPARE(device.dconfig->dbrokerFreqSec, 120);
    QCOMPARE(device.dconfig->dmqtt2nd.password, kSentinel); // still stored, still hidden
}

void TestDeviceLink::selfTestAppearsAfterItsTime() {
    MonitorSim sim;
    QVERIFY2(sim.start({"--autotest-seconds", "1"}), qPrintable(sim.failure()));
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    // No result exists before the self-test starts. After the start, the loop polls every 100 ms
    // for up to 5000 ms, against a self-test the simulator finishes after 1 second.
    QVERIFY(!awaitSync(link.getDiagnostic()).has_value());
    awaitSync(link.startDiagnostic());
    std::optional<NetorkDiagnostics> result;
    QElapsedTimer clock;
    clock.start();
    while (!result && clock.elapsed() < 5000) {
        QTest::qWait(100);
        result = awaitSync(link.getDiagnostic());
    }
    QVERIFY(result.has_value());
    QVERIFY(result->ntp.has_value());
}

void TestDeviceLink::logsAndReadingsAndResets() {
    MonitorSim sim;
    QVERIFY2(sim.start({"--log-lines-per-second", "50"}), qPrintable(sim.failure()));
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    awaitSync(link.disableAPTimeout());
    awaitSync(link.increaseLogVerbosity());
    // At 50 lines per second, 100 ms gives the simulator time for about 5 log lines, so the log
    // read next is not empty.
    QTest::qWait(100);
    const auto logs = awaitSync(link.getLogs());
    QVERIFY(logs.is_object());
    QVERIFY(logs["resp"]["log"].is_string());
    QVERIFY(!logs["resp"]["log"].get<std::string>().empty());

    const DebugData data = awaitSync(link.debugData());
    QVERIFY(data.ts.isValid());
    QVERIFY(data.rco2.has_value());
    awaitSync(link.resetCO2());
    awaitSync(link.resetTVOC());
}

void TestDeviceLink::disableApSwitchesTheMonitorOff() {
    MonitorSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.failure()));
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    awaitSync(link.disableAP());
    // Once the access point is disabled, the monitor no longer answers. Any request must then fail
    // to connect.
    try {
        awaitSync(link.getDevice());
        QFAIL("the access point still answers");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), TransportErrorKind::ConnectionFailure);
    }
    awaitSync(link.disableAP()); // a monitor that is gone: completes all the same
}

void TestDeviceLink::failureKinds_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<TransportErrorKind>("kind");
    // Each fault string goes unchanged to the simulator's --fault option.
    QTest::newRow("refused") << "refuse" << TransportErrorKind::ConnectionFailure;
    QTest::newRow("silent") << "hang" << TransportErrorKind::ReceiveTimeout;
    QTest::newRow("slow") << "slow:3000" << TransportErrorKind::ReceiveTimeout;
    QTest::newRow("status 500") << "status500" << TransportErrorKind::BadStatus;
}

void TestDeviceLink::failureKinds() {
    QFETCH(QString, fault);
    QFETCH(TransportErrorKind, kind);
    MonitorSim sim;
    QVERIFY2(sim.start({"--fault", fault}), qPrintable(sim.failure()));
    const DeviceLink link(sim.host(), sim.toolConfig(), shortTiming());
    QElapsedTimer clock;
    clock.start();
    try {
        awaitSync(link.getDevice());
        QFAIL("the request succeeded");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), kind);
    }
    // The bound is well above one 500 ms time-out but below the 3000 ms slow fault. A failure that
    // waited for the monitor instead of timing out would exceed it.
    QVERIFY2(clock.elapsed() < 2500, "the failure took longer than its time-out");
}

QTEST_GUILESS_MAIN(TestDeviceLink)
#include "tst_device_link.moc"

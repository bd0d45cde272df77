// The installer's loop against the monitor simulator: connect, edit the Configure tab, press
// "Configure Device", and read what the monitor then holds, what the history says and where
// the tool stands. Also the monitor's failures during a save.

#include "base/messages.h"
#include "configurepage.h"
#include "db/devices.h"
#include "pages/setup/wifiform.h"
#include "widgets/secretfields.h"
#include "widgets/theme.h"

#include <QFile>
#include <QTcpSocket>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const QString udid = QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f");
const QString saveError =
    QStringLiteral("The configuration couldn't be saved. Please check if the device is online.");

Json stateFile(MonitorSim &sim) {
    QFile file(sim.path(QStringLiteral("state.json")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

bool accepting(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

// How many "dconfig" requests the simulator printed (it runs with --verbose).
int dconfigRequests(MonitorSim &sim) {
    static const QRegularExpression request(QStringLiteral("^request from .*\"dconfig\":"),
                                            QRegularExpression::MultilineOption);
    int count = 0;
    for (auto match = request.globalMatch(sim.output()); match.hasNext(); match.next())
        ++count;
    return count;
}

} // namespace

class TestConfigure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    void configureWifiEndToEnd() {
        MonitorSim sim;
        QVERIFY2(sim.start({"--state", sim.path(QStringLiteral("state.json"))}),
                 qPrintable(sim.failure()));
        TestApp app(sim.host(), sim.toolConfig());
        SetupFormBuild *form = openConfigure(app);
        QVERIFY(form);
        auto *wifi = form->section<WifiForm>();
        typeInto(wifi->ssidField()->lineEdit(), QStringLiteral("Warehouse"));
        typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("forklift-42"));
        QVERIFY(chooseOption(wifi->networkTypeField(), QStringLiteral("Static")));
        typeInto(visibleField<TextField>(wifi, QStringLiteral("IP Address"))->lineEdit(),
                 QStringLiteral("10.20.0.31"));
        typeInto(visibleField<TextField>(wifi, QStringLiteral("Submask"))->lineEdit(),
                 QStringLiteral("255.255.255.0"));
        typeInto(visibleField<TextField>(wifi, QStringLiteral("Gateway"))->lineEdit(),
                 QStringLiteral("10.20.0.1"));
        typeInto(visibleField<TextField>(wifi, QStringLiteral("DNS"))->lineEdit(),
                 QStringLiteral("10.20.0.2"));
        pressSave(form);
        QTRY_COMPARE_WITH_TIMEOUT(app.notice(), QStringLiteral("Your device has been configured."),
                                  10000);
        QTRY_VERIFY(app.currentAs<NoConnected>());

        // The monitor keeps members in its own order; what they hold is what counts.
        const nlohmann::json stored = stateFile(sim)["dconfig"]["dwifi"];
        const nlohmann::json expected = nlohmann::json::parse(R"({
            "networks": [{"ssid": "Warehouse", "security": "wpa_psk", "hidden_ssid": false,
                          "username": null, "crt": null, "key": null}],
            "static": {"ip": "10.20.0.31", "submask": "255.255.255.0", "gateway": "10.20.0.1",
                       "dns": "10.20.0.2"},
            "passwords": {"Warehouse": {"plaintext": "forklift-42"}}, "enabled": true})");
        QCOMPARE(QString::fromStdString(stored.dump()), QString::fromStdString(expected.dump()));
        const auto record = Devices(app.store()).getDevice(udid);
        QVERIFY(record);
        QCOMPARE(record->project, QStringLiteral("default"));
        QCOMPARE(record->model, QStringLiteral("AV-410"));
        // The access point is off: the simulator no longer takes connections.
        QTRY_VERIFY(!accepting(sim.port()));
    }

    void storedPasswordIsKeptWhenLeftEmpty() {
        MonitorSim sim;
        QVERIFY2(sim.start({"--state", sim.path(QStringLiteral("state.json")), "--keep-ap"}),
                 qPrintable(sim.failure()));
        TestApp app(sim.host(), sim.toolConfig());
        SetupFormBuild *form = openConfigure(app);
        QVERIFY(form);
        typeInto(form->section<WifiForm>()->ssidField()->lineEdit(), QStringLiteral("Site"));
        typeInto(form->section<WifiForm>()->passwordField()->lineEdit(),
                 QStringLiteral("original"));
        pressSave(form);
        QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 10000);

        // Connected again, the monitor hides the password; saved untouched, it stays.
        form = openConfigure(app);
        QVERIFY(form);
        QVERIFY(form->section<WifiForm>()->passwordField()->isKeepMode());
        pressSave(form);
        QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 10000);
        QCOMPARE(stateFile(sim)["dconfig"]["dwifi"]["passwords"]["Site"]["plaintext"],
                 Json("original"));
    }

    void failedCheckSendsNothing() {
        MonitorSim sim;
        QVERIFY2(sim.start({"--verbose", "--keep-ap"}), qPrintable(sim.failure()));
        TestApp app(sim.host(), sim.toolConfig());
        SetupFormBuild *form = openConfigure(app);
        QVERIFY(form);
        QVERIFY(QTest::qWaitForWindowExposed(form->window()));
        QApplication::setActiveWindow(form->window());
        auto *wifi = form->section<WifiForm>();
        typeInto(wifi->ssidField()->lineEdit(), QStringLiteral("Site"));
        typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("pw"));
        QVERIFY(chooseOption(wifi->networkTypeField(), QStringLiteral("Static")));
        auto *ip = visibleField<TextField>(wifi, QStringLiteral("IP Address"));
        typeInto(ip->lineEdit(), QStringLiteral("10.20.0.300"));
        form->saveForm()->button()->setFocus();
        pressSave(form);
        QTRY_COMPARE(app.notice(), QStringLiteral("Please check your inputs."));
        QCOMPARE(ip->errorText(), QStringLiteral("invalid IP"));
        QVERIFY(ip->lineEdit()->hasFocus());
        // The page was read; nothing else reaches the monitor.
        QVERIFY(sim.output().contains(QStringLiteral("request from")));
        QTest::qWait(300);
        QCOMPARE(dconfigRequests(sim), 0);
        QVERIFY(app.currentAs<Index>());
    }

    void monitorFailsTheSave_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("status 500") << "status500:dconfig";
        QTest::newRow("never answers") << "hang:dconfig";
        QTest::newRow("closes the connection") << "refuse:dconfig";
    }
    void monitorFailsTheSave() {
        QFETCH(QString, fault);
        MonitorSim sim;
        QVERIFY2(sim.start({"--fault", fault}), qPrintable(sim.failure()));
        TestApp app(sim.host(), sim.toolConfig());
        SetupFormBuild *form = openConfigure(app);
        QVERIFY(form);
        auto *wifi = form->section<WifiForm>();
        typeInto(wifi->ssidField()->lineEdit(), QStringLiteral("Site"));
        typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("pw"));
        QElapsedTimer clock;
        clock.start();
        pressSave(form);
        const Timing timing = testTiming();
        const auto limit = timing.deviceConnect + timing.deviceSend + timing.deviceReceive;
        QTRY_COMPARE_WITH_TIMEOUT(app.notice(), saveError, int(limit.count()) + 2000);
        QVERIFY(!form->saveForm()->busy());
        QVERIFY(app.currentAs<Index>());
        QCOMPARE(wifi->ssidField()->text(), QStringLiteral("Site"));
        QCOMPARE(wifi->passwordField()->lineEdit()->text(), QStringLiteral("pw"));
        QVERIFY(!Devices(app.store()).getDevice(udid));
    }

    // The access point request may fail: the monitor already holds its configuration.
    void accessPointRequestFailsQuietly() {
        MonitorSim sim;
        QVERIFY2(sim.start({"--fault", "hang:set"}), qPrintable(sim.failure()));
        TestApp app(sim.host(), sim.toolConfig());
        SetupFormBuild *form = openConfigure(app);
        QVERIFY(form);
        pressSave(form);
        QTRY_COMPARE_WITH_TIMEOUT(app.notice(), QStringLiteral("Your device has been configured."),
                                  10000);
        QTRY_VERIFY(app.currentAs<NoConnected>());
        QVERIFY(Devices(app.store()).getDevice(udid));
    }
};

QTEST_MAIN(TestConfigure)
#include "tst_configure.moc"

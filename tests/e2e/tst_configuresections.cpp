// The Configure tab's sections beyond the network ones against the monitor simulator: every
// section edited and saved on a monitor with every feature, what an older monitor is sent,
// secrets kept across a second save, and the baseline resets reaching the monitor at once.

#include "base/messages.h"
#include "configurepage.h"
#include "db/devices.h"
#include "pages/setup/bacnetform.h"
#include "pages/setup/baselinereset.h"
#include "pages/setup/modbusform.h"
#include "pages/setup/mqttsecondaryform.h"
#include "pages/setup/ntpform.h"
#include "pages/setup/projectform.h"
#include "pages/setup/proxyform.h"
#include "pages/setup/setupfields.h"
#include "pages/setup/systemform.h"
#include "widgets/checkboxtext.h"
#include "widgets/secretfields.h"
#include "widgets/theme.h"

#include <QFile>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const QString certificate =
    QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----");
const QString privateKey =
    QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49\n-----END PRIVATE KEY-----");

Json stateFile(MonitorSim &sim) {
    QFile file(sim.path(QStringLiteral("state.json")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

// The bodies of the requests the simulator printed (it runs with --verbose) that carry `verb`.
QList<Json> printedRequests(MonitorSim &sim, const char *verb) {
    QList<Json> found;
    for (const QString &line : sim.output().split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("request from ")))
            continue;
        const Json body =
            Json::parse(line.mid(line.indexOf(QLatin1Char('{'))).toStdString(), nullptr, false);
        if (body.is_object() && body.contains(verb))
            found.append(body[verb]);
    }
    return found;
}

void typeIntoField(QWidget *section, const QString &label, const QString &text) {
    auto *field = visibleField<TextField>(section, label);
    QVERIFY2(field, qPrintable(label));
    typeInto(field->lineEdit(), text);
}

void click(CheckboxText *box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

} // namespace

class TestConfigureSections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    void everySectionEndToEnd();
    void olderMonitorIsSentOnlyWhatItKnows();
    void baselineResetReachesTheMonitor_data();
    void baselineResetReachesTheMonitor();
    void baselineResetRefusedByTheMonitor();
};

void TestConfigureSections::everySectionEndToEnd() {
    MonitorSim sim;
    QVERIFY2(sim.start({"--state", sim.path(QStringLiteral("state.json")), "--keep-ap"}),
             qPrintable(sim.failure()));
    TestApp app(sim.host(), sim.toolConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);

    typeIntoField(form->section<ProjectForm>(), QStringLiteral("Device"),
                  QStringLiteral(" Lobby "));

    auto *mqtt = form->section<MQTTSecondaryForm>();
    typeIntoField(mqtt, QStringLiteral("Broker URI"), QStringLiteral("mqtt.example.com"));
    typeIntoField(mqtt, QStringLiteral("Broker port"), QStringLiteral("8883"));
    typeIntoField(mqtt, QStringLiteral("Frequency (seconds)"), QStringLiteral("30"));
    typeIntoField(mqtt, QStringLiteral("Client ID"), QStringLiteral("{sn}-lobby"));
    QVERIFY(chooseOption(mqtt->formatField(), QStringLiteral("1")));
    typeIntoField(mqtt, QStringLiteral("Sensor Reading Topic"), QStringLiteral("site/{sn}/data"));
    typeIntoField(mqtt, QStringLiteral("Username"), QStringLiteral("monitor"));
    typeInto(mqtt->passwordField()->lineEdit(), QStringLiteral("broker-secret"));
    click(mqtt->tlsBox());
    mqtt->serverCertificateField()->textEdit()->setPlainText(certificate);
    mqtt->credentials()->certificateField()->textEdit()->setPlainText(certificate);
    mqtt->credentials()->keyField()->textEdit()->setPlainText(privateKey);

    auto *modbus = form->section<ModbusForm>();
    typeInto(modbus->addressField()->lineEdit(), QStringLiteral("12"));
    QVERIFY(chooseOption(modbus->rateField(), QStringLiteral("19200")));
    QVERIFY(chooseOption(modbus->aqiStandardField(), QStringLiteral("CN")));
    click(modbus->pollutantBoxes().last());

    auto *bacnet = form->section<BacnetForm>();
    typeInto(bacnet->idField()->lineEdit(), QStringLiteral("4100"));
    typeIntoField(bacnet, QStringLiteral("BBMD IP Address"), QStringLiteral("10.0.0.9"));
    typeIntoField(bacnet, QStringLiteral("BBMD Lease Time (seconds)"), QStringLiteral("600"));
    typeIntoField(bacnet, QStringLiteral("Name"), QStringLiteral("Lobby monitor"));
    typeIntoField(bacnet, QStringLiteral("CO2 COV"), QStringLiteral("-1"));
    QVERIFY(chooseOption(bacnet->datalinkField(), QStringLiteral("BACnet/MSTP")));
    typeIntoField(bacnet, QStringLiteral("MSTP Mac Addr"), QStringLiteral("254"));

    auto *ntp = form->section<NTPForm>();
    typeInto(ntp->hostnameField()->lineEdit(), QStringLiteral("time.example.com"));
    typeInto(ntp->portField()->lineEdit(), QStringLiteral("1123"));
    auto *proxy = form->section<ProxyForm>();
    typeInto(proxy->hostnameField()->lineEdit(), QStringLiteral("proxy.example.com"));
    typeInto(proxy->portField()->lineEdit(), QStringLiteral("3128"));

    auto *system = form->section<SystemForm>();
    click(system->sleepBox()->box());
    click(system->ipv6Box()->box());

    pressSave(form);
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 10000);

    // The monitor keeps members in its own order; compare what they hold.
    const nlohmann::json stored = stateFile(sim)["dconfig"];
    const auto member = [&](const char *pointer) {
        return QString::fromStdString(stored.at(nlohmann::json::json_pointer(pointer)).dump());
    };
    QCOMPARE(member("/dbroker_uri"), QStringLiteral("\"mqtt.example.com\""));
    QCOMPARE(member("/dbroker_port"), QStringLiteral("8883"));
    QCOMPARE(member("/dbroker_freq_sec"), QStringLiteral("30"));
    QCOMPARE(member("/dbroker_ssl"), QStringLiteral("false"));
    const nlohmann::json expectedMqtt = nlohmann::json::parse(R"({
        "tls_enable": true, "username": "monitor", "password": "broker-secret", "format": 1,
        "topic_data": "site/{sn}/data", "topic_info": "", "client_id": "{sn}-lobby"})");
    for (const auto &[name, value] : expectedMqtt.items())
        QVERIFY2(stored["dmqtt2nd"][name] == value, name.c_str());
    QCOMPARE(QString::fromStdString(stored["dmqtt2nd"]["tls_server_certificate"]), certificate);
    QCOMPARE(QString::fromStdString(stored["dmqtt2nd"]["tls_device_private_key"]), privateKey);
    QCOMPARE(member("/dmodbus"), QStringLiteral("12"));
    QCOMPARE(member("/dmodbus_rate"), QStringLiteral("19200"));
    QCOMPARE(member("/daqi_std"), QStringLiteral("\"cn\""));
    QCOMPARE(member("/dhcho_aqi_enabled"), QStringLiteral("false"));
    QCOMPARE(member("/bacnet/dbacnet_id"), QStringLiteral("4100"));
    QCOMPARE(member("/bacnet/dbacnet_foreign_ip"), QStringLiteral("\"10.0.0.9\""));
    QCOMPARE(member("/bacnet/dbacnet_bbmd_time"), QStringLiteral("600"));
    QCOMPARE(member("/bacnet/dbacnet_name"), QStringLiteral("\"Lobby monitor\""));
    QCOMPARE(member("/bacnet/dbacnet_co2_cov"), QStringLiteral("-1.0"));
    QCOMPARE(member("/bacnet/active_datalink"), QStringLiteral("1"));
    QCOMPARE(member("/bacnet/mstp_mac_addr"), QStringLiteral("254"));
    QCOMPARE(member("/ntp"),
             QStringLiteral(R"({"dhcp_enable":false,"hostname":"time.example.com","port":1123})"));
    QCOMPARE(member("/proxy"),
             QStringLiteral(R"({"certificate":"","hostname":"proxy.example.com","port":3128})"));
    QCOMPARE(member("/dstandby"), QStringLiteral("true"));
    QCOMPARE(member("/dipv6_force"), QStringLiteral("true"));
    QCOMPARE(member("/dap_timeout_secs"), QStringLiteral("900"));
    const auto record = Devices(app.store()).getDevice(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f"));
    QVERIFY(record);
    QCOMPARE(record->name, QStringLiteral("Lobby"));

    // Connected again, the secrets come back hidden; saved untouched, the monitor keeps them.
    form = openConfigure(app);
    QVERIFY(form);
    mqtt = form->section<MQTTSecondaryForm>();
    QVERIFY(mqtt->passwordField()->isKeepMode());
    QVERIFY(mqtt->credentials()->keyField()->isKeepMode());
    QCOMPARE(form->section<BacnetForm>()->idField()->text(), QStringLiteral("4100"));
    QCOMPARE(form->section<ProxyForm>()->portField()->text(), QStringLiteral("3128"));
    pressSave(form);
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 10000);
    const nlohmann::json again = stateFile(sim)["dconfig"]["dmqtt2nd"];
    QCOMPARE(QString::fromStdString(again["password"]), QStringLiteral("broker-secret"));
    QCOMPARE(QString::fromStdString(again["tls_device_private_key"]), privateKey);
}

void TestConfigureSections::olderMonitorIsSentOnlyWhatItKnows() {
    MonitorSim sim;
    QVERIFY2(sim.start({"--model", "CU-720D", "--firmware", "2.2.5", "--verbose", "--keep-ap"}),
             qPrintable(sim.failure()));
    TestApp app(sim.host(), sim.toolConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *mqtt = form->section<MQTTSecondaryForm>();
    typeIntoField(mqtt, QStringLiteral("Broker URI"), QStringLiteral("10.0.0.5"));
    QVERIFY(!mqtt->clientIdField()->lineEdit()->isEnabled());
    QVERIFY(!mqtt->credentials()->isVisible());
    typeInto(form->section<BacnetForm>()->idField()->lineEdit(), QStringLiteral("77"));
    QVERIFY(!form->section<NTPForm>()->hostnameField()->lineEdit()->isEnabled());
    QVERIFY(!form->section<BacnetForm>()->datalinkField());
    QVERIFY(!form->section<SystemForm>()->ipv6Box());
    pressSave(form);
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 10000);

    const QList<Json> sent = printedRequests(sim, "dconfig");
    QCOMPARE(sent.size(), 1);
    const Json &config = sent.first();
    QCOMPARE(config["dbroker_uri"], Json("10.0.0.5"));
    QCOMPARE(config["bacnet"]["dbacnet_id"], Json(77));
    // Known from 2.2.5 on: proxy, access-point time-out, the secondary broker object.
    for (const char *name : {"proxy", "dap_timeout_secs", "dmqtt2nd", "bacnet"})
        QVERIFY2(config.contains(name), name);
    // Newer than 2.2.5: none of it is sent.
    for (const char *name : {"ntp", "dipv6_force", "dtemp_offset", "insecure_downloads_allowed"})
        QVERIFY2(!config.contains(name), name);
    for (const char *name : {"client_id", "tls_device_certificate", "tls_device_private_key"})
        QVERIFY2(!config["dmqtt2nd"].contains(name), name);
    for (const char *name : {"dbacnet_name", "dbacnet_co2_cov", "mstp_baudrate", "active_datalink",
                             "ipv6_multicast_address"})
        QVERIFY2(!config["bacnet"].contains(name), name);
}

void TestConfigureSections::baselineResetReachesTheMonitor_data() {
    QTest::addColumn<bool>("co2");
    QTest::addColumn<QString>("command");
    QTest::newRow("TVOC") << false << "dsgp_reset";
    QTest::newRow("CO2") << true << "dco2_cali";
}

void TestConfigureSections::baselineResetReachesTheMonitor() {
    QFETCH(bool, co2);
    QFETCH(QString, command);
    MonitorSim sim;
    QVERIFY2(sim.start({"--verbose"}), qPrintable(sim.failure()));
    TestApp app(sim.host(), sim.toolConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *system = form->section<SystemForm>();
    BaselineResetButton *reset = co2 ? system->co2Reset() : system->tvocReset();
    QTest::mouseClick(reset->button(), Qt::LeftButton);
    QTRY_VERIFY(reset->dialog());
    QTest::mouseClick(reset->dialog()->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!reset->dialog(), 5000);
    QVERIFY(!reset->button()->isEnabled());
    QVERIFY(!reset->button()->icon().isNull());
    const QList<Json> sets = printedRequests(sim, "set");
    QCOMPARE(sets.size(), 1);
    QCOMPARE(QString::fromStdString(sets.first().dump()),
             QStringLiteral("{\"%1\":1}").arg(command));
    // Nothing else was sent: the configuration goes only with "Configure Device".
    QVERIFY(printedRequests(sim, "dconfig").isEmpty());
    QVERIFY(app.currentAs<Index>());
}

void TestConfigureSections::baselineResetRefusedByTheMonitor() {
    MonitorSim sim;
    QVERIFY2(sim.start({"--fault", "status500:set"}), qPrintable(sim.failure()));
    TestApp app(sim.host(), sim.toolConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    BaselineResetButton *reset = form->section<SystemForm>()->co2Reset();
    QTest::mouseClick(reset->button(), Qt::LeftButton);
    QTRY_VERIFY(reset->dialog());
    ConsoleCapture console;
    QTest::mouseClick(reset->dialog()->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(app.notice(), QStringLiteral("error"), 5000);
    QTRY_VERIFY(!reset->dialog());
    QVERIFY(!console.finish().isEmpty());
    QVERIFY(reset->button()->isVisible());
    QVERIFY(reset->button()->isEnabled());
}

QTEST_MAIN(TestConfigureSections)
#include "tst_configuresections.moc"

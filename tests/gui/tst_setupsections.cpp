// The Configure tab's sections past the network ones (information, secondary MQTT, Modbus and
// index, BACnet, NTP, proxy, system) against a loopback monitor: which controls each monitor
// gets, how the sections show and hide their parts, every check with its boundaries, exactly
// what reaches the monitor, and the baseline resets.

#include "base/device_support.h"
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
#include "widgets/busyindicator.h"
#include "widgets/checkboxtext.h"
#include "widgets/featurewarning.h"
#include "widgets/secretfields.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString udid = QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f");
const QString sentinel = keepSentinel;
const QString certificate =
    QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----");
const QString privateKey =
    QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49\n-----END PRIVATE KEY-----");

// A configuration that shows every optional part of these sections: a secondary broker with a
// secure connection, Modbus on, BACnet on over MS/TP, an NTP host and a proxy host.
Json everythingShown() {
    return Json::parse(R"({
        "dwifi": {"enabled": true}, "dethernet": {},
        "dbroker_uri": "mqtt.example.com", "dbroker_port": 8883, "dbroker_freq_sec": 30,
        "dmqtt2nd": {"tls_enable": true, "tls_server_certificate": "",
                     "username": "monitor",
                     "password": "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}",
                     "format": 2, "topic_data": "site/data", "topic_info": "site/info",
                     "tls_device_certificate": "",
                     "tls_device_private_key": "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}",
                     "client_id": "lobby-{sn}"},
        "dmodbus": 7, "dmodbus_rate": 19200, "dmodbus_parity": 1, "daqi_std": "in",
        "bacnet": {"dbacnet_id": 1201, "dbacnet_port": 47809, "dbacnet_foreign_ip": "10.0.0.9",
                   "dbacnet_bbmd_time": 600, "dbacnet_co2_cov": 25, "dbacnet_temp_cov": 0.25,
                   "dbacnet_name": "Lobby", "mstp_baudrate": 19200, "mstp_max_master": 64,
                   "mstp_mac_addr": 12, "active_datalink": 1, "ipv6_multicast_address": 3},
        "ntp": {"hostname": "pool.ntp.org", "port": 123, "dhcp_enable": false},
        "proxy": {"hostname": "proxy.example.com", "port": 3128, "certificate": ""},
        "dstandby": false, "dap_timeout_secs": 900, "dipv6_force": true,
        "dauto_reboot_primary_mqtt": true
    })");
}

QString dumped(const std::optional<Json> &json) {
    return json ? QString::fromStdString(json->dump()) : QStringLiteral("(absent)");
}

// One monitor, the application connected to it, and its Configure page.
struct Page {
    LoopbackMonitor monitor;
    TestApp app;
    SetupFormBuild *form = nullptr;

    Page(const char *model, const char *firmware, const Json &config, bool ethernet = true)
        : monitor(monitorWith(model, firmware, ethernet, config))
        , app(monitor.server.hostPort(), testConfig()) {
        form = openConfigure(app);
    }

    template <typename Section> Section *section() const { return form->section<Section>(); }

    SetupSection *section(const QString &className) const {
        for (SetupSection *candidate : form->sections())
            if (QLatin1String(candidate->metaObject()->className()) == className)
                return candidate;
        return nullptr;
    }

    // Presses "Configure Device" and returns the configuration the monitor received.
    std::optional<Json> save() {
        pressSave(form);
        if (!QTest::qWaitFor([&] { return !monitor.sent("dconfig").isEmpty(); }, 5000))
            return std::nullopt;
        return monitor.sent("dconfig").first();
    }

    // Presses "Configure Device" and tells whether the page refused, sending nothing.
    bool saveRefused() {
        pressSave(form);
        if (!QTest::qWaitFor(
                [&] { return app.notice() == QStringLiteral("Please check your inputs."); }, 3000))
            return false;
        QTest::qWait(50);
        return monitor.sent("dconfig").isEmpty();
    }
};

// What the user sees of a control: whether it is there, usable, and the notice under it.
struct ControlState {
    bool shown = false;
    bool enabled = false;
    QString notice;
};

// The control of `section` whose visible label is `label`: a form field, a check box, or a
// check box with a wrapping text.
ControlState controlState(QWidget *section, const QString &label) {
    QWidget *control = nullptr;
    QWidget *input = nullptr;
    for (auto *field : section->findChildren<FormField *>())
        if (field->labelText() == label)
            control = field, input = field->input();
    for (auto *box : section->findChildren<CheckboxText *>())
        if (box->text() == label)
            control = box, input = box;
    for (auto *paragraph : section->findChildren<CheckboxParagraph *>())
        if (paragraph->text() == label)
            control = paragraph, input = paragraph->box();
    ControlState state;
    if (!control || !control->isVisibleTo(section))
        return state;
    state.shown = true;
    state.enabled = input->isEnabled();
    if (auto *row = qobject_cast<FieldWithHint *>(control->parentWidget()))
        if (auto *notice = qobject_cast<QLabel *>(row->notice()))
            state.notice = notice->text();
    return state;
}

QString upgradeNotice(const QString &target, const QString &current) {
    return QStringLiteral("This feature is available on firmware version %1 or later. This "
                          "device has %2.")
        .arg(target, current);
}

// The controls of these sections that a firmware gate disables, with the section and gate.
struct GatedControl {
    const char *section;
    const char *label;
    DCONFIG_FEATURE feature;
};

const QList<GatedControl> &gatedControls() {
    using F = DCONFIG_FEATURE;
    static const QList<GatedControl> controls = {
        {"MQTTSecondaryForm", "Client ID", F::MQTT_CLIENT_ID},
        {"MQTTSecondaryForm", "Message Format", F::MQTT_CUSTOM_FORMAT},
        {"MQTTSecondaryForm", "Sensor Reading Topic", F::MQTT_CUSTOM_FORMAT},
        {"MQTTSecondaryForm", "Sensor Metadata Topic", F::MQTT_CUSTOM_FORMAT},
        {"MQTTSecondaryForm", "Username", F::MQTT_SERVER_CERTS},
        {"MQTTSecondaryForm", "Password", F::MQTT_SERVER_CERTS},
        {"MQTTSecondaryForm", "Use a secure connection.", F::MQTT_SERVER_CERTS},
        {"MQTTSecondaryForm", "Server Certificate", F::MQTT_SERVER_CERTS},
        {"MQTTSecondaryForm", "Client Certificate", F::MQTT_DEVICE_CERTS},
        {"MQTTSecondaryForm", "Client Key", F::MQTT_DEVICE_CERTS},
        {"BacnetForm", "BACnet ID", F::BACNET},
        {"BacnetForm", "BACnet Port", F::BACNET},
        {"BacnetForm", "BBMD IP Address", F::BACNET_BBMD},
        {"BacnetForm", "BBMD Lease Time (seconds)", F::BACNET_BBMD},
        {"BacnetForm", "Name", F::BACNET_NAME},
        {"BacnetForm", "CO2 COV", F::BACNET_COV},
        {"BacnetForm", "Humidity COV", F::BACNET_COV},
        {"BacnetForm", "O3 COV", F::BACNET_COV},
        {"BacnetForm", "PM 10 COV", F::BACNET_COV},
        {"BacnetForm", "PM 2.5 COV", F::BACNET_COV},
        {"BacnetForm", "Sensor Lifetime #0 COV", F::BACNET_COV},
        {"BacnetForm", "Sensor Lifetime #1 COV", F::BACNET_COV},
        {"BacnetForm", "Temperature COV", F::BACNET_COV},
        {"BacnetForm", "TVOC COV", F::BACNET_COV},
        {"NTPForm", "Hostname", F::NTP},
        {"NTPForm", "Port", F::NTP},
        {"ProxyForm", "Hostname", F::PROXY},
        {"ProxyForm", "Port", F::PROXY},
        {"ProxyForm", "Certificate", F::PROXY},
        {"SystemForm",
         "This device will be connected to the internet (e.g. Norvessa dashboard, API, or 3rd "
         "party platform)",
         F::AUTO_REBOOT_MQTT},
        {"SystemForm",
         "Disable configuration mode (This disables the Wi-Fi access point that appears after "
         "rebooting the device. Once this is disabled, it can only be re-enabled by performing "
         "a factory reset at the device. Please be certain this is what you want to do)",
         F::DAP_TIMEOUT},
    };
    return controls;
}

// The members of the configuration that each gate of these sections brings.
const QList<QPair<DCONFIG_FEATURE, QStringList>> &featureMembers() {
    using F = DCONFIG_FEATURE;
    static const QList<QPair<DCONFIG_FEATURE, QStringList>> members = {
        {F::MQTT_SERVER_CERTS, {"dmqtt2nd"}},
        {F::MQTT_DEVICE_CERTS,
         {"dmqtt2nd/tls_device_certificate", "dmqtt2nd/tls_device_private_key"}},
        {F::MQTT_CLIENT_ID, {"dmqtt2nd/client_id"}},
        {F::AUTO_REBOOT_MQTT, {"dauto_reboot_primary_mqtt"}},
        {F::BACNET, {"bacnet"}},
        {F::BACNET_BBMD, {"bacnet/dbacnet_foreign_ip", "bacnet/dbacnet_bbmd_time"}},
        {F::DAP_TIMEOUT, {"dap_timeout_secs"}},
        {F::PROXY, {"proxy"}},
        {F::NTP, {"ntp"}},
        {F::NTP_DHCP_ENABLE, {"ntp/dhcp_enable"}},
        {F::BACNET_MSTP,
         {"bacnet/mstp_baudrate", "bacnet/mstp_max_master", "bacnet/mstp_mac_addr",
          "bacnet/active_datalink"}},
        {F::BACNET_COV,
         {"bacnet/dbacnet_co2_cov", "bacnet/dbacnet_humid_cov", "bacnet/dbacnet_o3_cov",
          "bacnet/dbacnet_pm10_cov", "bacnet/dbacnet_pm25_cov", "bacnet/dbacnet_temp_cov",
          "bacnet/dbacnet_tvoc_cov", "bacnet/dbacnet_sensor0_lifespan_cov",
          "bacnet/dbacnet_sensor1_lifespan_cov"}},
        {F::BACNET_NAME, {"bacnet/dbacnet_name"}},
        {F::IPV6, {"dipv6_force"}},
    };
    return members;
}

void click(CheckboxText *box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

QStringList comboTexts(DropdownField *field) {
    QStringList texts;
    for (int i = 0; i < field->comboBox()->count(); ++i)
        texts << field->comboBox()->itemText(i);
    return texts;
}

} // namespace

class TestSetupSections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    void gatesByModelAndFirmware_data();
    void gatesByModelAndFirmware();
    void checks_data();
    void checks();
    void untouchedPageSendsWhatItRead();
    void deviceNameGoesToHistoryOnly();
    void ntpPortReplacesDhcpOnceNamed();
    void ntpWithoutDhcpFeature();
    void proxyPortAndCertificateFollowTheHost();
    void proxyWithoutFeatureKeepsItsValues();
    void mqttFieldsFollowTheBroker();
    void mqttSecureConnectionAndCredentials();
    void mqttClientKeyNeedsCertificate_data();
    void mqttClientKeyNeedsCertificate();
    void bacnetInstanceAndDatalink();
    void bacnetDatalinkNotOffered();
    void modbusAddressAndIndex();
    void systemBoxesWriteAtOnce();
    void baselineCancelSendsNothing();
    void baselineReset_data();
    void baselineReset();
    void baselineResetFails();
    void everyControlLabelledAndTabOrder();
};

void TestSetupSections::gatesByModelAndFirmware_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    // The ESP32-only controls: the datalink (shown, enabled, its entries), the MS/TP fields
    // (shown for the stored MS/TP datalink), the IPv6 box (shown, enabled).
    QTest::addColumn<bool>("datalinkShown");
    QTest::addColumn<bool>("datalinkEnabled");
    QTest::addColumn<QStringList>("datalinks");
    QTest::addColumn<bool>("mstpShown");
    QTest::addColumn<bool>("ipv6Shown");
    QTest::addColumn<bool>("ipv6Enabled");
    // One notice the page must show, in full.
    QTest::addColumn<QString>("notice");

    const QStringList all{"BACnet/IPv4", "BACnet/MSTP", "BACnet/IPv6"};
    const QStringList noIpv6{"BACnet/IPv4", "BACnet/MSTP"};
    QTest::newRow("AV-410 3.1.2, every feature")
        << "AV-410"
        << "3.1.2" << true << true << all << true << true << true << "";
    QTest::newRow("AV-410 3.0.12, no BACnet/IPv6")
        << "AV-410"
        << "3.0.12" << true << true << noIpv6 << true << true << true << "";
    QTest::newRow("AV-410 3.0.4, IPv6 too new") << "AV-410"
                                                << "3.0.4" << true << true << noIpv6 << true << true
                                                << false << upgradeNotice("3.0.12", "3.0.4");
    QTest::newRow("AV-410P 3.0.0, ESP32 without MS/TP")
        << "AV-410P"
        << "3.0.0" << true << false << noIpv6 << false << true << false
        << upgradeNotice("3.0.4", "3.0.0");
    QTest::newRow("AV-410 2.3.35, not yet ESP32")
        << "AV-410"
        << "2.3.35" << false << false << QStringList() << false << false << false << "";
    QTest::newRow("CU-720 2.3.33, no client id")
        << "CU-720"
        << "2.3.33" << false << false << QStringList() << false << false << false
        << upgradeNotice("2.3.35", "2.3.33");
    QTest::newRow("CU-720D 2.2.5, no NTP, no device certificates")
        << "CU-720D"
        << "2.2.5" << false << false << QStringList() << false << false << false
        << upgradeNotice("2.2.6", "2.2.5");
    QTest::newRow("AV-410 2.1.0, older than most")
        << "AV-410"
        << "2.1.0" << false << false << QStringList() << false << false << false
        << upgradeNotice("2.1.4", "2.1.0");
    QTest::newRow("CU-720 1.0.25, nothing") << "CU-720"
                                            << "1.0.25" << false << false << QStringList() << false
                                            << false << false << upgradeNotice("2.1.0", "1.0.25");
}

void TestSetupSections::gatesByModelAndFirmware() {
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(bool, datalinkShown);
    QFETCH(bool, datalinkEnabled);
    QFETCH(QStringList, datalinks);
    QFETCH(bool, mstpShown);
    QFETCH(bool, ipv6Shown);
    QFETCH(bool, ipv6Enabled);
    QFETCH(QString, notice);

    const QByteArray modelCode = model.toLatin1();
    const QByteArray version = firmware.toLatin1();
    Page page(modelCode.constData(), version.constData(), everythingShown());
    QVERIFY(page.form);

    // Every gated control is shown, enabled exactly with its feature, and carries the notice
    // of its feature when disabled.
    QStringList notices;
    for (const GatedControl &gated : gatedControls()) {
        const QString where = QStringLiteral("%1 / %2").arg(gated.section, gated.label);
        const ControlState state =
            controlState(page.section(QString::fromLatin1(gated.section)), gated.label);
        QVERIFY2(state.shown, qPrintable(where));
        const bool has = hasDconfigFeatureCheck(gated.feature, model, firmware);
        QVERIFY2(state.enabled == has, qPrintable(where));
        const QString expected =
            has ? QString() : upgradeNotice(getFeatureVersion(gated.feature, model), firmware);
        QVERIFY2(state.notice == expected, qPrintable(where + QStringLiteral(": ") + state.notice));
        notices << state.notice;
    }
    // The ungated controls are always usable.
    for (const char *label : {"Broker URI", "Broker port", "Frequency (seconds)"})
        QVERIFY2(
            controlState(page.section<MQTTSecondaryForm>(), QString::fromLatin1(label)).enabled,
            label);
    for (const char *label : {"Address", "Rate", "Parity", "AQI Standard"})
        QVERIFY2(controlState(page.section<ModbusForm>(), QString::fromLatin1(label)).enabled,
                 label);
    QVERIFY(page.section<SystemForm>()->sleepBox()->box()->isEnabled());
    QVERIFY(page.section<SystemForm>()->tvocReset()->button()->isEnabled());

    auto *bacnet = page.section<BacnetForm>();
    const ControlState datalink = controlState(bacnet, QStringLiteral("Active Datalink"));
    QCOMPARE(datalink.shown, datalinkShown);
    QCOMPARE(datalink.enabled, datalinkEnabled);
    if (datalinkShown) {
        QCOMPARE(comboTexts(bacnet->datalinkField()), datalinks);
        QCOMPARE(bacnet->datalinkField()->value().toLongLong(), 1);
        notices << datalink.notice;
    }
    for (const char *label : {"MSTP Baud Rate", "MSTP Max Master", "MSTP Mac Addr"})
        QVERIFY2(controlState(bacnet, QString::fromLatin1(label)).shown == mstpShown, label);
    QVERIFY(!controlState(bacnet, QStringLiteral("IPv6 Mutlicast Address")).shown);
    const ControlState ipv6 = controlState(page.section<SystemForm>(),
                                           QStringLiteral("Connect to the internet via IPv6"));
    QCOMPARE(ipv6.shown, ipv6Shown);
    QCOMPARE(ipv6.enabled, ipv6Enabled);
    notices << ipv6.notice;
    if (!notice.isEmpty())
        QVERIFY2(notices.contains(notice), qPrintable(notices.join(QLatin1Char('\n'))));

    // Whatever the page holds, what reaches the monitor never has a member its firmware lacks.
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    for (const auto &[feature, members] : featureMembers()) {
        const bool has = hasDconfigFeatureCheck(feature, model, firmware);
        for (const QString &member : members)
            QVERIFY2(memberAt(*sent, member).has_value() == has, qPrintable(member));
    }
    // The multicast scope belongs to BACnet/IPv6 alone: with MS/TP chosen it is not sent.
    QVERIFY(!memberAt(*sent, QStringLiteral("bacnet/ipv6_multicast_address")));
    // The broker's address, port and interval always go.
    QCOMPARE(dumped(memberAt(*sent, QStringLiteral("dbroker_uri"))),
             QStringLiteral("\"mqtt.example.com\""));
    QCOMPARE(dumped(memberAt(*sent, QStringLiteral("dbroker_port"))), QStringLiteral("8883"));
    QCOMPARE(dumped(memberAt(*sent, QStringLiteral("dbroker_freq_sec"))), QStringLiteral("30"));
    QTRY_VERIFY_WITH_TIMEOUT(page.app.currentAs<NoConnected>(), 5000);
}

void TestSetupSections::checks_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("typed");
    // The message under the field; empty when the page saves.
    QTest::addColumn<QString>("message");
    // When it saves: where the value lands in the configuration sent, and as what.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sent");

    const auto fails = [](const char *name, const char *section, const char *label,
                          const QString &typed, const char *message) {
        QTest::newRow(name) << section << label << typed << message << ""
                            << "";
    };
    const auto saves = [](const char *name, const char *section, const char *label,
                          const QString &typed, const char *path, const QString &sent) {
        QTest::newRow(name) << section << label << typed << "" << path << sent;
    };
    const char *invalid = "invalid value";

    fails("NTP port 0", "NTPForm", "Port", "0", invalid);
    saves("NTP port 1", "NTPForm", "Port", "1", "ntp/port", "1");
    saves("NTP port 65535", "NTPForm", "Port", "65535", "ntp/port", "65535");
    fails("NTP port 65536", "NTPForm", "Port", "65536", invalid);
    fails("NTP port empty", "NTPForm", "Port", "", invalid);
    fails("proxy port 0", "ProxyForm", "Port", "0", invalid);
    saves("proxy port 65535", "ProxyForm", "Port", "65535", "proxy/port", "65535");
    fails("proxy port 65536", "ProxyForm", "Port", "65536", invalid);
    fails("proxy port empty", "ProxyForm", "Port", "", invalid);

    fails("BACnet ID 0", "BacnetForm", "BACnet ID", "0", invalid);
    saves("BACnet ID 4194303", "BacnetForm", "BACnet ID", "4194303", "bacnet/dbacnet_id",
          "4194303");
    fails("BACnet ID 4194304", "BacnetForm", "BACnet ID", "4194304", invalid);
    fails("BACnet ID 007", "BacnetForm", "BACnet ID", "007", invalid);
    saves("BACnet ID empty is off", "BacnetForm", "BACnet ID", "", "bacnet/dbacnet_id", "0");
    saves("BACnet port 65535", "BacnetForm", "BACnet Port", "65535", "bacnet/dbacnet_port",
          "65535");
    fails("BACnet port 65536", "BacnetForm", "BACnet Port", "65536", invalid);
    fails("BACnet port 0", "BacnetForm", "BACnet Port", "0", invalid);
    fails("BACnet port empty", "BacnetForm", "BACnet Port", "", invalid);
    saves("lease 0", "BacnetForm", "BBMD Lease Time (seconds)", "0", "bacnet/dbacnet_bbmd_time",
          "0");
    saves("lease 86400", "BacnetForm", "BBMD Lease Time (seconds)", "86400",
          "bacnet/dbacnet_bbmd_time", "86400");
    fails("lease 86401", "BacnetForm", "BBMD Lease Time (seconds)", "86401", invalid);
    fails("BBMD group above 255", "BacnetForm", "BBMD IP Address", "10.0.0.256", "invalid IP");
    saves("BBMD with blanks", "BacnetForm", "BBMD IP Address", " 10.0.0.7 ",
          "bacnet/dbacnet_foreign_ip", "\"10.0.0.7\"");
    saves("BBMD IPv6", "BacnetForm", "BBMD IP Address", "fe80::7", "bacnet/dbacnet_foreign_ip",
          "\"fe80::7\"");
    // No BBMD, no registration: the address is left out.
    saves("BBMD empty", "BacnetForm", "BBMD IP Address", "", "bacnet/dbacnet_foreign_ip",
          "(absent)");
    fails("max master 1", "BacnetForm", "MSTP Max Master", "1", invalid);
    saves("max master 2", "BacnetForm", "MSTP Max Master", "2", "bacnet/mstp_max_master", "2");
    saves("max master 127", "BacnetForm", "MSTP Max Master", "127", "bacnet/mstp_max_master",
          "127");
    fails("max master 128", "BacnetForm", "MSTP Max Master", "128", invalid);
    saves("MAC 254", "BacnetForm", "MSTP Mac Addr", "254", "bacnet/mstp_mac_addr", "254");
    fails("MAC 255", "BacnetForm", "MSTP Mac Addr", "255", invalid);
    fails("MAC empty", "BacnetForm", "MSTP Mac Addr", "", invalid);
    saves("name of 40", "BacnetForm", "Name", QString(40, QLatin1Char('n')), "bacnet/dbacnet_name",
          QStringLiteral("\"%1\"").arg(QString(40, QLatin1Char('n'))));
    fails("name of 41", "BacnetForm", "Name", QString(41, QLatin1Char('n')),
          "should be less or equal to 40 characters.");
    fails("name of 40 and a blank", "BacnetForm", "Name", QString(40, QLatin1Char('n')) + ' ',
          "should be less or equal to 40 characters.");
    saves("name trimmed", "BacnetForm", "Name", "  Lobby east ", "bacnet/dbacnet_name",
          "\"Lobby east\"");
    saves("COV -1", "BacnetForm", "CO2 COV", "-1", "bacnet/dbacnet_co2_cov", "-1.0");
    saves("COV exponent", "BacnetForm", "Humidity COV", "2.5e1", "bacnet/dbacnet_humid_cov",
          "25.0");
    saves("COV fraction", "BacnetForm", "Sensor Lifetime #1 COV", "0.05",
          "bacnet/dbacnet_sensor1_lifespan_cov", "0.05");
    fails("COV abc", "BacnetForm", "TVOC COV", "abc", invalid);
    fails("COV empty", "BacnetForm", "PM 2.5 COV", "", invalid);
    fails("COV beyond a double", "BacnetForm", "O3 COV", "1e999", invalid);

    saves("Modbus 1", "ModbusForm", "Address", "1", "dmodbus", "1");
    saves("Modbus 255", "ModbusForm", "Address", "255", "dmodbus", "255");
    fails("Modbus 256", "ModbusForm", "Address", "256", invalid);
    fails("Modbus 0", "ModbusForm", "Address", "0", invalid);
    fails("Modbus 007", "ModbusForm", "Address", "007", invalid);
    saves("Modbus empty is off", "ModbusForm", "Address", "", "dmodbus", "0");

    saves("client id of 2048", "MQTTSecondaryForm", "Client ID", QString(2048, QLatin1Char('c')),
          "dmqtt2nd/client_id", QStringLiteral("\"%1\"").arg(QString(2048, QLatin1Char('c'))));
    fails("client id of 2049", "MQTTSecondaryForm", "Client ID", QString(2049, QLatin1Char('c')),
          "must be less that 2048 characters");
    fails("broker with upper case in the last label", "MQTTSecondaryForm", "Broker URI",
          "mqtt.example.Com", "Invalid IP or URI");
    fails("broker with a digit in the last label", "MQTTSecondaryForm", "Broker URI", "mqtt.site9",
          "Invalid IP or URI");
    fails("broker IPv4 group above 255", "MQTTSecondaryForm", "Broker URI", "192.168.0.256",
          "Invalid IP or URI");
    fails("broker with a scheme", "MQTTSecondaryForm", "Broker URI", "mqtt://example.com",
          "Invalid IP or URI");
    saves("broker with upper case before the last label", "MQTTSecondaryForm", "Broker URI",
          "Broker-1.Example.org", "dbroker_uri", "\"Broker-1.Example.org\"");
    saves("broker IPv4", "MQTTSecondaryForm", "Broker URI", "192.168.0.255", "dbroker_uri",
          "\"192.168.0.255\"");
    saves("broker IPv6", "MQTTSecondaryForm", "Broker URI", "fe80::1", "dbroker_uri",
          "\"fe80::1\"");
    saves("broker trimmed", "MQTTSecondaryForm", "Broker URI", "  mqtt.example.net ", "dbroker_uri",
          "\"mqtt.example.net\"");
    saves("broker of blanks", "MQTTSecondaryForm", "Broker URI", "   ", "dbroker_uri", "\"\"");
    fails("broker port empty", "MQTTSecondaryForm", "Broker port", "", invalid);
    saves("broker port 0", "MQTTSecondaryForm", "Broker port", "0", "dbroker_port", "0");
    saves("broker port 70000", "MQTTSecondaryForm", "Broker port", "70000", "dbroker_port",
          "70000");
    fails("interval empty", "MQTTSecondaryForm", "Frequency (seconds)", "", invalid);
    saves("interval 5", "MQTTSecondaryForm", "Frequency (seconds)", "5", "dbroker_freq_sec", "5");
}

void TestSetupSections::checks() {
    QFETCH(QString, section);
    QFETCH(QString, label);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, path);
    QFETCH(QString, sent);

    Page page("AV-410", "3.1.2", everythingShown());
    QVERIFY(page.form);
    QWidget *root = page.section(section);
    QVERIFY(root);
    auto *field = visibleField<TextField>(root, label);
    QVERIFY(field);
    ConsoleCapture console;
    typeInto(field->lineEdit(), typed);
    QCOMPARE(field->text(), typed);
    QCOMPARE(field->errorText(), QString());

    if (!message.isEmpty()) {
        QVERIFY(page.saveRefused());
        QCOMPARE(field->errorText(), message);
        // A number that does not read as one is also reported.
        if (message == QLatin1String("invalid value") && typed.isEmpty())
            QVERIFY(!console.finish().isEmpty());
        return;
    }
    const std::optional<Json> config = page.save();
    QVERIFY2(config, qPrintable(field->errorText()));
    QCOMPARE(dumped(memberAt(*config, path)), sent);
}

void TestSetupSections::untouchedPageSendsWhatItRead() {
    Page page("AV-410", "3.1.2", everythingShown());
    QVERIFY(page.form);
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    const Json loaded = everythingShown();
    // Every value read goes back as it was: secrets as the keep sentinel, so that the monitor
    // keeps them.
    for (const auto &[name, value] : loaded.items()) {
        if (value.is_object()) {
            for (const auto &[member, inner] : value.items()) {
                // Sent with the BACnet/IPv6 datalink only.
                if (member == "ipv6_multicast_address")
                    continue;
                QVERIFY2(memberAt(*sent, QString::fromStdString(name + "/" + member)) == inner,
                         qPrintable(QString::fromStdString(name + "/" + member)));
            }
        } else {
            QVERIFY2(memberAt(*sent, QString::fromStdString(name)) == value,
                     qPrintable(QString::fromStdString(name)));
        }
    }
    // Decimals go as decimals, defaults included.
    QCOMPARE(dumped(memberAt(*sent, QStringLiteral("bacnet/dbacnet_co2_cov"))),
             QStringLiteral("25.0"));
    QCOMPARE(dumped(memberAt(*sent, QStringLiteral("bacnet/dbacnet_sensor0_lifespan_cov"))),
             QStringLiteral("0.1"));
}

void TestSetupSections::deviceNameGoesToHistoryOnly() {
    Page page("AV-410", "3.1.2", nullptr);
    QVERIFY(page.form);
    auto *project = page.section<ProjectForm>();
    QCOMPARE(project->deviceField()->text(), QString());
    QCOMPARE(project->deviceField()->lineEdit()->placeholderText(),
             QStringLiteral("Meeting room 1"));
    QVERIFY(visibleTexts(project).contains(
        QStringLiteral("Note: This field will not be synchronized with your device.")));
    typeInto(project->deviceField()->lineEdit(), QStringLiteral("  Meeting room 4 "));
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QVERIFY(!QString::fromStdString(sent->dump()).contains(QStringLiteral("Meeting room")));
    QTRY_VERIFY_WITH_TIMEOUT(page.app.currentAs<NoConnected>(), 5000);
    const auto record = Devices(page.app.store()).getDevice(udid);
    QVERIFY(record);
    QCOMPARE(record->name, QStringLiteral("Meeting room 4"));
    QCOMPARE(record->project, QStringLiteral("default"));

    // Connected again, the page starts from the recorded name.
    SetupFormBuild *again = openConfigure(page.app);
    QVERIFY(again);
    QCOMPARE(again->section<ProjectForm>()->deviceField()->text(),
             QStringLiteral("Meeting room 4"));
}

void TestSetupSections::ntpPortReplacesDhcpOnceNamed() {
    Page page("AV-410", "3.1.2", nullptr);
    QVERIFY(page.form);
    auto *ntp = page.section<NTPForm>();
    QVERIFY(ntp->dhcpBox()->isVisible());
    QVERIFY(ntp->dhcpBox()->isChecked());
    QVERIFY(!ntp->portField()->isVisible());
    QVERIFY(!ntp->warning()->isVisible());

    // Blanks alone change nothing; a first character brings the port and its warning.
    QLineEdit *hostname = ntp->hostnameField()->lineEdit();
    typeInto(hostname, QStringLiteral("  "));
    QVERIFY(ntp->dhcpBox()->isVisible());
    QTest::keyClicks(hostname, QStringLiteral("time.example.com "));
    QVERIFY(!ntp->dhcpBox()->isVisible());
    QVERIFY(ntp->portField()->isVisible());
    QCOMPARE(ntp->portField()->text(), QStringLiteral("123"));
    QVERIFY(ntp->warning()->isVisible());
    QVERIFY(ntp->warning()->text().startsWith(QStringLiteral("If NTP is unreachable")));

    typeInto(ntp->portField()->lineEdit(), QStringLiteral("1123"));
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE(
        QString::fromStdString((*sent)["ntp"].dump()),
        QStringLiteral(R"({"hostname":"  time.example.com ","port":1123,"dhcp_enable":false})"));
}

void TestSetupSections::ntpWithoutDhcpFeature() {
    Page page("CU-720", "2.3.0", Json::parse(R"({"ntp": {"hostname": "", "port": 123,
                                                       "dhcp_enable": false}})"));
    QVERIFY(page.form);
    auto *ntp = page.section<NTPForm>();
    QVERIFY(ntp->hostnameField()->lineEdit()->isEnabled());
    const ControlState dhcp = controlState(ntp, QStringLiteral("Use DHCP"));
    QVERIFY(dhcp.shown);
    QVERIFY(!dhcp.enabled);
    QCOMPARE(dhcp.notice, upgradeNotice(QStringLiteral("2.3.1"), QStringLiteral("2.3.0")));
    QVERIFY(!ntp->dhcpBox()->isChecked());
    typeInto(ntp->hostnameField()->lineEdit(), QStringLiteral("10.0.0.1"));
    QVERIFY(ntp->portField()->lineEdit()->isEnabled());
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE(QString::fromStdString((*sent)["ntp"].dump()),
             QStringLiteral(R"({"hostname":"10.0.0.1","port":123})"));
}

void TestSetupSections::proxyPortAndCertificateFollowTheHost() {
    Page page("AV-410", "3.1.2", nullptr);
    QVERIFY(page.form);
    auto *proxy = page.section<ProxyForm>();
    QVERIFY(!proxy->portField()->isVisible());
    QVERIFY(!proxy->certificateField()->isVisible());

    // Any character, a blank included, shows the port (empty for 0) and the certificate.
    typeInto(proxy->hostnameField()->lineEdit(), QStringLiteral(" "));
    QVERIFY(proxy->portField()->isVisible());
    QVERIFY(proxy->certificateField()->isVisible());
    QCOMPARE(proxy->portField()->text(), QString());
    QCOMPARE(proxy->portField()->lineEdit()->inputMethodHints() & Qt::ImhDigitsOnly,
             Qt::ImhDigitsOnly);
    typeInto(proxy->hostnameField()->lineEdit(), QStringLiteral("proxy.site.com"));
    QVERIFY(page.saveRefused());
    QCOMPARE(proxy->portField()->errorText(), QStringLiteral("invalid value"));

    // Letters cannot be typed into the port.
    typeInto(proxy->portField()->lineEdit(), QStringLiteral("80a80"));
    QCOMPARE(proxy->portField()->text(), QStringLiteral("8080"));
    proxy->certificateField()->textEdit()->setPlainText(QStringLiteral("not a certificate"));
    QVERIFY(page.saveRefused());
    QCOMPARE(proxy->portField()->errorText(), QString());
    QCOMPARE(proxy->certificateField()->errorText(), QStringLiteral("Invalid certificate"));
    proxy->certificateField()->textEdit()->setPlainText(QStringLiteral("\n") + certificate +
                                                        QStringLiteral("\n"));
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE((*sent)["proxy"]["hostname"], Json("proxy.site.com"));
    QCOMPARE((*sent)["proxy"]["port"], Json(8080));
    QCOMPARE((*sent)["proxy"]["certificate"], Json(("\n" + certificate + "\n").toStdString()));
}

void TestSetupSections::proxyWithoutFeatureKeepsItsValues() {
    // A monitor without the proxy feature that still reports one: shown disabled, never
    // checked (the installer could not change it), and not sent.
    Page page("CU-720", "2.2.4", Json::parse(R"({"proxy": {"hostname": "old.proxy.com",
                                                         "port": 0, "certificate": "junk"}})"));
    QVERIFY(page.form);
    auto *proxy = page.section<ProxyForm>();
    for (const char *label : {"Hostname", "Port", "Certificate"}) {
        const ControlState state = controlState(proxy, QString::fromLatin1(label));
        QVERIFY2(state.shown && !state.enabled, label);
        QCOMPARE(state.notice, upgradeNotice(QStringLiteral("2.2.5"), QStringLiteral("2.2.4")));
    }
    const std::optional<Json> sent = page.save();
    QVERIFY2(sent, qPrintable(proxy->portField()->errorText()));
    QCOMPARE(proxy->portField()->errorText(), QString());
    QVERIFY(!sent->contains("proxy"));
}

void TestSetupSections::mqttFieldsFollowTheBroker() {
    Page page("AV-410", "3.1.2", nullptr);
    QVERIFY(page.form);
    auto *mqtt = page.section<MQTTSecondaryForm>();
    QCOMPARE(visibleTexts(mqtt), (QStringList{"Secondary MQTT", "Broker URI"}));
    QCOMPARE(mqtt->brokerField()->lineEdit()->placeholderText(), MQTTSecondaryForm::brokerHint());
    QCOMPARE(mqtt->shownFields().size(), 1);

    typeInto(mqtt->brokerField()->lineEdit(), QStringLiteral("m"));
    for (const char *label : {"Broker port", "Frequency (seconds)", "Client ID", "Message Format",
                              "Sensor Reading Topic", "Sensor Metadata Topic", "Username",
                              "Password", "Use a secure connection."})
        QVERIFY2(controlState(mqtt, QString::fromLatin1(label)).shown, label);
    QVERIFY(!mqtt->serverCertificateField()->isVisible());
    QCOMPARE(mqtt->portField()->text(), QStringLiteral("5300"));
    QCOMPARE(mqtt->clientIdField()->lineEdit()->placeholderText(),
             QStringLiteral("Allowed template values: {udid}, {sn}, {model} and {mac_last6}"));
    QCOMPARE(comboTexts(mqtt->formatField()), (QStringList{"1", "2 (recommended)"}));

    // Port and interval reach the controller while typing; an emptied field keeps the last
    // number and is reported.
    typeInto(mqtt->portField()->lineEdit(), QStringLiteral("1884"));
    ConsoleCapture console;
    typeInto(mqtt->frequencyField()->lineEdit(), QString());
    QVERIFY(console.finish().contains(QStringLiteral("Invalid integer")));
    QVERIFY(chooseOption(mqtt->formatField(), QStringLiteral("2 (recommended)")));
    typeInto(mqtt->brokerField()->lineEdit(), QStringLiteral("mqtt.site.org"));
    QVERIFY(page.saveRefused());
    QCOMPARE(mqtt->frequencyField()->errorText(), QStringLiteral("invalid value"));
    typeInto(mqtt->frequencyField()->lineEdit(), QStringLiteral("15"));
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE((*sent)["dbroker_uri"], Json("mqtt.site.org"));
    QCOMPARE((*sent)["dbroker_port"], Json(1884));
    QCOMPARE((*sent)["dbroker_freq_sec"], Json(15));
    QCOMPARE((*sent)["dmqtt2nd"]["format"], Json(2));
    QCOMPARE((*sent)["dbroker_ssl"], Json(false));
}

void TestSetupSections::mqttSecureConnectionAndCredentials() {
    Json config = everythingShown();
    config["dmqtt2nd"]["tls_server_certificate"] = certificate.toStdString();
    Page page("AV-410", "3.1.2", config);
    QVERIFY(page.form);
    auto *mqtt = page.section<MQTTSecondaryForm>();
    QVERIFY(mqtt->tlsBox()->isChecked());
    QCOMPARE(mqtt->serverCertificateField()->textEdit()->toPlainText(), certificate);
    QVERIFY(mqtt->credentials()->isVisible());
    QVERIFY(mqtt->credentials()->keyField()->isKeepMode());
    QVERIFY(mqtt->passwordField()->isKeepMode());

    // Unticking hides the certificates and forgets the server's; ticking again starts empty.
    click(mqtt->tlsBox());
    QVERIFY(!mqtt->serverCertificateField()->isVisible());
    QVERIFY(!mqtt->credentials()->isVisible());
    click(mqtt->tlsBox());
    QVERIFY(mqtt->serverCertificateField()->isVisible());
    QCOMPARE(mqtt->serverCertificateField()->textEdit()->toPlainText(), QString());

    // Clearing the broker hides everything but its field.
    typeInto(mqtt->brokerField()->lineEdit(), QString());
    QCOMPARE(mqtt->shownFields().size(), 1);
    typeInto(mqtt->brokerField()->lineEdit(), QStringLiteral("10.1.2.3"));
    QCOMPARE(mqtt->shownFields().size(), 12);

    // Untouched secrets go back as the keep sentinel, so the monitor keeps them.
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE((*sent)["dmqtt2nd"]["tls_enable"], Json(true));
    QCOMPARE((*sent)["dmqtt2nd"]["tls_server_certificate"], Json(""));
    QCOMPARE((*sent)["dmqtt2nd"]["password"], Json(sentinel.toStdString()));
    QCOMPARE((*sent)["dmqtt2nd"]["tls_device_private_key"], Json(sentinel.toStdString()));
    QCOMPARE((*sent)["dbroker_uri"], Json("10.1.2.3"));
}

void TestSetupSections::mqttClientKeyNeedsCertificate_data() {
    QTest::addColumn<QString>("typedCertificate");
    QTest::addColumn<QString>("typedKey");
    QTest::addColumn<QString>("certificateMessage");
    QTest::addColumn<QString>("keyMessage");
    QTest::newRow("key alone") << "" << privateKey << "Invalid certificate"
                               << "";
    QTest::newRow("certificate alone, key kept") << certificate << ""
                                                 << ""
                                                 << "";
    QTest::newRow("both") << certificate << privateKey << ""
                          << "";
    QTest::newRow("key that is no key") << certificate << "MIGHAgEAMBMGByqGSM49"
                                        << ""
                                        << "Invalid key";
}

void TestSetupSections::mqttClientKeyNeedsCertificate() {
    QFETCH(QString, typedCertificate);
    QFETCH(QString, typedKey);
    QFETCH(QString, certificateMessage);
    QFETCH(QString, keyMessage);

    Page page("AV-410", "3.1.2", everythingShown());
    QVERIFY(page.form);
    auto *credentials = page.section<MQTTSecondaryForm>()->credentials();
    // Typing into both, then clearing what the row leaves empty, as a user would.
    credentials->certificateField()->textEdit()->setPlainText(QStringLiteral("x"));
    credentials->keyField()->textEdit()->setPlainText(QStringLiteral("x"));
    credentials->certificateField()->textEdit()->setPlainText(typedCertificate);
    credentials->keyField()->textEdit()->setPlainText(typedKey);

    if (!certificateMessage.isEmpty() || !keyMessage.isEmpty()) {
        QVERIFY(page.saveRefused());
        QCOMPARE(credentials->certificateField()->errorText(), certificateMessage);
        QCOMPARE(credentials->keyField()->errorText(), keyMessage);
        return;
    }
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE((*sent)["dmqtt2nd"]["tls_device_certificate"], Json(typedCertificate.toStdString()));
    QCOMPARE((*sent)["dmqtt2nd"]["tls_device_private_key"],
             Json((typedKey.isEmpty() ? sentinel : typedKey).toStdString()));
}

void TestSetupSections::bacnetInstanceAndDatalink() {
    Page page("AV-410", "3.1.2", nullptr);
    QVERIFY(page.form);
    auto *bacnet = page.section<BacnetForm>();
    // Off: an empty instance and nothing of BACnet but the datalink, which stays available.
    QCOMPARE(bacnet->idField()->text(), QString());
    QCOMPARE(bacnet->idField()->lineEdit()->placeholderText(),
             QStringLiteral("(empty = disabled)"));
    QVERIFY(!controlState(bacnet, QStringLiteral("BACnet Port")).shown);
    QVERIFY(!controlState(bacnet, QStringLiteral("TVOC COV")).shown);
    QVERIFY(controlState(bacnet, QStringLiteral("Active Datalink")).shown);

    typeInto(bacnet->idField()->lineEdit(), QStringLiteral("12"));
    for (const char *label : {"BACnet Port", "BBMD IP Address", "BBMD Lease Time (seconds)", "Name",
                              "CO2 COV", "TVOC COV"})
        QVERIFY2(controlState(bacnet, QString::fromLatin1(label)).shown, label);
    QCOMPARE(visibleField<TextField>(bacnet, QStringLiteral("Temperature COV"))->text(),
             QStringLiteral("0.5"));
    QCOMPARE(visibleField<TextField>(bacnet, QStringLiteral("CO2 COV"))->text(),
             QStringLiteral("10.0"));
    QCOMPARE(visibleField<TextField>(bacnet, QStringLiteral("BACnet Port"))->text(),
             QStringLiteral("47808"));
    typeInto(bacnet->idField()->lineEdit(), QStringLiteral("007"));
    QVERIFY(!controlState(bacnet, QStringLiteral("BACnet Port")).shown);
    typeInto(bacnet->idField()->lineEdit(), QStringLiteral("4194303"));
    QVERIFY(controlState(bacnet, QStringLiteral("BACnet Port")).shown);

    // The datalink shows its own settings at once and is stored at once.
    QVERIFY(chooseOption(bacnet->datalinkField(), QStringLiteral("BACnet/MSTP")));
    QVERIFY(!bacnet->multicastField()->isVisible());
    auto *baud = visibleField<DropdownField>(bacnet, QStringLiteral("MSTP Baud Rate"));
    QVERIFY(baud);
    QCOMPARE(comboTexts(baud), (QStringList{"9600", "19200", "38400", "76800", "115200"}));
    QVERIFY(chooseOption(baud, QStringLiteral("76800")));
    QCOMPARE(visibleField<TextField>(bacnet, QStringLiteral("MSTP Max Master"))
                 ->lineEdit()
                 ->placeholderText(),
             QStringLiteral("2 ~ 127"));
    QVERIFY(chooseOption(bacnet->datalinkField(), QStringLiteral("BACnet/IPv6")));
    QVERIFY(bacnet->multicastField()->isVisible());
    QVERIFY(!controlState(bacnet, QStringLiteral("MSTP Baud Rate")).shown);
    QCOMPARE(comboTexts(bacnet->multicastField()).last(), QStringLiteral("Global (FF0E::BAC0)"));
    QVERIFY(chooseOption(bacnet->multicastField(), QStringLiteral("Site-local (FF05::BAC0)")));
    std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE((*sent)["bacnet"]["dbacnet_id"], Json(4194303));
    QCOMPARE((*sent)["bacnet"]["active_datalink"], Json(2));
    QCOMPARE((*sent)["bacnet"]["ipv6_multicast_address"], Json(2));
    QCOMPARE((*sent)["bacnet"]["mstp_baudrate"], Json(76800));
}

void TestSetupSections::bacnetDatalinkNotOffered() {
    // A monitor that reports BACnet/IPv6 on firmware without it: the choice shows what it
    // holds, and the save asks for one this firmware offers, naming the one it holds.
    Json config = everythingShown();
    config["bacnet"]["active_datalink"] = 2;
    Page page("AV-410", "3.0.12", config);
    QVERIFY(page.form);
    auto *bacnet = page.section<BacnetForm>();
    QCOMPARE(bacnet->datalinkField()->comboBox()->currentText(), QStringLiteral("BACnet/IPv6"));
    QVERIFY(bacnet->multicastField()->isVisible());
    QVERIFY(page.saveRefused());
    QCOMPARE(bacnet->datalinkField()->errorText(),
             QStringLiteral("\u201cBACnet/IPv6\u201d is not offered by this monitor"));
    QVERIFY(chooseOption(bacnet->datalinkField(), QStringLiteral("BACnet/MSTP")));
    QVERIFY(!bacnet->multicastField()->isVisible());
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE(sent->at("bacnet").at("active_datalink"), Json(1));
    QVERIFY(!sent->at("bacnet").contains("ipv6_multicast_address"));
}

void TestSetupSections::modbusAddressAndIndex() {
    Json config = everythingShown();
    config["dmodbus"] = 0;
    Page page("AV-410", "3.1.2", config);
    QVERIFY(page.form);
    auto *modbus = page.section<ModbusForm>();
    QCOMPARE(modbus->addressField()->text(), QString());
    QCOMPARE(modbus->addressField()->lineEdit()->placeholderText(),
             QStringLiteral("1 ~ 255 (empty = disabled)"));
    QCOMPARE(visibleTexts(modbus), (QStringList{"Modbus", "Address"}));

    // Leading zeros switch Modbus on while typing; the check on save refuses them.
    typeInto(modbus->addressField()->lineEdit(), QStringLiteral("007"));
    QVERIFY(modbus->rateField()->isVisible());
    QVERIFY(modbus->aqiStandardField()->isVisible());
    QVERIFY(visibleTexts(modbus).contains(QStringLiteral("AQI Calculation (for Modbus output)")));
    QCOMPARE(comboTexts(modbus->aqiStandardField()), (QStringList{"CN", "IN", "US"}));
    QCOMPARE(modbus->aqiStandardField()->comboBox()->currentText(), QStringLiteral("IN"));
    QCOMPARE(comboTexts(modbus->parityField()), (QStringList{"None", "Odd", "Even"}));
    QCOMPARE(comboTexts(modbus->rateField()).size(), 9);
    QStringList pollutants;
    for (CheckboxText *box : modbus->pollutantBoxes())
        pollutants << box->text();
    QCOMPARE(pollutants, (QStringList{"PM2.5", "TVOC", "CO", "CO2", "HCHO"}));

    QVERIFY(chooseOption(modbus->aqiStandardField(), QStringLiteral("CN")));
    QVERIFY(chooseOption(modbus->rateField(), QStringLiteral("57600")));
    QVERIFY(chooseOption(modbus->parityField(), QStringLiteral("None")));
    click(modbus->pollutantBoxes().at(2));
    QVERIFY(page.saveRefused());
    QCOMPARE(modbus->addressField()->errorText(), QStringLiteral("invalid value"));

    // Emptied, Modbus is off again (and the empty text is reported); the choices made stay.
    ConsoleCapture console;
    typeInto(modbus->addressField()->lineEdit(), QString());
    QVERIFY(!console.finish().isEmpty());
    QVERIFY(!modbus->rateField()->isVisible());
    typeInto(modbus->addressField()->lineEdit(), QStringLiteral("17"));
    const std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE((*sent)["dmodbus"], Json(17));
    QCOMPARE((*sent)["dmodbus_rate"], Json(57600));
    QCOMPARE((*sent)["dmodbus_parity"], Json(0));
    QCOMPARE((*sent)["daqi_std"], Json("cn"));
    QCOMPARE((*sent)["dco_aqi_enabled"], Json(false));
    QCOMPARE((*sent)["dpm25_aqi_enabled"], Json(true));
}

void TestSetupSections::systemBoxesWriteAtOnce() {
    Json config = everythingShown();
    config["dap_timeout_secs"] = 600;
    config["dstandby"] = true;
    Page page("AV-410", "3.1.2", config);
    QVERIFY(page.form);
    auto *system = page.section<SystemForm>();
    // 600 is not "off": the box is unticked, and ticking then unticking stores 900.
    QVERIFY(!system->apTimeoutBox()->box()->isChecked());
    QVERIFY(system->sleepBox()->box()->isChecked());
    QVERIFY(system->ipv6Box()->box()->isChecked());
    click(system->apTimeoutBox()->box());
    QVERIFY(system->apTimeoutBox()->box()->isChecked());
    // A click on the text flips the box as well.
    QTest::mouseClick(system->apTimeoutBox()->label(), Qt::LeftButton);
    QVERIFY(!system->apTimeoutBox()->box()->isChecked());
    click(system->sleepBox()->box());
    click(system->ipv6Box()->box());
    click(system->autoRebootBox()->box());
    std::optional<Json> sent = page.save();
    QVERIFY(sent);
    QCOMPARE((*sent)["dap_timeout_secs"], Json(900));
    QCOMPARE((*sent)["dstandby"], Json(false));
    QCOMPARE((*sent)["dipv6_force"], Json(false));
    QCOMPARE((*sent)["dauto_reboot_primary_mqtt"], Json(false));

    // Ticked, configuration mode is off for good: time-out 0.
    config["dap_timeout_secs"] = 900;
    Page again("CU-720", "3.1.2", config);
    QVERIFY(again.form);
    QVERIFY(!again.section<SystemForm>()->ipv6Box());
    click(again.section<SystemForm>()->apTimeoutBox()->box());
    sent = again.save();
    QVERIFY(sent);
    QCOMPARE((*sent)["dap_timeout_secs"], Json(0));
}

void TestSetupSections::baselineCancelSendsNothing() {
    Page page("AV-410", "3.1.2", nullptr);
    QVERIFY(page.form);
    BaselineResetButton *reset = page.section<SystemForm>()->tvocReset();
    QCOMPARE(reset->button()->text(), QStringLiteral("Reset TVOC baseline"));
    QTest::mouseClick(reset->button(), Qt::LeftButton);
    QTRY_VERIFY(reset->dialog() && reset->dialog()->isVisible());
    BaselineResetDialog *dialog = reset->dialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Warning"));
    QVERIFY(visibleTexts(dialog).contains(
        QStringLiteral("Are you sure you would like to reset the baseline of this sensor? This "
                       "may impact the readings of your device.")));
    QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Reset Baseline"));
    QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!reset->dialog());
    QVERIFY(reset->button()->isVisible());
    QVERIFY(reset->button()->isEnabled());
    QCOMPARE(page.app.controller.device().has_value(), true);
    QTest::qWait(100);
    QVERIFY(page.monitor.sent("set").isEmpty());
}

void TestSetupSections::baselineReset_data() {
    QTest::addColumn<bool>("co2");
    QTest::addColumn<QString>("request");
    QTest::newRow("TVOC") << false << R"({"dsgp_reset":1})";
    QTest::newRow("CO2") << true << R"({"dco2_cali":1})";
}

void TestSetupSections::baselineReset() {
    QFETCH(bool, co2);
    QFETCH(QString, request);
    Page page("AV-410", "3.1.2", nullptr);
    QVERIFY(page.form);
    page.monitor.server.replyDelay = 400ms;
    auto *system = page.section<SystemForm>();
    BaselineResetButton *reset = co2 ? system->co2Reset() : system->tvocReset();
    BaselineResetButton *other = co2 ? system->tvocReset() : system->co2Reset();
    QTest::mouseClick(reset->button(), Qt::LeftButton);
    QTRY_VERIFY(reset->dialog());
    QPointer<BaselineResetDialog> dialog = reset->dialog();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);

    // Running: an indicator in the button's place, the dialog open without its confirm button,
    // and a second confirmation sends nothing more.
    QVERIFY(!reset->button()->isVisible());
    QVERIFY(reset->busyIndicator()->isVisible());
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->confirmButton()->isEnabled());
    Q_EMIT dialog->confirmed();
    QTest::mouseClick(reset->button(), Qt::LeftButton);
    QVERIFY(other->button()->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 3000);
    QVERIFY(reset->button()->isVisible());
    QVERIFY(!reset->busyIndicator()->isVisible());
    QVERIFY(!reset->button()->isEnabled());
    QVERIFY(!reset->button()->icon().isNull());
    QCOMPARE(page.monitor.sent("set").size(), 1);
    QCOMPARE(QString::fromStdString(page.monitor.sent("set").first().dump()), request);
    // Done stays done; the other sensor is untouched.
    QTest::mouseClick(reset->button(), Qt::LeftButton);
    QTest::qWait(100);
    QVERIFY(!reset->dialog());
    QVERIFY(other->button()->isEnabled());
    QVERIFY(other->button()->icon().isNull());
    QVERIFY(page.monitor.sent("dconfig").isEmpty());
}

void TestSetupSections::baselineResetFails() {
    Page page("AV-410", "3.1.2", nullptr);
    QVERIFY(page.form);
    page.monitor.setStatus = 500;
    BaselineResetButton *reset = page.section<SystemForm>()->co2Reset();
    QTest::mouseClick(reset->button(), Qt::LeftButton);
    QTRY_VERIFY(reset->dialog());
    ConsoleCapture console;
    QTest::mouseClick(reset->dialog()->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page.app.notice(), QStringLiteral("error"), 3000);
    QTRY_VERIFY(!reset->dialog());
    QVERIFY(!console.finish().isEmpty());
    QVERIFY(reset->button()->isVisible());
    QVERIFY(reset->button()->isEnabled());
    QVERIFY(reset->button()->icon().isNull());

    // The button is back: the user can try again.
    page.monitor.setStatus = 200;
    QTest::mouseClick(reset->button(), Qt::LeftButton);
    QTRY_VERIFY(reset->dialog());
    QTest::mouseClick(reset->dialog()->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!reset->button()->isEnabled() && reset->button()->isVisible());
    QCOMPARE(page.monitor.sent("set").size(), 2);
}

void TestSetupSections::everyControlLabelledAndTabOrder() {
    Page page("AV-410", "3.1.2", everythingShown());
    QVERIFY(page.form);
    QStringList unnamed;
    for (SetupSection *section : page.form->sections()) {
        for (auto *widget : section->findChildren<QWidget *>()) {
            if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus ||
                qobject_cast<QScrollBar *>(widget))
                continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
            // A drop-down's own name is its current text; its label is related to it instead.
            bool labelled = !name.isEmpty();
            if (auto *combo = qobject_cast<QComboBox *>(widget)) {
                labelled = false;
                for (const auto &[other, relation] : accessible->relations(QAccessible::Label))
                    labelled = labelled || !other->text(QAccessible::Name).isEmpty();
                Q_UNUSED(combo);
            }
            if (!labelled)
                unnamed << QString::fromLatin1(widget->metaObject()->className());
        }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char(','))));
    for (auto *field : page.form->findChildren<FormField *>())
        if (field->isVisible())
            QCOMPARE(field->input()->accessibleName(), field->labelText());
    QCOMPARE(page.section<SystemForm>()->apTimeoutBox()->box()->accessibleName(),
             page.section<SystemForm>()->apTimeoutBox()->text());

    // Tab walks from the device name to "Configure Device", top to bottom, through every
    // section.
    QWidget *widget = page.section<ProjectForm>()->deviceField()->lineEdit();
    QWidget *end = page.form->saveForm()->button();
    QWidget *previous = nullptr;
    QSet<SetupSection *> visited;
    int steps = 0;
    while (widget && widget != end && steps++ < 500) {
        if (previous)
            QVERIFY2(widget->mapTo(page.form, QPoint(0, 0)).y() >=
                         previous->mapTo(page.form, QPoint(0, 0)).y(),
                     qPrintable(widget->accessibleName()));
        for (SetupSection *section : page.form->sections())
            if (section->isAncestorOf(widget))
                visited.insert(section);
        previous = widget;
        do
            widget = widget->nextInFocusChain();
        while (widget && widget != end &&
               (!widget->isVisible() || !widget->isEnabled() ||
                !(widget->focusPolicy() & Qt::TabFocus)));
    }
    QCOMPARE(widget, end);
    QCOMPARE(visited.size(), page.form->sections().size());
}

QTEST_MAIN(TestSetupSections)
#include "tst_setupsections.moc"

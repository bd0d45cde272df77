// The configuration model without any widget: the table of settings, when each takes part,
// its checks (the monitor's own lists, the keep rules of secrets, a control the firmware
// disables), what saving makes of it and what reaches the monitor.

#include "awaitsync.h"
#include "base/messages.h"
#include "config/checks.h"
#include "config/keepsentinel.h"
#include "config/setting.h"
#include "config/setupcontroller.h"
#include "db/store.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(StoredValue)

namespace {

Device deviceWith(const Json &dconfig, const char *model, const char *firmware,
                  bool ethernet = true) {
    Json device = Json::parse(R"({"dudid": "e4b0c1a27f3d4c5a9b1e6d2f", "dsn": "SN1",
                                  "dmac": "3c61052a9f1c"})");
    device["dmodel"] = model;
    device["dfwv"] = firmware;
    if (ethernet)
        device["dethmac"] = "3c61052a9f1f";
    if (!dconfig.is_null())
        device["dconfig"] = dconfig;
    return Device::fromJson(device);
}

const Setting &the(const char *key) {
    const Setting *setting = findSetting(QString::fromLatin1(key));
    if (!setting)
        qFatal("no setting %s", key);
    return *setting;
}

// "key: message" for each failure, in the page's order.
QStringList failures(const SetupController &controller) {
    QStringList found;
    for (const SettingFailure &failure : validate(controller))
        found << QString::fromLatin1(failure.setting->key) + QStringLiteral(": ") + failure.message;
    return found;
}

const Json siteWifi = Json::parse(R"({"dwifi": {"networks": [{"ssid": "Site",
    "security": "wpa2_psk"}], "passwords": {"Site": {"plaintext":
    "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}}, "enabled": true}})");

} // namespace

class TestConfigModel : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Store m_store;

    std::unique_ptr<SetupController> loaded(const Json &dconfig, const char *model = "AV-410",
                                            const char *firmware = "3.1.2", bool ethernet = true) {
        auto controller = std::make_unique<SetupController>(
            deviceWith(dconfig, model, firmware, ethernet), m_store);
        awaitSync(controller->onInit());
        return controller;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_store.init(m_dir.filePath(QStringLiteral("store")));
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    void table() {
        QSet<QString> keys;
        QStringList perDevice;
        QStringList secrets;
        for (const Setting &setting : settings()) {
            const QString key = QString::fromLatin1(setting.key);
            QVERIFY2(!keys.contains(key), setting.key);
            keys.insert(key);
            QCOMPARE(findSetting(key), &setting);
            QVERIFY2(!labelOf(setting).contains(QLatin1Char('/')), setting.key);
            if (setting.perDevice)
                perDevice << key;
            if (setting.secrecy != Secrecy::None)
                secrets << key;
        }
        QCOMPARE(perDevice,
                 (QStringList{"deviceName", "wifiStaticIp", "wifiStaticSubmask",
                              "wifiStaticGateway", "wifiStaticDns", "ethernetStaticIp",
                              "ethernetStaticSubmask", "ethernetStaticGateway", "ethernetStaticDns",
                              "modbusAddress", "bacnetId", "bacnetName", "mstpMacAddr"}));
        QCOMPARE(secrets, (QStringList{"wifiPassword", "wifiKey", "mqtt2ndPassword",
                                       "mqtt2ndDevicePrivateKey"}));
        QVERIFY(!findSetting(u"projectName"));
        QVERIFY(!findSetting(u"loaded"));
        QCOMPARE(labelOf(the("standby")), QStringLiteral("System: Sleep Mode"));
        QCOMPARE(labelOf(the("wifiPassword")), QStringLiteral("Wi-Fi: Password"));
    }

    // What a monitor takes, and from which firmware of its model.
    void taken_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("from");
        QTest::newRow("NTP on 2.2.6") << "ntpHostname"
                                      << "CU-720"
                                      << "2.2.6" << true << true << "2.2.6";
        QTest::newRow("NTP on 2.2.5") << "ntpHostname"
                                      << "CU-720D"
                                      << "2.2.5" << true << false << "2.2.6";
        QTest::newRow("DHCP for NTP needs both gates") << "ntpDhcpEnabled"
                                                       << "AV-410"
                                                       << "2.3.0" << true << false << "2.3.1";
        QTest::newRow("datalink on AV-410P 2.3.35: ESP32 from 3.0.0, MS/TP from 3.0.4")
            << "activeDatalink"
            << "AV-410P"
            << "2.3.35" << true << false << "3.0.4";
        QTest::newRow("datalink never on a CU-720") << "activeDatalink"
                                                    << "CU-720"
                                                    << "3.1.2" << true << false << "";
        QTest::newRow("forced IPv6 on AV-410 3.0.12") << "ipv6Force"
                                                      << "AV-410"
                                                      << "3.0.12" << true << true << "3.0.12";
        QTest::newRow("Ethernet without a port") << "ethernetDhcp"
                                                 << "AV-410"
                                                 << "3.1.2" << false << false << "";
        QTest::newRow("SSID everywhere") << "wifiSsid"
                                         << "CU-720"
                                         << "1.0.25" << false << true << "";
    }
    void taken() {
        QFETCH(QString, key);
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(bool, ethernet);
        QFETCH(bool, taken);
        QFETCH(QString, from);
        const Device device = deviceWith(nullptr, model.toLatin1().constData(),
                                         firmware.toLatin1().constData(), ethernet);
        const Setting *setting = findSetting(key);
        QVERIFY(setting);
        QCOMPARE(isTaken(*setting, device), taken);
        QCOMPARE(firmwareTaking(*setting, model), from);
    }

    // The Wi-Fi password and enterprise key: kept only under the network they were stored
    // for, needed where the security asks for one, never asked with security "none".
    void wifiSecrets_data() {
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("security");
        QTest::addColumn<QString>("password"); // "=" keeps what the monitor reported
        QTest::addColumn<QStringList>("expected");
        const QStringList passes;
        const QStringList required{QStringLiteral("wifiPassword: required")};
        QTest::newRow("same network keeps the stored password") << "Site"
                                                                << "wpa2_psk"
                                                                << "=" << passes;
        QTest::newRow("same network typed with blanks around it") << " Site "
                                                                  << "wpa2_psk"
                                                                  << "=" << passes;
        QTest::newRow("another network cannot keep it") << "Warehouse"
                                                        << "wpa2_psk"
                                                        << "=" << required;
        QTest::newRow("another network with a new password") << "Warehouse"
                                                             << "wpa2_psk"
                                                             << "forklift-42" << passes;
        QTest::newRow("empty password is none") << "Site"
                                                << "wpa2_psk"
                                                << "" << required;
        QTest::newRow("blanks alone") << "Site"
                                      << "wep"
                                      << "   " << required;
        QTest::newRow("security none asks none") << "Warehouse"
                                                 << "none"
                                                 << "=" << passes;
        QTest::newRow("enterprise may sign in with its key") << "Corp"
                                                             << "wpa2_enterprise"
                                                             << "" << passes;
        QTest::newRow("enterprise cannot keep under another network") << "Corp"
                                                                      << "wpa2_enterprise"
                                                                      << "=" << required;
    }
    void wifiSecrets() {
        QFETCH(QString, ssid);
        QFETCH(QString, security);
        QFETCH(QString, password);
        QFETCH(QStringList, expected);
        auto controller = loaded(siteWifi);
        QCOMPARE(controller->wifiPassword, keepSentinel);
        QCOMPARE(controller->storedSsid(), QStringLiteral("Site"));
        controller->wifiSsid = ssid;
        controller->wifiSecurity = security;
        if (password != QLatin1String("="))
            controller->wifiPassword = password;
        QCOMPARE(failures(*controller), expected);
    }

    void enterpriseKeyKeptUnderItsNetwork() {
        Json config = siteWifi;
        config["dwifi"]["networks"][0]["security"] = "wpa2_enterprise";
        config["dwifi"]["networks"][0]["key"] = keepSentinel.toStdString();
        auto controller = loaded(config);
        QCOMPARE(failures(*controller), QStringList());
        controller->wifiSsid = QStringLiteral("Corp");
        controller->wifiPassword = QStringLiteral("pw");
        QCOMPARE(failures(*controller), QStringList{QStringLiteral("wifiKey: required")});
        controller->wifiKey = QStringLiteral("-----BEGIN KEY-----\nK\n-----END KEY-----");
        QCOMPARE(failures(*controller), QStringList());
        // Off ESP32 hardware the enterprise fields are never asked.
        auto cu = loaded(config, "CU-720", "3.1.2");
        cu->wifiSsid = QStringLiteral("Corp");
        QCOMPARE(failures(*cu), QStringList{QStringLiteral(
                                    "wifiSecurity: \u201cWPA2 Enterprise\u201d is not offered by "
                                    "this monitor")});
    }

    // A value the monitor's own list does not offer fails, naming the value; a control the
    // monitor does not show is not checked.
    void notOffered_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("enterprise on a CU-720D")
            << QByteArray(R"({"dwifi": {"networks": [{"ssid": "Corp",
                 "security": "wpa2_enterprise"}], "enabled": true}})")
            << "CU-720D"
            << "3.0.15"
            << QStringList{"wifiSecurity: \u201cWPA2 Enterprise\u201d is not offered by this "
                           "monitor"};
        QTest::newRow("WPA3 on an AV-410 before 3.0.4")
            << QByteArray(R"({"dwifi": {"networks": [{"ssid": "Home",
                 "security": "wpa3_psk"}], "passwords": {"Home": {"plaintext": "pw"}},
                 "enabled": true}})")
            << "AV-410"
            << "3.0.3"
            << QStringList{"wifiSecurity: \u201cWPA3 PSK\u201d is not offered by this monitor"};
        QTest::newRow("unknown security code")
            << QByteArray(R"({"dwifi": {"networks": [{"ssid": "Home",
                 "security": "wpa9"}], "passwords": {"Home": {"plaintext": "pw"}},
                 "enabled": true}})")
            << "AV-410"
            << "3.1.2"
            << QStringList{"wifiSecurity: \u201cwpa9\u201d is not offered by this monitor"};
        QTest::newRow("Wi-Fi off: the security is not asked")
            << QByteArray(R"({"dwifi": {"networks": [{"ssid": "Corp",
                 "security": "wpa9"}], "enabled": false}})")
            << "AV-410"
            << "3.1.2" << QStringList{};
        QTest::newRow("BACnet/IPv6 before its firmware")
            << QByteArray(R"({"bacnet": {"active_datalink": 2}})") << "AV-410"
            << "3.0.12"
            << QStringList{
                   "activeDatalink: \u201cBACnet/IPv6\u201d is not offered by this monitor"};
        QTest::newRow("datalink of a monitor without MS/TP goes back as read")
            << QByteArray(R"({"bacnet": {"active_datalink": 2}})") << "AV-410P"
            << "3.0.0" << QStringList{};
        QTest::newRow("Modbus rate outside the list")
            << QByteArray(R"({"dmodbus": 5, "dmodbus_rate": 1234})") << "CU-720"
            << "3.1.2"
            << QStringList{"modbusRate: \u201c1234\u201d is not offered by this monitor"};
        QTest::newRow("Modbus off: its rate is not asked")
            << QByteArray(R"({"dmodbus": 0, "dmodbus_rate": 1234})") << "CU-720"
            << "3.1.2" << QStringList{};
    }
    void notOffered() {
        QFETCH(QByteArray, config);
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(QStringList, expected);
        auto controller = loaded(Json::parse(config.toStdString()), model.toLatin1().constData(),
                                 firmware.toLatin1().constData());
        QCOMPARE(failures(*controller), expected);
    }

    // A check never fails on a control the installer cannot edit: its value goes back as read.
    void disabledControlsAreNotChecked() {
        const Json proxy = Json::parse(R"({"proxy": {"hostname": "old.proxy.com", "port": 0,
                                                     "certificate": "not a certificate"}})");
        QCOMPARE(failures(*loaded(proxy, "CU-720", "2.2.4")), QStringList());
        QCOMPARE(
            failures(*loaded(proxy, "CU-720", "2.2.5")),
            (QStringList{"proxyPort: invalid value", "proxyCertificate: Invalid certificate"}));
        const Json username = Json::parse(R"({"dwifi": {"networks": [{"ssid": "Corp",
            "security": "wpa2_enterprise", "username": ")" +
                                          std::string(129, 'u') + R"("}],
            "enabled": true}})");
        QCOMPARE(failures(*loaded(username, "AV-410", "3.0.3")),
                 QStringList{"wifiSecurity: \u201cWPA2 Enterprise\u201d is not offered by this "
                             "monitor"});
        QCOMPARE(failures(*loaded(username, "AV-410", "3.0.4")),
                 QStringList{"wifiUsername: must be less that 128 characters"});
    }

    // Values of no shape the page can type are refused all the same.
    void valueChecks_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<StoredValue>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("broker port -1") << "brokerPort" << StoredValue(qint64(-1)) << invalidValue;
        QTest::newRow("broker port 70000") << "brokerPort" << StoredValue(qint64(70000)) << "";
        QTest::newRow("interval -5") << "brokerFreqSec" << StoredValue(qint64(-5)) << invalidValue;
        QTest::newRow("Modbus 256") << "modbusAddress" << StoredValue(qint64(256)) << invalidValue;
        QTest::newRow("Modbus 0 is off") << "modbusAddress" << StoredValue(qint64(0)) << "";
        QTest::newRow("BACnet id 4194304")
            << "bacnetId" << StoredValue(qint64(4194304)) << invalidValue;
        QTest::newRow("BBMD lease 86401")
            << "bacnetBbmdTime" << StoredValue(qint64(86401)) << invalidValue;
        QTest::newRow("MS/TP MAC 255") << "mstpMacAddr" << StoredValue(qint64(255)) << invalidValue;
        QTest::newRow("Wi-Fi address with a blank")
            << "wifiStaticIp" << StoredValue(QStringLiteral(" 10.0.0.5")) << "invalid IP";
        QTest::newRow("Ethernet gateway with blanks")
            << "ethernetStaticGateway" << StoredValue(QStringLiteral(" 10.0.0.1 ")) << "";
        QTest::newRow("BACnet name of 41")
            << "bacnetName" << StoredValue(QString(41, QLatin1Char('n')))
            << "should be less or equal to 40 characters.";
    }
    void valueChecks() {
        QFETCH(QString, key);
        QFETCH(StoredValue, value);
        QFETCH(QString, message);
        // Everything shown: Wi-Fi and Ethernet static, a broker, Modbus and BACnet on MS/TP.
        auto controller = loaded(Json::parse(R"({
            "dwifi": {"networks": [{"ssid": "Open", "security": "none"}],
                      "static": {"ip": "10.0.0.5", "submask": "255.0.0.0", "gateway": "10.0.0.1",
                                 "dns": "10.0.0.1"}, "enabled": true},
            "dethernet": {"static": {"ip": "10.1.0.5", "submask": "255.0.0.0", "gateway": "",
                                     "dns": ""}},
            "dbroker_uri": "mqtt.example.com", "dmodbus": 3,
            "bacnet": {"dbacnet_id": 7, "active_datalink": 1}})"));
        QCOMPARE(failures(*controller), QStringList());
        const Setting *setting = findSetting(key);
        QVERIFY(setting);
        QVERIFY(applies(*setting, *controller));
        setValue(*controller, *setting, value);
        QCOMPARE(failures(*controller), message.isEmpty()
                                            ? QStringList()
                                            : QStringList{key + QStringLiteral(": ") + message});
    }

    // The client certificate and key: either one, once it holds other than the monitor
    // reported, needs the other.
    void clientCertificateAndKey() {
        const QString certificate =
            QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----");
        const QString key =
            QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIG\n-----END PRIVATE KEY-----");
        const Json config = Json::parse(R"({"dbroker_uri": "10.0.0.2", "dmqtt2nd":
            {"tls_enable": true, "tls_device_certificate": "", "tls_device_private_key": ""}})");
        auto controller = loaded(config);
        QCOMPARE(failures(*controller), QStringList());
        controller->mqtt2ndDevicePrivateKey = key;
        QCOMPARE(failures(*controller),
                 QStringList{QStringLiteral("mqtt2ndDeviceCertificate: Invalid certificate")});
        controller->mqtt2ndDeviceCertificate = certificate;
        QCOMPARE(failures(*controller), QStringList());
        controller->mqtt2ndDevicePrivateKey.clear();
        QCOMPARE(failures(*controller),
                 QStringList{QStringLiteral("mqtt2ndDevicePrivateKey: Invalid key")});
        // A key the monitor keeps counts as there.
        controller->mqtt2ndDevicePrivateKey = keepSentinel;
        QCOMPARE(failures(*controller), QStringList());

        // Loaded together, neither asks for the other until one changes.
        Json both = config;
        both["dmqtt2nd"]["tls_device_certificate"] = certificate.toStdString();
        QCOMPARE(failures(*loaded(both)), QStringList());
    }

    // Saving trims and fills in as the page does, only what takes part; what is sent agrees
    // with what the page shows.
    void savingAndSending() {
        auto controller = loaded(Json::parse(R"({
            "dwifi": {"networks": [{"ssid": "Site", "security": "none"}], "enabled": true},
            "dethernet": {"static": {"ip": "10.1.0.5", "submask": "255.0.0.0",
                                     "gateway": "0.0.0.0", "dns": "10.1.0.1"}},
            "ntp": {"hostname": "  ", "port": 123, "dhcp_enable": true},
            "bacnet": {"dbacnet_id": 0, "dbacnet_foreign_ip": " 10.0.0.9 "}})"));
        // The Ethernet gateway "0.0.0.0" reads as empty.
        QCOMPARE(controller->ethernetStaticGateway, QString());
        // A stored host name of blanks alone shows the DHCP box, as a blank one typed does.
        QCOMPARE(controller->ntpHostname, QStringLiteral("  "));
        QVERIFY(applies(the("ntpDhcpEnabled"), *controller));
        QVERIFY(!applies(the("ntpPort"), *controller));
        controller->wifiSsid = QStringLiteral("  Site B ");

        // Whatever shows the Ethernet section, the gateway goes back as "0.0.0.0".
        const Json unsaved = controller->toDconfig().toJson();
        QCOMPARE(unsaved["dethernet"]["static"]["gateway"], Json("0.0.0.0"));

        saveAll(*controller);
        QCOMPARE(controller->wifiSsid, QStringLiteral("Site B"));
        QCOMPARE(controller->ntpHostname, QString());
        // BACnet is off: its hidden fields keep what they hold.
        QCOMPARE(controller->bacnetForeignIp, QStringLiteral(" 10.0.0.9 "));
        const Json sent = controller->toDconfig().toJson();
        QCOMPARE(sent["ntp"], Json::parse(R"({"hostname": "", "port": 123, "dhcp_enable": true})"));
        QCOMPARE(sent["dethernet"]["static"]["gateway"], Json("0.0.0.0"));
        QCOMPARE(sent["dethernet"]["static"]["dns"], Json("10.1.0.1"));

        // Without an Ethernet port the section is not there; the value still goes back as read.
        auto portless = loaded(Json::parse(R"({"dethernet": {"static": {"ip": "10.1.0.5",
            "submask": "255.0.0.0", "gateway": "0.0.0.0", "dns": "0.0.0.0"}}})"),
                               "AV-410", "3.1.2", false);
        QVERIFY(!applies(the("ethernetStaticGateway"), *portless));
        saveAll(*portless);
        QCOMPARE(portless->toDconfig().toJson()["dethernet"],
                 Json::parse(R"({"static": {"ip": "10.1.0.5", "submask": "255.0.0.0",
                                            "gateway": "0.0.0.0", "dns": "0.0.0.0"}})"));
    }

    void commandLineValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<StoredValue>("value");
        QTest::newRow("boolean") << "standby"
                                 << "true" << true << StoredValue(true);
        QTest::newRow("boolean in another spelling") << "standby"
                                                     << "yes" << false << StoredValue();
        QTest::newRow("integer") << "brokerPort"
                                 << "8883" << true << StoredValue(qint64(8883));
        QTest::newRow("negative integer") << "brokerPort"
                                          << "-1" << true << StoredValue(qint64(-1));
        QTest::newRow("not an integer") << "brokerPort"
                                        << "88x" << false << StoredValue();
        QTest::newRow("null where allowed") << "preferredConnection"
                                            << "null" << true << StoredValue(std::monostate{});
        QTest::newRow("decimal") << "bacnetTempCov"
                                 << "0.25" << true << StoredValue(0.25);
        QTest::newRow("text as it stands")
            << "deviceName"
            << " Lobby " << true << StoredValue(QStringLiteral(" Lobby "));
    }
    void commandLineValues() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QFETCH(StoredValue, value);
        const std::optional<StoredValue> parsed = parseValue(the(key.toLatin1().constData()), text);
        QCOMPARE(parsed.has_value(), reads);
        if (reads)
            QCOMPARE(*parsed, value);
    }
};

QTEST_GUILESS_MAIN(TestConfigModel)
#include "tst_configmodel.moc"

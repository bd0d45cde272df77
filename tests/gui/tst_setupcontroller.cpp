// The Configure page's state: what it reads from the monitor's configuration and its history
// record, and the configuration it builds back from its fields.

#include "awaitsync.h"
#include "config/setupcontroller.h"
#include "db/devices.h"
#include "db/store.h"

#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Builds the identity members a test monitor reports. Only the model and firmware vary, and those
// two decide the Wi-Fi security list the controller offers.
Json identity(const char *model = "AV-410", const char *firmware = "3.1.2") {
    // The fixed dudid is the key that cleanup deletes and that the history tests write under. A
    // record stored by a test is therefore found by the controller built from this identity.
    Json device = Json::parse(R"({"dudid": "e4b0c1a27f3d4c5a9b1e6d2f", "dsn": "AV41023110427",
                                  "dmac": "3c61052a9f1c", "dethmac": "3c61052a9f1f"})");
    device["dmodel"] = model;
    device["dfwv"] = firmware;
    return device;
}

// Passing nullptr leaves dconfig out of the device entirely. That is the case of a monitor
// reporting no configuration, which differs from reporting an empty object.
Device deviceWith(const Json &dconfig, const char *model = "AV-410",
                  const char *firmware = "3.1.2") {
    Json device = identity(model, firmware);
    // Only a null Json counts as absent here. Json::object() would be stored as a reported, empty
    // configuration.
    if (!dconfig.is_null())
        device["dconfig"] = dconfig;
    return Device::fromJson(device);
}

// The saved configuration as the monitor reads it, without the members this test does not
// look at.
Json savedWifi(const SetupController &controller) {
    // Reads through toDconfig and toJson so the test compares the serialization the monitor would
    // receive, nulls included, rather than the controller's fields.
    return controller.toDconfig().toJson()["dwifi"];
}

} // namespace

// Every test function builds its own SetupController against the one Store kept for the run.
// cleanup removes the history record afterwards, so a record saved by one test never names the
// monitor in the next.
class TestSetupController : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so m_store goes before the temporary directory that
    // holds its files.
    QTemporaryDir m_dir;
    Store m_store;

    // Constructs the controller and blocks until onInit completes. Fields such as projectName and
    // wifiSecurity are only meaningful after this, since loaded stays false until onInit runs.
    std::unique_ptr<SetupController> loaded(const Device &device) {
        auto controller = std::make_unique<SetupController>(device, m_store);
        awaitSync(controller->onInit());
        return controller;
    }

private Q_SLOTS:
    // Runs once for the whole test run, so every test function and data row shares this store. Its
    // history must be reset by cleanup.
    void initTestCase() { m_store.init(m_dir.filePath(QStringLiteral("store"))); }
    // Runs after each test function. It removes the record that historyRecordNamesTheMonitor saves
    // and the raw bytes that unreadableHistoryRecordIsReported writes under the same key.
    void cleanup() { Devices(m_store).deleteDevice(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f")); }

    // The count of one means onInit announces the whole load with a single changed signal, not one
    // per field it reads.
    void loadAnnouncesOnceLoaded() {
        SetupController controller(deviceWith(nullptr), m_store);
        QSignalSpy changed(&controller, &SetupController::changed);
        QVERIFY(!controller.loaded);
        awaitSync(controller.onInit());
        QVERIFY(controller.loaded);
        QCOMPARE(changed.count(), 1);
    }

    // A monitor that reports no configuration saves the page's own starting values, several of
    // which differ from a new configuration's.
    void noConfigurationSavesInitialValues() {
        // Apart from the listed values, preferred_connection is left out and dwifi shrinks to
        // static null and enabled true. With no SSID there is no network or password to write, the
        // same shape as the "no network" row below.
        auto controller = loaded(deviceWith(nullptr));
        QCOMPARE(controller->projectName, QStringLiteral("default"));
        QCOMPARE(controller->deviceName, QString());
        const Json saved = controller->toDconfig().toJson();
        QCOMPARE(saved["dbroker_port"], Json(5300));
        QCOMPARE(saved["dmodbus"], Json(1));
        QCOMPARE(saved["dmqtt2nd"]["format"], Json(1));
        QCOMPARE(saved["ntp"]["dhcp_enable"], Json(true));
        QCOMPARE(saved["insecure_downloads_allowed"], Json(false));
        QCOMPARE(saved["dname"], Json(""));
        QCOMPARE(saved["dbroker_ssl"], Json(false));
        QVERIFY(!saved.contains("preferred_connection"));
        QCOMPARE(saved["dwifi"], Json::parse(R"({"static": null, "enabled": true})"));
    }

    // The record is stored under the same dudid the monitor reports, so onInit finds it and takes
    // the project and device names from it instead of "default" and the empty name.
    void historyRecordNamesTheMonitor() {
        Devices(m_store).saveDevice(QStringLiteral("Tower B"), QStringLiteral("Lobby"),
                                    QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f"),
                                    QStringLiteral("AV-410"), QStringLiteral("AV41023110427"),
                                    QStringLiteral("3C:61:05:2A:9F:1C"), std::nullopt);
        auto controller = loaded(deviceWith(nullptr));
        QCOMPARE(controller->projectName, QStringLiteral("Tower B"));
        QCOMPARE(controller->deviceName, QStringLiteral("Lobby"));
        QVERIFY(!controller->historyReadFailed);
    }

    // The rows pin three rules. For AV-410 the extended list starts at 3.0.4, not 3.0.3. The model
    // match ignores case, since av-410 is extended. The match is exact, since AV-410P and CU-720
    // at the same firmware keep the basic list.
    void securityListByModelAndFirmware_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("extended");
        QTest::newRow("AV-410 3.0.3") << "AV-410"
                                      << "3.0.3" << false;
        QTest::newRow("AV-410 3.0.4") << "AV-410"
                                      << "3.0.4" << true;
        QTest::newRow("av-410 3.1.2") << "av-410"
                                      << "3.1.2" << true;
        QTest::newRow("AV-410P 3.1.2") << "AV-410P"
                                       << "3.1.2" << false;
        QTest::newRow("CU-720 3.1.2") << "CU-720"
                                      << "3.1.2" << false;
    }
    void securityListByModelAndFirmware() {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(bool, extended);
        auto controller = loaded(
            deviceWith(nullptr, model.toLatin1().constData(), firmware.toLatin1().constData()));
        // The extended list has 9 options and the basic one 5. The initial choice is wpa_psk on
        // the extended list and wpawpa2_psk on the basic one, where it is also the last option.
        QCOMPARE(controller->wifiSecurityOptions.size(), extended ? 9 : 5);
        QCOMPARE(controller->wifiSecurity,
                 extended ? QStringLiteral("wpa_psk") : QStringLiteral("wpawpa2_psk"));
        QCOMPARE(controller->wifiSecurityOptions.last().value.toString(),
                 extended ? QStringLiteral("wapi_psk") : QStringLiteral("wpawpa2_psk"));
    }

    // The monitor's own security replaces the list's first choice.
    void securityReadReplacesInitialChoice() {
        // The security is taken from the first reported network, so "wep" replaces the model's
        // initial choice once onInit has run.
        auto controller = loaded(deviceWith(Json::parse(R"({"dwifi": {"networks":
            [{"ssid": "Site", "security": "wep"}], "enabled": true}})")));
        QCOMPARE(controller->wifiSecurity, QStringLiteral("wep"));
    }

    // The Wi-Fi record read and written back, over the cases that decide its shape.
    void wifiRoundTrip_data() {
        // monitor is the dwifi object as reported and saved is the dwifi object toDconfig writes
        // back. Both are parsed as ordered_json, whose dump keeps insertion order, so member order
        // is compared as well as content.
        QTest::addColumn<QByteArray>("monitor");
        QTest::addColumn<QByteArray>("saved");
        // Only the first network is written back, and its password is found by SSID, not by
        // position: "one" is kept although "Second" is listed first in passwords.
        QTest::newRow("several networks: the first only")
            << QByteArray(R"({"networks": [{"ssid": "First", "security": "wpa2_psk"},
                                            {"ssid": "Second", "security": "wep"}],
                            "passwords": {"Second": {"plaintext": "two"},
                                          "First": {"plaintext": "one"}}, "enabled": true})")
            << QByteArray(R"({"networks": [{"ssid": "First", "security": "wpa2_psk",
                                             "hidden_ssid": false, "username": null,
                                             "crt": null, "key": null}], "static": null,
                            "passwords": {"First": {"plaintext": "one"}}, "enabled": true})");
        // A password stored under another SSID is not carried over. The network's own entry is
        // written with an empty plaintext.
        QTest::newRow("password under another name")
            << QByteArray(R"({"networks": [{"ssid": "Site", "security": "wpa2_psk"}],
                            "passwords": {"Other": {"plaintext": "secret"}}, "enabled": true})")
            << QByteArray(R"({"networks": [{"ssid": "Site", "security": "wpa2_psk",
                                             "hidden_ssid": false, "username": null,
                                             "crt": null, "key": null}], "static": null,
                            "passwords": {"Site": {"plaintext": ""}}, "enabled": true})");
        // With Wi-Fi off the networks, passwords and static addresses are all dropped, even though
        // the monitor reported them.
        QTest::newRow("Wi-Fi off")
            << QByteArray(R"({"networks": [{"ssid": "Site", "security": "wpa2_psk"}],
                            "static": {"ip": "10.0.0.5", "submask": "255.0.0.0",
                                       "gateway": "10.0.0.1", "dns": "10.0.0.1"},
                            "passwords": {"Site": {"plaintext": "pw"}}, "enabled": false})")
            << QByteArray(R"({"static": null, "enabled": false})");
        // An empty networks list saves the same shape as a monitor with no configuration at all.
        QTest::newRow("no network") << QByteArray(R"({"networks": [], "enabled": true})")
                                    << QByteArray(R"({"static": null, "enabled": true})");
        // Security "none" omits the passwords member entirely, even when the monitor still reports
        // a stale password for that SSID.
        QTest::newRow("security none writes no password")
            << QByteArray(R"({"networks": [{"ssid": "Open", "security": "none"}],
                            "passwords": {"Open": {"plaintext": "stale"}}, "enabled": true})")
            << QByteArray(R"({"networks": [{"ssid": "Open", "security": "none",
                                             "hidden_ssid": false, "username": null,
                                             "crt": null, "key": null}], "static": null,
                            "enabled": true})");
        // Empty enterprise username and certificate are written as null, while the missing
        // password is still written as an empty string.
        QTest::newRow("enterprise with empty fields")
            << QByteArray(R"({"networks": [{"ssid": "Corp", "security": "wpa2_enterprise",
                                             "username": "", "crt": ""}], "enabled": true})")
            << QByteArray(R"({"networks": [{"ssid": "Corp", "security": "wpa2_enterprise",
                                             "hidden_ssid": false, "username": null,
                                             "crt": null, "key": null}], "static": null,
                            "passwords": {"Corp": {"plaintext": ""}}, "enabled": true})");
        // The keep sentinel goes back verbatim both as the key and as the password, so the monitor
        // can tell that neither was edited.
        QTest::newRow("enterprise with credentials and the keep sentinel")
            << QByteArray(R"({"networks": [{"ssid": "Corp", "security": "wpa2_enterprise",
                                             "username": "alice", "crt": "C", "key":
                                 "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}],
                            "passwords": {"Corp": {"plaintext":
                                 "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}},
                            "enabled": true})")
            << QByteArray(R"({"networks": [{"ssid": "Corp", "security": "wpa2_enterprise",
                                             "hidden_ssid": false, "username": "alice",
                                             "crt": "C", "key":
                                 "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}],
                            "static": null, "passwords": {"Corp": {"plaintext":
                                 "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}},
                            "enabled": true})");
        // The static addresses go back member for member, including a DNS that differs from the
        // gateway.
        QTest::newRow("static addresses as read")
            << QByteArray(R"({"networks": [{"ssid": "Site", "security": "wpa2_psk"}],
                            "static": {"ip": "10.0.0.5", "submask": "255.0.0.0",
                                       "gateway": "10.0.0.1", "dns": "8.8.4.4"},
                            "enabled": true})")
            << QByteArray(R"({"networks": [{"ssid": "Site", "security": "wpa2_psk",
                                             "hidden_ssid": false, "username": null,
                                             "crt": null, "key": null}],
                            "static": {"ip": "10.0.0.5", "submask": "255.0.0.0",
                                       "gateway": "10.0.0.1", "dns": "8.8.4.4"},
                            "passwords": {"Site": {"plaintext": ""}}, "enabled": true})");
    }
    // Only dwifi is reported, so every other member comes from the controller's own starting
    // values and does not affect the dwifi comparison.
    void wifiRoundTrip() {
        QFETCH(QByteArray, monitor);
        QFETCH(QByteArray, saved);
        Json config = Json::object();
        config["dwifi"] = Json::parse(monitor);
        auto controller = loaded(deviceWith(config));
        // Dumps are compared as strings so a failure prints both documents, and member order
        // counts.
        QCOMPARE(QString::fromStdString(savedWifi(*controller).dump()),
                 QString::fromStdString(Json::parse(saved).dump()));
    }

    // Everything without a control travels unchanged from the monitor back to it: a monitor
    // whose configuration is not the default one comes back the same.
    void untouchedConfigurationComesBackUnchanged() {
        // Each member is given a value different from the page's starting values, for example
        // broker port 8883 against 5300 and dmodbus 7 against 1. A member the page overwrote would
        // then show up as a difference.
        const Json monitor = Json::parse(R"({
            "dwifi": {"networks": [{"ssid": "Site", "security": "wpa2_psk"}],
                      "passwords": {"Site": {"plaintext": "pw"}}, "enabled": true},
            "dethernet": {"static": {"ip": "10.1.0.9", "submask": "255.255.0.0",
                                     "gateway": "10.1.0.1", "dns": "10.1.0.2"}},
            "dbroker_uri": "mqtt.example.net", "dbroker_port": 8883, "dbroker_ssl": true,
            "dbroker_freq_sec": 30, "dname": "kept by the monitor", "dmodbus": 7,
            "dmodbus_rate": 19200, "dmodbus_parity": 0, "daqi_std": "cn",
            "dpm25_aqi_enabled": false, "dtvoc_aqi_enabled": true, "dco2_aqi_enabled": false,
            "dco_aqi_enabled": true, "dhcho_aqi_enabled": false, "dstandby": true,
            "preferred_connection": 2, "dauto_reboot_primary_mqtt": false,
            "dprimary_mqtt_enable": false,
            "bacnet": {"dbacnet_id": 1234, "dbacnet_port": 47809,
                       "dbacnet_foreign_ip": "10.9.9.9", "dbacnet_bbmd_time": 300,
                       "dbacnet_co2_cov": -1.5, "dbacnet_humid_cov": 2, "dbacnet_o3_cov": 3,
                       "dbacnet_pm10_cov": 4, "dbacnet_pm25_cov": 5, "dbacnet_temp_cov": 0.25,
                       "dbacnet_tvoc_cov": 6, "dbacnet_sensor0_lifespan_cov": 0.5,
                       "dbacnet_sensor1_lifespan_cov": 0.75, "dbacnet_name": "Lobby",
                       "mstp_baudrate": 9600, "mstp_max_master": 64, "mstp_mac_addr": 12,
                       "active_datalink": 2, "ipv6_multicast_address": 3},
            "dmqtt2nd": {"tls_enable": true, "tls_server_certificate": "S", "username": "u",
                         "password": "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}",
                         "format": 2, "topic_data": "d", "topic_info": "i",
                         "tls_device_certificate": "DC", "tls_device_private_key": "K",
                         "client_id": "{udid}"},
            "dap_timeout_secs": 60,
            "ntp": {"hostname": "ntp.example.net", "port": 1123, "dhcp_enable": false},
            "proxy": {"hostname": "proxy.example.net", "certificate": "P", "port": 3128},
            "dtemp_offset": -1.25, "dhumid_offset": 3.5, "dipv6_force": true,
            "insecure_downloads_allowed": true})");
        auto controller = loaded(deviceWith(monitor));
        // The expected JSON goes through Dconfig's own read and write. Any normalization Dconfig
        // applies by itself is therefore not counted against the controller.
        Json expected = Dconfig::fromJson(monitor).toJson();
        // The page writes its own for these two.
        expected["dname"] = "";
        // The monitor sent "kept by the monitor" and true for these two, but the page writes ""
        // and false from its own state, so only they are patched in the expectation.
        expected["dbroker_ssl"] = false;
        QCOMPARE(QString::fromStdString(controller->toDconfig().toJson().dump()),
                 QString::fromStdString(expected.dump()));
    }

    // Calling toDconfig twice gives equal results and leaves the fields as typed. Building the
    // configuration must not change the state it reads from.
    void toDconfigHasNoSideEffects() {
        auto controller = loaded(deviceWith(nullptr));
        controller->wifiSsid = QStringLiteral("Site");
        const Dconfig first = controller->toDconfig();
        QCOMPARE(controller->toDconfig(), first);
        QCOMPARE(controller->wifiSsid, QStringLiteral("Site"));
    }

    // The setter signals only on a real change. The sequence 0 to nullopt (signal), nullopt again
    // (none), then 1 (signal) gives the count of 2.
    void baselineStatesAreObservable() {
        auto controller = loaded(deviceWith(nullptr));
        QSignalSpy co2(controller.get(), &SetupController::co2BaselineResetChanged);
        QCOMPARE(controller->co2BaselineReset(), std::optional<int>(0));
        controller->setCo2BaselineReset(std::nullopt);
        controller->setCo2BaselineReset(std::nullopt);
        controller->setCo2BaselineReset(1);
        QCOMPARE(co2.count(), 2);
        // The TVOC state starts at 0 on its own and is not moved by the CO2 setter.
        QCOMPARE(controller->tvocBaselineReset(), std::optional<int>(0));
    }

    // A history record that cannot be read does not keep the monitor from being configured.
    void unreadableHistoryRecordIsReported() {
        // A record cut short after its header.
        m_store.devices().writeRaw(QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f"),
                                   QByteArray("\x01\x08", 2));
        // The raw bytes sit under the monitor's dudid, so the history read in onInit reaches them
        // and fails.
        auto controller = loaded(deviceWith(nullptr));
        QVERIFY(controller->loaded);
        // The only visible difference from a missing record is historyReadFailed: projectName
        // falls back to "default" just as when nothing is stored.
        QVERIFY(controller->historyReadFailed);
        QCOMPARE(controller->projectName, QStringLiteral("default"));
    }
};

// QTEST_MAIN creates the application and runs each private slot. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestSetupController)
#include "tst_setupcontroller.moc"

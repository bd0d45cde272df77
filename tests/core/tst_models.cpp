/*
 * Unit tests for the monitor reply models. They parse JSON text with nlohmann ordered_json and
 * feed it to the Device, Dconfig, NetorkDiagnostics and DebugData readers. Each test then checks
 * the fields read, the FormatError member path on strict failures, or the exact text written back
 * by toJson and toJsonCleaned. Lenient readers report problems to standard error instead of
 * throwing, so tests wrap reads in StderrCapture to inspect or silence that output. Ordered JSON
 * keeps insertion order, which lets tests compare written key order through keysOf and dump().
 */
#include "base/errors.h"
#include "base/jsonview.h"
#include "net/models.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <limits>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

// Collects what is written to standard error (where the error reporter writes) while alive.
class StderrCapture {
public:
    // Flushes stderr before redirecting, so text buffered earlier still goes to the original
    // stream. It then keeps a duplicate of descriptor 2 and points descriptor 2 at the temporary
    // file. The file is opened first so that handle() gives its descriptor.
    StderrCapture() {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    // Restores the original stream if text() has not already done so, so a capture that is never
    // read still puts standard error back when it leaves scope.
    ~StderrCapture() { restore(); }

    // Ends the capture before reading: restore() flushes pending output into the file, then the
    // file is rewound and read whole as UTF-8. Later writes to stderr go to the original stream,
    // so a second call rereads the same unchanged file.
    QString text() {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    // Guarded by m_saved so the restore happens once. The flush must come before dup2 so that
    // output still buffered in stdio lands in the file and not on the restored stream. Closing the
    // duplicate and setting -1 turns later calls, from text() and then the destructor, into
    // no-ops.
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    // Temporary file opened in the constructor; its descriptor receives the redirected output
    // while the capture is active.
    QTemporaryFile m_file;
    // Duplicate of the original standard error descriptor while capturing, or -1 once restored.
    int m_saved = -1;
};

// Converts to UTF-8 through toStdString and parses with nlohmann. Malformed text throws the
// library's parse error, which no test catches, so every literal passed here must be valid JSON.
Json parse(const QString &text) {
    return Json::parse(text.toStdString());
}

// A reply as a monitor on current firmware sends it.
const char *const kFullReply = R"({
  "dudid": "3f2a9c00e1b24d7c",
  "dmodel": "AV-410",
  "dsn": "AV4-2201-0042",
  "dfwv": "3.0.15",
  "dmac": "a4cf12d3e4f5",
  "dethmac": "a4cf12d3e4f7",
  "slife": [{"life": 87.9, "type": "pm25"}, {"life": 100, "type": "sgp40"}],
  "dconfig": {
    "dwifi": {
      "networks": [{"ssid": "Office", "security": "wpa2_enterprise", "hidden_ssid": true,
                    "username": "installer", "crt": "CERT", "key": "KEY"}],
      "static": {"ip": "10.0.0.5", "submask": "255.255.255.0", "gateway": "10.0.0.1",
                 "dns": "10.0.0.2"},
      "passwords": {"Office": {"plaintext": "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}},
      "enabled": true
    },
    "dethernet": {"static": {"ip": "192.168.1.9", "submask": "255.255.255.0",
                             "gateway": "192.168.1.1", "dns": "1.1.1.1"}},
    "dbroker_uri": "mqtt.example.com", "dbroker_port": 8883, "dbroker_ssl": false,
    "dbroker_freq_sec": 30, "dname": "", "dmodbus": 12, "dmodbus_rate": 19200,
    "dmodbus_parity": 0, "daqi_std": "cn", "dpm25_aqi_enabled": true,
    "dtvoc_aqi_enabled": false, "dco2_aqi_enabled": true, "dco_aqi_enabled": false,
    "dhcho_aqi_enabled": true, "dstandby": false, "preferred_connection": 1,
    "dauto_reboot_primary_mqtt": false, "dprimary_mqtt_enable": true,
    "bacnet": {"dbacnet_id": 1234, "dbacnet_port": 47809, "dbacnet_foreign_ip": "10.0.0.9",
               "dbacnet_bbmd_time": 600, "dbacnet_co2_cov": 15, "dbacnet_humid_cov": 2.5,
               "dbacnet_o3_cov": 10, "dbacnet_pm10_cov": 5, "dbacnet_pm25_cov": 2,
               "dbacnet_temp_cov": 0.5, "dbacnet_tvoc_cov": 20,
               "dbacnet_sensor0_lifespan_cov": 0.1, "dbacnet_sensor1_lifespan_cov": 0.1,
               "dbacnet_name": "Lobby", "mstp_baudrate": 76800, "mstp_max_master": 100,
               "mstp_mac_addr": 7, "active_datalink": 2, "ipv6_multicast_address": 3},
    "dmqtt2nd": {"tls_enable": true, "tls_server_certificate": "SERVER", "username": "u",
                 "password": "p", "format": 1, "topic_data": "d/{udid}", "topic_info": "i",
                 "tls_device_certificate": "DEVCERT", "tls_device_private_key": "DEVKEY",
                 "client_id": "{model}-{mac_last6}"},
    "dap_timeout_secs": 0,
    "ntp": {"hostname": "", "port": 123, "dhcp_enable": true},
    "proxy": {"hostname": "proxy.local", "certificate": "PCERT", "port": 3128},
    "dtemp_offset": -1.5, "dhumid_offset": 2,
    "dipv6_force": true, "insecure_downloads_allowed": false
  }
})";

// Lists an object's keys in stored order; with ordered_json that is parse or insertion order, so
// tests can assert the order in which members were written.
QStringList keysOf(const Json &object) {
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys << QString::fromStdString(key);
    return keys;
}

} // namespace

// QtTest fixture: each private slot runs as a test, and a slot named X_data fills a table whose
// rows X then runs once each, reading the columns with QFETCH by name and type.
class TestModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toMac_data();
    void toMac();
    void toType_data();
    void toType();

    void readsAFullReply();
    void deviceDefaultsAndMacAlias();
    void apName_data();
    void apName();
    void strictErrorsNameTheMember_data();
    void strictErrorsNameTheMember();
    void identityTextsUpToTheLimit();
    void replyTokensReadAsTheDecodedValue_data();
    void replyTokensReadAsTheDecodedValue();
    void wholeNumbersKeepTheirSize_data();
    void wholeNumbersKeepTheirSize();
    void acceptedNumberForms();
    void sensorLifeIsLenient();
    void lenientSubRecordsFallBackToDefaults_data();
    void lenientSubRecordsFallBackToDefaults();
    void unsetStaticAddresses_data();
    void unsetStaticAddresses();

    void defaultConfigWritesEveryMemberInOrder();
    void writtenConfigReadsBackEqual();
    void wifiWriting();
    void proxyAndNtpWriting_data();
    void proxyAndNtpWriting();
    void bacnetWritingLeavesOutUnusedMembers();
    void deviceWritingOrder();

    void cleanedForOldFirmware_data();
    void cleanedForOldFirmware();
    void cleanedForCurrentFirmwareKeepsEverything();
    void cleanedForIntermediateFirmware();
    void cleanedWithBadVersionFails();

    void diagnosticsReadAndWrite();
    void diagnosticsErrors_data();
    void diagnosticsErrors();
    void debugData();
    void debugDataErrors_data();
    void debugDataErrors();
};

// Pairs of hex digits are uppercased and joined with colons; an odd length leaves the last digit
// alone ("abc" gives "AB:C") and empty text stays empty.
void TestModels::toMac_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mac");
    QTest::newRow("twelve digits") << "a4cf12d3e4f5"
                                   << "A4:CF:12:D3:E4:F5";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("odd length") << "abc"
                                << "AB:C";
    QTest::newRow("two") << "0f"
                         << "0F";
}

void TestModels::toMac() {
    QFETCH(QString, text);
    QFETCH(QString, mac);
    // The :: qualifier calls the free function rather than this slot of the same name.
    QCOMPARE(::toMac(text), mac);
}

// The text is uppercased and a hyphen goes before each run of digits, including a run at the very
// start, so "4in1" gives "-4IN-1" and "sgp40x2" gives "SGP-40X-2"; text without digits is only
// uppercased.
void TestModels::toType_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");
    QTest::newRow("letters then digits") << "pm25"
                                         << "PM-25";
    QTest::newRow("several runs") << "sgp40x2"
                                  << "SGP-40X-2";
    QTest::newRow("leading digits") << "4in1"
                                    << "-4IN-1";
    QTest::newRow("no digits") << "co"
                               << "CO";
    QTest::newRow("empty") << ""
                           << "";
}

void TestModels::toType() {
    QFETCH(QString, text);
    QFETCH(QString, type);
    // The :: qualifier calls the free function rather than this slot of the same name.
    QCOMPARE(::toType(text), type);
}

// Reads the full reply and spot-checks each part: identity texts, the MAC turned into colon form,
// sensor types passed through toType, the Wi-Fi and Ethernet blocks, and scalar and sub-record
// members of dconfig.
void TestModels::readsAFullReply() {
    StderrCapture reports;
    const Device device = Device::fromJson(parse(kFullReply));
    // text() ends the capture, so anything reported after this line reaches the real stderr.
    QCOMPARE(reports.text(), QString()); // nothing to report in a well-formed reply

    QCOMPARE(device.dudid, "3f2a9c00e1b24d7c");
    QCOMPARE(device.dmodel, "AV-410");
    QCOMPARE(device.dsn, "AV4-2201-0042");
    QCOMPARE(device.dfwv, "3.0.15");
    QCOMPARE(device.dmac, "A4:CF:12:D3:E4:F5");
    QCOMPARE(device.dethmac, QString("A4:CF:12:D3:E4:F7"));
    QVERIFY(device.slife);
    // Sensor types go through toType ("pm25" becomes "PM-25", "sgp40" becomes "SGP-40"), and the
    // integer life 100 compares equal as a real.
    QCOMPARE(*device.slife, (QList<ModuleLife>{{87.9, "PM-25"}, {100, "SGP-40"}}));
    QVERIFY(device.isESP32());
    QVERIFY(device.hasDconfigFeature(DCONFIG_FEATURE::BACNET_IPV6));

    QVERIFY(device.dconfig);
    const Dconfig &config = *device.dconfig;
    QVERIFY(config.dwifi.networks);
    QCOMPARE(config.dwifi.networks->size(), 1);
    const DconfigWifiNetwork &network = config.dwifi.networks->first();
    QCOMPARE(network.ssid, "Office");
    QCOMPARE(network.security, "wpa2_enterprise");
    QVERIFY(network.hiddenSsid);
    QCOMPARE(network.username, QString("installer"));
    QCOMPARE(network.key, QString("KEY"));
    // staticBlock is optional; dereferencing it relies on the reply's Wi-Fi static block having
    // all four addresses set and none of them 0.0.0.0.
    QCOMPARE(config.dwifi.staticBlock->dns, "10.0.0.2");
    // Secrets arrive as the keep sentinel and are carried like any text.
    QCOMPARE(config.dwifi.passwordFor("Office")->plaintext,
             "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}");
    // passwordFor gives an empty result for a network name with no entry, not a default record.
    QVERIFY(!config.dwifi.passwordFor("Other"));
    QCOMPARE(config.dethernet.staticBlock->gateway, "192.168.1.1");
    QCOMPARE(config.dbrokerPort, 8883);
    // The default writes dmodbus_parity as 2, so reading 0 shows that the sent value replaced the
    // default.
    QCOMPARE(config.dmodbusParity, 0);
    QCOMPARE(config.daqiStd, "cn");
    QVERIFY(!config.dtvocAqiEnabled);
    QCOMPARE(config.preferredConnection, 1);
    QVERIFY(!config.dautoRebootPrimaryMqtt);
    QCOMPARE(config.bacnet.dbacnetId, 1234);
    QCOMPARE(config.bacnet.dbacnetHumidCov, 2.5);
    QCOMPARE(config.bacnet.ipv6MulticastAddress, 3);
    QCOMPARE(config.dmqtt2nd.clientId, "{model}-{mac_last6}");
    QCOMPARE(config.dmqtt2nd.format, 1);
    // Zero is kept as sent rather than replaced by the default of 900.
    QCOMPARE(config.dapTimeoutSecs, 0);
    QVERIFY(config.ntp.dhcpEnable);
    QCOMPARE(config.proxy.port, 3128);
    QCOMPARE(config.dtempOffset, -1.5);
    QCOMPARE(config.dhumidOffset, 2.0);
    QVERIFY(config.dipv6Force);
    QVERIFY(!config.insecureDownloadsAllowed);
}

// Checks defaults for absent members and how "mac" and "dmac" combine: when both are present "mac"
// is used (001122334455 wins over ffffffffffff), and a null "mac" falls back to "dmac".
void TestModels::deviceDefaultsAndMacAlias() {
    StderrCapture reports;
    const Device device = Device::fromJson(parse(
        R"({"dudid": "u", "dmodel": "CU-720", "dsn": "s", "dmac": "ffffffffffff",
            "mac": "001122334455", "dethmac": null, "dconfig": null})"));
    // An absent dfwv reads as "1.0.0".
    QCOMPARE(device.dfwv, "1.0.0");
    QCOMPARE(device.dmac, "00:11:22:33:44:55");
    // Null in an optional member reads as absent, the same as leaving the member out.
    QVERIFY(!device.dethmac);
    QVERIFY(!device.dconfig);
    QVERIFY(!device.slife);
    // A missing "slife" is not a list: reported, not fatal.
    QVERIFY(reports.text().contains("slife"));

    // The first capture was already ended by text(), so this one starts a fresh file; it keeps the
    // slife reports of the next two reads out of the test log.
    StderrCapture moreReports;
    const Device aliasOnly =
        Device::fromJson(parse(R"({"dudid":"u","dmodel":"m","dsn":"s","mac":"abcdef012345"})"));
    QCOMPARE(aliasOnly.dmac, "AB:CD:EF:01:23:45");
    const Device nullAlias = Device::fromJson(
        parse(R"({"dudid":"u","dmodel":"m","dsn":"s","mac":null,"dmac":"abcdef012345"})"));
    QCOMPARE(nullAlias.dmac, "AB:CD:EF:01:23:45");
}

// The expected name is a fixed prefix, the model, then the last six digits of dmac uppercased and
// left-padded with zeros, so "" gives 000000 and "abc" gives 000ABC.
void TestModels::apName_data() {
    QTest::addColumn<QString>("dmac");
    QTest::addColumn<QString>("name");
    QTest::newRow("twelve digits") << "a4cf12d3e4f5"
                                   << "Norvessa-AV-410P-D3E4F5";
    QTest::newRow("empty") << ""
                           << "Norvessa-AV-410P-000000";
    QTest::newRow("short") << "abc"
                           << "Norvessa-AV-410P-000ABC";
}

void TestModels::apName() {
    QFETCH(QString, dmac);
    QFETCH(QString, name);
    // A minimal reply with an empty sensor list so the read reports nothing; dmac goes in
    // unformatted and the name is built from the device as read.
    Json reply = {{"dudid", "u"},
                  {"dmodel", "AV-410P"},
                  {"dsn", "s"},
                  {"dmac", dmac.toStdString()},
                  {"slife", Json::array()}};
    QCOMPARE(Device::fromJson(reply).apName(), name);
}

// Rows of replies that must throw FormatError, each with the dotted path the error names; an empty
// path means the root itself had the wrong type.
void TestModels::strictErrorsNameTheMember_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("member");
    // Required identity members plus a valid sensor list; rows that append to it fail only because
    // of the member they add.
    const QString base =
        R"("dudid":"u","dmodel":"AV-410","dsn":"s","dmac":"a4cf12d3e4f5","slife":[])";
    // Places the given members inside a dconfig object after base, so failure paths start with
    // "dconfig.".
    const auto withConfig = [&](const QString &members) {
        return "{" + base + R"(,"dconfig":{)" + members + "}}";
    };
    QTest::newRow("not an object") << "[1,2]"
                                   << "";
    QTest::newRow("dudid missing") << R"({"dmodel":"m","dsn":"s","dmac":"x"})"
                                   << "dudid";
    QTest::newRow("dmodel not a text") << R"({"dudid":"u","dmodel":410,"dsn":"s","dmac":"x"})"
                                       << "dmodel";
    // Null counts as missing, so the error names dsn.
    QTest::newRow("dsn null is missing") << R"({"dudid":"u","dmodel":"m","dsn":null,"dmac":"x"})"
                                         << "dsn";
    QTest::newRow("dmac missing") << R"({"dudid":"u","dmodel":"m","dsn":"s"})"
                                  << "dmac";
    // With "mac" present but not text, the error names the alias instead of falling back to
    // "dmac".
    QTest::newRow("mac wrong type") << R"({"dudid":"u","dmodel":"m","dsn":"s","mac":12})"
                                    << "mac";
    QTest::newRow("dfwv number") << "{" + base + R"(,"dfwv":3.0})"
                                 << "dfwv";
    QTest::newRow("dethmac boolean") << "{" + base + R"(,"dethmac":false})"
                                     << "dethmac";
    QTest::newRow("dconfig a list") << "{" + base + R"(,"dconfig":[]})"
                                    << "dconfig";
    // Integer members accept only JSON integers: text, a fraction, 3.0 written as a real, or a
    // value past the signed 64-bit range all fail. 9223372036854775808 is one more than the
    // largest signed 64-bit value.
    QTest::newRow("integer as text")
        << withConfig(R"("dbroker_port":"1883")") << "dconfig.dbroker_port";
    QTest::newRow("integer with fraction") << withConfig(R"("dmodbus":1.5)") << "dconfig.dmodbus";
    QTest::newRow("integer written as real") << withConfig(R"("dmodbus":3.0)") << "dconfig.dmodbus";
    QTest::newRow("integer just beyond 64 bits")
        << withConfig(R"("dap_timeout_secs":9223372036854775808)") << "dconfig.dap_timeout_secs";
    QTest::newRow("integer beyond 64 bits")
        << withConfig(R"("dmodbus_rate":18446744073709551615)") << "dconfig.dmodbus_rate";
    // Booleans and integers are not interchangeable in either direction.
    QTest::newRow("integer as boolean") << withConfig(R"("dstandby":1)") << "dconfig.dstandby";
    QTest::newRow("boolean as integer")
        << withConfig(R"("preferred_connection":true)") << "dconfig.preferred_connection";
    QTest::newRow("real as text") << withConfig(R"("dtemp_offset":"0.5")")
                                  << "dconfig.dtemp_offset";
    QTest::newRow("text as number") << withConfig(R"("daqi_std":1)") << "dconfig.daqi_std";
    // Identity texts allow 256 characters; 257 already fails, while identityTextsUpToTheLimit
    // accepts exactly 256.
    QTest::newRow("udid too long")
        << R"({"dudid":")" + QString(257, 'u') + R"(","dmodel":"m","dsn":"s","dmac":"x"})"
        << "dudid";
    QTest::newRow("serial too long")
        << R"({"dudid":"u","dmodel":"m","dsn":")" + QString(300, '9') + R"(","dmac":"x"})"
        << "dsn";
    QTest::newRow("model too long")
        << R"({"dudid":"u","dmodel":")" + QString(1000, 'M') + R"(","dsn":"s","dmac":"x"})"
        << "dmodel";
    QTest::newRow("mac too long") << R"({"dudid":"u","dmodel":"m","dsn":"s","dmac":")" +
                                         QString(4096, 'a') + R"("})"
                                  << "dmac";
    QTest::newRow("mac alias too long")
        << R"({"dudid":"u","dmodel":"m","dsn":"s","mac":")" + QString(257, 'a') + R"("})"
        << "mac";
    QTest::newRow("ethernet mac too long")
        << "{" + base + R"(,"dethmac":")" + QString(257, 'a') + R"("})"
        << "dethmac";
    QTest::newRow("firmware too long")
        << "{" + base + R"(,"dfwv":")" + QString(100000, '1') + R"("})"
        << "dfwv";
    // dethernet is read strictly, unlike dwifi: a wrong type, or a static block missing any of its
    // four members, fails the whole reply.
    QTest::newRow("ethernet not an object")
        << withConfig(R"("dethernet":"dhcp")") << "dconfig.dethernet";
    QTest::newRow("ethernet static lacks dns")
        << withConfig(
               R"("dethernet":{"static":{"ip":"1.2.3.4","submask":"255.0.0.0","gateway":"1.2.3.1"}})")
        << "dconfig.dethernet.static.dns";
    QTest::newRow("ethernet static ip wrong type")
        << withConfig(R"("dethernet":{"static":{"ip":1,"submask":"s","gateway":"g","dns":"d"}})")
        << "dconfig.dethernet.static.ip";
}

// Stderr is captured only to keep reports from lenient parts out of the log; the check is the
// member path of the thrown FormatError.
void TestModels::strictErrorsNameTheMember() {
    QFETCH(QString, reply);
    QFETCH(QString, member);
    StderrCapture reports;
    try {
        Device::fromJson(parse(reply));
        // Reached only if nothing was thrown; an exception of another type escapes the slot and
        // fails the test that way instead.
        QFAIL("the reply was read");
    } catch (const FormatError &error) {
        QCOMPARE(QString::fromStdString(error.member()), member);
    }
}

// Reuses the strict-failure table and adds replies that read successfully. Their member column is
// filled with empty text because each row must match the columns the reused table added.
void TestModels::replyTokensReadAsTheDecodedValue_data() {
    // Every strict failure above, read both ways; its second column is not used here.
    strictErrorsNameTheMember_data();
    const QString base = R"("dudid":"u","dmodel":"AV-410","dsn":"s","dmac":"a4cf12d3e4f5")";
    QTest::newRow("full reply") << QString::fromUtf8(kFullReply) << QString();
    // With a key given twice, both readers must agree on which value is kept.
    QTest::newRow("member named twice: the last value counts")
        << "{" + base + R"(,"dsn":"second","dconfig":{"dmodbus":1,"dmodbus":2}})" << QString();
    QTest::newRow("password named twice: first place, last value")
        << "{" + base +
               R"(,"dconfig":{"dwifi":{"passwords":{"A":{"plaintext":"1"},"B":{"plaintext":"2"},)"
               R"("A":{"plaintext":"3"}}}}})"
        << QString();
    // Sub-records that fall back to defaults, so the two readers must also produce the same
    // reports, not just the same record.
    QTest::newRow("lenient records broken")
        << "{" + base +
               R"(,"dconfig":{"dwifi":[],"bacnet":{"dbacnet_id":"x"},"ntp":null,"proxy":7}})"
        << QString();
    QTest::newRow("damaged sensor list")
        << "{" + base + R"(,"slife":[{"life":1,"type":"pm25"},3,{"life":"x"},{"type":"a"}]})"
        << QString();
    QTest::newRow("no sensor list") << "{" + base + "}" << QString();
    QTest::newRow("mac alias null falls back") << "{" + base + R"(,"mac":null})" << QString();
    QTest::newRow("escapes and non-ASCII")
        << "{" + base + R"(,"dconfig":{"dname":"Salle \u00e9t\u00e9 \"A\"\n\ud83d\ude00"}})"
        << QString();
    // Number forms where a tree parser and a token reader could differ: an exponent, an unsigned
    // value past signed 64 bits in a real member, negative zero in an integer member, and the
    // signed 64-bit maximum.
    QTest::newRow("negative and large numbers")
        << "{" + base +
               R"(,"dconfig":{"dtemp_offset":-1e2,"dhumid_offset":18446744073709551615,)"
               R"("dbroker_port":-0,"dap_timeout_secs":9223372036854775807}})"
        << QString();
}

// Reads each reply twice, once from an nlohmann tree and once from a JsonDocument's root, and
// requires the same outcome both ways.
void TestModels::replyTokensReadAsTheDecodedValue() {
    QFETCH(QString, reply);
    const std::string text = reply.toStdString();
    // What each way gives: the record, or the failure's member and message; and the first line
    // of each report on the way (the stack traces under them differ).
    const auto outcome = [&](const auto &read) {
        // One capture per read, so each read's reports are collected and compared separately.
        StderrCapture reports;
        QString result;
        try {
            result = QString::fromStdString(read().toJson().dump());
        } catch (const FormatError &error) {
            result = QStringLiteral("failed at %1: %2")
                         .arg(QString::fromStdString(error.member()), error.what());
        }
        QStringList lines;
        // Skips empty lines, indented lines and lines starting with '#'. The '#' lines are stack
        // frames such as "#0 ...", which differ between the two reading paths.
        for (const QString &line : reports.text().split(QLatin1Char('\n')))
            if (!line.isEmpty() && !line.front().isSpace() && !line.startsWith(QLatin1Char('#')))
                lines << line;
        return std::make_pair(result, lines);
    };
    const auto tree = outcome([&] { return Device::fromJson(parse(reply)); });
    const auto tokens = outcome([&] {
        // Builds the document from the UTF-8 text converted once outside the lambda and reads the
        // Device from its root instead of a parsed tree.
        const JsonDocument document(text);
        return Device::fromJson(document.root());
    });
    QCOMPARE(tokens.first, tree.first);
    QCOMPARE(tokens.second, tree.second);
}

// 256 characters is accepted for every identity text; the strict table shows that 257 fails.
void TestModels::identityTextsUpToTheLimit() {
    const QString longest(256, QLatin1Char('7'));
    const Device device =
        Device::fromJson(parse(R"({"dudid":")" + longest + R"(","dmodel":")" + longest +
                               R"(","dsn":")" + longest + R"(","dfwv":")" + longest +
                               R"(","dmac":")" + longest + R"(","dethmac":")" + longest + R"("})"));
    QCOMPARE(device.dudid, longest);
    QCOMPARE(device.dsn, longest);
    QCOMPARE(device.dfwv, longest);

    // A module type beyond the limit loses its element only.
    StderrCapture reports;
    // Inside slife the length limit is lenient: the element with a 257-character type is dropped
    // and reported by its index, and the next element is kept.
    const auto modules = Device::parseSLife(
        parse(R"([{"life":1,"type":")" + QString(257, 't') + R"("},{"life":2,"type":"co2"}])"));
    // "co2" passes through toType as "CO-2", and the integer life 2 compares as a real.
    QCOMPARE(*modules, (QList<ModuleLife>{{2, "CO-2"}}));
    QVERIFY(reports.text().contains("slife[0].type"));
}

// Every whole-number member is crossed with values that fit 64 bits but not 32, or that a double
// cannot hold exactly. 2^31 and -2^31-1 lie just outside the int range, 2^53+1 is the first
// integer a double cannot represent, and the last two are the 64-bit limits.
void TestModels::wholeNumbersKeepTheirSize_data() {
    QTest::addColumn<QString>("record"); // "" for Dconfig itself
    QTest::addColumn<QString>("member");
    QTest::addColumn<qint64>("value");
    const qint64 values[] = {qint64(1) << 31, -(qint64(1) << 31) - 1, (qint64(1) << 53) + 1,
                             std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min()};
    // Pairs of sub-record key and member; an empty record means the member sits directly in
    // dconfig.
    const std::pair<const char *, const char *> members[] = {{"", "dbroker_port"},
                                                             {"", "dap_timeout_secs"},
                                                             {"", "preferred_connection"},
                                                             {"", "dmodbus_rate"},
                                                             {"bacnet", "dbacnet_id"},
                                                             {"bacnet", "mstp_mac_addr"},
                                                             {"ntp", "port"},
                                                             {"proxy", "port"},
                                                             {"dmqtt2nd", "format"},
                                                             {"bacnet", "dbacnet_bbmd_time"}};
    for (const auto &[record, member] : members) {
        for (const qint64 value : values) {
            // Row names such as "bacnet.dbacnet_id=2147483648" tell the combinations apart in the
            // test log.
            QTest::addRow("%s.%s=%lld", record, member, static_cast<long long>(value))
                << QString::fromLatin1(record) << QString::fromLatin1(member) << value;
        }
    }
}

void TestModels::wholeNumbersKeepTheirSize() {
    // Read from a configuration whose sub-records hold names, so that a written proxy or
    // time server keeps the port as read.
    QFETCH(QString, record);
    QFETCH(QString, member);
    QFETCH(qint64, value);
    // Starts from the full configuration, so that all other members hold values that are written
    // back unchanged.
    Json reply = parse(kFullReply)["dconfig"];
    // Binds to the sub-object inside reply, so the assignment below edits the configuration in
    // place; every record in the table exists in the full reply.
    Json &target = record.isEmpty() ? reply : reply[record.toStdString()];
    target[member.toStdString()] = value;
    reply["ntp"]["hostname"] = "pool.ntp.org";

    StderrCapture reports;
    const Dconfig config = Dconfig::fromJson(reply);
    // A value outside 32 bits must be read without any report, which also shows that no lenient
    // sub-record fell back to its defaults.
    QVERIFY2(reports.text().isEmpty(), qPrintable(reports.text()));
    const Json written = config.toJson();
    const Json &writtenRecord = record.isEmpty() ? written : written[record.toStdString()];
    // get<qint64> compares the stored number, so a value narrowed while reading or writing would
    // differ here.
    QCOMPARE(writtenRecord[member.toStdString()].get<qint64>(), value);
    // The encoded text carries every digit.
    QVERIFY(written.dump().find(std::to_string(value)) != std::string::npos);
    // A second read and write must give the same JSON, so the value also survives a round trip
    // through written output.
    const Json again = Dconfig::fromJson(written).toJson();
    QCOMPARE((record.isEmpty() ? again : again[record.toStdString()])[member.toStdString()],
             writtenRecord[member.toStdString()]);
}

// Integers are accepted for real members and converted exactly, the int32 limits read unchanged,
// and a partial bacnet object keeps the defaults for members it omits (dbacnet_co2_cov stays
// 10.0).
void TestModels::acceptedNumberForms() {
    // Absent sub-records such as dwifi are reported; the capture keeps those reports out of the
    // log.
    StderrCapture reports;
    const Dconfig config = Dconfig::fromJson(parse(
        R"({"dtemp_offset": 2, "dhumid_offset": -1, "dbroker_port": 2147483647,
            "dmodbus_rate": -2147483648, "bacnet": {"dbacnet_temp_cov": 1}})"));
    QCOMPARE(config.dtempOffset, 2.0);
    QCOMPARE(config.dhumidOffset, -1.0);
    QCOMPARE(config.dbrokerPort, 2147483647);
    QCOMPARE(config.dmodbusRate, -2147483648);
    QCOMPARE(config.bacnet.dbacnetTempCov, 1.0);
    QCOMPARE(config.bacnet.dbacnetCo2Cov, 10.0);
}

void TestModels::sensorLifeIsLenient() {
    StderrCapture reports;
    // Element 1 (no life), element 2 (not an object) and element 3 (life as text) are bad, so only
    // the first and last elements survive, in their order.
    const auto modules = Device::parseSLife(parse(
        R"([{"life": 50, "type": "co2"}, {"type": "pm25"}, 7, {"life": "1", "type": "x"},
            {"life": 12.5, "type": "hcho"}])"));
    const QString reported = reports.text();
    QVERIFY(modules);
    QCOMPARE(*modules, (QList<ModuleLife>{{50, "CO-2"}, {12.5, "HCHO"}}));
    // The first bad element with its stack trace, the others counted in one line.
    QVERIFY2(reported.contains("\"slife[1].life\": missing\n#0 "), qPrintable(reported));
    // Three bad elements give one full report for the first and a count of 2 for the rest, which
    // is why later indices never appear.
    QVERIFY(reported.contains("\"slife\": 2 more elements could not be read\n"));
    QVERIFY(!reported.contains("slife[2]"));
    QVERIFY(!reported.contains("slife[3]"));
    // Exactly one stack trace appears in all the output.
    QCOMPARE(reported.count(QStringLiteral("\n#0 ")), 1);

    StderrCapture notAList;
    // A value that is not a list gives an empty optional rather than an empty list, and is still
    // reported.
    QVERIFY(!Device::parseSLife(parse(R"({"life": 1})")));
    QVERIFY(notAList.text().contains("slife"));
}

// Each row damages one lenient sub-record of dconfig and gives the path expected in the report;
// networks and passwords are named by position.
void TestModels::lenientSubRecordsFallBackToDefaults_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reported");
    // This value also sets enabled to false, but the whole dwifi record falls back, so enabled
    // reads as the default true; the slot's last check depends on that.
    QTest::newRow("dwifi network lacks ssid")
        << "dwifi"
        << R"({"networks":[{"security":"wpa_psk"}],"enabled":false})"
        << "dwifi.networks[0].ssid";
    QTest::newRow("dwifi not an object") << "dwifi"
                                         << "[]"
                                         << "dwifi";
    QTest::newRow("dwifi absent") << "dwifi"
                                  << "null"
                                  << "dwifi";
    // The bad password entry is reported as "[0]", by position, not by its network name.
    QTest::newRow("dwifi password not an object") << "dwifi"
                                                  << R"({"passwords":{"Office":"secret"}})"
                                                  << "dwifi.passwords[0]";
    QTest::newRow("dwifi networks not a list") << "dwifi"
                                               << R"({"networks":{}})"
                                               << "dwifi.networks";
    QTest::newRow("ntp port text") << "ntp"
                                   << R"({"hostname":"a","port":"123"})"
                                   << "ntp.port";
    QTest::newRow("proxy port fraction") << "proxy"
                                         << R"({"hostname":"p","port":80.5})"
                                         << "proxy.port";
    QTest::newRow("bacnet id boolean") << "bacnet"
                                       << R"({"dbacnet_id":true,"dbacnet_port":1})"
                                       << "bacnet.dbacnet_id";
    QTest::newRow("bacnet cov text") << "bacnet"
                                     << R"({"dbacnet_co2_cov":"10"})"
                                     << "bacnet.dbacnet_co2_cov";
    QTest::newRow("dmqtt2nd format text") << "dmqtt2nd"
                                          << R"({"username":"u","format":"2"})"
                                          << "dmqtt2nd.format";
    QTest::newRow("dmqtt2nd a text") << "dmqtt2nd"
                                     << R"("none")"
                                     << "dmqtt2nd";
}

void TestModels::lenientSubRecordsFallBackToDefaults() {
    QFETCH(QString, member);
    QFETCH(QString, value);
    QFETCH(QString, reported);

    // Every other member holds a non-default value, so that a fallback of more than the one
    // sub-record shows.
    Json reply = parse(kFullReply)["dconfig"];
    // Replaces only this one member; parse turns the row's text, including "null", into the JSON
    // value.
    reply[member.toStdString()] = parse(value);
    // The undamaged configuration, read for comparison; the full reply reads without reports.
    const Dconfig expectedRest = Dconfig::fromJson(parse(kFullReply)["dconfig"]);

    StderrCapture reports;
    const Dconfig config = Dconfig::fromJson(reply);
    const QString text = reports.text();
    QVERIFY2(text.contains(reported), qPrintable(text));
    // Reports name members by position, never by what the monitor sent.
    QVERIFY(!text.contains("Office") && !text.contains("secret"));

    // The expected result is the full configuration with only the damaged sub-record reset, so a
    // fallback that reached further shows up as an inequality.
    Dconfig expected = expectedRest;
    if (member == "dwifi")
        expected.dwifi = DconfigWifi();
    else if (member == "ntp")
        expected.ntp = DconfigNTP();
    else if (member == "proxy")
        expected.proxy = DconfigProxy();
    else if (member == "bacnet")
        expected.bacnet = DconfigBacnet();
    else if (member == "dmqtt2nd")
        expected.dmqtt2nd = DconfigdMqtt2nd();
    QCOMPARE(config, expected);
    // Holds in every row: dwifi either fell back to its default, where enabled is true, or was
    // read from the full reply, which also sends true.
    QVERIFY(config.dwifi.enabled);
}

void TestModels::unsetStaticAddresses_data() {
    QTest::addColumn<QString>("record"); // "dwifi" or "dethernet"
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("dns");
    const QString ok = R"("ip":"10.1.1.5","submask":"255.255.0.0")";
    QTest::newRow("wifi gateway unset: dropped")
        << "dwifi"
        << "{" + ok + R"(,"gateway":"0.0.0.0","dns":"8.8.8.8"})" << false << ""
        << "";
    QTest::newRow("wifi ip unset: dropped")
        << "dwifi"
        << R"({"ip":"0.0.0.0","submask":"255.0.0.0","gateway":"g","dns":"d"})" << false << ""
        << "";
    QTest::newRow("wifi submask unset: dropped")
        << "dwifi"
        << R"({"ip":"1.1.1.1","submask":"0.0.0.0","gateway":"g","dns":"d"})" << false << ""
        << "";
    QTest::newRow("wifi dns unset: kept as sent")
        << "dwifi"
        << "{" + ok + R"(,"gateway":"10.1.1.1","dns":"0.0.0.0"})" << true << "10.1.1.1"
        << "0.0.0.0";
    QTest::newRow("wifi members default to empty") << "dwifi"
                                                   << "{" + ok + "}" << true << ""
                                                   << "";
    QTest::newRow("ethernet gateway unset: kept, emptied")
        << "dethernet"
        << "{" + ok + R"(,"gateway":"0.0.0.0","dns":"8.8.8.8"})" << true << ""
        << "8.8.8.8";
    QTest::newRow("ethernet dns unset: kept, emptied")
        << "dethernet"
        << "{" + ok + R"(,"gateway":"10.1.1.1","dns":"0.0.0.0"})" << true << "10.1.1.1"
        << "";
    QTest::newRow("ethernet ip unset: dropped")
        << "dethernet"
        << R"({"ip":"0.0.0.0","submask":"255.0.0.0","gateway":"g","dns":"d"})" << false << ""
        << "";
    QTest::newRow("ethernet submask unset: dropped")
        << "dethernet"
        << R"({"ip":"1.1.1.1","submask":"0.0.0.0","gateway":"g","dns":"d"})" << false << ""
        << "";
}

void TestModels::unsetStaticAddresses() {
    QFETCH(QString, record);
    QFETCH(QString, block);
    QFETCH(bool, kept);
    QFETCH(QString, gateway);
    QFETCH(QString, dns);
    // Both readers get an object holding only "static", so the check covers just the static-block
    // rules.
    const Json object = {{"static", parse(block)}};
    if (record == "dwifi") {
        const DconfigWifi wifi = DconfigWifi::fromJson(object);
        QCOMPARE(bool(wifi.staticBlock), kept);
        if (kept) {
            QCOMPARE(wifi.staticBlock->gateway, gateway);
            QCOMPARE(wifi.staticBlock->dns, dns);
        }
    } else {
        const DconfigEthernet ethernet = DconfigEthernet::fromJson(object);
        QCOMPARE(bool(ethernet.staticBlock), kept);
        if (kept) {
            QCOMPARE(ethernet.staticBlock->gateway, gateway);
            QCOMPARE(ethernet.staticBlock->dns, dns);
        }
    }
}

// The default configuration's full written text. Absent optional members are left out (networks,
// passwords, preferred_connection, the BACnet foreign address and IPv6 multicast address), static
// blocks are written as null, and reals carry ".0".
void TestModels::defaultConfigWritesEveryMemberInOrder() {
    const QString expected =
        R"({"dwifi":{"static":null,"enabled":true},"dethernet":{"static":null},)"
        R"("dbroker_uri":"","dbroker_port":1883,"dbroker_ssl":false,"dbroker_freq_sec":60,)"
        R"("dname":"","dmodbus":0,"dmodbus_rate":9600,"dmodbus_parity":2,"daqi_std":"us",)"
        R"("dpm25_aqi_enabled":true,"dtvoc_aqi_enabled":true,"dco2_aqi_enabled":true,)"
        R"("dco_aqi_enabled":true,"dhcho_aqi_enabled":true,"dstandby":false,)"
        R"("dauto_reboot_primary_mqtt":true,"dprimary_mqtt_enable":true,)"
        R"("bacnet":{"dbacnet_id":0,"dbacnet_port":47808,"dbacnet_bbmd_time":60000,)"
        R"("dbacnet_co2_cov":10.0,"dbacnet_humid_cov":5.0,"dbacnet_o3_cov":10.0,)"
        R"("dbacnet_pm10_cov":5.0,"dbacnet_pm25_cov":2.0,"dbacnet_temp_cov":0.5,)"
        R"("dbacnet_tvoc_cov":20.0,"dbacnet_sensor0_lifespan_cov":0.1,)"
        R"("dbacnet_sensor1_lifespan_cov":0.1,"dbacnet_name":"","mstp_baudrate":38400,)"
        R"("mstp_max_master":127,"mstp_mac_addr":0,"active_datalink":0},)"
        R"("dmqtt2nd":{"tls_enable":false,"tls_server_certificate":"","username":"",)"
        R"("password":"","format":2,"topic_data":"","topic_info":"",)"
        R"("tls_device_certificate":"","tls_device_private_key":"","client_id":""},)"
        R"("dap_timeout_secs":900,"ntp":{"hostname":"","port":123,"dhcp_enable":false},)"
        R"("proxy":{"hostname":"","certificate":"","port":0},"dtemp_offset":0.0,)"
        R"("dhumid_offset":0.0,"dipv6_force":false,"insecure_downloads_allowed":true})";
    // dump() without indentation gives the compact text compared here, with keys in insertion
    // order.
    QCOMPARE(QString::fromStdString(Dconfig().toJson().dump()), expected);

    // An empty configuration object reads as the defaults (the lenient parts are reported).
    StderrCapture reports;
    // Members missing from an empty object take their defaults, so the result equals a
    // default-constructed Dconfig.
    QCOMPARE(Dconfig::fromJson(Json::object()), Dconfig());
}

// A full configuration that was read writes out and reads back equal with nothing reported, and
// the written layout keeps a fixed member order.
void TestModels::writtenConfigReadsBackEqual() {
    StderrCapture reports;
    const Dconfig config = Dconfig::fromJson(parse(kFullReply)["dconfig"]);
    const Json written = config.toJson();
    QCOMPARE(Dconfig::fromJson(written), config);
    QCOMPARE(reports.text(), QString());

    QStringList order = keysOf(written);
    // preferred_connection is absent from the default output, but when set it is written right
    // after dstandby.
    QCOMPARE(order.indexOf("preferred_connection"), order.indexOf("dstandby") + 1);
    QCOMPARE(keysOf(written["dwifi"]), (QStringList{"networks", "static", "passwords", "enabled"}));
    QCOMPARE(keysOf(written["dwifi"]["networks"][0]),
             (QStringList{"ssid", "security", "hidden_ssid", "username", "crt", "key"}));
    QCOMPARE(keysOf(written["dethernet"]["static"]),
             (QStringList{"ip", "submask", "gateway", "dns"}));
}

void TestModels::wifiWriting() {
    DconfigWifi wifi;
    // An empty network list is left out exactly like an absent one.
    wifi.networks = QList<DconfigWifiNetwork>();
    QCOMPARE(QString::fromStdString(wifi.toJson().dump()), R"({"static":null,"enabled":true})");

    // An empty password map, by contrast, is written as {}.
    wifi.passwords = DconfigWifiPasswords();
    wifi.enabled = false;
    QCOMPARE(QString::fromStdString(wifi.toJson().dump()),
             R"({"static":null,"passwords":{},"enabled":false})");

    // A network's unset username, crt and key are written as null.
    wifi.networks = QList<DconfigWifiNetwork>{{"Home", "wpawpa2_psk", false, {}, {}, {}}};
    wifi.staticBlock = DconfigWifiStatic{"1.2.3.4", "255.255.255.0", "1.2.3.1", ""};
    // Passwords are written in the order given, not sorted by network name.
    wifi.passwords = DconfigWifiPasswords{{"Zeta", {"z"}}, {"Home", {"h"}}};
    QCOMPARE(QString::fromStdString(wifi.toJson().dump()),
             R"({"networks":[{"ssid":"Home","security":"wpawpa2_psk","hidden_ssid":false,)"
             R"("username":null,"crt":null,"key":null}],"static":{"ip":"1.2.3.4",)"
             R"("submask":"255.255.255.0","gateway":"1.2.3.1","dns":""},)"
             R"("passwords":{"Zeta":{"plaintext":"z"},"Home":{"plaintext":"h"}},"enabled":false})");

    // A network named twice keeps its first place and its last password.
    wifi.passwords = DconfigWifiPasswords{{"Home", {"old"}}, {"Zeta", {"z"}}, {"Home", {"new"}}};
    // Only the passwords member is dumped, so the check covers just how a repeated network name is
    // merged.
    QCOMPARE(QString::fromStdString(wifi.toJson()["passwords"].dump()),
             R"({"Home":{"plaintext":"new"},"Zeta":{"plaintext":"z"}})");
}

// Writing rules that override values read in. A proxy without a host is written with an empty
// certificate and port 0. NTP without a host is written with port 123, and NTP with a host is
// written with dhcp_enable false.
void TestModels::proxyAndNtpWriting_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("written");
    QTest::newRow("proxy without host clears the rest")
        << "proxy"
        << R"({"hostname":"","certificate":"C","port":8080})"
        << R"({"hostname":"","certificate":"","port":0})";
    QTest::newRow("proxy with host kept") << "proxy"
                                          << R"({"hostname":"h","certificate":"C","port":8080})"
                                          << R"({"hostname":"h","certificate":"C","port":8080})";
    QTest::newRow("ntp without host uses port 123")
        << "ntp"
        << R"({"hostname":"","port":999,"dhcp_enable":true})"
        << R"({"hostname":"","port":123,"dhcp_enable":true})";
    QTest::newRow("ntp with host never from DHCP")
        << "ntp"
        << R"({"hostname":"pool.ntp.org","port":999,"dhcp_enable":true})"
        << R"({"hostname":"pool.ntp.org","port":999,"dhcp_enable":false})";
}

void TestModels::proxyAndNtpWriting() {
    QFETCH(QString, record);
    QFETCH(QString, input);
    QFETCH(QString, written);
    const Json json = parse(input);
    // Each record is read and then written, so the row shows the rule applied on writing.
    const Json out = record == "proxy" ? DconfigProxy::fromJson(json).toJson()
                                       : DconfigNTP::fromJson(json).toJson();
    QCOMPARE(QString::fromStdString(out.dump()), written);
}

// A default bacnet record is written without dbacnet_foreign_ip and ipv6_multicast_address. This
// still holds with the multicast address set to 4, while active_datalink stays 0 and the foreign
// address stays empty.
void TestModels::bacnetWritingLeavesOutUnusedMembers() {
    DconfigBacnet bacnet;
    bacnet.ipv6MulticastAddress = 4;
    QStringList keys = keysOf(bacnet.toJson());
    QVERIFY(!keys.contains("dbacnet_foreign_ip"));
    QVERIFY(!keys.contains("ipv6_multicast_address"));

    bacnet.activeDatalink = 2;
    bacnet.dbacnetForeignIp = "10.0.0.9";
    const Json json = bacnet.toJson();
    keys = keysOf(json);
    // With active_datalink 2 and a foreign address set, both members appear. The foreign address
    // is third, after dbacnet_id and dbacnet_port, and the multicast address is last, giving 17
    // default keys plus these 2 for 19.
    QCOMPARE(keys.indexOf("dbacnet_foreign_ip"), 2);
    QCOMPARE(keys.last(), "ipv6_multicast_address");
    QCOMPARE(json["ipv6_multicast_address"].get<int>(), 4);
    QCOMPARE(keys.size(), 19);
}

// A Device is written in member order with absent optionals as null, and dmac is written as
// stored, without reformatting ("AA:BB").
void TestModels::deviceWritingOrder() {
    Device device;
    device.dudid = "u";
    device.dmodel = "AV-410";
    device.dsn = "s";
    device.dmac = "AA:BB";
    QCOMPARE(QString::fromStdString(device.toJson().dump()),
             R"({"dudid":"u","dmodel":"AV-410","dsn":"s","dfwv":"1.0.0","dmac":"AA:BB",)"
             R"("dethmac":null,"slife":null,"dconfig":null})");
    device.slife = QList<ModuleLife>{{87.9, "PM-25"}};
    device.dethmac = "CC";
    const Json json = device.toJson();
    QCOMPARE(QString::fromStdString(json["slife"].dump()), R"([{"life":87.9,"type":"PM-25"}])");
    QCOMPARE(json["dethmac"].get<std::string>(), "CC");
}

// Rows that get the oldest layout: old versions of known models, a model given in lower case, and
// an unrecognised model even on a high version.
void TestModels::cleanedForOldFirmware_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("version");
    QTest::newRow("AV-410 1.0.25") << "AV-410"
                                   << "1.0.25";
    QTest::newRow("CU-720D 2.0.99") << "CU-720D"
                                    << "2.0.99";
    QTest::newRow("lower case model 2.0.0") << "av-410p"
                                            << "2.0.0";
    QTest::newRow("unknown model on new firmware") << "XY-1"
                                                   << "9.9.9";
}

void TestModels::cleanedForOldFirmware() {
    QFETCH(QString, model);
    QFETCH(QString, version);
    StderrCapture reports;
    const Dconfig config = Dconfig::fromJson(parse(kFullReply)["dconfig"]);
    // toJsonCleaned takes the target monitor's model and firmware version and leaves out members
    // that firmware does not accept.
    const Json cleaned = config.toJsonCleaned(model, version);

    // Only the members up to dstandby remain.
    QCOMPARE(keysOf(cleaned),
             (QStringList{"dwifi", "dethernet", "dbroker_uri", "dbroker_port", "dbroker_ssl",
                          "dbroker_freq_sec", "dname", "dmodbus", "dmodbus_rate", "dmodbus_parity",
                          "daqi_std", "dpm25_aqi_enabled", "dtvoc_aqi_enabled", "dco2_aqi_enabled",
                          "dco_aqi_enabled", "dhcho_aqi_enabled", "dstandby"}));
    // In the oldest layout, networks lose username, crt and key, the static block loses dns, and
    // enabled is left out; the stored password text passes through as read.
    QCOMPARE(
        QString::fromStdString(cleaned["dwifi"].dump()),
        R"({"networks":[{"ssid":"Office","security":"wpa2_enterprise","hidden_ssid":true}],)"
        R"("static":{"ip":"10.0.0.5","submask":"255.255.255.0","gateway":"10.0.0.1"},)"
        R"("passwords":{"Office":{"plaintext":"{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}}})");
    // Ethernet is written in full even for the oldest layout.
    QCOMPARE(cleaned["dethernet"], config.dethernet.toJson());
}

// From 3.0.15 on, the cleaned output equals the full output for these models. "4" shows that a
// one-part version is accepted and ranks above 3.0.15, and model names match regardless of case.
void TestModels::cleanedForCurrentFirmwareKeepsEverything() {
    StderrCapture reports;
    const Dconfig config = Dconfig::fromJson(parse(kFullReply)["dconfig"]);
    for (const char *version : {"3.0.15", "4", "999.999.999.999"}) {
        for (const char *model : {"AV-410", "cu-720", "CU-720D"})
            QCOMPARE(config.toJsonCleaned(model, version), config.toJson());
    }
}

void TestModels::cleanedForIntermediateFirmware() {
    StderrCapture reports;
    const Dconfig config = Dconfig::fromJson(parse(kFullReply)["dconfig"]);
    const Json cleaned = config.toJsonCleaned("CU-720", "2.2.5");
    const QStringList keys = keysOf(cleaned);
    // Members already accepted by 2.2.5.
    for (const char *kept : {"preferred_connection", "bacnet", "dmqtt2nd", "dap_timeout_secs",
                             "proxy", "dprimary_mqtt_enable", "dauto_reboot_primary_mqtt"})
        QVERIFY2(keys.contains(kept), kept);
    // Members that 2.2.5 does not accept yet.
    for (const char *removed :
         {"ntp", "dtemp_offset", "dhumid_offset", "dipv6_force", "insecure_downloads_allowed"})
        QVERIFY2(!keys.contains(removed), removed);
    // The second MQTT record loses its device certificate, private key and client_id.
    QCOMPARE(keysOf(cleaned["dmqtt2nd"]),
             (QStringList{"tls_enable", "tls_server_certificate", "username", "password", "format",
                          "topic_data", "topic_info"}));
    // BACnet keeps only its first four members; the foreign address is among them because the full
    // reply sets it.
    QCOMPARE(keysOf(cleaned["bacnet"]), (QStringList{"dbacnet_id", "dbacnet_port",
                                                     "dbacnet_foreign_ip", "dbacnet_bbmd_time"}));
    QVERIFY(!keysOf(cleaned["dwifi"]).contains("enabled"));

    // NTP present but without DHCP choice; BACnet/IPv6 scope only from 3.0.15.
    const Json ntpOnly = config.toJsonCleaned("AV-410", "2.3.0");
    QCOMPARE(keysOf(ntpOnly["ntp"]), (QStringList{"hostname", "port"}));
    // 3.0.15 is the first version that keeps the IPv6 multicast address, while 3.0.14 already
    // keeps active_datalink.
    QVERIFY(keysOf(config.toJsonCleaned("AV-410", "3.0.15")["bacnet"])
                .contains("ipv6_multicast_address"));
    const QStringList bacnet3014 = keysOf(config.toJsonCleaned("AV-410", "3.0.14")["bacnet"]);
    QVERIFY(!bacnet3014.contains("ipv6_multicast_address"));
    QVERIFY(bacnet3014.contains("active_datalink"));

    // Enterprise sign-in removal touches only the first network.
    Dconfig two = config;
    two.dwifi.networks->append({"Second", "wpa2_enterprise", false, "user2", {}, {}});
    // At 3.0.3, enterprise sign-in members are removed from the first network only, so the second
    // keeps its username.
    const Json networks = two.toJsonCleaned("AV-410", "3.0.3")["dwifi"]["networks"];
    QCOMPARE(keysOf(networks[0]), (QStringList{"ssid", "security", "hidden_ssid"}));
    QCOMPARE(networks[1]["username"].get<std::string>(), "user2");
}

// Versions that are not dotted numbers, including empty text, throw FormatError even for a default
// configuration.
void TestModels::cleanedWithBadVersionFails() {
    QVERIFY_THROWS_EXCEPTION(FormatError, Dconfig().toJsonCleaned("AV-410", "3.x"));
    QVERIFY_THROWS_EXCEPTION(FormatError, Dconfig().toJsonCleaned("AV-410", ""));
}

// Diagnostics reading and writing: interface blocks and checks with code c, host h and port p.
void TestModels::diagnosticsReadAndWrite() {
    const Json reply = parse(R"({
        "ntp": {"c": 0, "h": "pool.ntp.org", "p": 123},
        "wifi": {"ssid": "Office", "pwd": "secret", "ip": "10.0.0.5", "dns": "10.0.0.2",
                 "mqtt0": {"c": 0}, "api": {"c": -3, "h": "api.example.com", "p": 443},
                 "unknown": [1, 2]},
        "eth": null
    })");
    // A null interface reads as absent, and unknown members such as wifi.unknown are ignored.
    const NetorkDiagnostics result = NetorkDiagnostics::fromJson(reply);
    QCOMPARE(result.ntp->h, QString("pool.ntp.org"));
    QVERIFY(!result.network);
    QVERIFY(!result.eth);
    QCOMPARE(result.wifi->pwd, QString("secret"));
    QCOMPARE(result.wifi->api->c, -3);
    QVERIFY(!result.wifi->mqtt1);

    const Json written = result.toJson();
    // Writing uses a fixed member order that does not follow the input (dns, ip, ssid, pwd, then
    // the checks). Absent checks and their h and p are written as null, and absent interfaces are
    // left out, except ntp, which the default below writes as null.
    QCOMPARE(QString::fromStdString(written.dump()),
             R"({"ntp":{"c":0,"h":"pool.ntp.org","p":123},"wifi":{"dns":"10.0.0.2",)"
             R"("ip":"10.0.0.5","ssid":"Office","pwd":"secret","mqtt0":{"c":0,"h":null,"p":null},)"
             R"("mqtt1":null,"api":{"c":-3,"h":"api.example.com","p":443},"dl":null}})");
    // The written form reads back to an equal result.
    QCOMPARE(NetorkDiagnostics::fromJson(written), result);
    QCOMPARE(QString::fromStdString(NetorkDiagnostics().toJson().dump()), R"({"ntp":null})");
}

// Rows where NetorkDiagnostics throws, with the expected member path: a check needs its code c,
// ports must be whole numbers, and interfaces must be objects.
void TestModels::diagnosticsErrors_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("member");
    QTest::newRow("not an object") << "\"running\""
                                   << "";
    QTest::newRow("check without code") << R"({"wifi":{"mqtt0":{"h":"x"}}})"
                                        << "wifi.mqtt0.c";
    QTest::newRow("port with fraction") << R"({"ntp":{"c":0,"p":1.5}})"
                                        << "ntp.p";
    QTest::newRow("interface a list") << R"({"eth":[]})"
                                      << "eth";
    QTest::newRow("text member a number") << R"({"network":{"ip":1}})"
                                          << "network.ip";
}

void TestModels::diagnosticsErrors() {
    QFETCH(QString, reply);
    QFETCH(QString, member);
    try {
        NetorkDiagnostics::fromJson(parse(reply));
        QFAIL("the result was read");
    } catch (const FormatError &error) {
        QCOMPARE(QString::fromStdString(error.member()), member);
    }
}

// DebugData reads ts as whole seconds since the Unix epoch into a UTC QDateTime, takes readings
// under their reply names (including "rco2 (ppm)"), keeps null or absent readings empty, and
// ignores unknown members.
void TestModels::debugData() {
    const DebugData data = DebugData::fromJson(parse(
        R"j({"ts": 1700000000, "rco": 0, "rco2 (ppm)": 612.5, "rpm25": 4, "rtemp": null,
            "sgp_burn_complete": true, "extra": "ignored"})j"));
    QCOMPARE(data.ts, QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));
    QCOMPARE(data.ts.timeSpec(), Qt::UTC);
    QCOMPARE(data.rco, 0.0);
    QCOMPARE(data.rco2, 612.5);
    QCOMPARE(data.rpm25, 4.0);
    QVERIFY(!data.rtemp);
    // sgpExists belongs to sgp_exists, which is absent here; sgp_burn_complete is a separate
    // member.
    QVERIFY(!data.sgpExists);
    // ts is written as ISO text with milliseconds and Z, whole-number readings as reals, and every
    // absent reading as null.
    QCOMPARE(QString::fromStdString(data.toJson().dump()),
             R"j({"ts":"2023-11-14T22:13:20.000Z","rco":0.0,"rco2 (ppm)":612.5,"rpm10":null,)j"
             R"("rpm10c":null,"rpm25":4.0,"rpm25c":null,"rtemp":null,"rhumid":null,"rtvoc":null,)"
             R"("rtvoc_pred":null,"sgp_burn_complete":true,"sgp_exists":null})");
    // parser converts epoch seconds to a UTC date-time; 0 gives the epoch start.
    QCOMPARE(DebugData::parser(0), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
}

// Rows where DebugData throws: ts must be present, a whole number and not text, and neither signed
// 64-bit limit is accepted. Readings must be numbers and flags must be booleans.
void TestModels::debugDataErrors_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("member");
    QTest::newRow("ts missing") << R"({"rco": 1})"
                                << "ts";
    QTest::newRow("ts fraction") << R"({"ts": 1700000000.5})"
                                 << "ts";
    QTest::newRow("ts text") << R"({"ts": "1700000000"})"
                             << "ts";
    QTest::newRow("ts far future") << R"({"ts": 9223372036854775807})"
                                   << "ts";
    QTest::newRow("ts far past") << R"({"ts": -9223372036854775808})"
                                 << "ts";
    QTest::newRow("reading as text") << R"({"ts": 1, "rpm10": "5"})"
                                     << "rpm10";
    QTest::newRow("flag as integer") << R"({"ts": 1, "sgp_exists": 1})"
                                     << "sgp_exists";
}

// Same pattern as the other error tables: the read must throw FormatError, and its member path is
// compared with the row.
void TestModels::debugDataErrors() {
    QFETCH(QString, reply);
    QFETCH(QString, member);
    try {
        DebugData::fromJson(parse(reply));
        QFAIL("the readings were read");
    } catch (const FormatError &error) {
        QCOMPARE(QString::fromStdString(error.member()), member);
    }
}

// QTEST_GUILESS_MAIN supplies a main with a non-GUI application object that runs every slot of
// TestModels; the moc include adds the Q_OBJECT code for a class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"

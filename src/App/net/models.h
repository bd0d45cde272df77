#pragma once

#include "base/device_support.h"
#include "base/errors.h"
#include "base/jsonview.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

// The records read from a monitor and written to it, named after their JSON members: each
// field is its member's name in lowerCamelCase ("dbroker_uri" is dbrokerUri, "static" is
// staticBlock). Fields with a default hold it in a record made without reading.
//
// Reading (`fromJson`), from a decoded value or straight from the tokens of a reply (JsonView,
// base/jsonview.h) by the same rules: an absent or null member takes its default; a required member
// must be present with the right type. A value of the wrong JSON type is an error: an integer is
// not a boolean nor the reverse, a number written with a fraction part is not an integer, and
// integers are accepted for reals. Whole numbers are held in 64 bits whatever their member, so
// that a value the monitor sent is written back unchanged; one beyond 64 bits is an error. Errors
// are thrown as FormatError (base/errors.h) whose member() is the path of the member that was wrong
// ("dconfig.dethernet.static.ip", "slife[1].life"); the record must be a JSON object.
//
// A list ("slife", "networks") or map ("passwords") of more than kMaxListEntries entries is a
// format error of that member, raised once, before any of its elements is read: a monitor holds
// a handful of modules, networks and passwords.
//
// Writing (`toJson`) keeps the members in the order the monitor expects.

// "aabbccddeeff" -> "AA:BB:CC:DD:EE:FF": a ":" before every character at an even position
// other than the first, then upper case. The text is expected without separators.
QString toMac(const QString &text);

// Display form of a sensor-module type: "-" before every run of decimal digits, then upper
// case ("pm25" -> "PM-25").
QString toType(const QString &text);

inline constexpr std::size_t kMaxListEntries = 256;

// Remaining life of one sensor module.
struct ModuleLife {
    double life = 0; // per cent
    QString type;

    static ModuleLife fromJson(const nlohmann::ordered_json &json);
    // What keeps the value from being read as a module (the error fromJson would throw), or
    // none: a long list is checked element by element without an exception for each.
    static std::optional<FormatError> problemOf(const nlohmann::ordered_json &json);
    static ModuleLife fromJson(const JsonView &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const ModuleLife &) const = default;
};

struct DconfigWifiNetwork {
    QString ssid;     // required
    QString security; // required; the security mode code
    bool hiddenSsid = false;
    // WPA2 Enterprise sign-in.
    std::optional<QString> username;
    std::optional<QString> crt;
    std::optional<QString> key;

    static DconfigWifiNetwork fromJson(const nlohmann::ordered_json &json);
    static DconfigWifiNetwork fromJson(const JsonView &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigWifiNetwork &) const = default;
};

struct DconfigWifiPassword {
    QString plaintext; // required

    static DconfigWifiPassword fromJson(const nlohmann::ordered_json &json);
    static DconfigWifiPassword fromJson(const JsonView &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigWifiPassword &) const = default;
};

struct DconfigWifiStatic {
    QString ip;
    QString submask;
    QString gateway;
    QString dns;

    static DconfigWifiStatic fromJson(const nlohmann::ordered_json &json);
    static DconfigWifiStatic fromJson(const JsonView &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigWifiStatic &) const = default;
};

// Passwords by network name (SSID), in the order the monitor sent them.
using DconfigWifiPasswords = QList<std::pair<QString, DconfigWifiPassword>>;

struct DconfigWifi {
    // Networks to join; the tool writes at most one and the forms show the first.
    std::optional<QList<DconfigWifiNetwork>> networks;
    // "static": static IPv4 settings; absent means DHCP. Reading drops a block whose ip,
    // submask or gateway is "0.0.0.0".
    std::optional<DconfigWifiStatic> staticBlock;
    std::optional<DconfigWifiPasswords> passwords;
    bool enabled = true;

    // The password stored under the SSID, if any.
    std::optional<DconfigWifiPassword> passwordFor(const QString &ssid) const;

    static DconfigWifi fromJson(const nlohmann::ordered_json &json);
    static DconfigWifi fromJson(const JsonView &json);
    // "networks" only when the list is not empty, "static" always (null for none),
    // "passwords" only when the map exists, "enabled".
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigWifi &) const = default;
};

struct DconfigEthernetStatic {
    // All four required.
    QString ip;
    QString submask;
    QString gateway;
    QString dns;

    static DconfigEthernetStatic fromJson(const nlohmann::ordered_json &json);
    static DconfigEthernetStatic fromJson(const JsonView &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigEthernetStatic &) const = default;
};

struct DconfigEthernet {
    // "static": absent means DHCP. Reading drops a block whose ip or submask is "0.0.0.0",
    // and empties a remaining block's dns or gateway of "0.0.0.0".
    std::optional<DconfigEthernetStatic> staticBlock;

    static DconfigEthernet fromJson(const nlohmann::ordered_json &json);
    static DconfigEthernet fromJson(const JsonView &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigEthernet &) const = default;
};

struct DconfigProxy {
    QString hostname; // empty: no proxy
    QString certificate;
    qint64 port = 0;

    static DconfigProxy fromJson(const nlohmann::ordered_json &json);
    static DconfigProxy fromJson(const JsonView &json);
    // With an empty hostname, writes port 0 and an empty certificate whatever the record holds.
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigProxy &) const = default;
};

struct DconfigNTP {
    QString hostname; // empty: the monitor's default server
    qint64 port = 123;
    bool dhcpEnable = false;

    static DconfigNTP fromJson(const nlohmann::ordered_json &json);
    static DconfigNTP fromJson(const JsonView &json);
    // With an empty hostname writes port 123; with a hostname writes dhcp_enable false.
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigNTP &) const = default;
};

// The secondary (customer) MQTT broker's credentials, format and topics.
struct DconfigdMqtt2nd {
    bool tlsEnable = false;
    QString tlsServerCertificate;
    QString username;
    QString password;
    qint64 format = 2;
    QString topicData;
    QString topicInfo;
    QString tlsDeviceCertificate;
    QString tlsDevicePrivateKey;
    QString clientId;

    static DconfigdMqtt2nd fromJson(const nlohmann::ordered_json &json);
    static DconfigdMqtt2nd fromJson(const JsonView &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigdMqtt2nd &) const = default;
};

struct DconfigBacnet {
    qint64 dbacnetId = 0;
    qint64 dbacnetPort = 47808;
    QString dbacnetForeignIp;
    qint64 dbacnetBbmdTime = 60000;
    double dbacnetCo2Cov = 10;
    double dbacnetHumidCov = 5;
    double dbacnetO3Cov = 10;
    double dbacnetPm10Cov = 5;
    double dbacnetPm25Cov = 2;
    double dbacnetTempCov = 0.5;
    double dbacnetTvocCov = 20;
    double dbacnetSensor0LifespanCov = 0.1;
    double dbacnetSensor1LifespanCov = 0.1;
    QString dbacnetName;
    qint64 mstpBaudrate = 38400;
    qint64 mstpMaxMaster = 127;
    qint64 mstpMacAddr = 0;
    qint64 activeDatalink = 0; // 0 BACnet/IPv4, 1 BACnet/MSTP, 2 BACnet/IPv6
    qint64 ipv6MulticastAddress = 0;

    static DconfigBacnet fromJson(const nlohmann::ordered_json &json);
    static DconfigBacnet fromJson(const JsonView &json);
    // Leaves out an empty "dbacnet_foreign_ip", and "ipv6_multicast_address" unless the
    // active datalink is 2.
    nlohmann::ordered_json toJson() const;
    bool operator==(const DconfigBacnet &) const = default;
};

// The monitor's configuration. Reading is strict for its own members and for "dethernet";
// "dwifi", "bacnet", "dmqtt2nd", "ntp" and "proxy" are read leniently: when one is absent,
// not an object or unreadable, the error goes to reportCrash (base/crash.h) and that record
// takes its defaults, while the rest is still read.
struct Dconfig {
    DconfigWifi dwifi;
    DconfigEthernet dethernet;
    QString dbrokerUri;
    qint64 dbrokerPort = 1883;
    bool dbrokerSsl = false;
    qint64 dbrokerFreqSec = 60;
    QString dname;
    qint64 dmodbus = 0;
    qint64 dmodbusRate = 9600;
    qint64 dmodbusParity = 2;
    QString daqiStd = QStringLiteral("us");
    bool dpm25AqiEnabled = true;
    bool dtvocAqiEnabled = true;
    bool dco2AqiEnabled = true;
    bool dcoAqiEnabled = true;
    bool dhchoAqiEnabled = true;
    bool dstandby = false;
    std::optional<qint64> preferredConnection;
    bool dautoRebootPrimaryMqtt = true;
    bool dprimaryMqttEnable = true;
    DconfigBacnet bacnet;
    DconfigdMqtt2nd dmqtt2nd;
    qint64 dapTimeoutSecs = 900;
    DconfigNTP ntp;
    DconfigProxy proxy;
    double dtempOffset = 0.0;
    double dhumidOffset = 0.0;
    bool dipv6Force = false;
    bool insecureDownloadsAllowed = true;

    static Dconfig fromJson(const nlohmann::ordered_json &json);
    static Dconfig fromJson(const JsonView &json);
    // Every member in the monitor's order; "preferred_connection" only when present.
    nlohmann::ordered_json toJson() const;
    // toJson() without every member that the model on that firmware does not support. Throws
    // FormatError when the version cannot be read and the model has feature entries.
    nlohmann::ordered_json toJsonCleaned(const QString &model, const QString &version) const;
    bool operator==(const Dconfig &) const = default;
};

// One monitor as read from it.
struct Device {
    QString dudid;  // required
    QString dmodel; // required
    QString dsn;    // required
    QString dfwv = QStringLiteral("1.0.0");
    QString dmac;                   // required; in toMac form ("mac" replaces it)
    std::optional<QString> dethmac; // in toMac form
    std::optional<QList<ModuleLife>> slife;
    std::optional<Dconfig> dconfig;

    // Identity texts (udid, model, serial number, firmware version, MAC addresses, module
    // types) longer than 256 characters are a reading error naming the member.
    static Device fromJson(const nlohmann::ordered_json &json);
    static Device fromJson(const JsonView &json);
    // "dudid", "dmodel", "dsn", "dfwv", "dmac", "dethmac", "slife", "dconfig"; absent as null.
    nlohmann::ordered_json toJson() const;

    // The modules' life from a "slife" value (null when absent). A value that is not a list,
    // or a list of more than kMaxListEntries entries (whose elements are then not read), is
    // reported and gives none; elements that cannot be read are left out, the first reported
    // with its stack trace and the others counted in one line. Types come in toType form.
    static std::optional<QList<ModuleLife>> parseSLife(const nlohmann::ordered_json &value);

    // Name of the monitor's access point: "Norvessa-" + model + "-" + the last six characters
    // of the Wi-Fi MAC address without colons, upper case ("000000" without an address; a
    // shorter address is filled with "0" on the left).
    QString apName() const;
    bool isESP32() const;
    bool hasDconfigFeature(DCONFIG_FEATURE feature) const;

    bool operator==(const Device &) const = default;
};

// One check of the monitor's network self-test.
struct NetorkDiagnosticsField {
    qint64 c = 0;             // required; 0 passed, anything else failed
    std::optional<QString> h; // host tried
    std::optional<qint64> p;  // port tried

    static NetorkDiagnosticsField fromJson(const nlohmann::ordered_json &json);
    static NetorkDiagnosticsField fromJson(const JsonView &json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const NetorkDiagnosticsField &) const = default;
};

struct NetorkDiagnosticsInterface {
    std::optional<QString> dns;
    std::optional<QString> dns1;
    std::optional<QString> dns2;
    std::optional<QString> gtw;
    std::optional<QString> ip;
    std::optional<QString> mac;
    std::optional<QString> mask;
    std::optional<QString> ssid;
    std::optional<QString> pwd;
    std::optional<NetorkDiagnosticsField> mqtt0; // primary MQTT link
    std::optional<NetorkDiagnosticsField> mqtt1; // secondary MQTT link
    std::optional<NetorkDiagnosticsField> api;
    std::optional<NetorkDiagnosticsField> dl;

    static NetorkDiagnosticsInterface fromJson(const nlohmann::ordered_json &json);
    static NetorkDiagnosticsInterface fromJson(const JsonView &json);
    // Texts only when present; "mqtt0", "mqtt1", "api", "dl" always (null when absent).
    nlohmann::ordered_json toJson() const;
    bool operator==(const NetorkDiagnosticsInterface &) const = default;
};

// Result of the monitor's network self-test.
struct NetorkDiagnostics {
    std::optional<NetorkDiagnosticsField> ntp;
    std::optional<NetorkDiagnosticsInterface> network;
    std::optional<NetorkDiagnosticsInterface> wifi;
    std::optional<NetorkDiagnosticsInterface> eth;

    static NetorkDiagnostics fromJson(const nlohmann::ordered_json &json);
    static NetorkDiagnostics fromJson(const JsonView &json);
    // "ntp" always (null when absent), then "network", "wifi", "eth" when present.
    nlohmann::ordered_json toJson() const;
    bool operator==(const NetorkDiagnostics &) const = default;
};

// One set of live sensor readings; absent readings stay absent.
struct DebugData {
    QDateTime ts; // UTC
    std::optional<double> rco;
    std::optional<double> rco2; // "rco2 (ppm)"
    std::optional<double> rpm10;
    std::optional<double> rpm10c;
    std::optional<double> rpm25;
    std::optional<double> rpm25c;
    std::optional<double> rtemp;
    std::optional<double> rhumid;
    std::optional<double> rtvoc;
    std::optional<double> rtvocPred;
    std::optional<bool> sgpBurnComplete;
    std::optional<bool> sgpExists;

    // The UTC time of a "ts" value (seconds since 1970-01-01 00:00 UTC). Throws FormatError
    // beyond 100 000 000 days either side of 1970.
    static QDateTime parser(qint64 seconds);

    static DebugData fromJson(const nlohmann::ordered_json &json);
    static DebugData fromJson(const JsonView &json);
    // "ts" as ISO-8601 UTC text with milliseconds, then the readings; absent as null.
    nlohmann::ordered_json toJson() const;
    bool operator==(const DebugData &) const = default;
};

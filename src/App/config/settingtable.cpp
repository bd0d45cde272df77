// The table of every setting: the one place where a setting's key, gate, checks and keep rule
// are written down.

#include "base/validators.h"
#include "checks.h"
#include "keepsentinel.h"
#include "setting.h"
#include "setupcontroller.h"

#include <cmath>

namespace {

using C = SetupController;
using F = DCONFIG_FEATURE;

// Gives back the text held in a StoredValue, or an empty QString when the variant holds another
// alternative. A qint64 or a double therefore reads as "" here and is never converted into text.
QString textIn(const StoredValue &value) {
    const QString *text = std::get_if<QString>(&value);
    return text ? *text : QString();
}

// Gives back the qint64 held in the variant, or 0 for any other alternative. A stored QString "12"
// or a double 2.5 both read as 0, so number checks like rangeCheck see 0 for a value of the wrong
// type.
qint64 integerIn(const StoredValue &value) {
    const qint64 *number = std::get_if<qint64>(&value);
    return number ? *number : 0;
}

// When the parts of a section take part: the section's observable values, read from the
// controller.
bool wifiOn(const C &c) {
    // Every Wi-Fi part other than the switch itself depends on this or on a stricter gate built on
    // it.
    return c.wifiEnabled;
}
bool wifiNamed(const C &c) {
    // The SSID is tested untrimmed, so an SSID of blanks alone still counts as named here. The
    // SSID is only trimmed when it is saved.
    return c.wifiEnabled && !c.wifiSsid.isEmpty();
}
bool wifiEnterprise(const C &c) {
    // The security is compared with this exact string. The same literal is used in
    // wifiPasswordAsked and wifiPasswordValue, so a change here must be made in all three places.
    return wifiNamed(c) && c.wifiSecurity == QLatin1String("wpa2_enterprise");
}
bool wifiPasswordAsked(const C &c) {
    // Without a named network there is nothing to ask for, so none of the password cases below
    // apply.
    if (!wifiNamed(c))
        return false;
    // An enterprise network on hardware without the enterprise fields shows no password either.
    if (c.wifiSecurity == QLatin1String("wpa2_enterprise"))
        return c.device().isESP32();
    // Every other security value asks for a password, except the literal "none". A security value
    // this table does not know still asks for one.
    return c.wifiSecurity != QLatin1String("none");
}
bool wifiStatic(const C &c) {
    // Static addressing only applies to a named network with DHCP switched off. With an empty
    // SSID, the static fields drop out even when wifiDhcp is false.
    return wifiNamed(c) && !c.wifiDhcp;
}
bool ethernetStatic(const C &c) {
    // Unlike Wi-Fi, there is no enabled or named condition here. Whether these fields apply at all
    // comes from each entry's Hardware::Ethernet mark.
    return !c.ethernetDhcp;
}
bool brokerEntered(const C &c) {
    // The URI is not trimmed here, so blanks alone switch the rest of the broker section on until
    // the value is saved trimmed.
    return !c.brokerUri.isEmpty();
}
bool brokerSecure(const C &c) {
    // The certificate and key fields need both a broker and the TLS switch. Turning TLS off hides
    // them even though their values stay in the controller.
    return brokerEntered(c) && c.mqtt2ndTlsEnabled;
}
bool modbusOn(const C &c) {
    // An address of 0 means Modbus is off. Under lenientAddress, empty text reads as 0, so
    // clearing the address field hides the rate, parity and all the AQI entries.
    return c.modbusAddress > 0;
}
bool bacnetOn(const C &c) {
    // A BACnet ID of 0 switches off every other BACnet field whose when is bacnetOn. The datalink
    // entries do not depend on this.
    return c.bacnetId > 0;
}
bool datalinkIpv6(const C &c) {
    // The value 2 here is the same option that the activeDatalink offered list removes when the
    // firmware lacks F::BACNET_IPV6.
    return c.activeDatalink == 2;
}
bool datalinkMstp(const C &c) {
    // The value 1 selects the MS/TP fields: baud rate, max master and MAC address.
    return c.activeDatalink == 1;
}
bool ntpNamed(const C &c) {
    // The host name is trimmed before the test, which matches blankAsEmpty. A name of blanks alone
    // therefore counts as unnamed both here and when it is saved.
    return !c.ntpHostname.trimmed().isEmpty();
}
bool ntpUnnamed(const C &c) {
    // The DHCP switch for NTP and the port are mutually exclusive: exactly one of ntpNamed and
    // ntpUnnamed holds for any host name.
    return !ntpNamed(c);
}
bool proxyNamed(const C &c) {
    // Not trimmed, unlike ntpNamed. A proxy host of a single blank still shows the port and
    // certificate fields.
    return !c.proxyHostname.isEmpty();
}

// Text forms.
const TextForm plainText{
    [](const StoredValue &value) { return textIn(value); },
    [](const QString &text) -> std::optional<StoredValue> { return text; },
    [](const QString &text) -> std::optional<StoredValue> { return text; },
};
// A number of any size; typing follows every text that reads as one and reports the others.
const TextForm wholeNumber{
    [](const StoredValue &value) { return QString::number(integerIn(value)); },
    [](const QString &text) -> std::optional<StoredValue> {
        // Reading for save keeps only what parseInteger accepts. Any other text gives nullopt,
        // which leaves the text without a value.
        if (const auto number = parseInteger(text))
            return *number;
        return std::nullopt;
    },
    [](const QString &text) -> std::optional<StoredValue> {
        // The typing step uses reportedInteger rather than parseInteger. Text it refuses also
        // gives nullopt, so the section's other fields do not follow it.
        if (const auto number = reportedInteger(text))
            return *number;
        return std::nullopt;
    },
};
// A number saved only; a text that is none is reported.
const TextForm reportedNumber{
    [](const StoredValue &value) { return QString::number(integerIn(value)); },
    [](const QString &text) -> std::optional<StoredValue> {
        // The only step besides showing. With the typing step null, fields using this form do not
        // react while the user types.
        if (const auto number = reportedInteger(text))
            return *number;
        return std::nullopt;
    },
    nullptr,
};
// The same, shown empty for 0.
const TextForm reportedNumberOrEmpty{
    [](const StoredValue &value) { return showIfNotZero(integerIn(value)); },
    reportedNumber.read,
    nullptr,
};
// A number whose empty text is 0 (off), written without leading zeros. Typing reads any number
// (leniently, so "007" already switches the section's other fields on) and reports the rest.
const TextForm lenientAddress{
    [](const StoredValue &value) { return showIfNotZero(integerIn(value)); },
    [](const QString &text) -> std::optional<StoredValue> {
        // Empty text is taken as 0 before any parsing, so clearing the field is a valid read that
        // switches the section off, rather than a refusal.
        if (text.isEmpty())
            return qint64(0);
        // Any other text must pass parsePlainPositive, or the read refuses it with nullopt.
        if (const auto number = parsePlainPositive(text))
            return *number;
        return std::nullopt;
    },
    [](const QString &text) -> std::optional<StoredValue> {
        // Typing never refuses. Text that reportedInteger cannot read becomes 0, so for example
        // "abc" in the Modbus address hides the Modbus fields at once instead of leaving them as
        // they were.
        return reportedInteger(text).value_or(0);
    },
};
// The same, typing taking only a number without leading zeros (else 0).
const TextForm strictAddress{
    lenientAddress.show,
    lenientAddress.read,
    [](const QString &text) -> std::optional<StoredValue> {
        // Show and read are shared with lenientAddress. Only typing is stricter:
        // parsePlainPositive decides, and any text it rejects gives 0, which makes bacnetOn false
        // for the moment.
        return parsePlainPositive(text).value_or(0);
    },
};
// A form for the change-of-value fields. A value that is not a double shows as showDecimal(0.0).
// There is no typing step, so these fields never drive other fields.
const TextForm decimal{
    [](const StoredValue &value) {
        const double *number = std::get_if<double>(&value);
        return showDecimal(number ? *number : 0.0);
    },
    [](const QString &text) -> std::optional<StoredValue> {
        // Text that reportedDecimal cannot read gives nullopt. covValue then still rejects any
        // non-finite double that does get through.
        if (const auto number = reportedDecimal(text))
            return *number;
        return std::nullopt;
    },
    nullptr,
};

// On-save forms.
StoredValue trimmed(const StoredValue &value) {
    // Applied on save. A value that is not text saves as an empty string, because textIn yields
    // "".
    return textIn(value).trimmed();
}
StoredValue trimmedOrNone(const StoredValue &value) {
    const QString text = textIn(value).trimmed();
    return text.isEmpty() ? QStringLiteral("0.0.0.0") : text;
}
// A host name of blanks alone counts as none, as the section shows it.
StoredValue blankAsEmpty(const StoredValue &value) {
    // Only an all-blank name is cleared. Any other name is saved as typed, blanks included, so "
    // pool " keeps its spaces.
    const QString text = textIn(value);
    return text.trimmed().isEmpty() ? QString() : text;
}

// Checks.
QString ipValue(const C &, const StoredValue &value) {
    // Any non-text value is checked as the empty string, because textIn yields "" for it.
    return ipCheck(textIn(value));
}
QString optionalIpValue(const C &, const StoredValue &value) {
    // Used where an empty address is allowed: the Ethernet gateway and DNS, and the BACnet foreign
    // IP.
    return optionalIpCheck(textIn(value));
}
QString portValue(const C &, const StoredValue &value) {
    // The bounds 1 and 65535 are passed to rangeCheck. A non-integer value reads as 0 and is
    // judged as 0.
    return rangeCheck(integerIn(value), 1, 65535);
}
// A number the page can type (digits only): any size, never negative.
QString unsignedValue(const C &, const StoredValue &value) {
    // The check is true for every non-negative qint64. An empty result means accepted, the
    // convention every check in this table follows.
    return integerIn(value) < 0 ? invalidValue : QString();
}
QString certificateValue(const C &, const StoredValue &value) {
    // Passes false as the second argument. The client certificate check instead passes whether its
    // paired key counts as entered.
    return certificateCheck(textIn(value), false);
}
QString covValue(const C &, const StoredValue &value) {
    const double *number = std::get_if<double>(&value);
    // Only a finite double passes. NaN, either infinity, or a value held as another alternative
    // all give invalidValue.
    return number && std::isfinite(*number) ? QString() : invalidValue;
}

// Whether a secret held as the keep sentinel can be kept: a Wi-Fi secret only under the
// network it was stored for.
bool keepable(Secrecy secrecy, const C &c) {
    // Secrecy::Kept and any other value may always keep the sentinel. Only KeptForNetwork adds a
    // condition.
    if (secrecy != Secrecy::KeptForNetwork)
        return true;
    // The typed SSID is trimmed because SSIDs are saved trimmed. For example, stored "Office" with
    // " Office " typed keeps the secret, while "Guest" or an empty stored SSID does not.
    return !c.storedSsid().isEmpty() && c.wifiSsid.trimmed() == c.storedSsid();
}

// The Wi-Fi password: every security that asks for one needs one (an enterprise network may
// sign in with its key instead), and a stored one is kept only under its own network.
QString wifiPasswordValue(const C &c, const StoredValue &value) {
    // Three cases, in this order: the keep sentinel, empty text, and blanks alone. The sentinel is
    // tested first so that it is never judged as a typed password.
    const QString text = textIn(value);
    // If the network changed, the sentinel cannot stand for a password and gives requiredValue, so
    // the user must type the new network's one.
    if (keepUnchanged(text))
        return keepable(Secrecy::KeptForNetwork, c) ? QString() : requiredValue;
    // Empty text passes only under WPA2 Enterprise. Every other asking security then reports
    // requiredValue.
    if (text.isEmpty())
        return c.wifiSecurity == QLatin1String("wpa2_enterprise") ? QString() : requiredValue;
    // For example, "   " is required, while "a b" passes. The text is not otherwise checked here.
    return text.trimmed().isEmpty() ? requiredValue : QString();
}
QString wifiKeyValue(const C &c, const StoredValue &value) {
    // Same sentinel rule as the password: a stored key survives only under its own SSID.
    const QString text = textIn(value);
    if (keepUnchanged(text))
        return keepable(Secrecy::KeptForNetwork, c) ? QString() : requiredValue;
    // A typed key goes to keyCheck with false as its second argument. The MQTT device key instead
    // passes whether its certificate counts as entered.
    return keyCheck(text, false);
}
// The broker password may be empty (a broker without login); blanks alone are a mistake.
QString brokerPasswordValue(const C &, const StoredValue &value) {
    // Empty text and the sentinel both pass with no message, so the broker password is never
    // demanded.
    const QString text = textIn(value);
    if (text.isEmpty() || keepUnchanged(text))
        return {};
    // For example, "  " gives requiredValue, while "x" passes.
    return text.trimmed().isEmpty() ? requiredValue : QString();
}

// A client certificate or key counts as entered once it holds something other than what the
// monitor reported: then the other one is needed too.
bool entered(const C &c, const char *key, const QString &value);
QString deviceCertificateValue(const C &c, const StoredValue &value) {
    // The certificate is judged against whether the private key counts as entered, so a fresh key
    // makes an empty certificate fail under certificateCheck.
    return certificateCheck(textIn(value),
                            entered(c, "mqtt2ndDevicePrivateKey", c.mqtt2ndDevicePrivateKey));
}
QString deviceKeyValue(const C &c, const StoredValue &value) {
    const QString text = textIn(value);
    // A kept key passes without looking at the certificate, since the sentinel means the stored
    // key stays.
    if (keepUnchanged(text))
        return {};
    // A typed key is judged against whether the certificate counts as entered, mirroring the
    // certificate check above.
    return keyCheck(text, entered(c, "mqtt2ndDeviceCertificate", c.mqtt2ndDeviceCertificate));
}
bool entered(const C &c, const char *key, const QString &value) {
    // Blank or empty text never counts, so clearing one of the pair never demands the other.
    if (value.trimmed().isEmpty())
        return false;
    // The key is looked up by name in the same table. If the lookup finds nothing, the value
    // counts as entered.
    const Setting *setting = findSetting(QString::fromLatin1(key));
    // The value counts as entered only when it differs from what asRead gives for that setting.
    // For example, a certificate left exactly as reported does not force the key to be given.
    return !setting || c.asRead(*setting) != StoredValue(value);
}

// Builds a choice list whose shown text is the decimal number and whose value is the qint64. For
// example, {0, 1, 2} gives "0", "1" and "2".
SetupOptions numbered(std::initializer_list<qint64> values) {
    SetupOptions options;
    // A value is appended once per element, in the given order, with no check for duplicates.
    for (qint64 value : values)
        options.append({QString::number(value), QVariant::fromValue(value)});
    return options;
}

// The names below are local, but the pointers point to string literals. The Setting entries that
// keep them stay valid after this function returns.
const std::vector<Setting> &table() {
    const char *const info = "/common/information";
    const char *const wifi = "/common/wifi";
    const char *const ethernet = "/common/ethernet";
    const char *const mqtt = "/lib/pages/setup/mqtt_secondary_form/title";
    const char *const modbus = "/lib/pages/setup/modbus_form/modbus";
    const char *const aqi = "/lib/pages/setup/aqi_form/title";
    const char *const bacnet = "/lib/pages/setup/bacnet_form/title";
    const char *const ntp = "/lib/pages/setup/ntp_form/title";
    const char *const proxy = "/lib/pages/setup/proxy_form/title";
    const char *const system = "/lib/pages/setup/system_form/title";

    // Built once, on the first call. The designated initializers must follow Setting's member
    // order, so a field given out of order does not compile.
    static const std::vector<Setting> settings = {
        {.key = "deviceName",
         .member = &C::deviceName,
         .section = info,
         .label = "/common/device",
         .onSave = trimmed,
         .text = &plainText,
         .perDevice = true},

        {.key = "preferredConnection",
         .member = &C::preferredConnection,
         .section = "/lib/pages/setup/preferred_connection_form/title",
         .label = "/lib/pages/setup/preferred_connection_form/interface/label",
         .gate = F::PREFERRED_CONNECTION,
         .hardware = Hardware::Ethernet,
         .offered =
             [](const C &) {
                 // The preferred-connection choices do not depend on the controller. The same
                 // three numbered options are offered every time.
                 return numbered({0, 1, 2});
             }},

        {.key = "wifiEnabled",
         .member = &C::wifiEnabled,
         .section = wifi,
         .label = "/lib/pages/setup/wifi_form/disabled/label",
         .gate = F::WIFI_ENABLED},
        {.key = "wifiSsid",
         .member = &C::wifiSsid,
         .section = wifi,
         .label = "/lib/pages/setup/wifi_form/ssid/label",
         .when = wifiOn,
         .onSave = trimmed,
         .text = &plainText,
         .followsTyping = true},
        {.key = "wifiSecurity",
         .member = &C::wifiSecurity,
         .section = wifi,
         .label = "/lib/pages/setup/wifi_form/security/label",
         .when = wifiNamed,
         .offered = [](const C &c) { return c.wifiSecurityOptions; },
         .known = [](const C &) { return SetupController::extendedWifiSecurityOptions(); }},
        {.key = "wifiUsername",
         .member = &C::wifiUsername,
         .section = wifi,
         .label = "/lib/pages/setup/wifi_form/username/label",
         .gate = F::WIFI_ENTERPISE,
         .hardware = Hardware::Esp32,
         .when = wifiEnterprise,
         .check =
             [](const C &, const StoredValue &value) {
                 // The check runs on the untrimmed text, since no onSave trims the user name.
                 return lengthCheck(textIn(value), 128,
                                    QStringLiteral("must be less that 128 characters"));
             },
         .text = &plainText},
        {.key = "wifiPassword",
         .member = &C::wifiPassword,
         .section = wifi,
         .label = "/lib/pages/setup/wifi_form/password/label",
         .when = wifiPasswordAsked,
         .check = wifiPasswordValue,
         .text = &plainText,
         .secrecy = Secrecy::KeptForNetwork},
        {.key = "wifiCertificate",
         .member = &C::wifiCertificate,
         .section = wifi,
         .label = "/lib/pages/setup/wifi_form/crt/label",
         .gate = F::WIFI_ENTERPISE,
         .hardware = Hardware::Esp32,
         .when = wifiEnterprise,
         .check = certificateValue,
         .text = &plainText},
        {.key = "wifiKey",
         .member = &C::wifiKey,
         .section = wifi,
         .label = "/lib/pages/setup/wifi_form/key/label",
         .gate = F::WIFI_ENTERPISE,
         .hardware = Hardware::Esp32,
         .when = wifiEnterprise,
         .check = wifiKeyValue,
         .text = &plainText,
         .secrecy = Secrecy::KeptForNetwork},
        {.key = "wifiDhcp",
         .member = &C::wifiDhcp,
         .section = wifi,
         .label = "/lib/pages/setup/wifi_form/network_type/label",
         .when = wifiNamed},
        {.key = "wifiStaticIp",
         .member = &C::wifiStaticIp,
         .section = wifi,
         .label = "/common/static/ip",
         .when = wifiStatic,
         .check = ipValue,
         .onSave = trimmed,
         .text = &plainText,
         .followsTyping = true,
         .perDevice = true},
        {.key = "wifiStaticSubmask",
         .member = &C::wifiStaticSubmask,
         .section = wifi,
         .label = "/common/static/submask",
         .when = wifiStatic,
         .check = ipValue,
         .onSave = trimmed,
         .text = &plainText,
         .followsTyping = true,
         .perDevice = true},
        {.key = "wifiStaticGateway",
         .member = &C::wifiStaticGateway,
         .section = wifi,
         .label = "/common/static/gateway",
         .when = wifiStatic,
         .check = ipValue,
         .onSave = trimmed,
         .text = &plainText,
         .followsTyping = true,
         .perDevice = true},
        {.key = "wifiStaticDns",
         .member = &C::wifiStaticDns,
         .section = wifi,
         .label = "/common/static/dns",
         .gate = F::WIFI_STATIC_DNS,
         .hiddenWithoutGate = true,
         .when = wifiStatic,
         .check = ipValue,
         .onSave = trimmed,
         .text = &plainText,
         .followsTyping = true,
         .perDevice = true},

        {.key = "ethernetDhcp",
         .member = &C::ethernetDhcp,
         .section = ethernet,
         .label = "/lib/pages/setup/ethernet_form/network_type/label",
         .hardware = Hardware::Ethernet},
        {.key = "ethernetStaticIp",
         .member = &C::ethernetStaticIp,
         .section = ethernet,
         .label = "/common/static/ip",
         .hardware = Hardware::Ethernet,
         .when = ethernetStatic,
         .check = ipValue,
         .text = &plainText,
         .followsTyping = true,
         .perDevice = true},
        {.key = "ethernetStaticSubmask",
         .member = &C::ethernetStaticSubmask,
         .section = ethernet,
         .label = "/common/static/submask",
         .hardware = Hardware::Ethernet,
         .when = ethernetStatic,
         .check = ipValue,
         .text = &plainText,
         .followsTyping = true,
         .perDevice = true},
        {.key = "ethernetStaticGateway",
         .member = &C::ethernetStaticGateway,
         .section = ethernet,
         .label = "/common/static/gateway",
         .hardware = Hardware::Ethernet,
         .when = ethernetStatic,
         .check = optionalIpValue,
         .onSave = trimmedOrNone,
         .text = &plainText,
         .followsTyping = true,
         .perDevice = true},
        {.key = "ethernetStaticDns",
         .member = &C::ethernetStaticDns,
         .section = ethernet,
         .label = "/common/static/dns",
         .hardware = Hardware::Ethernet,
         .when = ethernetStatic,
         .check = optionalIpValue,
         .onSave = trimmedOrNone,
         .text = &plainText,
         .followsTyping = true,
         .perDevice = true},

        {.key = "brokerUri",
         .member = &C::brokerUri,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/broker_uri/label",
         .check = [](const C &, const StoredValue &value) { return brokerCheck(textIn(value)); },
         .onSave = trimmed,
         .text = &plainText,
         .followsTyping = true},
        {.key = "brokerPort",
         .member = &C::brokerPort,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/broker_port/label",
         .when = brokerEntered,
         .check = unsignedValue,
         .text = &wholeNumber,
         .followsTyping = true},
        {.key = "brokerFreqSec",
         .member = &C::brokerFreqSec,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/frequency/label",
         .when = brokerEntered,
         .check = unsignedValue,
         .text = &wholeNumber,
         .followsTyping = true},
        {.key = "mqtt2ndClientId",
         .member = &C::mqtt2ndClientId,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/client_id/label",
         .gate = F::MQTT_CLIENT_ID,
         .when = brokerEntered,
         .check =
             [](const C &, const StoredValue &value) {
                 // The client ID is checked as typed. There is no onSave, so it is saved with any
                 // blanks it holds.
                 return lengthCheck(textIn(value), 2048,
                                    QStringLiteral("must be less that 2048 characters"));
             },
         .text = &plainText},
        {.key = "mqtt2ndFormat",
         .member = &C::mqtt2ndFormat,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/format/label",
         .gate = F::MQTT_CUSTOM_FORMAT,
         .when = brokerEntered,
         .offered = [](const C &c) { return c.mqttFormatOptions; }},
        {.key = "mqtt2ndTopicData",
         .member = &C::mqtt2ndTopicData,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/topic_data/label",
         .gate = F::MQTT_CUSTOM_FORMAT,
         .when = brokerEntered,
         .text = &plainText},
        {.key = "mqtt2ndTopicInfo",
         .member = &C::mqtt2ndTopicInfo,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/topic_info/label",
         .gate = F::MQTT_CUSTOM_FORMAT,
         .when = brokerEntered,
         .text = &plainText},
        {.key = "mqtt2ndUsername",
         .member = &C::mqtt2ndUsername,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/broker_username/label",
         .gate = F::MQTT_SERVER_CERTS,
         .when = brokerEntered,
         .text = &plainText},
        {.key = "mqtt2ndPassword",
         .member = &C::mqtt2ndPassword,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/broker_password/label",
         .gate = F::MQTT_SERVER_CERTS,
         .when = brokerEntered,
         .check = brokerPasswordValue,
         .text = &plainText,
         .secrecy = Secrecy::Kept},
        {.key = "mqtt2ndTlsEnabled",
         .member = &C::mqtt2ndTlsEnabled,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/broker_has_tls/label",
         .cutAt = ".",
         .gate = F::MQTT_SERVER_CERTS,
         .when = brokerEntered},
        {.key = "mqtt2ndServerCertificate",
         .member = &C::mqtt2ndServerCertificate,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/broker_server_cert/label",
         .gate = F::MQTT_SERVER_CERTS,
         .when = brokerSecure,
         .check = certificateValue,
         .text = &plainText},
        {.key = "mqtt2ndDeviceCertificate",
         .member = &C::mqtt2ndDeviceCertificate,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/crt/label",
         .gate = F::MQTT_DEVICE_CERTS,
         .when = brokerSecure,
         .check = deviceCertificateValue,
         .text = &plainText,
         .followsTyping = true},
        {.key = "mqtt2ndDevicePrivateKey",
         .member = &C::mqtt2ndDevicePrivateKey,
         .section = mqtt,
         .label = "/lib/pages/setup/mqtt_secondary_form/key/label",
         .gate = F::MQTT_DEVICE_CERTS,
         .when = brokerSecure,
         .check = deviceKeyValue,
         .text = &plainText,
         .followsTyping = true,
         .secrecy = Secrecy::Kept},

        {.key = "modbusAddress",
         .member = &C::modbusAddress,
         .section = modbus,
         .label = "/lib/pages/setup/modbus_form/modbus/address/label",
         .check = [](const C &,
                     const StoredValue &value) { return rangeCheck(integerIn(value), 0, 255); },
         .text = &lenientAddress,
         .followsTyping = true,
         .perDevice = true},
        {.key = "modbusRate",
         .member = &C::modbusRate,
         .section = modbus,
         .label = "/lib/pages/setup/modbus_form/modbus/rate/label",
         .when = modbusOn,
         .offered = [](const C &c) { return c.modbusRateOptions; }},
        {.key = "modbusParity",
         .member = &C::modbusParity,
         .section = modbus,
         .label = "/lib/pages/setup/modbus_form/modbus/parity/label",
         .when = modbusOn,
         .offered = [](const C &c) { return c.modbusParityOptions; }},
        {.key = "aqiStandard",
         .member = &C::aqiStandard,
         .section = aqi,
         .label = "/lib/pages/setup/aqi_form/aqi_standard/label",
         .when = modbusOn,
         .offered = [](const C &c) { return c.aqiStandardOptions; }},
        {.key = "pm25AqiEnabled",
         .member = &C::pm25AqiEnabled,
         .section = aqi,
         .label = "PM2.5",
         .when = modbusOn},
        {.key = "tvocAqiEnabled",
         .member = &C::tvocAqiEnabled,
         .section = aqi,
         .label = "TVOC",
         .when = modbusOn},
        {.key = "coAqiEnabled",
         .member = &C::coAqiEnabled,
         .section = aqi,
         .label = "CO",
         .when = modbusOn},
        {.key = "co2AqiEnabled",
         .member = &C::co2AqiEnabled,
         .section = aqi,
         .label = "CO2",
         .when = modbusOn},
        {.key = "hchoAqiEnabled",
         .member = &C::hchoAqiEnabled,
         .section = aqi,
         .label = "HCHO",
         .when = modbusOn},

        {.key = "bacnetId",
         .member = &C::bacnetId,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_id/label",
         .gate = F::BACNET,
         .check = [](const C &,
                     const StoredValue &value) { return rangeCheck(integerIn(value), 0, 4194303); },
         .text = &strictAddress,
         .followsTyping = true,
         .perDevice = true},
        {.key = "bacnetPort",
         .member = &C::bacnetPort,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_port/label",
         .gate = F::BACNET,
         .when = bacnetOn,
         .check = portValue,
         .text = &reportedNumber},
        {.key = "bacnetForeignIp",
         .member = &C::bacnetForeignIp,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_bbmd_ip/label",
         .gate = F::BACNET_BBMD,
         .when = bacnetOn,
         .check = optionalIpValue,
         .onSave = trimmed,
         .text = &plainText},
        {.key = "bacnetBbmdTime",
         .member = &C::bacnetBbmdTime,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_bbmd_time/label",
         .gate = F::BACNET_BBMD,
         .when = bacnetOn,
         .check = [](const C &,
                     const StoredValue &value) { return rangeCheck(integerIn(value), 0, 86400); },
         .text = &reportedNumber},
        // The length counts the blanks typed; the name is saved without them.
        {.key = "bacnetName",
         .member = &C::bacnetName,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_name/label",
         .gate = F::BACNET_NAME,
         .when = bacnetOn,
         .check =
             [](const C &, const StoredValue &value) {
                 // The limit counts the untrimmed text. For example, 39 letters followed by two
                 // blanks is 41 characters and fails, even though the saved name would hold only
                 // 39.
                 return lengthCheck(textIn(value), 40,
                                    QStringLiteral("should be less or equal to 40 characters."));
             },
         .onSave = trimmed,
         .text = &plainText,
         .perDevice = true},
        {.key = "bacnetCo2Cov",
         .member = &C::bacnetCo2Cov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_co2_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        {.key = "bacnetHumidCov",
         .member = &C::bacnetHumidCov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_humid_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        {.key = "bacnetO3Cov",
         .member = &C::bacnetO3Cov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_o3_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        {.key = "bacnetPm10Cov",
         .member = &C::bacnetPm10Cov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_pm10_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        {.key = "bacnetPm25Cov",
         .member = &C::bacnetPm25Cov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_pm25_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        {.key = "bacnetSensor0LifespanCov",
         .member = &C::bacnetSensor0LifespanCov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_sensor0_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        {.key = "bacnetSensor1LifespanCov",
         .member = &C::bacnetSensor1LifespanCov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_sensor1_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        {.key = "bacnetTempCov",
         .member = &C::bacnetTempCov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_temp_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        {.key = "bacnetTvocCov",
         .member = &C::bacnetTvocCov,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_tvoc_cov/label",
         .gate = F::BACNET_COV,
         .when = bacnetOn,
         .check = covValue,
         .text = &decimal},
        // BACnet/IPv6 is offered from the firmware that has it.
        {.key = "activeDatalink",
         .member = &C::activeDatalink,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/active_datalink/label",
         .gate = F::BACNET_MSTP,
         .hardware = Hardware::Esp32,
         .offered =
             [](const C &c) {
                 // Starts from the full list the controller holds and removes options from that
                 // copy, so the controller's own list is left unchanged.
                 SetupOptions options = c.activeDatalinkOptions;
                 // Without F::BACNET_IPV6, any option whose value reads as 2 is removed. The known
                 // list below keeps the full set, so a stored 2 still matches a known option.
                 if (!c.device().hasDconfigFeature(F::BACNET_IPV6))
                     options.removeIf(
                         [](const SetupOption &option) { return option.value.toLongLong() == 2; });
                 // With IPv6 present, the offered list equals the known list.
                 return options;
             },
         .known = [](const C &c) { return c.activeDatalinkOptions; }},
        {.key = "ipv6MulticastAddress",
         .member = &C::ipv6MulticastAddress,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/ipv6_multicast_address/label",
         .gate = F::BACNET_IPV6,
         .hardware = Hardware::Esp32,
         .controlUngated = true,
         .when = datalinkIpv6,
         .offered = [](const C &c) { return c.ipv6MulticastOptions; }},
        {.key = "mstpBaudrate",
         .member = &C::mstpBaudrate,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/bacnet_mstp_baudrate/label",
         .gate = F::BACNET_MSTP,
         .hardware = Hardware::Esp32,
         .hiddenWithoutGate = true,
         .when = datalinkMstp,
         .offered = [](const C &c) { return c.mstpBaudrateOptions; }},
        {.key = "mstpMaxMaster",
         .member = &C::mstpMaxMaster,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/mstp_max_master/label",
         .gate = F::BACNET_MSTP,
         .hardware = Hardware::Esp32,
         .hiddenWithoutGate = true,
         .when = datalinkMstp,
         .check = [](const C &,
                     const StoredValue &value) { return rangeCheck(integerIn(value), 2, 127); },
         .text = &reportedNumber},
        {.key = "mstpMacAddr",
         .member = &C::mstpMacAddr,
         .section = bacnet,
         .label = "/lib/pages/setup/bacnet_form/mstp_mac_addr/label",
         .gate = F::BACNET_MSTP,
         .hardware = Hardware::Esp32,
         .hiddenWithoutGate = true,
         .when = datalinkMstp,
         .check = [](const C &,
                     const StoredValue &value) { return rangeCheck(integerIn(value), 0, 254); },
         .text = &reportedNumber,
         .perDevice = true},

        {.key = "ntpHostname",
         .member = &C::ntpHostname,
         .section = ntp,
         .label = "/lib/pages/setup/ntp_form/hostname/label",
         .gate = F::NTP,
         .onSave = blankAsEmpty,
         .text = &plainText,
         .followsTyping = true},
        {.key = "ntpDhcpEnabled",
         .member = &C::ntpDhcpEnabled,
         .section = ntp,
         .label = "/lib/pages/setup/ntp_form/dhcp_enable/label",
         .gate = F::NTP_DHCP_ENABLE,
         .alsoGate = F::NTP,
         .when = ntpUnnamed},
        {.key = "ntpPort",
         .member = &C::ntpPort,
         .section = ntp,
         .label = "/lib/pages/setup/ntp_form/port/label",
         .gate = F::NTP,
         .when = ntpNamed,
         .check = portValue,
         .text = &reportedNumber},

        {.key = "proxyHostname",
         .member = &C::proxyHostname,
         .section = proxy,
         .label = "/lib/pages/setup/proxy_form/hostname/label",
         .gate = F::PROXY,
         .text = &plainText,
         .followsTyping = true},
        {.key = "proxyPort",
         .member = &C::proxyPort,
         .section = proxy,
         .label = "/lib/pages/setup/proxy_form/port/label",
         .gate = F::PROXY,
         .when = proxyNamed,
         .check = portValue,
         .text = &reportedNumberOrEmpty},
        {.key = "proxyCertificate",
         .member = &C::proxyCertificate,
         .section = proxy,
         .label = "/lib/pages/setup/proxy_form/certificate/label",
         .gate = F::PROXY,
         .when = proxyNamed,
         .check = certificateValue,
         .text = &plainText},

        {.key = "primaryMqttAutoReboot",
         .member = &C::primaryMqttAutoReboot,
         .section = system,
         .label = "/lib/pages/setup/mqtt_primary_form/info",
         .cutAt = " (",
         .gate = F::AUTO_REBOOT_MQTT},
        {.key = "standby",
         .member = &C::standby,
         .section = system,
         .label = "/lib/pages/setup/system_form/sleep_mode/label",
         .cutAt = " ("},
        {.key = "apTimeoutSecs",
         .member = &C::apTimeoutSecs,
         .section = system,
         .label = "/lib/pages/setup/dap_timeout/info",
         .cutAt = " (",
         .gate = F::DAP_TIMEOUT},
        {.key = "ipv6Force",
         .member = &C::ipv6Force,
         .section = system,
         .label = "/lib/pages/setup/system_form/ipv6_force/label",
         .gate = F::IPV6,
         .hardware = Hardware::Esp32},

        // No control on the page: carried over from the monitor that was read.
        {.key = "primaryMqttEnabled",
         .member = &C::primaryMqttEnabled,
         .section = "/lib/pages/setup/mqtt_primary_form/title",
         .label = "/lib/pages/setup/mqtt_primary_form/status/label",
         .gate = F::MQTT_PRIMARY_ENABLE,
         .control = false},
        {.key = "insecureDownloadsAllowed",
         .member = &C::insecureDownloadsAllowed,
         .section = system,
         .label = "/lib/pages/setup/system_form/insecure_downloads_allowed/label",
         .gate = F::INSECURE_DOWNLOADS_ALLOWED,
         .control = false},
        {.key = "tempOffset",
         .member = &C::tempOffset,
         .section = system,
         .label = "/lib/pages/setup/dtemp_offset/info",
         .cutAt = ", ",
         .gate = F::TEMP_OFFSET,
         .control = false},
        {.key = "humidOffset",
         .member = &C::humidOffset,
         .section = system,
         .label = "/lib/pages/setup/dhumid_offset/info",
         .cutAt = ", ",
         .gate = F::HUMID_OFFSET,
         .control = false},
    };
    // Returns a reference to the static vector. It stays valid for the rest of the program and is
    // the same object on every call.
    return settings;
}

} // namespace

// The only function here outside the anonymous namespace. Code beyond this unit reaches the table
// only through it, including findSetting, which entered uses.
const std::vector<Setting> &settings() {
    return table();
}

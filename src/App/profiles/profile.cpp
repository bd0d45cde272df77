/*
 * Maps the setup controller's settings to named, typed profile entries and back. A fixed table of
 * Binding rows pairs each setting key with a pointer to a SetupController member, an optional
 * device feature and translation keys for its label; the row's position is the field number in
 * stored records. profileSettings derives the public ProfileSetting list from that table. Profile
 * converts to and from a StoredRecord, type-checking each value, captureProfile reads a controller
 * into a Profile, and applyProfile writes one back only after every entry has passed. Passwords
 * and private keys are not in the table and travel separately in ProfileSecrets.
 */
#include "profile.h"

#include "base/errors.h"
#include "base/messages.h"
#include "db/store.h"
#include "pages/setup/setupcontroller.h"
#include "widgets/secretfields.h"

#include <algorithm>
#include <map>
#include <variant>

namespace {

using C = SetupController;
using F = DCONFIG_FEATURE;

// Where a setting lives in the controller.
using Member =
    std::variant<bool C::*, qint64 C::*, double C::*, QString C::*, std::optional<qint64> C::*>;

// One row of the settings table. The variant alternative held in `member` decides both the stored
// value type and whether the setting may be null.
struct Binding {
    // Serves both as the profile entry name and as the lookup key used by findProfileSetting.
    const char *key;
    Member member;
    // Empty for settings every model has; unsupportedSettings never reports those.
    std::optional<F> feature;
    // The section heading and the field's label, as translation keys; a label that is not a
    // key is shown as written.
    const char *section;
    // Entries such as "PM2.5" do not start with '/', so labelText shows them as written.
    const char *label;
    // Where the label is a whole sentence, it is cut before this text.
    const char *cutAt = nullptr;
    // The page saves the text trimmed.
    bool trimmed = false;
};

// Field numbers are the positions in this list: append only, never reorder or remove.
const std::vector<Binding> &bindings() {
    // Section keys shared by several rows, named once so that all rows of a section use the same
    // heading.
    static const char *const wifi = "/common/wifi";
    static const char *const mqtt = "/lib/pages/setup/mqtt_secondary_form/title";
    static const char *const aqi = "/lib/pages/setup/aqi_form/title";
    static const char *const bacnet = "/lib/pages/setup/bacnet_form/title";
    static const char *const ntp = "/lib/pages/setup/ntp_form/title";
    static const char *const proxy = "/lib/pages/setup/proxy_form/title";
    static const char *const system = "/lib/pages/setup/system_form/title";
    // Static, so the table is built once on first use and references into it stay valid. The table
    // has 57 rows, numbered 0 to 56 in order; profileSettings casts each index to uint8, so the
    // table must stay below 256 rows.
    static const std::vector<Binding> table = {
        {"preferredConnection", &C::preferredConnection, F::PREFERRED_CONNECTION,
         "/lib/pages/setup/preferred_connection_form/title",
         "/lib/pages/setup/preferred_connection_form/interface/label"},

        {"wifiEnabled", &C::wifiEnabled, F::WIFI_ENABLED, wifi,
         "/lib/pages/setup/wifi_form/disabled/label"},
        {"wifiSsid", &C::wifiSsid, std::nullopt, wifi, "/lib/pages/setup/wifi_form/ssid/label",
         nullptr, true},
        {"wifiSecurity", &C::wifiSecurity, std::nullopt, wifi,
         "/lib/pages/setup/wifi_form/security/label"},
        {"wifiUsername", &C::wifiUsername, F::WIFI_ENTERPISE, wifi,
         "/lib/pages/setup/wifi_form/username/label"},
        {"wifiCertificate", &C::wifiCertificate, F::WIFI_ENTERPISE, wifi,
         "/lib/pages/setup/wifi_form/crt/label"},
        {"wifiDhcp", &C::wifiDhcp, std::nullopt, wifi,
         "/lib/pages/setup/wifi_form/network_type/label"},

        {"ethernetDhcp", &C::ethernetDhcp, std::nullopt, "/common/ethernet",
         "/lib/pages/setup/ethernet_form/network_type/label"},

        {"brokerUri", &C::brokerUri, std::nullopt, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/broker_uri/label", nullptr, true},
        {"brokerPort", &C::brokerPort, std::nullopt, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/broker_port/label"},
        {"brokerFreqSec", &C::brokerFreqSec, std::nullopt, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/frequency/label"},
        {"mqtt2ndClientId", &C::mqtt2ndClientId, F::MQTT_CLIENT_ID, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/client_id/label"},
        {"mqtt2ndFormat", &C::mqtt2ndFormat, F::MQTT_CUSTOM_FORMAT, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/format/label"},
        {"mqtt2ndTopicData", &C::mqtt2ndTopicData, F::MQTT_CUSTOM_FORMAT, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/topic_data/label"},
        {"mqtt2ndTopicInfo", &C::mqtt2ndTopicInfo, F::MQTT_CUSTOM_FORMAT, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/topic_info/label"},
        {"mqtt2ndUsername", &C::mqtt2ndUsername, F::MQTT_SERVER_CERTS, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/broker_username/label"},
        {"mqtt2ndTlsEnabled", &C::mqtt2ndTlsEnabled, F::MQTT_SERVER_CERTS, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/broker_has_tls/label", "."},
        {"mqtt2ndServerCertificate", &C::mqtt2ndServerCertificate, F::MQTT_SERVER_CERTS, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/broker_server_cert/label"},
        {"mqtt2ndDeviceCertificate", &C::mqtt2ndDeviceCertificate, F::MQTT_DEVICE_CERTS, mqtt,
         "/lib/pages/setup/mqtt_secondary_form/crt/label"},

        {"modbusRate", &C::modbusRate, std::nullopt, "/lib/pages/setup/modbus_form/modbus",
         "/lib/pages/setup/modbus_form/modbus/rate/label"},
        {"modbusParity", &C::modbusParity, std::nullopt, "/lib/pages/setup/modbus_form/modbus",
         "/lib/pages/setup/modbus_form/modbus/parity/label"},
        {"aqiStandard", &C::aqiStandard, std::nullopt, aqi,
         "/lib/pages/setup/aqi_form/aqi_standard/label"},
        {"pm25AqiEnabled", &C::pm25AqiEnabled, std::nullopt, aqi, "PM2.5"},
        {"tvocAqiEnabled", &C::tvocAqiEnabled, std::nullopt, aqi, "TVOC"},
        {"coAqiEnabled", &C::coAqiEnabled, std::nullopt, aqi, "CO"},
        {"co2AqiEnabled", &C::co2AqiEnabled, std::nullopt, aqi, "CO2"},
        {"hchoAqiEnabled", &C::hchoAqiEnabled, std::nullopt, aqi, "HCHO"},

        {"bacnetPort", &C::bacnetPort, F::BACNET, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_port/label"},
        {"bacnetForeignIp", &C::bacnetForeignIp, F::BACNET_BBMD, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_bbmd_ip/label", nullptr, true},
        {"bacnetBbmdTime", &C::bacnetBbmdTime, F::BACNET_BBMD, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_bbmd_time/label"},
        {"bacnetCo2Cov", &C::bacnetCo2Cov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_co2_cov/label"},
        {"bacnetHumidCov", &C::bacnetHumidCov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_humid_cov/label"},
        {"bacnetO3Cov", &C::bacnetO3Cov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_o3_cov/label"},
        {"bacnetPm10Cov", &C::bacnetPm10Cov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_pm10_cov/label"},
        {"bacnetPm25Cov", &C::bacnetPm25Cov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_pm25_cov/label"},
        {"bacnetSensor0LifespanCov", &C::bacnetSensor0LifespanCov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_sensor0_cov/label"},
        {"bacnetSensor1LifespanCov", &C::bacnetSensor1LifespanCov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_sensor1_cov/label"},
        {"bacnetTempCov", &C::bacnetTempCov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_temp_cov/label"},
        {"bacnetTvocCov", &C::bacnetTvocCov, F::BACNET_COV, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_tvoc_cov/label"},
        {"activeDatalink", &C::activeDatalink, F::BACNET_MSTP, bacnet,
         "/lib/pages/setup/bacnet_form/active_datalink/label"},
        // Shown for BACnet/IPv6 only; monitors without it never receive it.
        {"ipv6MulticastAddress", &C::ipv6MulticastAddress, F::BACNET_IPV6, bacnet,
         "/lib/pages/setup/bacnet_form/ipv6_multicast_address/label"},
        {"mstpBaudrate", &C::mstpBaudrate, F::BACNET_MSTP, bacnet,
         "/lib/pages/setup/bacnet_form/bacnet_mstp_baudrate/label"},
        {"mstpMaxMaster", &C::mstpMaxMaster, F::BACNET_MSTP, bacnet,
         "/lib/pages/setup/bacnet_form/mstp_max_master/label"},

        {"ntpHostname", &C::ntpHostname, F::NTP, ntp, "/lib/pages/setup/ntp_form/hostname/label"},
        {"ntpDhcpEnabled", &C::ntpDhcpEnabled, F::NTP_DHCP_ENABLE, ntp,
         "/lib/pages/setup/ntp_form/dhcp_enable/label"},
        {"ntpPort", &C::ntpPort, F::NTP, ntp, "/lib/pages/setup/ntp_form/port/label"},

        {"proxyHostname", &C::proxyHostname, F::PROXY, proxy,
         "/lib/pages/setup/proxy_form/hostname/label"},
        {"proxyPort", &C::proxyPort, F::PROXY, proxy, "/lib/pages/setup/proxy_form/port/label"},
        {"proxyCertificate", &C::proxyCertificate, F::PROXY, proxy,
         "/lib/pages/setup/proxy_form/certificate/label"},

        {"primaryMqttAutoReboot", &C::primaryMqttAutoReboot, F::AUTO_REBOOT_MQTT, system,
         "/lib/pages/setup/mqtt_primary_form/info", " ("},
        {"standby", &C::standby, std::nullopt, system,
         "/lib/pages/setup/system_form/sleep_mode/label", " ("},
        {"apTimeoutSecs", &C::apTimeoutSecs, F::DAP_TIMEOUT, system,
         "/lib/pages/setup/dap_timeout/info", " ("},
        {"ipv6Force", &C::ipv6Force, F::IPV6, system,
         "/lib/pages/setup/system_form/ipv6_force/label"},

        // Not on the page: carried over from the monitor that was read.
        {"primaryMqttEnabled", &C::primaryMqttEnabled, F::MQTT_PRIMARY_ENABLE,
         "/lib/pages/setup/mqtt_primary_form/title",
         "/lib/pages/setup/mqtt_primary_form/status/label"},
        {"insecureDownloadsAllowed", &C::insecureDownloadsAllowed, F::INSECURE_DOWNLOADS_ALLOWED,
         system, "/lib/pages/setup/system_form/insecure_downloads_allowed/label"},
        {"tempOffset", &C::tempOffset, F::TEMP_OFFSET, system, "/lib/pages/setup/dtemp_offset/info",
         ", "},
        {"humidOffset", &C::humidOffset, F::HUMID_OFFSET, system,
         "/lib/pages/setup/dhumid_offset/info", ", "},
    };
    return table;
}

// A label is treated as a translation key only when it starts with '/': "/common/wifi" is looked
// up, while "CO2" is returned unchanged.
QString labelText(const char *label) {
    const QString text = QString::fromUtf8(label);
    return text.startsWith(QLatin1Char('/')) ? msg(text) : text;
}

// Builds "Section: Label". With cutAt " (" and a label "Abc (def)", indexOf returns 3 and "Abc"
// remains. A cut position of 0 or a missing cut text (-1) leaves the label whole, so a label is
// never emptied.
QString labelOf(const Binding &binding) {
    QString label = labelText(binding.label);
    if (binding.cutAt) {
        const qsizetype cut = label.indexOf(QString::fromLatin1(binding.cutAt));
        if (cut > 0)
            label.truncate(cut);
    }
    return labelText(binding.section) + QStringLiteral(": ") + label;
}

// Both qint64 and std::optional<qint64> members fall through to Int; whether null is allowed is
// recorded separately in profileSettings.
ValueType typeOf(const Member &member) {
    return std::visit(
        [](auto pointer) {
            using T = std::remove_cvref_t<decltype(std::declval<C>().*pointer)>;
            if constexpr (std::is_same_v<T, bool>)
                return ValueType::Bool;
            else if constexpr (std::is_same_v<T, double>)
                return ValueType::Double;
            else if constexpr (std::is_same_v<T, QString>)
                return ValueType::Text;
            else
                return ValueType::Int;
        },
        member);
}

// Converts a controller field into a StoredValue. An empty optional becomes std::monostate, the
// Null value. Text marked `trimmed` is trimmed, so a captured profile holds what the page would
// save. Other types are returned as they are.
StoredValue read(const Binding &binding, const C &controller) {
    return std::visit(
        [&](auto pointer) -> StoredValue {
            const auto &value = controller.*pointer;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::optional<qint64>>)
                return value ? StoredValue(*value) : StoredValue(std::monostate{});
            else if constexpr (std::is_same_v<T, QString>)
                return binding.trimmed ? value.trimmed() : value;
            else
                return value;
        },
        binding.member);
}

// `value` has the setting's type (checked before).
void write(const Binding &binding, const StoredValue &value, C &controller) {
    // For an optional member, any value that is not a qint64 clears it. For the others,
    // std::get<T> throws std::bad_variant_access on a type mismatch, which is why every caller
    // checks fits() first.
    std::visit(
        [&](auto pointer) {
            auto &field = controller.*pointer;
            using T = std::remove_cvref_t<decltype(field)>;
            // After fits(), the only non-integer value allowed here is Null.
            if constexpr (std::is_same_v<T, std::optional<qint64>>) {
                if (const qint64 *number = std::get_if<qint64>(&value))
                    field = *number;
                else
                    field = std::nullopt;
            } else {
                field = std::get<T>(value);
            }
        },
        binding.member);
}

// Uses at(), so a field number past the table throws std::out_of_range instead of reading beyond
// it.
const Binding &bindingAt(std::size_t index) {
    return bindings().at(index);
}

// The initial values of a new controller, by field number. A controller's constructor reads
// neither the monitor nor the store, so a placeholder of each will do.
const std::vector<StoredValue> &initialValues() {
    // Built once, in field order and with the same length as bindings(), so initial[setting.field]
    // lines up with each setting.
    static const std::vector<StoredValue> values = [] {
        Store unopened;
        const SetupController fresh(Device{}, unopened);
        std::vector<StoredValue> result;
        for (const Binding &binding : bindings())
            result.push_back(read(binding, fresh));
        return result;
    }();
    return values;
}

// No conversion between types: an Int setting given a Double fails. Null passes only for nullable
// settings, which are the optional<qint64> members.
bool fits(const ProfileSetting &setting, const StoredValue &value) {
    const ValueType type = valueType(value);
    return type == setting.type || (setting.nullable && type == ValueType::Null);
}

// The FormatError carries the profile name or record key as well as the message.
[[noreturn]] void fail(const QString &key, const QString &message) {
    throw FormatError(key.toStdString(), message.toStdString());
}

// Names the expected type for error messages and appends " or null" when the setting is nullable.
QString describe(const ProfileSetting &setting) {
    return setting.nullable ? QStringLiteral("%1 or null").arg(valueTypeName(setting.type))
                            : valueTypeName(setting.type);
}

} // namespace

// Tables are cached per language in a std::map. Inserting a new language does not move existing
// entries, so a vector returned for an earlier language stays valid. Each row's field number is
// its table index, and nullable is true exactly for optional<qint64> members.
const std::vector<ProfileSetting> &profileSettings() {
    // Labels in the language current at the call; a table once made is kept, so that what an
    // earlier call returned stays valid after the language changes.
    static std::map<QString, std::vector<ProfileSetting>> byLanguage;
    const QString language = Messages::instance().language();
    auto it = byLanguage.find(language);
    if (it == byLanguage.end()) {
        std::vector<ProfileSetting> settings;
        const std::vector<Binding> &table = bindings();
        settings.reserve(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Binding &binding = table[i];
            settings.push_back({static_cast<std::uint8_t>(i), QString::fromLatin1(binding.key),
                                typeOf(binding.member),
                                std::holds_alternative<std::optional<qint64> C::*>(binding.member),
                                binding.feature, labelOf(binding)});
        }
        it = byLanguage.emplace(language, std::move(settings)).first;
    }
    return it->second;
}

// Linear search by key over the table for the current language. The returned pointer points into
// that vector, which applyProfile relies on to recover the field index.
const ProfileSetting *findProfileSetting(const QString &key) {
    for (const ProfileSetting &setting : profileSettings()) {
        if (setting.key == key)
            return &setting;
    }
    return nullptr;
}

// True only when all four secrets are empty, which includes secrets captureSecrets blanked because
// keepUnchanged held for them.
bool ProfileSecrets::isEmpty() const {
    return wifiPassword.isEmpty() && wifiKey.isEmpty() && mqtt2ndPassword.isEmpty() &&
           mqtt2ndDevicePrivateKey.isEmpty();
}

// Gives one "Section: Field" label per non-empty secret, in a fixed order: Wi-Fi password, Wi-Fi
// key, MQTT password, MQTT key.
QStringList ProfileSecrets::labels() const {
    const auto label = [](const char *section, const char *field) {
        return msg(QString::fromLatin1(section)) + QStringLiteral(": ") +
               msg(QString::fromLatin1(field));
    };
    QStringList result;
    if (!wifiPassword.isEmpty())
        result << label("/common/wifi", "/lib/pages/setup/wifi_form/password/label");
    if (!wifiKey.isEmpty())
        result << label("/common/wifi", "/lib/pages/setup/wifi_form/key/label");
    if (!mqtt2ndPassword.isEmpty())
        result << label("/lib/pages/setup/mqtt_secondary_form/title",
                        "/lib/pages/setup/mqtt_secondary_form/broker_password/label");
    if (!mqtt2ndDevicePrivateKey.isEmpty())
        result << label("/lib/pages/setup/mqtt_secondary_form/title",
                        "/lib/pages/setup/mqtt_secondary_form/key/label");
    return result;
}

// Throws FormatError, naming the profile, for any key not in the table or any value whose type
// does not fit the setting. No partial record is returned.
StoredValue Profile::toStoredValue() const {
    StoredRecord record;
    record.type = recordType;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const ProfileSetting *setting = findProfileSetting(it.key());
        if (!setting)
            fail(name, QStringLiteral("unknown setting \"%1\"").arg(it.key()));
        if (!fits(*setting, it.value())) {
            fail(name,
                 QStringLiteral("setting \"%1\" must be %2, found %3")
                     .arg(it.key(), describe(*setting), valueTypeName(valueType(it.value()))));
        }
        // The setting's field number, not its key, is what the record stores.
        record.fields.push_back({setting->field, it.value()});
    }
    // In field order, whatever the order of the keys.
    std::sort(record.fields.begin(), record.fields.end(),
              [](const StoredField &a, const StoredField &b) { return a.number < b.number; });
    return record;
}

// Fails on three conditions: the value is not a record, the record type differs, or a known field
// holds a value of the wrong type. Field numbers past the table are skipped rather than failing.
Profile Profile::fromStoredValue(const StoredValue &value, const QString &key) {
    const StoredRecord *record = std::get_if<StoredRecord>(&value);
    if (!record) {
        fail(key, QStringLiteral("expected a profile record, found %1")
                      .arg(valueTypeName(valueType(value))));
    }
    if (record->type != recordType) {
        fail(key,
             QStringLiteral("expected record type %1, found %2").arg(recordType).arg(record->type));
    }
    const std::vector<ProfileSetting> &settings = profileSettings();
    Profile profile;
    profile.name = key;
    for (const StoredField &field : record->fields) {
        // A newer tool may have added settings this one does not know.
        if (field.number >= settings.size())
            continue;
        // A field number indexes the table directly, so field 1 is always "wifiEnabled", whatever
        // order the fields are stored in.
        const ProfileSetting &setting = settings[field.number];
        if (!fits(setting, field.value)) {
            fail(key,
                 QStringLiteral("field %1 (%2): expected %3, found %4")
                     .arg(field.number)
                     .arg(setting.key, describe(setting), valueTypeName(valueType(field.value))));
        }
        profile.values.insert(setting.key, field.value);
    }
    return profile;
}

// Reads every table row, feature-gated or not, so a captured profile holds all 57 keys. Secrets
// are never included.
Profile captureProfile(const QString &name, const SetupController &controller) {
    Profile profile;
    profile.name = name;
    const std::vector<Binding> &table = bindings();
    for (const Binding &binding : table)
        profile.values.insert(QString::fromLatin1(binding.key), read(binding, controller));
    return profile;
}

// A secret for which keepUnchanged holds becomes an empty string. isEmpty, labels and applyProfile
// then treat it as absent.
ProfileSecrets captureSecrets(const SetupController &controller) {
    const auto known = [](const QString &secret) {
        return keepUnchanged(secret) ? QString() : secret;
    };
    return {known(controller.wifiPassword), known(controller.wifiKey),
            known(controller.mqtt2ndPassword), known(controller.mqtt2ndDevicePrivateKey)};
}

// Keys absent from the profile leave their controller fields as they were. Writes happen in the
// order of the profile's keys.
void applyProfile(const Profile &profile, const ProfileSecrets &secrets,
                  SetupController &controller) {
    const std::vector<ProfileSetting> &settings = profileSettings();
    // Every value is checked before any is written, so a bad profile changes nothing.
    std::vector<std::pair<std::size_t, const StoredValue *>> writes;
    for (auto it = profile.values.cbegin(); it != profile.values.cend(); ++it) {
        const ProfileSetting *setting = findProfileSetting(it.key());
        if (!setting)
            fail(profile.name, QStringLiteral("unknown setting \"%1\"").arg(it.key()));
        if (!fits(*setting, it.value())) {
            fail(profile.name,
                 QStringLiteral("setting \"%1\" must be %2, found %3")
                     .arg(it.key(), describe(*setting), valueTypeName(valueType(it.value()))));
        }
        // Both findProfileSetting and this function read profileSettings() for the same language,
        // so the pointer difference is the field number used by bindingAt.
        writes.emplace_back(std::size_t(setting - settings.data()), &it.value());
    }
    for (const auto &[index, value] : writes)
        write(bindingAt(index), *value, controller);

    // An empty secret keeps the controller's current value instead of clearing it.
    const auto replace = [](QString &field, const QString &secret) {
        if (!secret.isEmpty())
            field = secret;
    };
    replace(controller.wifiPassword, secrets.wifiPassword);
    replace(controller.wifiKey, secrets.wifiKey);
    replace(controller.mqtt2ndPassword, secrets.mqtt2ndPassword);
    replace(controller.mqtt2ndDevicePrivateKey, secrets.mqtt2ndDevicePrivateKey);
}

QList<UnsupportedSetting> unsupportedSettings(const Profile &profile, const QString &model,
                                              const QString &firmware) {
    // The firmware is read for a model the feature table knows, even when nothing would need
    // it; for any other model nothing is supported and the version is never read.
    const auto &features = dconfigFeatureTable();
    for (auto it = features.cbegin(); it != features.cend(); ++it) {
        if (!getFeatureVersion(it.key(), model).isEmpty()) {
            versionKey(firmware);
            break;
        }
    }
    // A setting whose profile value equals a new controller's initial value is not reported, and
    // neither is a key the profile lacks.
    const std::vector<StoredValue> &initial = initialValues();
    QList<UnsupportedSetting> result;
    for (const ProfileSetting &setting : profileSettings()) {
        if (!setting.feature)
            continue;
        const auto it = profile.values.constFind(setting.key);
        if (it == profile.values.cend() || it.value() == initial[setting.field])
            continue;
        // A model without an entry for the feature never reads the version, as on the page.
        if (hasDconfigFeatureCheck(*setting.feature, model, firmware))
            continue;
        // The reported firmware is the feature's version for this model. It is empty when the
        // model has no entry, which describeUnsupported shows as "not on this model".
        result.append({setting.key, setting.label, getFeatureVersion(*setting.feature, model)});
    }
    return result;
}

// Returns an empty string when the name is acceptable, otherwise the first problem found. The
// length limit counts code points from toUcs4, so a character outside the BMP counts once although
// it takes two QChars.
QString profileNameProblem(const QString &name) {
    if (name.isEmpty())
        return QStringLiteral("A profile name cannot be empty.");
    const QList<uint> characters = name.toUcs4();
    if (characters.size() > kMaxProfileNameChars)
        return QStringLiteral("A profile name has at most %1 characters; this one has %2.")
            .arg(kMaxProfileNameChars)
            .arg(characters.size());
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (c == U'/' || c == U'\\')
            return QStringLiteral("A profile name cannot contain \"/\" or \"\\\".");
        // Control, format (bidirectional controls, zero-width characters), surrogate, private
        // and unassigned code points are not printable; line and paragraph separators break a
        // line wherever the name is shown.
        const QChar::Category category = QChar::category(c);
        // The reported code point is upper-case hex padded to four digits, and the position is
        // 1-based. For example, U+200B as the third code point gives "U+200B at position 3", and
        // code 7 gives "U+0007".
        if (!QChar::isPrint(c) || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return QStringLiteral("A profile name cannot contain control or invisible "
                                  "characters (U+%1 at position %2).")
                .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                .arg(i + 1);
    }
    return {};
}

// Returns an empty string for an empty list. Two settings A and B give "2 settings need newer
// firmware: A (x), B (not on this model)", where x is A's firmware string; a single setting uses
// the singular wording.
QString describeUnsupported(const QList<UnsupportedSetting> &settings) {
    if (settings.isEmpty())
        return {};
    QStringList parts;
    for (const UnsupportedSetting &setting : settings) {
        parts << (setting.firmware.isEmpty()
                      ? QStringLiteral("%1 (not on this model)").arg(setting.label)
                      : QStringLiteral("%1 (%2)").arg(setting.label, setting.firmware));
    }
    const QString count =
        settings.size() == 1
            ? QStringLiteral("1 setting needs newer firmware")
            : QStringLiteral("%1 settings need newer firmware").arg(settings.size());
    return count + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

#include "profile.h"

#include "base/errors.h"
#include "base/messages.h"
#include "config/keepsentinel.h"
#include "config/setting.h"
#include "config/setupcontroller.h"
#include "db/store.h"

#include <algorithm>
#include <map>
#include <variant>

namespace {

// The settings a profile carries, by field number: the position in this list. Append only,
// never reorder or remove: stored profiles are read by these numbers.
const char *const fieldKeys[] = {
    "preferredConnection",
    "wifiEnabled",
    "wifiSsid",
    "wifiSecurity",
    "wifiUsername",
    "wifiCertificate",
    "wifiDhcp",
    "ethernetDhcp",
    "brokerUri",
    "brokerPort",
    "brokerFreqSec",
    "mqtt2ndClientId",
    "mqtt2ndFormat",
    "mqtt2ndTopicData",
    "mqtt2ndTopicInfo",
    "mqtt2ndUsername",
    "mqtt2ndTlsEnabled",
    "mqtt2ndServerCertificate",
    "mqtt2ndDeviceCertificate",
    "modbusRate",
    "modbusParity",
    "aqiStandard",
    "pm25AqiEnabled",
    "tvocAqiEnabled",
    "coAqiEnabled",
    "co2AqiEnabled",
    "hchoAqiEnabled",
    "bacnetPort",
    "bacnetForeignIp",
    "bacnetBbmdTime",
    "bacnetCo2Cov",
    "bacnetHumidCov",
    "bacnetO3Cov",
    "bacnetPm10Cov",
    "bacnetPm25Cov",
    "bacnetSensor0LifespanCov",
    "bacnetSensor1LifespanCov",
    "bacnetTempCov",
    "bacnetTvocCov",
    "activeDatalink",
    "ipv6MulticastAddress",
    "mstpBaudrate",
    "mstpMaxMaster",
    "ntpHostname",
    "ntpDhcpEnabled",
    "ntpPort",
    "proxyHostname",
    "proxyPort",
    "proxyCertificate",
    "primaryMqttAutoReboot",
    "standby",
    "apTimeoutSecs",
    "ipv6Force",
    // Not on the page: carried over from the monitor that was read.
    "primaryMqttEnabled",
    "insecureDownloadsAllowed",
    "tempOffset",
    "humidOffset",
};

// The four secrets, as settings of the model.
const char *const secretKeys[] = {"wifiPassword", "wifiKey", "mqtt2ndPassword",
                                  "mqtt2ndDevicePrivateKey"};

const Setting &declared(const char *key) {
    const Setting *setting = findSetting(QString::fromLatin1(key));
    Q_ASSERT(setting);
    return *setting;
}

// The initial values of a new controller, by key. A controller's constructor reads neither the
// monitor nor the store, so a placeholder of each will do.
const QMap<QString, StoredValue> &initialValues() {
    static const QMap<QString, StoredValue> values = [] {
        Store unopened;
        const SetupController fresh(Device{}, unopened);
        QMap<QString, StoredValue> result;
        for (const Setting &setting : settings())
            result.insert(QString::fromLatin1(setting.key), valueOf(fresh, setting));
        return result;
    }();
    return values;
}

bool fits(const ProfileSetting &setting, const StoredValue &value) {
    return fitsType(*setting.setting, value);
}

[[noreturn]] void fail(const QString &key, const QString &message) {
    throw FormatError(key.toStdString(), message.toStdString());
}

QString describe(const ProfileSetting &setting) {
    return setting.nullable ? QStringLiteral("%1 or null").arg(valueTypeName(setting.type))
                            : valueTypeName(setting.type);
}

} // namespace

const std::vector<ProfileSetting> &profileSettings() {
    // Labels in the language current at the call; a table once made is kept, so that what an
    // earlier call returned stays valid after the language changes.
    static std::map<QString, std::vector<ProfileSetting>> byLanguage;
    const QString language = Messages::instance().language();
    auto it = byLanguage.find(language);
    if (it == byLanguage.end()) {
        std::vector<ProfileSetting> table;
        table.reserve(std::size(fieldKeys));
        for (std::size_t i = 0; i < std::size(fieldKeys); ++i) {
            const Setting &setting = declared(fieldKeys[i]);
            table.push_back({static_cast<std::uint8_t>(i), QString::fromLatin1(setting.key),
                             typeOf(setting), isNullable(setting), setting.gate, labelOf(setting),
                             &setting});
        }
        it = byLanguage.emplace(language, std::move(table)).first;
    }
    return it->second;
}

const ProfileSetting *findProfileSetting(const QString &key) {
    for (const ProfileSetting &setting : profileSettings()) {
        if (setting.key == key)
            return &setting;
    }
    return nullptr;
}

bool ProfileSecrets::isEmpty() const {
    return wifiPassword.isEmpty() && wifiKey.isEmpty() && mqtt2ndPassword.isEmpty() &&
           mqtt2ndDevicePrivateKey.isEmpty();
}

QStringList ProfileSecrets::labels() const {
    const QString *values[] = {&wifiPassword, &wifiKey, &mqtt2ndPassword, &mqtt2ndDevicePrivateKey};
    QStringList result;
    for (std::size_t i = 0; i < std::size(secretKeys); ++i) {
        if (!values[i]->isEmpty())
            result << labelOf(declared(secretKeys[i]));
    }
    return result;
}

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
        record.fields.push_back({setting->field, it.value()});
    }
    // In field order, whatever the order of the keys.
    std::sort(record.fields.begin(), record.fields.end(),
              [](const StoredField &a, const StoredField &b) { return a.number < b.number; });
    return record;
}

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
    const std::vector<ProfileSetting> &table = profileSettings();
    Profile profile;
    profile.name = key;
    for (const StoredField &field : record->fields) {
        // A newer tool may have added settings this one does not know.
        if (field.number >= table.size())
            continue;
        const ProfileSetting &setting = table[field.number];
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

Profile captureProfile(const QString &name, const SetupController &controller) {
    Profile profile;
    profile.name = name;
    // As the page saves them: trimmed where it trims.
    for (const ProfileSetting &setting : profileSettings())
        profile.values.insert(setting.key,
                              savedValue(*setting.setting, valueOf(controller, *setting.setting)));
    return profile;
}

ProfileSecrets captureSecrets(const SetupController &controller) {
    const auto known = [](const QString &secret) {
        return keepUnchanged(secret) ? QString() : secret;
    };
    return {known(controller.wifiPassword), known(controller.wifiKey),
            known(controller.mqtt2ndPassword), known(controller.mqtt2ndDevicePrivateKey)};
}

void applyProfile(const Profile &profile, const ProfileSecrets &secrets,
                  SetupController &controller) {
    // Every value is checked before any is written, so a bad profile changes nothing.
    std::vector<std::pair<const Setting *, const StoredValue *>> writes;
    for (auto it = profile.values.cbegin(); it != profile.values.cend(); ++it) {
        const ProfileSetting *setting = findProfileSetting(it.key());
        if (!setting)
            fail(profile.name, QStringLiteral("unknown setting \"%1\"").arg(it.key()));
        if (!fits(*setting, it.value())) {
            fail(profile.name,
                 QStringLiteral("setting \"%1\" must be %2, found %3")
                     .arg(it.key(), describe(*setting), valueTypeName(valueType(it.value()))));
        }
        writes.emplace_back(setting->setting, &it.value());
    }
    const Device &device = controller.device();
    for (const auto &[setting, value] : writes) {
        if (isTaken(*setting, device))
            setValue(controller, *setting, *value);
    }

    const QString *given[] = {&secrets.wifiPassword, &secrets.wifiKey, &secrets.mqtt2ndPassword,
                              &secrets.mqtt2ndDevicePrivateKey};
    for (std::size_t i = 0; i < std::size(secretKeys); ++i) {
        const Setting &setting = declared(secretKeys[i]);
        if (!given[i]->isEmpty() && isTaken(setting, device))
            setValue(controller, setting, *given[i]);
    }
}

QList<UnsupportedSetting> unsupportedSettings(const QMap<QString, StoredValue> &values,
                                              const Device &device) {
    // The firmware is read for a model the feature table knows, even when nothing would need
    // it; for any other model nothing is supported and the version is never read.
    const auto &features = dconfigFeatureTable();
    for (auto it = features.cbegin(); it != features.cend(); ++it) {
        if (!getFeatureVersion(it.key(), device.dmodel).isEmpty()) {
            versionKey(device.dfwv);
            break;
        }
    }
    const QMap<QString, StoredValue> &initial = initialValues();
    QList<UnsupportedSetting> result;
    for (const Setting &setting : settings()) {
        const QString key = QString::fromLatin1(setting.key);
        const auto it = values.constFind(key);
        if (it == values.cend() || it.value() == initial.value(key))
            continue;
        if (isTaken(setting, device))
            continue;
        result.append({key, labelOf(setting), firmwareTaking(setting, device.dmodel)});
    }
    return result;
}

QList<UnsupportedSetting> unsupportedSettings(const Profile &profile, const Device &device) {
    return unsupportedSettings(profile.values, device);
}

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
        if (!QChar::isPrint(c) || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return QStringLiteral("A profile name cannot contain control or invisible "
                                  "characters (U+%1 at position %2).")
                .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                .arg(i + 1);
    }
    return {};
}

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

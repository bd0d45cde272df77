/*
 * Converts profiles to and from their exported JSON form and reads and writes that form as files.
 * profileToJson walks profileSettings() and wraps the carried values with the format, version and
 * name. profileFromJson checks the size, parses with depth and member limits, then checks the
 * top-level members and the name. Each setting is refused if it is a secret, a per-device setting
 * or unknown, and readSetting checks its type, length and drop-down choice. The file functions
 * bound what is read, add the path to messages, and write through QSaveFile. Every failure here
 * reaches callers as ProfileFileError, through fail.
 */
#include "profilefile.h"

#include "base/errors.h"
#include "base/foreigntext.h"
#include "base/json.h"
#include "db/store.h"
#include "pages/setup/setupcontroller.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <limits>

namespace {

using Json = nlohmann::ordered_json;

// Export writes these, and import refuses a document whose "format" differs or whose "version" is
// not exactly kVersion.
const char *const kFormat = "norvessa-profile";
constexpr int kVersion = 1;

// The form nests two levels: the document and its "settings". One more is read so that a
// setting given as a list or object is reported by name; anything deeper is refused while
// reading, before it is built.
constexpr int kProfileDepth = 3;
// Limits of the texts an import accepts: what the page accepts, and for certificates (PEM text
// the page does not limit) room for a long chain.
constexpr qsizetype kMaxCertificateLength = 16 * 1024;
constexpr qsizetype kMaxHostLength = 253;
constexpr qsizetype kMaxTextLength = 1024;

// Texts without an entry fall back to kMaxTextLength. For example "wifiSsid" allows 128,
// "mqtt2ndClientId" 2048, and an unlisted text setting 1024.
qsizetype maxLength(const QString &key) {
    static const QHash<QString, qsizetype> limits = {
        {QStringLiteral("wifiSsid"), 128},
        {QStringLiteral("wifiUsername"), 128},
        {QStringLiteral("mqtt2ndClientId"), 2048},
        {QStringLiteral("wifiCertificate"), kMaxCertificateLength},
        {QStringLiteral("mqtt2ndServerCertificate"), kMaxCertificateLength},
        {QStringLiteral("mqtt2ndDeviceCertificate"), kMaxCertificateLength},
        {QStringLiteral("proxyCertificate"), kMaxCertificateLength},
        {QStringLiteral("brokerUri"), kMaxHostLength},
        {QStringLiteral("bacnetForeignIp"), kMaxHostLength},
        {QStringLiteral("ntpHostname"), kMaxHostLength},
        {QStringLiteral("proxyHostname"), kMaxHostLength},
    };
    return limits.value(key, kMaxTextLength);
}

// The values a drop-down offers; a setting without one takes any value of its type.
QList<QVariant> choices(const QString &key) {
    // Built once, on the first call, from a SetupController made from a default Device and an
    // unopened Store, so the lists are the options such a controller offers. Only
    // preferredConnection has its values written out here, as the integers 0, 1 and 2.
    static const QHash<QString, QList<QVariant>> table = [] {
        QHash<QString, QList<QVariant>> result;
        Store unopened;
        const SetupController fresh(Device{}, unopened);
        const auto values = [](const SetupOptions &options) {
            QList<QVariant> list;
            for (const SetupOption &option : options)
                list.append(option.value);
            return list;
        };
        result.insert(QStringLiteral("preferredConnection"), {qint64(0), qint64(1), qint64(2)});
        result.insert(QStringLiteral("wifiSecurity"),
                      values(SetupController::extendedWifiSecurityOptions()));
        result.insert(QStringLiteral("mqtt2ndFormat"), values(fresh.mqttFormatOptions));
        result.insert(QStringLiteral("modbusRate"), values(fresh.modbusRateOptions));
        result.insert(QStringLiteral("modbusParity"), values(fresh.modbusParityOptions));
        result.insert(QStringLiteral("aqiStandard"), values(fresh.aqiStandardOptions));
        result.insert(QStringLiteral("mstpBaudrate"), values(fresh.mstpBaudrateOptions));
        result.insert(QStringLiteral("activeDatalink"), values(fresh.activeDatalinkOptions));
        result.insert(QStringLiteral("ipv6MulticastAddress"), values(fresh.ipv6MulticastOptions));
        return result;
    }();
    // A key without a drop-down gets an empty list, which readSetting takes to mean that any value
    // of the setting's type is allowed.
    return table.value(key);
}

// The four secrets of ProfileSecrets. An import checks these first, so a file that carries one is
// refused with a message that says why.
bool isSecretKey(const QString &key) {
    return key == QLatin1String("wifiPassword") || key == QLatin1String("wifiKey") ||
           key == QLatin1String("mqtt2ndPassword") ||
           key == QLatin1String("mqtt2ndDevicePrivateKey");
}

// The settings that belong to one monitor. An import refuses them with their own message rather
// than as unknown settings.
bool isPerDeviceKey(const QString &key) {
    static const QSet<QString> keys = {
        QStringLiteral("projectName"),
        QStringLiteral("deviceName"),
        QStringLiteral("wifiStaticIp"),
        QStringLiteral("wifiStaticSubmask"),
        QStringLiteral("wifiStaticGateway"),
        QStringLiteral("wifiStaticDns"),
        QStringLiteral("ethernetStaticIp"),
        QStringLiteral("ethernetStaticSubmask"),
        QStringLiteral("ethernetStaticGateway"),
        QStringLiteral("ethernetStaticDns"),
        QStringLiteral("bacnetId"),
        QStringLiteral("bacnetName"),
        QStringLiteral("mstpMacAddr"),
        QStringLiteral("modbusAddress"),
    };
    return keys.contains(key);
}

// Every error in this file goes through here. readProfileFile catches ProfileFileError to put the
// file's path in front of the message.
[[noreturn]] void fail(const QString &message) {
    throw ProfileFileError(message.toStdString());
}

// A name from the file, for a message: at most a line's worth of it, escaped.
QString quoted(const std::string &name) {
    return QLatin1Char('"') + quoteForeign(QString::fromStdString(name)) + QLatin1Char('"');
}

// What a JSON value is, for messages; never the value itself.
QString kindOf(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QStringLiteral("a boolean");
    // The library keeps a non-negative integer as unsigned, so both kinds are called an integer.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("an integer");
    case Json::value_t::number_float:
        return QStringLiteral("a number with a fraction");
    case Json::value_t::string:
        return QStringLiteral("text");
    case Json::value_t::array:
        return QStringLiteral("a list");
    case Json::value_t::object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("another kind of value");
    }
}

// Names the JSON kind a setting takes. Any ValueType other than Bool, Int and Double counts as
// text, and a nullable Int reads "an integer or null".
QString wanted(const ProfileSetting &setting) {
    QString kind;
    switch (setting.type) {
    case ValueType::Bool:
        kind = QStringLiteral("true or false");
        break;
    case ValueType::Int:
        kind = QStringLiteral("an integer");
        break;
    case ValueType::Double:
        kind = QStringLiteral("a number");
        break;
    default:
        kind = QStringLiteral("text");
        break;
    }
    return setting.nullable ? kind + QStringLiteral(" or null") : kind;
}

// Text choices are quoted and numbers are not, so a message lists for example 0, 1, 2 apart from
// "x".
QString choiceText(const QVariant &value) {
    return value.typeId() == QMetaType::QString
               ? QLatin1Char('"') + value.toString() + QLatin1Char('"')
               : value.toString();
}

// Turns one JSON value into a StoredValue of the setting's type, or throws with the key and label.
// Bool and Double values return from inside the switch and skip the choice check. Int and Text
// values reach it through result.
StoredValue readSetting(const ProfileSetting &setting, const Json &value) {
    const QString name = QLatin1Char('"') + setting.key + QLatin1Char('"');
    // fail never returns. The StoredValue return type only lets each branch write "return
    // wrongType();".
    const auto wrongType = [&]() -> StoredValue {
        fail(QStringLiteral("setting %1 (%2) must be %3, found %4")
                 .arg(name, setting.label, wanted(setting), kindOf(value)));
    };
    // Null is handled before the type switch. Only a nullable setting accepts it, and it is stored
    // as std::monostate without a choice check, so a null preferred connection passes.
    if (value.is_null()) {
        if (setting.nullable)
            return std::monostate{};
        return wrongType();
    }
    StoredValue result;
    switch (setting.type) {
    case ValueType::Bool:
        if (!value.is_boolean())
            return wrongType();
        return value.get<bool>();
    case ValueType::Int:
        // An unsigned value above the qint64 maximum is refused. For example 9223372036854775808
        // is too large, while negative integers arrive as number_integer.
        if (value.is_number_unsigned()) {
            if (value.get<Json::number_unsigned_t>() >
                Json::number_unsigned_t(std::numeric_limits<qint64>::max()))
                fail(QStringLiteral("setting %1 (%2) is too large").arg(name, setting.label));
            result = qint64(value.get<Json::number_unsigned_t>());
        } else if (value.is_number_integer()) {
            result = qint64(value.get<Json::number_integer_t>());
        } else {
            return wrongType();
        }
        break;
    // A Double setting takes integers too, so 5 becomes 5.0. An Int setting does not take 5.0,
    // which is a float and gets the wrong-type message.
    case ValueType::Double:
        if (value.is_number_float())
            return value.get<double>();
        if (value.is_number_unsigned())
            return double(value.get<Json::number_unsigned_t>());
        if (value.is_number_integer())
            return double(value.get<Json::number_integer_t>());
        return wrongType();
    default: {
        if (!value.is_string())
            return wrongType();
        const QString text = QString::fromStdString(value.get_ref<const std::string &>());
        // The length is QString::size after decoding from UTF-8, so it counts UTF-16 units and not
        // bytes.
        const qsizetype limit = maxLength(setting.key);
        if (text.size() > limit) {
            fail(QStringLiteral("setting %1 (%2) is longer than %3 characters (found %4)")
                     .arg(name, setting.label)
                     .arg(limit)
                     .arg(text.size()));
        }
        result = text;
        break;
    }
    }

    // Before comparing against the drop-down's values, an Int result is wrapped as a qint64
    // QVariant and a text as a QString QVariant.
    const QList<QVariant> allowed = choices(setting.key);
    if (!allowed.isEmpty()) {
        const QVariant found = std::holds_alternative<QString>(result)
                                   ? QVariant(std::get<QString>(result))
                                   : QVariant::fromValue(std::get<qint64>(result));
        if (!allowed.contains(found)) {
            QStringList shown;
            for (const QVariant &choice : allowed)
                shown << choiceText(choice);
            fail(QStringLiteral("setting %1 (%2) must be one of %3, found %4")
                     .arg(name, setting.label, shown.join(QStringLiteral(", ")),
                          std::holds_alternative<QString>(result)
                              ? QLatin1Char('"') + quoteForeign(std::get<QString>(result), 40) +
                                    QLatin1Char('"')
                              : QString::number(std::get<qint64>(result))));
        }
    }
    return result;
}

// A null value becomes JSON null, and booleans, integers, doubles and texts map directly. Any
// other alternative throws ProfileFileError.
Json toJson(const StoredValue &value) {
    return std::visit(
        [](const auto &v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<T, QString>)
                return v.toStdString();
            else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, qint64> ||
                               std::is_same_v<T, double>)
                return v;
            else
                throw ProfileFileError("a profile holds only booleans, numbers and texts");
        },
        value);
}

} // namespace

// Walks the setting table rather than profile.values, so the output keeps the page's order. A
// value whose key is not in the table is left out without an error.
QByteArray profileToJson(const Profile &profile) {
    Json settings = Json::object();
    for (const ProfileSetting &setting : profileSettings()) {
        const auto it = profile.values.constFind(setting.key);
        if (it != profile.values.cend())
            settings[setting.key.toStdString()] = toJson(it.value());
    }
    Json document = Json::object();
    document["format"] = kFormat;
    document["version"] = kVersion;
    document["name"] = profile.name.toStdString();
    document["settings"] = std::move(settings);
    // The output is indented by four spaces and is not escaped to ASCII. The replace handler turns
    // invalid UTF-8 into U+FFFD instead of throwing, and a newline is added at the end.
    const std::string text = document.dump(4, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(text + '\n');
}

Profile profileFromJson(const QByteArray &bytes) {
    // Refused before parsing. At 1024 * 1024 bytes the message reads "larger than 1024 KiB".
    if (bytes.size() > kMaxProfileFileBytes) {
        fail(QStringLiteral("the file is larger than %1 KiB, too large for a profile")
                 .arg(kMaxProfileFileBytes / 1024));
    }
    // A file of only whitespace counts as empty.
    if (bytes.trimmed().isEmpty())
        fail(QStringLiteral("the file is empty"));

    Json document;
    try {
        // A FormatError from parseJson, such as nesting deeper than kProfileDepth, is reported as
        // "not a profile". A library parse error is reported as "not a JSON document".
        document = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                             kProfileDepth, kMaxJsonMembers);
    } catch (const FormatError &error) {
        fail(QStringLiteral("not a profile: %1").arg(QString::fromStdString(error.what())));
    } catch (const Json::exception &error) {
        fail(QStringLiteral("not a JSON document (%1)").arg(QString::fromStdString(error.what())));
    }

    if (!document.is_object())
        fail(QStringLiteral("not a profile: the document is %1, not an object")
                 .arg(kindOf(document)));
    const auto format = document.find("format");
    if (format == document.end() || !format->is_string() ||
        format->get_ref<const std::string &>() != kFormat)
        fail(QStringLiteral("not a profile: \"format\" is not \"%1\"").arg(QLatin1String(kFormat)));
    const auto version = document.find("version");
    // An unsigned number also counts as an integer here. 1.0 is refused as not an integer, and 2
    // reaches the check below and gets the "not supported" message.
    if (version == document.end() || !version->is_number_integer())
        fail(QStringLiteral("not a profile: \"version\" is missing or not an integer"));
    if (*version != kVersion) {
        fail(QStringLiteral("profile version %1 is not supported (this tool reads version %2)")
                 .arg(QString::fromStdString(version->dump()))
                 .arg(kVersion));
    }
    // Extra top-level members are checked only after format and version, so a file of another
    // format or version gets that message first.
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (it.key() != "format" && it.key() != "version" && it.key() != "name" &&
            it.key() != "settings")
            fail(QStringLiteral("unknown member %1").arg(quoted(it.key())));
    }

    Profile profile;
    const auto name = document.find("name");
    if (name == document.end())
        fail(QStringLiteral("the profile has no \"name\""));
    if (!name->is_string())
        fail(QStringLiteral("\"name\" must be text, found %1").arg(kindOf(*name)));
    // The name is trimmed, as callers of profileNameProblem must do. The rules for a new name then
    // apply, so an import cannot bring in a name the page would refuse, such as one containing
    // "/".
    profile.name = QString::fromStdString(name->get_ref<const std::string &>()).trimmed();
    if (profile.name.isEmpty())
        fail(QStringLiteral("\"name\" is empty"));
    if (const QString problem = profileNameProblem(profile.name); !problem.isEmpty())
        fail(QStringLiteral("\"name\" \"%1\" cannot be used. %2")
                 .arg(quoteForeign(profile.name), problem));

    const auto settings = document.find("settings");
    if (settings == document.end())
        fail(QStringLiteral("the profile has no \"settings\""));
    if (!settings->is_object())
        fail(QStringLiteral("\"settings\" must be an object, found %1").arg(kindOf(*settings)));
    // Settings are handled in the file's order, and the first bad one stops the import. Settings
    // the file leaves out stay out of the profile, and an empty "settings" object gives a profile
    // that carries nothing.
    for (auto it = settings->begin(); it != settings->end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (isSecretKey(key)) {
            fail(QStringLiteral("setting %1 is a secret: profiles never hold secrets")
                     .arg(quoted(it.key())));
        }
        if (isPerDeviceKey(key)) {
            fail(QStringLiteral("setting %1 belongs to one monitor and is not part of a profile")
                     .arg(quoted(it.key())));
        }
        const ProfileSetting *setting = findProfileSetting(key);
        if (!setting)
            fail(QStringLiteral("unknown setting %1").arg(quoted(it.key())));
        profile.values.insert(key, readSetting(*setting, it.value()));
    }
    return profile;
}

Profile readProfileFile(const QString &path) {
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(shown, file.errorString()));
    }
    // The size a file reports is not trusted (a pipe has none): one byte more than the limit is
    // read to tell.
    if (file.size() > kMaxProfileFileBytes) {
        fail(QStringLiteral("%1 is larger than %2 KiB, too large for a profile")
                 .arg(shown)
                 .arg(kMaxProfileFileBytes / 1024));
    }
    // Reads at most one byte more than the limit. A pipe reports no size, but if it holds 2 MiB
    // this still gives kMaxProfileFileBytes + 1 bytes, and profileFromJson refuses them.
    const QByteArray bytes = file.read(kMaxProfileFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("cannot read %1: %2").arg(shown, file.errorString()));
    // Only ProfileFileError gets the path added. Any other exception passes through unchanged.
    try {
        return profileFromJson(bytes);
    } catch (const ProfileFileError &error) {
        fail(QStringLiteral("%1: %2").arg(shown, QString::fromStdString(error.what())));
    }
}

void writeProfileFile(const QString &path, const Profile &profile) {
    const QString shown = QDir::toNativeSeparators(path);
    // Serialised before the save file is opened, so a value that cannot be written as JSON throws
    // before anything on disk is touched.
    const QByteArray bytes = profileToJson(profile);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1: %2").arg(shown, file.errorString()));
    // A short write or a failed commit throws. QSaveFile then discards its temporary file, so the
    // target keeps its old content.
    if (file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(shown, file.errorString()));
}

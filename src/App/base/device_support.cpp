/*
 * Answers which firmware features a monitor offers by comparing its firmware version against
 * minimums kept per feature. Two tables, each built on its first use, map every feature to
 * "MODEL:version" entries. hasFeature and getFeatureVersion scan one feature's list for the
 * upper-cased model. versionKey turns both versions into fixed-width text keys, so compareVersion
 * can order them with a plain string comparison. A check for a model that has no entry never
 * parses the version, so it never throws.
 */
#include "device_support.h"

#include "crash.h"
#include "errors.h"

#include <cstdio>

namespace {

// Model codes are upper-case because lookups upper-case the caller's model before comparing; a
// lower-case code here would never match.
const QStringList kModels = {QStringLiteral("AV-410"), QStringLiteral("AV-410P"),
                             QStringLiteral("CU-720"), QStringLiteral("CU-720D")};

// Every feature is offered by the four models from the same firmware on.
QStringList allModelsFrom(const QString &version) {
    // For example, "2.1.4" gives "AV-410:2.1.4", "AV-410P:2.1.4", "CU-720:2.1.4" and
    // "CU-720D:2.1.4".
    QStringList entries;
    for (const QString &model : kModels)
        entries << model + QLatin1Char(':') + version;
    return entries;
}

// Only ASCII 0 to 9 count, so signs, spaces and other scripts' digits are rejected, and so are the
// empty parts of "" and "2..3".
bool isDecimal(const QString &part) {
    if (part.isEmpty())
        return false;
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

template <typename Feature>
bool hasFeature(const QMap<Feature, QStringList> &table, Feature feature, const QString &model,
                const QString &version) {
    // entry.left(colon) is the model part of the entry, so a caller's "av-410" still matches
    // "AV-410".
    const QString upperModel = model.toUpper();
    for (const QString &entry : table.value(feature)) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        // The version is only compared for the model's own entry, so a model without an
        // entry never fails on a malformed version.
        if (upperModel == entry.left(colon) && compareVersion(version, entry.mid(colon + 1)))
            return true;
    }
    return false;
}

} // namespace

const QMap<DCONFIG_FEATURE, QStringList> &dconfigFeatureTable() {
    using F = DCONFIG_FEATURE;
    // As a function-local static, the table is built once on the first call and shared by every
    // later one. QMap::value gives an empty list for a feature without a key, so every check of
    // such a feature is false.
    static const QMap<DCONFIG_FEATURE, QStringList> table = {
        {F::MQTT_SERVER_CERTS, allModelsFrom(QStringLiteral("2.1.4"))},
        {F::MQTT_DEVICE_CERTS, allModelsFrom(QStringLiteral("2.3.33"))},
        {F::MQTT_CUSTOM_FORMAT, allModelsFrom(QStringLiteral("2.2.2"))},
        {F::MQTT_CLIENT_ID, allModelsFrom(QStringLiteral("2.3.35"))},
        {F::PREFERRED_CONNECTION, allModelsFrom(QStringLiteral("2.1.3"))},
        {F::AUTO_REBOOT_MQTT, allModelsFrom(QStringLiteral("2.1.0"))},
        {F::BACNET, allModelsFrom(QStringLiteral("2.1.0"))},
        {F::BACNET_BBMD, allModelsFrom(QStringLiteral("2.1.10"))},
        {F::DAP_TIMEOUT, allModelsFrom(QStringLiteral("2.2.5"))},
        {F::PROXY, allModelsFrom(QStringLiteral("2.2.5"))},
        {F::MQTT_PRIMARY_ENABLE, allModelsFrom(QStringLiteral("2.2.5"))},
        {F::NTP, allModelsFrom(QStringLiteral("2.2.6"))},
        {F::WIFI_STATIC_DNS, allModelsFrom(QStringLiteral("3.0.0"))},
        {F::BACNET_MSTP, allModelsFrom(QStringLiteral("3.0.4"))},
        {F::NTP_DHCP_ENABLE, allModelsFrom(QStringLiteral("2.3.1"))},
        {F::TEMP_OFFSET, allModelsFrom(QStringLiteral("2.3.1"))},
        {F::HUMID_OFFSET, allModelsFrom(QStringLiteral("2.3.1"))},
        {F::WIFI_ENABLED, allModelsFrom(QStringLiteral("2.3.1"))},
        {F::BACNET_COV, allModelsFrom(QStringLiteral("2.3.3"))},
        {F::BACNET_NAME, allModelsFrom(QStringLiteral("2.3.3"))},
        {F::WIFI_ENTERPISE, allModelsFrom(QStringLiteral("3.0.4"))},
        {F::IPV6, allModelsFrom(QStringLiteral("3.0.12"))},
        {F::BACNET_IPV6, allModelsFrom(QStringLiteral("3.0.15"))},
        {F::INSECURE_DOWNLOADS_ALLOWED, allModelsFrom(QStringLiteral("2.4.6"))},
    };
    return table;
}

const QMap<APP_FEATURE, QStringList> &appFeatureTable() {
    static const QMap<APP_FEATURE, QStringList> table = {
        {APP_FEATURE::DIAGNOSTICS, allModelsFrom(QStringLiteral("2.0.7"))},
        {APP_FEATURE::LOGGER, allModelsFrom(QStringLiteral("2.3.8"))},
    };
    return table;
}

QString dconfigFeatureName(DCONFIG_FEATURE feature) {
    using F = DCONFIG_FEATURE;
    switch (feature) {
    case F::MQTT_SERVER_CERTS:
        return QStringLiteral("MQTT_SERVER_CERTS");
    case F::MQTT_DEVICE_CERTS:
        return QStringLiteral("MQTT_DEVICE_CERTS");
    case F::MQTT_CUSTOM_FORMAT:
        return QStringLiteral("MQTT_CUSTOM_FORMAT");
    case F::MQTT_CLIENT_ID:
        return QStringLiteral("MQTT_CLIENT_ID");
    case F::PREFERRED_CONNECTION:
        return QStringLiteral("PREFERRED_CONNECTION");
    case F::AUTO_REBOOT_MQTT:
        return QStringLiteral("AUTO_REBOOT_MQTT");
    case F::BACNET:
        return QStringLiteral("BACNET");
    case F::BACNET_BBMD:
        return QStringLiteral("BACNET_BBMD");
    case F::DAP_TIMEOUT:
        return QStringLiteral("DAP_TIMEOUT");
    case F::PROXY:
        return QStringLiteral("PROXY");
    case F::MQTT_PRIMARY_ENABLE:
        return QStringLiteral("MQTT_PRIMARY_ENABLE");
    case F::NTP:
        return QStringLiteral("NTP");
    case F::WIFI_STATIC_DNS:
        return QStringLiteral("WIFI_STATIC_DNS");
    case F::BACNET_MSTP:
        return QStringLiteral("BACNET_MSTP");
    case F::NTP_DHCP_ENABLE:
        return QStringLiteral("NTP_DHCP_ENABLE");
    case F::TEMP_OFFSET:
        return QStringLiteral("TEMP_OFFSET");
    case F::HUMID_OFFSET:
        return QStringLiteral("HUMID_OFFSET");
    case F::WIFI_ENABLED:
        return QStringLiteral("WIFI_ENABLED");
    case F::BACNET_COV:
        return QStringLiteral("BACNET_COV");
    case F::BACNET_NAME:
        return QStringLiteral("BACNET_NAME");
    case F::WIFI_ENTERPISE:
        return QStringLiteral("WIFI_ENTERPISE");
    case F::IPV6:
        return QStringLiteral("IPV6");
    case F::BACNET_IPV6:
        return QStringLiteral("BACNET_IPV6");
    case F::INSECURE_DOWNLOADS_ALLOWED:
        return QStringLiteral("INSECURE_DOWNLOADS_ALLOWED");
    }
    // Reached only for a value outside the listed enumerators, and the name is then empty.
    return QString();
}

QString appFeatureName(APP_FEATURE feature) {
    switch (feature) {
    case APP_FEATURE::DIAGNOSTICS:
        return QStringLiteral("DIAGNOSTICS");
    case APP_FEATURE::LOGGER:
        return QStringLiteral("LOGGER");
    }
    return QString();
}

// For example, "2.3.33" gives "002", "003" and "033", then a filled "000", for the key
// "002003033000".
QString versionKey(const QString &version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    // Five or more parts throw before any part is checked.
    if (parts.size() > 4)
        throw FormatError(std::string(), "invalid firmware version \"" + version.toStdString() +
                                             "\": more than four numbers");
    QString key;
    for (int slot = 0; slot < 4; ++slot) {
        if (slot >= parts.size()) {
            key += QStringLiteral("000");
            continue;
        }
        const QString &part = parts.at(slot);
        if (!isDecimal(part))
            throw FormatError(std::string(), "invalid firmware version \"" + version.toStdString() +
                                                 "\": \"" + part.toStdString() +
                                                 "\" is not a number");
        // Written as the number it stands for: leading zeros dropped, then filled to three
        // digits. Digits are kept as text so that no length of part can overflow.
        qsizetype firstNonZero = 0;
        // The loop stops one short of the end, so an all-zero part such as "000" keeps a single
        // "0" and becomes "000" instead of an empty text.
        while (firstNonZero < part.size() - 1 && part.at(firstNonZero) == QLatin1Char('0'))
            ++firstNonZero;
        key += part.mid(firstNonZero).rightJustified(3, QLatin1Char('0'));
    }
    return key;
}

bool compareVersion(const QString &version, const QString &minimum) {
    const QString versionSortKey = versionKey(version);
    const QString minimumSortKey = versionKey(minimum);
    // Keys of numbers below 1000 all have twelve characters, so text order equals numeric order:
    // "2.10" gives "002010000000", which is greater than "002009000000" from "2.9".
    return versionSortKey.compare(minimumSortKey) >= 0;
}

bool isMinimumFirmware(const QString &version) {
    // Like every caller of compareVersion, this throws FormatError for a malformed version.
    return compareVersion(version, kMinimumFirmware);
}

bool hasDconfigFeatureCheck(DCONFIG_FEATURE feature, const QString &model, const QString &version) {
    return hasFeature(dconfigFeatureTable(), feature, model, version);
}

bool hasAppFeatureCheck(APP_FEATURE feature, const QString &model, const QString &version) {
    return hasFeature(appFeatureTable(), feature, model, version);
}

// No version is parsed here, so it never throws; for example, "cu-720" with NTP gives "2.2.6".
QString getFeatureVersion(DCONFIG_FEATURE feature, const QString &model) {
    const QString upperModel = model.toUpper();
    for (const QString &entry : dconfigFeatureTable().value(feature)) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (upperModel == entry.left(colon))
            return entry.mid(colon + 1);
    }
    return QString();
}

bool isESP32Model(const QString &model, const QString &version) {
    // QStringList::contains compares case-sensitively, and the version is parsed only for a listed
    // model.
    return kEsp32Models.contains(model) && compareVersion(version, kEsp32MinimumFirmware);
}

bool isModelFWCompatible(const QString &model, const QString &version) {
    // Splits "AV-410:3.0.4" into the model and its minimum firmware.
    const QStringList entry = kExtendedWifiSecurityEntry.split(QLatin1Char(':'));
    // The entry is printed only when consoleDiagnostics() is true, and stdout is flushed before
    // the function returns.
    if (consoleDiagnostics()) {
        std::printf("[%s]\n", entry.join(QStringLiteral(", ")).toUtf8().constData());
        std::fflush(stdout);
    }
    // For example, "av-410" on "3.0.10" compares key "003000010000" with "003000004000" and
    // passes, while "AV-410P" fails on the model alone.
    return model.toUpper() == entry.at(0) && compareVersion(version, entry.at(1));
}

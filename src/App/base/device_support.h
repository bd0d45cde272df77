#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Firmware feature gates: which configuration members and which screens a monitor supports,
// decided from its model code and firmware version. Pure functions over two constant tables.
//
// A firmware version is a text of at most four dot-separated decimal numbers ("2.3.33");
// missing trailing numbers count as 0. Every function that compares a version throws
// FormatError (base/errors.h) when the text has more than four parts or a part that is not a
// decimal number (an empty text included).

// Configuration features; each names the firmware from which a model accepts its members.
enum class DCONFIG_FEATURE {
    MQTT_SERVER_CERTS,
    MQTT_DEVICE_CERTS,
    MQTT_CUSTOM_FORMAT,
    MQTT_CLIENT_ID,
    PREFERRED_CONNECTION,
    AUTO_REBOOT_MQTT,
    BACNET,
    BACNET_BBMD,
    DAP_TIMEOUT,
    PROXY,
    MQTT_PRIMARY_ENABLE,
    NTP,
    WIFI_STATIC_DNS,
    BACNET_MSTP,
    NTP_DHCP_ENABLE,
    TEMP_OFFSET,
    HUMID_OFFSET,
    WIFI_ENABLED,
    BACNET_COV,
    BACNET_NAME,
    WIFI_ENTERPISE,
    IPV6,
    BACNET_IPV6,
    INSECURE_DOWNLOADS_ALLOWED,
};

// Screens of the tool that need a minimum firmware.
enum class APP_FEATURE {
    DIAGNOSTICS,
    LOGGER,
};

// Oldest firmware the tool works with.
inline const QString kMinimumFirmware = QStringLiteral("1.0.25");
// ESP32-based hardware: these models from this firmware on.
inline const QStringList kEsp32Models = {QStringLiteral("AV-410"), QStringLiteral("AV-410P")};
inline const QString kEsp32MinimumFirmware = QStringLiteral("3.0.0");
// The one "model:firmware" entry that is offered the extended Wi-Fi security list.
inline const QString kExtendedWifiSecurityEntry = QStringLiteral("AV-410:3.0.4");

// The feature tables: for each feature its entries "MODEL:minimum version". Built on first use.
const QMap<DCONFIG_FEATURE, QStringList> &dconfigFeatureTable();
const QMap<APP_FEATURE, QStringList> &appFeatureTable();

// The enumeration member's name ("MQTT_CLIENT_ID"), for messages and test output.
QString dconfigFeatureName(DCONFIG_FEATURE feature);
QString appFeatureName(APP_FEATURE feature);

// The twelve-character sort key of a version: each of its four numbers left-filled with "0"
// to three digits. A number of 1000 or more makes the key longer and no longer sorts as a
// number.
QString versionKey(const QString &version);

// True when `version` is at least `minimum` (equal versions pass).
bool compareVersion(const QString &version, const QString &minimum);

// True when `version` is at least the tool's minimum firmware.
bool isMinimumFirmware(const QString &version);

// True when the model (any case) has an entry for the feature whose version `version` reaches.
bool hasDconfigFeatureCheck(DCONFIG_FEATURE feature, const QString &model, const QString &version);
bool hasAppFeatureCheck(APP_FEATURE feature, const QString &model, const QString &version);

// The minimum firmware of the feature for the model (any case); empty when the model has none.
QString getFeatureVersion(DCONFIG_FEATURE feature, const QString &model);

// ESP32-based hardware: model exactly "AV-410" or "AV-410P" (case matters) on 3.0.0 or later.
bool isESP32Model(const QString &model, const QString &version);

// Whether the model and firmware are offered the extended Wi-Fi security list. Prints the
// entry it tests against to the console.
bool isModelFWCompatible(const QString &model, const QString &version);

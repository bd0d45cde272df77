/*
 * Builds an editable copy of a monitor's configuration and turns it back into one. The constructor
 * fills the drop-down option lists and snapshots the initial field values as the reported ones.
 * onInit then picks the Wi-Fi security list for the model and firmware and awaits load. load
 * copies the history record's project and name and each part of the device's Dconfig into the
 * plain fields, snapshots them again with rememberAsRead and emits changed. asRead and storedSsid
 * answer from that snapshot, so later edits leave them alone, while toDconfig builds a fresh
 * Dconfig from whatever the fields hold at the time of the call.
 */
#include "setupcontroller.h"

#include "base/crash.h"
#include "base/device_support.h"
#include "base/messages.h"
#include "db/devices.h"
#include "setting.h"

namespace {

// Each number becomes an option whose label is its decimal text and whose value is the same number
// as a qint64 QVariant; e.g. 9600 gives label "9600" and value 9600, the type the qint64 fields
// compare against.
SetupOptions plainNumbers(std::initializer_list<qint64> numbers) {
    SetupOptions options;
    for (qint64 number : numbers)
        options.append({QString::number(number), QVariant::fromValue(number)});
    return options;
}

// The key goes through msg, so the label is taken in the language current when the controller is
// built; the value is kept as given.
SetupOption translated(const char *key, const QVariant &value) {
    return {msg(QString::fromLatin1(key)), value};
}

// Maps "" to no value, so toDconfig leaves an optional Wi-Fi field absent instead of writing an
// empty string.
std::optional<QString> unlessEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

SetupController::SetupController(const Device &device, Store &store, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_store(store) {
    // The standard list stays unless initByModelFW swaps in the extended one.
    wifiSecurityOptions = standardWifiSecurityOptions();
    // The values are booleans matching wifiDhcp and ethernetDhcp: true selects DHCP, false selects
    // the static block.
    networkTypeOptions = {{QStringLiteral("DHCP"), true}, {QStringLiteral("Static"), false}};
    mqttFormatOptions = {
        translated("/lib/pages/setup/mqtt_secondary_form/format/option/1", qint64(1)),
        translated("/lib/pages/setup/mqtt_secondary_form/format/option/2", qint64(2)),
    };
    // Values are qint64, the type of modbusRate, so the stored rate matches an option.
    modbusRateOptions = plainNumbers({1200, 2400, 4800, 9600, 19200, 28800, 38400, 56000, 57600});
    modbusParityOptions = {
        translated("/lib/pages/setup/modbus_form/modbus/parity/option/none", qint64(0)),
        translated("/lib/pages/setup/modbus_form/modbus/parity/option/odd", qint64(1)),
        translated("/lib/pages/setup/modbus_form/modbus/parity/option/even", qint64(2)),
    };
    // Label and value are the same short code, the strings aqiStandard holds.
    for (const char *standard : {"cn", "in", "us"})
        aqiStandardOptions.append({QString::fromLatin1(standard), QString::fromLatin1(standard)});
    mstpBaudrateOptions = plainNumbers({9600, 19200, 38400, 76800, 115200});
    activeDatalinkOptions = {
        translated("/lib/pages/setup/modbus_form/bacnet/active_datalink/option/bacnet-ipv4",
                   qint64(0)),
        translated("/lib/pages/setup/modbus_form/bacnet/active_datalink/option/bacnet-mstp",
                   qint64(1)),
        translated("/lib/pages/setup/modbus_form/bacnet/active_datalink/option/bacnet-ipv6",
                   qint64(2)),
    };
    // Values 0 to 4 are what ipv6MulticastAddress stores; the labels show the address each one
    // selects.
    ipv6MulticastOptions = {
        {QStringLiteral("Link-local (FF02::BAC0)"), qint64(0)},
        {QStringLiteral("Admin-local (FF04::BAC0)"), qint64(1)},
        {QStringLiteral("Site-local (FF05::BAC0)"), qint64(2)},
        {QStringLiteral("Org-local (FF08::BAC0)"), qint64(3)},
        {QStringLiteral("Global (FF0E::BAC0)"), qint64(4)},
    };
    // Snapshots the header defaults as the reported values, so asRead has an answer before load
    // and when the device reports no configuration.
    rememberAsRead();
}

SetupOptions SetupController::standardWifiSecurityOptions() {
    return {
        {QStringLiteral("None"), QStringLiteral("none")},
        {QStringLiteral("WEP"), QStringLiteral("wep")},
        {QStringLiteral("WPA PSK"), QStringLiteral("wpa_psk")},
        {QStringLiteral("WPA2 PSK"), QStringLiteral("wpa2_psk")},
        {QStringLiteral("WPA/WPA2 PSK"), QStringLiteral("wpawpa2_psk")},
    };
}

SetupOptions SetupController::extendedWifiSecurityOptions() {
    SetupOptions options = standardWifiSecurityOptions();
    options += SetupOptions{
        {QStringLiteral("WPA2 Enterprise"), QStringLiteral("wpa2_enterprise")},
        {QStringLiteral("WPA3 PSK"), QStringLiteral("wpa3_psk")},
        {QStringLiteral("WPA2/WPA3 PSK"), QStringLiteral("wp2wap3_psk")},
        {QStringLiteral("WPAI PSK"), QStringLiteral("wapi_psk")},
    };
    return options;
}

void SetupController::setCo2BaselineReset(std::optional<int> state) {
    // Equal states, both empty included, return without a signal, so listeners see one signal per
    // real change.
    if (state == m_co2BaselineReset)
        return;
    m_co2BaselineReset = state;
    Q_EMIT co2BaselineResetChanged();
}

// Same rule as the CO2 setter: a signal only when the state really changes.
void SetupController::setTvocBaselineReset(std::optional<int> state) {
    if (state == m_tvocBaselineReset)
        return;
    m_tvocBaselineReset = state;
    Q_EMIT tvocBaselineResetChanged();
}

QCoro::Task<> SetupController::onInit() {
    // Runs before load so that a security stored on the monitor overwrites the "wpa_psk" default
    // this may set.
    initByModelFW();
    co_await load();
}

void SetupController::initByModelFW() {
    // Monitors that fail this check keep the standard list and the header's default security.
    if (!isModelFWCompatible(m_device.dmodel, m_device.dfwv))
        return;
    wifiSecurity = QStringLiteral("wpa_psk");
    wifiSecurityOptions = extendedWifiSecurityOptions();
}

QCoro::Task<> SetupController::load() {
    try {
        // A device with no history record keeps projectName "default" and an empty deviceName.
        if (const auto record = Devices(m_store).getDevice(m_device.dudid)) {
            projectName = record->project;
            deviceName = record->name;
        }
    } catch (...) {
        // The record is replaced by the next save; until then the page opens as for a monitor
        // never configured here, and says so.
        reportCrash(std::current_exception());
        // Nothing in this file clears the flag once it is set.
        historyReadFailed = true;
    }

    // With no reported configuration every field keeps its header default, and the snapshot below
    // records those defaults as the reported values.
    if (m_device.dconfig) {
        const Dconfig &config = *m_device.dconfig;
        standby = config.dstandby;
        apTimeoutSecs = config.dapTimeoutSecs;
        preferredConnection = config.preferredConnection;
        ipv6Force = config.dipv6Force;
        insecureDownloadsAllowed = config.insecureDownloadsAllowed;
        primaryMqttAutoReboot = config.dautoRebootPrimaryMqtt;
        brokerUri = config.dbrokerUri;
        brokerPort = config.dbrokerPort;
        brokerFreqSec = config.dbrokerFreqSec;
        primaryMqttEnabled = config.dprimaryMqttEnable;

        const DconfigdMqtt2nd &mqtt = config.dmqtt2nd;
        mqtt2ndTlsEnabled = mqtt.tlsEnable;
        mqtt2ndServerCertificate = mqtt.tlsServerCertificate;
        mqtt2ndUsername = mqtt.username;
        mqtt2ndPassword = mqtt.password;
        mqtt2ndFormat = mqtt.format;
        mqtt2ndTopicData = mqtt.topicData;
        mqtt2ndTopicInfo = mqtt.topicInfo;
        mqtt2ndDeviceCertificate = mqtt.tlsDeviceCertificate;
        mqtt2ndDevicePrivateKey = mqtt.tlsDevicePrivateKey;
        mqtt2ndClientId = mqtt.clientId;

        modbusAddress = config.dmodbus;
        modbusRate = config.dmodbusRate;
        modbusParity = config.dmodbusParity;
        aqiStandard = config.daqiStd;
        pm25AqiEnabled = config.dpm25AqiEnabled;
        tvocAqiEnabled = config.dtvocAqiEnabled;
        co2AqiEnabled = config.dco2AqiEnabled;
        coAqiEnabled = config.dcoAqiEnabled;
        hchoAqiEnabled = config.dhchoAqiEnabled;

        // Only the first network is edited; others, and passwords under other names, are not
        // shown and not written back.
        const DconfigWifi &wifi = config.dwifi;
        wifiEnabled = wifi.enabled;
        // An absent or empty network list leaves the SSID, security and credentials at their
        // defaults.
        if (wifi.networks && !wifi.networks->isEmpty()) {
            const DconfigWifiNetwork &network = wifi.networks->first();
            wifiSsid = network.ssid;
            wifiSecurity = network.security;
            // Absent credentials become "", the form toDconfig maps back to absent through
            // unlessEmpty.
            wifiUsername = network.username.value_or(QString());
            wifiCertificate = network.crt.value_or(QString());
            wifiKey = network.key.value_or(QString());
            // The password is looked up under the first network's SSID; if none is stored under
            // that name, wifiPassword keeps its previous value.
            if (const auto password = wifi.passwordFor(wifiSsid))
                wifiPassword = password->plaintext;
        }
        // The presence of a static block is what turns DHCP off; without one wifiDhcp stays true.
        if (wifi.staticBlock) {
            wifiDhcp = false;
            wifiStaticIp = wifi.staticBlock->ip;
            wifiStaticSubmask = wifi.staticBlock->submask;
            wifiStaticGateway = wifi.staticBlock->gateway;
            wifiStaticDns = wifi.staticBlock->dns;
        }
        // Same rule for Ethernet: only a reported static block turns ethernetDhcp off and fills
        // the static fields.
        if (const auto &ethernet = config.dethernet.staticBlock) {
            ethernetDhcp = false;
            ethernetStaticIp = ethernet->ip;
            ethernetStaticSubmask = ethernet->submask;
            ethernetStaticGateway = ethernet->gateway;
            ethernetStaticDns = ethernet->dns;
        }

        const DconfigBacnet &bacnet = config.bacnet;
        bacnetId = bacnet.dbacnetId;
        bacnetPort = bacnet.dbacnetPort;
        bacnetForeignIp = bacnet.dbacnetForeignIp;
        bacnetBbmdTime = bacnet.dbacnetBbmdTime;
        bacnetCo2Cov = bacnet.dbacnetCo2Cov;
        bacnetHumidCov = bacnet.dbacnetHumidCov;
        bacnetO3Cov = bacnet.dbacnetO3Cov;
        bacnetPm10Cov = bacnet.dbacnetPm10Cov;
        bacnetPm25Cov = bacnet.dbacnetPm25Cov;
        bacnetTempCov = bacnet.dbacnetTempCov;
        bacnetTvocCov = bacnet.dbacnetTvocCov;
        bacnetSensor0LifespanCov = bacnet.dbacnetSensor0LifespanCov;
        bacnetSensor1LifespanCov = bacnet.dbacnetSensor1LifespanCov;
        bacnetName = bacnet.dbacnetName;
        mstpBaudrate = bacnet.mstpBaudrate;
        mstpMaxMaster = bacnet.mstpMaxMaster;
        mstpMacAddr = bacnet.mstpMacAddr;
        activeDatalink = bacnet.activeDatalink;
        ipv6MulticastAddress = bacnet.ipv6MulticastAddress;

        ntpHostname = config.ntp.hostname;
        ntpPort = config.ntp.port;
        ntpDhcpEnabled = config.ntp.dhcpEnable;
        proxyHostname = config.proxy.hostname;
        proxyPort = config.proxy.port;
        proxyCertificate = config.proxy.certificate;
        tempOffset = config.dtempOffset;
        humidOffset = config.dhumidOffset;
    }

    // Taken after the fields are filled, so asRead reports the device's values instead of the
    // defaults, and before changed, so listeners see the new snapshot.
    rememberAsRead();
    loaded = true;
    Q_EMIT changed();
    co_return;
}

void SetupController::rememberAsRead() {
    // Cleared first so the map holds only values taken in this pass.
    m_asRead.clear();
    // Each setting's current value is read with valueOf and keyed by the setting's Latin-1 key.
    for (const Setting &setting : settings())
        m_asRead.insert(QString::fromLatin1(setting.key), valueOf(*this, setting));
}

StoredValue SetupController::asRead(const Setting &setting) const {
    const auto found = m_asRead.constFind(QString::fromLatin1(setting.key));
    // A key missing from the snapshot falls back to the field's current value.
    return found == m_asRead.cend() ? valueOf(*this, setting) : found.value();
}

QString SetupController::storedSsid() const {
    const Setting *ssid = findSetting(u"wifiSsid");
    // Reads the snapshot, not the field, so an SSID edited on the page does not change the answer;
    // with no setting named wifiSsid the result is empty.
    return ssid ? std::get<QString>(asRead(*ssid)) : QString();
}

// Starts from a default Dconfig, so any part not assigned here keeps the Dconfig default.
Dconfig SetupController::toDconfig() const {
    Dconfig config;
    config.dstandby = standby;
    config.dapTimeoutSecs = apTimeoutSecs;
    config.preferredConnection = preferredConnection;
    config.dipv6Force = ipv6Force;
    config.insecureDownloadsAllowed = insecureDownloadsAllowed;
    config.dautoRebootPrimaryMqtt = primaryMqttAutoReboot;
    config.dbrokerUri = brokerUri;
    config.dbrokerPort = brokerPort;
    config.dbrokerFreqSec = brokerFreqSec;
    config.dprimaryMqttEnable = primaryMqttEnabled;

    DconfigdMqtt2nd &mqtt = config.dmqtt2nd;
    mqtt.tlsEnable = mqtt2ndTlsEnabled;
    mqtt.tlsServerCertificate = mqtt2ndServerCertificate;
    mqtt.username = mqtt2ndUsername;
    mqtt.password = mqtt2ndPassword;
    mqtt.format = mqtt2ndFormat;
    mqtt.topicData = mqtt2ndTopicData;
    mqtt.topicInfo = mqtt2ndTopicInfo;
    mqtt.tlsDeviceCertificate = mqtt2ndDeviceCertificate;
    mqtt.tlsDevicePrivateKey = mqtt2ndDevicePrivateKey;
    mqtt.clientId = mqtt2ndClientId;

    config.dmodbus = modbusAddress;
    config.dmodbusRate = modbusRate;
    config.dmodbusParity = modbusParity;
    config.daqiStd = aqiStandard;
    config.dpm25AqiEnabled = pm25AqiEnabled;
    config.dtvocAqiEnabled = tvocAqiEnabled;
    config.dco2AqiEnabled = co2AqiEnabled;
    config.dcoAqiEnabled = coAqiEnabled;
    config.dhchoAqiEnabled = hchoAqiEnabled;

    DconfigBacnet &bacnet = config.bacnet;
    bacnet.dbacnetId = bacnetId;
    bacnet.dbacnetPort = bacnetPort;
    bacnet.dbacnetForeignIp = bacnetForeignIp;
    bacnet.dbacnetBbmdTime = bacnetBbmdTime;
    bacnet.dbacnetCo2Cov = bacnetCo2Cov;
    bacnet.dbacnetHumidCov = bacnetHumidCov;
    bacnet.dbacnetO3Cov = bacnetO3Cov;
    bacnet.dbacnetPm10Cov = bacnetPm10Cov;
    bacnet.dbacnetPm25Cov = bacnetPm25Cov;
    bacnet.dbacnetTempCov = bacnetTempCov;
    bacnet.dbacnetTvocCov = bacnetTvocCov;
    bacnet.dbacnetSensor0LifespanCov = bacnetSensor0LifespanCov;
    bacnet.dbacnetSensor1LifespanCov = bacnetSensor1LifespanCov;
    bacnet.dbacnetName = bacnetName;
    bacnet.mstpBaudrate = mstpBaudrate;
    bacnet.mstpMaxMaster = mstpMaxMaster;
    bacnet.mstpMacAddr = mstpMacAddr;
    bacnet.activeDatalink = activeDatalink;
    bacnet.ipv6MulticastAddress = ipv6MulticastAddress;

    config.ntp.hostname = ntpHostname;
    config.ntp.port = ntpPort;
    config.ntp.dhcpEnable = ntpDhcpEnabled;
    config.proxy.hostname = proxyHostname;
    config.proxy.port = proxyPort;
    config.proxy.certificate = proxyCertificate;
    config.dtempOffset = tempOffset;
    config.dhumidOffset = humidOffset;

    DconfigWifi &wifi = config.dwifi;
    wifi.enabled = wifiEnabled;
    // Only an enabled radio with a non-empty SSID gets a network; e.g. Wi-Fi on with SSID ""
    // writes an empty list, as when Wi-Fi is off.
    if (wifiEnabled && !wifiSsid.isEmpty()) {
        DconfigWifiNetwork network;
        network.ssid = wifiSsid;
        network.security = wifiSecurity;
        // Always written as not hidden; no field here holds that choice.
        network.hiddenSsid = false;
        network.username = unlessEmpty(wifiUsername);
        network.crt = unlessEmpty(wifiCertificate);
        network.key = unlessEmpty(wifiKey);
        wifi.networks = QList<DconfigWifiNetwork>{network};
        // An open network gets no password entry, so wifi.passwords keeps its default.
        if (wifiSecurity != QLatin1String("none"))
            wifi.passwords = DconfigWifiPasswords{{wifiSsid, DconfigWifiPassword{wifiPassword}}};
        // The static block is written only inside this branch, so Wi-Fi off or an empty SSID
        // writes no static Wi-Fi settings, whatever wifiDhcp holds.
        if (!wifiDhcp) {
            wifi.staticBlock = DconfigWifiStatic{wifiStaticIp, wifiStaticSubmask, wifiStaticGateway,
                                                 wifiStaticDns};
        }
    } else {
        // An explicit empty list is written rather than leaving the networks unset.
        wifi.networks = QList<DconfigWifiNetwork>{};
    }

    // With DHCP on, no Ethernet static block is written.
    if (!ethernetDhcp) {
        // The monitor stores "no gateway" and "no DNS" as "0.0.0.0" (and reports them as
        // empty): written so whether or not the page showed the fields.
        const auto orNone = [](const QString &address) {
            return address.isEmpty() ? QStringLiteral("0.0.0.0") : address;
        };
        config.dethernet.staticBlock =
            DconfigEthernetStatic{ethernetStaticIp, ethernetStaticSubmask,
                                  orNone(ethernetStaticGateway), orNone(ethernetStaticDns)};
    }
    return config;
}

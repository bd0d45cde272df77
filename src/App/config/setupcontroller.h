#pragma once

#include "db/storedvalue.h"
#include "net/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class Store;
struct Setting;

// One entry of a drop-down: the text shown and the value stored.
struct SetupOption {
    QString label;
    QVariant value;
};
using SetupOptions = QList<SetupOption>;

// The editable copy of a monitor's configuration: one plain value per setting (config/setting.h
// declares each one: its checks, gates and keep rules), the project and device name of its
// history record, and the option lists of the drop-downs. The Configure page's sections, a
// profile and the batch mode all write the fields; writing a field redraws nothing. The page
// makes one anew each time its tab is shown and drops it when it goes, so unsaved edits never
// outlive the tab.
class SetupController : public QObject {
    Q_OBJECT
public:
    // `device` is the connected monitor; `store` holds the history of configured monitors.
    SetupController(const Device &device, Store &store, QObject *parent = nullptr);

    const Device &device() const { return m_device; }

    // Chooses the Wi-Fi security list, then loads. Run once, right after construction.
    QCoro::Task<> onInit();
    // The extended Wi-Fi security list (and "wpa_psk" as first choice) for the monitors that
    // take it, the standard one otherwise.
    void initByModelFW();
    // Fills the fields from the history record and the monitor's configuration, then sets
    // `loaded` and announces the change. A history record that cannot be read is reported and
    // leaves the project and name at their initial values (historyReadFailed tells).
    QCoro::Task<> load();
    // A new configuration built from the fields; no side effects.
    Dconfig toDconfig() const;

    // The value of `setting` as the monitor reported it (the initial value before load, or
    // when it reported no configuration).
    StoredValue asRead(const Setting &setting) const;
    // The Wi-Fi network the monitor's stored password and enterprise key belong to: the SSID
    // it reported ("" for none). A secret it keeps is kept only under that name.
    QString storedSsid() const;

    // Observable states of the two baseline resets: 0 not run, empty under way, 1 done.
    std::optional<int> co2BaselineReset() const { return m_co2BaselineReset; }
    std::optional<int> tvocBaselineReset() const { return m_tvocBaselineReset; }
    void setCo2BaselineReset(std::optional<int> state);
    void setTvocBaselineReset(std::optional<int> state);

    // Page state and history record.
    bool loaded = false;
    bool historyReadFailed = false;
    QString projectName = QStringLiteral("default");
    QString deviceName;

    // Wi-Fi.
    bool wifiEnabled = true;
    QString wifiSsid;
    QString wifiSecurity = QStringLiteral("wpawpa2_psk");
    QString wifiPassword;
    QString wifiUsername;
    QString wifiCertificate;
    QString wifiKey;
    bool wifiDhcp = true;
    QString wifiStaticIp;
    QString wifiStaticSubmask;
    QString wifiStaticGateway;
    QString wifiStaticDns;

    // Ethernet and preferred connection.
    bool ethernetDhcp = true;
    QString ethernetStaticIp;
    QString ethernetStaticSubmask;
    QString ethernetStaticGateway;
    QString ethernetStaticDns;
    std::optional<qint64> preferredConnection;

    // Brokers.
    bool primaryMqttAutoReboot = true;
    bool primaryMqttEnabled = true;
    QString brokerUri;
    qint64 brokerPort = 5300;
    qint64 brokerFreqSec = 60;
    bool mqtt2ndTlsEnabled = false;
    QString mqtt2ndServerCertificate;
    QString mqtt2ndUsername;
    QString mqtt2ndPassword;
    qint64 mqtt2ndFormat = 1;
    QString mqtt2ndTopicData;
    QString mqtt2ndTopicInfo;
    QString mqtt2ndDeviceCertificate;
    QString mqtt2ndDevicePrivateKey;
    QString mqtt2ndClientId;

    // Modbus and air-quality index.
    qint64 modbusAddress = 1;
    qint64 modbusRate = 9600;
    qint64 modbusParity = 2;
    QString aqiStandard = QStringLiteral("us");
    bool pm25AqiEnabled = true;
    bool tvocAqiEnabled = true;
    bool co2AqiEnabled = true;
    bool coAqiEnabled = true;
    bool hchoAqiEnabled = true;

    // System.
    bool standby = false;
    qint64 apTimeoutSecs = 900;
    bool ipv6Force = false;
    bool insecureDownloadsAllowed = false;
    double tempOffset = 0.0;
    double humidOffset = 0.0;

    // BACnet.
    qint64 bacnetId = 0;
    qint64 bacnetPort = 47808;
    QString bacnetForeignIp;
    qint64 bacnetBbmdTime = 60000;
    double bacnetCo2Cov = 10;
    double bacnetHumidCov = 5;
    double bacnetO3Cov = 10;
    double bacnetPm10Cov = 5;
    double bacnetPm25Cov = 2;
    double bacnetTempCov = 0.5;
    double bacnetTvocCov = 20;
    double bacnetSensor0LifespanCov = 0.1;
    double bacnetSensor1LifespanCov = 0.1;
    QString bacnetName;
    qint64 mstpBaudrate = 38400;
    qint64 mstpMaxMaster = 127;
    qint64 mstpMacAddr = 0;
    qint64 activeDatalink = 0;
    qint64 ipv6MulticastAddress = 0;

    // NTP and proxy.
    QString ntpHostname;
    qint64 ntpPort = 123;
    bool ntpDhcpEnabled = true;
    QString proxyHostname;
    qint64 proxyPort = 0;
    QString proxyCertificate;

    // Option lists, with labels in the language current when the controller was made.
    SetupOptions wifiSecurityOptions;
    SetupOptions networkTypeOptions;
    SetupOptions mqttFormatOptions;
    SetupOptions modbusRateOptions;
    SetupOptions modbusParityOptions;
    SetupOptions aqiStandardOptions;
    SetupOptions mstpBaudrateOptions;
    SetupOptions activeDatalinkOptions;
    SetupOptions ipv6MulticastOptions;

    // The two Wi-Fi security lists.
    static SetupOptions standardWifiSecurityOptions();
    static SetupOptions extendedWifiSecurityOptions();

Q_SIGNALS:
    // `loaded` changed.
    void changed();
    void co2BaselineResetChanged();
    void tvocBaselineResetChanged();

private:
    // Takes the values now held as the ones the monitor reported.
    void rememberAsRead();

    Device m_device;
    Store &m_store;
    QMap<QString, StoredValue> m_asRead;
    std::optional<int> m_co2BaselineReset = 0;
    std::optional<int> m_tvocBaselineReset = 0;
};

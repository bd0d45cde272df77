#pragma once

#include "envelope.h"
#include "livereadings.h"
#include "monitorlog.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

// Who the monitor is. MAC addresses are twelve lower-case hexadecimal digits; an empty
// Ethernet address means a monitor without Ethernet.
struct MonitorIdentity {
    QString model;
    QString firmware;
    QString udid;
    QString serial;
    QString mac;
    QString ethMac;
};

struct MonitorBehaviour {
    // How long after "autotest" the self-test result appears.
    int autotestSeconds = 15;
    // Routine log lines per second.
    double logLinesPerSecond = 2;
    // False for a monitor that reports no configuration.
    bool reportsConfiguration = true;
    // Keep a tally in the state file for whoever inspects it: "dconfig_writes" (configuration
    // writes carried out) and "ap_on" (false once "dapoff" came). Both are read back at start.
    bool keepsTally = false;
};

// The monitor behind the web server: its identity, its stored configuration (kept in a state
// file when one is given), the self-test, the log and the live readings. It carries out
// decrypted requests and returns the reply objects.
class MonitorState {
public:
    // The state file may be empty: the configuration then lives in memory only.
    MonitorState(const MonitorIdentity &identity, const MonitorBehaviour &behaviour,
                 const QString &stateFile);

    // Reads the state file, or writes the factory configuration into it when it does not
    // exist yet. `initial`, when it is an object, is merged over the factory configuration of a
    // monitor whose state is new (no file, or none given); its members must have the types of
    // the factory configuration. Throws std::runtime_error when the file cannot be read, holds
    // no stored configuration, or cannot be written, or `initial` does not fit.
    void load(const Json &initial = Json());

    // What a factory-fresh monitor stores: every configuration member at its default, no Wi-Fi
    // network, no secondary broker, no secret.
    static Json factoryConfiguration();

    // Carries out one request and returns the reply. Throws BadRequest for a request the
    // monitor refuses, and std::runtime_error when the state file cannot be written (the
    // stored configuration is then left as it was).
    Json handle(const Envelope &request);

    bool accessPointOn() const { return m_accessPointOn; }
    // Configuration writes carried out since the state was new.
    int configurationWrites() const { return m_configurationWrites; }
    // The stored configuration with its secrets in the clear.
    const Json &configuration() const { return m_configuration; }

private:
    Json get(const Json &names);
    Json set(const Json &commands);
    Json writeConfiguration(Json incoming);
    void applyLogSettings(const Json &settings);
    bool selfTestFinished() const;
    Json selfTestState() const;
    Json selfTestResult() const;
    void save(const Json &configuration, const Json &logSettings, int configurationWrites) const;

    MonitorIdentity m_identity;
    MonitorBehaviour m_behaviour;
    QString m_stateFile;
    Json m_configuration;
    Json m_logSettings;
    bool m_accessPointOn = true;
    int m_configurationWrites = 0;
    QElapsedTimer m_clock;
    std::optional<qint64> m_autotestStartedMs;
    LiveReadings m_readings;
    MonitorLog m_log;
};

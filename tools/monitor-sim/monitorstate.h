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
    // exist yet. Throws std::runtime_error when the file cannot be read, holds no stored
    // configuration, or cannot be written.
    void load();

    // What a factory-fresh monitor stores: every configuration member at its default, no Wi-Fi
    // network, no secondary broker, no secret.
    static Json factoryConfiguration();

    // Carries out one request and returns the reply. Throws BadRequest for a request the
    // monitor refuses, and std::runtime_error when the state file cannot be written (the
    // stored configuration is then left as it was).
    Json handle(const Envelope &request);

    bool accessPointOn() const { return m_accessPointOn; }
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
    void save(const Json &configuration, const Json &logSettings) const;

    MonitorIdentity m_identity;
    MonitorBehaviour m_behaviour;
    QString m_stateFile;
    Json m_configuration;
    Json m_logSettings;
    bool m_accessPointOn = true;
    QElapsedTimer m_clock;
    std::optional<qint64> m_autotestStartedMs;
    LiveReadings m_readings;
    MonitorLog m_log;
};

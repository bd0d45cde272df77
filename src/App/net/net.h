#pragma once

#include "base/config.h"
#include "base/timing.h"
#include "net/cipher.h"
#include "net/models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Every request the tool sends to a monitor. Each call is one independent HTTP POST of an
// AES-encrypted JSON text to http://<deviceHost>/chochichaestli, with the request key made
// anew; several may be in flight at once and none is retried.
//
// Failures propagate as TransportError (with its kind), ConfigError (no usable AES key or
// vector in the configuration file), FormatError (a reply of the wrong shape) or another
// std::exception (a reply that does not decrypt). The object must outlive the calls it makes.
class DeviceLink {
public:
    DeviceLink(QString deviceHost, ToolConfig config, Timing timing = {});

    QString deviceHost() const { return m_deviceHost; }
    // Takes the key and vector (and the rest) of `config` for the requests that follow, as
    // after the user entered them; requests under way keep the ones they started with.
    void setConfig(ToolConfig config);
    QByteArray endpoint() const;

    // Identity, firmware, sensor life and configuration.
    QCoro::Task<Device> getDevice() const;
    // Writes the configuration without the members that firmware does not know.
    QCoro::Task<> saveDconfig(const QString &model, const QString &version,
                              const Dconfig &config) const;
    // Switches the monitor's access point off. Never fails: a failure goes to the error
    // reporter and the call completes normally.
    QCoro::Task<> disableAP() const;
    // The whole decoded reply; the log text is at "resp" then "log".
    QCoro::Task<nlohmann::ordered_json> getLogs() const;
    QCoro::Task<> increaseLogVerbosity() const;
    QCoro::Task<> disableAPTimeout() const;
    // Starts the network self-test; returns the reply text as it came.
    QCoro::Task<std::string> startDiagnostic() const;
    // The self-test result, or none while the monitor has none yet.
    QCoro::Task<std::optional<NetorkDiagnostics>> getDiagnostic() const;
    QCoro::Task<DebugData> debugData() const;
    QCoro::Task<> resetCO2() const;
    QCoro::Task<> resetTVOC() const;

    // The request texts, exactly as they are encrypted and sent.
    static std::string getDeviceRequest(const std::string &key);
    static std::string startDiagnosticRequest(const std::string &key);
    static std::string getDiagnosticRequest(const std::string &key);
    static std::string encodedRequest(const std::string &key, const char *verb,
                                      const nlohmann::ordered_json &value);

private:
    // Sends one request text and returns the decrypted reply text (NUL characters removed).
    QCoro::Task<std::string> client(std::string text) const;
    AesParams aes() const;

    QString m_deviceHost;
    ToolConfig m_config;
    Timing m_timing;
    mutable std::optional<AesParams> m_aes;
};

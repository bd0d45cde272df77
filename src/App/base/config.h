#pragma once

#include <QByteArray>
#include <QString>

// The tool's own configuration: the monitors' AES key and vector, the addresses of the
// release server, support site and dashboard, and the analytics service. Read from an INI file
// ("norvessa/configuration-tool.ini" in the user's configuration directory, falling back to
// the system-wide one in /etc/xdg). Nothing of it is compiled into the program.
class ToolConfig {
public:
    // The user's file with its system-wide fallback.
    static ToolConfig load();
    // One given file, no fallback (the simulator's --config, tests).
    static ToolConfig fromFile(const QString &path);

    // The file a missing or malformed value is reported against.
    QString filePath() const { return m_filePath; }
    // What kept the file from being read (missing, a directory, unreadable, not text, not an
    // INI text), or empty when it was read.
    QString fileProblem() const { return m_fileProblem; }

    // 16 bytes each, decoded from the 24-character Base64 texts "device/aes_key" and
    // "device/aes_iv". Throw ConfigError naming the file and key when absent or malformed, and
    // saying what is wrong with the file when it could not be read.
    QByteArray aesKey() const;
    QByteArray aesIv() const;

    // Scheme, host and optional port, without a trailing slash; empty when not configured.
    QString releaseBaseUrl() const { return m_releaseBaseUrl; }
    QString supportBaseUrl() const { return m_supportBaseUrl; }
    QString dashboardBaseUrl() const { return m_dashboardBaseUrl; }
    QString analyticsUrl() const { return m_analyticsUrl; }
    QString analyticsToken() const { return m_analyticsToken; }
    // The passphrase of the monitors' access points on a site that gave them one
    // ("device/ap_passphrase"); empty when they are open. Never logged or shown.
    QString apPassphrase() const { return m_apPassphrase; }

    // For tests and the simulator.
    void setAes(const QString &keyBase64, const QString &ivBase64);
    void setReleaseBaseUrl(const QString &url) { m_releaseBaseUrl = trimUrl(url); }
    void setSupportBaseUrl(const QString &url) { m_supportBaseUrl = trimUrl(url); }
    void setDashboardBaseUrl(const QString &url) { m_dashboardBaseUrl = trimUrl(url); }
    void setAnalytics(const QString &url, const QString &token);
    void setApPassphrase(const QString &passphrase) { m_apPassphrase = passphrase; }

private:
    static QString trimUrl(const QString &url);
    QByteArray decode16(const QString &key, const QString &base64) const;

    QString m_filePath;
    QString m_fileProblem;
    QString m_aesKey;
    QString m_aesIv;
    QString m_releaseBaseUrl;
    QString m_supportBaseUrl;
    QString m_dashboardBaseUrl;
    QString m_analyticsUrl;
    QString m_analyticsToken;
    QString m_apPassphrase;
};

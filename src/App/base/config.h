#pragma once

#include "timing.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The tool's own configuration: the monitors' AES key and vector, the addresses of the
// release server, support site and dashboard, and the analytics service. Read from INI files:
// "norvessa/configuration-tool.ini" in the user's configuration directory, then the system-wide
// one in /etc/xdg. Key by key, a value set in the user's file wins; an empty value counts as no
// value, so an empty key in one file never hides the value the other gives. Nothing of it is
// compiled into the program.
class ToolConfig {
public:
    // The user's file with the system-wide one behind it.
    static ToolConfig load();
    // One given file, nothing behind it (the simulator's --config, tests).
    static ToolConfig fromFile(const QString &path);

    // Where the user's file is ($XDG_CONFIG_HOME honoured) and the system-wide one.
    static QString userFilePath();
    static QString systemFilePath();
    // The commented template with every key: in the installed documentation, or the
    // repository's own when the program runs from a build tree.
    static QString examplePath();

    // The file to edit: the user's file (or the one given), which the messages name.
    QString filePath() const { return m_filePath; }
    // What kept the files from being read, or empty when one of them was read. A missing
    // user file behind which the system-wide one was read is no problem.
    QString fileProblem() const;

    // 16 bytes each, decoded from the 24-character Base64 texts "device/aes_key" and
    // "device/aes_iv". Throw ConfigError saying what is wrong: which file lacks the key or holds
    // it empty or malformed, or why a file could not be read; the message names the file to
    // edit and the example. The values themselves are never part of a message.
    QByteArray aesKey() const;
    QByteArray aesIv() const;
    // The message aesKey() or aesIv() would throw, or none when both decode: tells, before
    // anything is sent, that the monitors cannot be reached yet.
    std::optional<QString> deviceKeyProblem() const;
    // The file the key and vector were read from (for "check the device key in ..."); the file
    // to edit when they were not found.
    QString deviceKeyFile() const;

    // Scheme, host and optional port, without a trailing slash; empty when not configured.
    QString releaseBaseUrl() const { return m_releaseBaseUrl; }
    QString supportBaseUrl() const { return m_supportBaseUrl; }
    QString dashboardBaseUrl() const { return m_dashboardBaseUrl; }
    QString analyticsUrl() const { return m_analyticsUrl; }
    QString analyticsToken() const { return m_analyticsToken; }
    // The passphrase of the monitors' access points on a site that gave them one
    // ("device/ap_passphrase"); empty when they are open. Never logged or shown.
    QString apPassphrase() const { return m_apPassphrase; }

    // "logger/max_file_mib": the size of a log file, in MiB, at which the device logger stops
    // its capture.
    static constexpr qint64 kDefaultLoggerMaxFileMib = 1024;
    qint64 loggerMaxFileMib() const { return m_loggerMaxFileMib; }
    // "device/timeout_ms": the connect, send and receive time-out of every monitor request,
    // for slow links; none keeps the product's figures.
    std::optional<Timing::ms> deviceTimeout() const { return m_deviceTimeout; }
    // `base` with the waits this file sets.
    Timing timing(Timing base = {}) const;

    // Why `base64` cannot be a key or vector (not 24 Base64 characters that decode to 16
    // bytes), or none when it can. Surrounding blanks are allowed.
    static std::optional<QString> checkKeyText(const QString &base64);
    // Sets "device/aes_key" and "device/aes_iv" in the INI file at `path`, keeping every other
    // line of it (keys, groups, comments), and leaves the file readable and writable by its
    // owner only. Creates the file (and its folder, private) when missing. Both values must
    // pass checkKeyText. Throws ConfigError naming the file when it cannot be written, or
    // when an existing file cannot be read or is no INI text (it is then left as it was).
    static void writeDeviceKey(const QString &path, const QString &keyBase64,
                               const QString &ivBase64);

    // The same files read again (after writeDeviceKey, for instance).
    ToolConfig reloaded() const;
    // The "device/aes_key" and "device/aes_iv" texts of a key file: a file in this file's own
    // format holding the [device] group. Throws ConfigError naming the file when it cannot be
    // read or lacks either value; the values are not checked here.
    static std::pair<QString, QString> readKeyFile(const QString &path);

    // For tests and the simulator.
    void setAes(const QString &keyBase64, const QString &ivBase64);
    void setReleaseBaseUrl(const QString &url) { m_releaseBaseUrl = trimUrl(url); }
    void setSupportBaseUrl(const QString &url) { m_supportBaseUrl = trimUrl(url); }
    void setDashboardBaseUrl(const QString &url) { m_dashboardBaseUrl = trimUrl(url); }
    void setAnalytics(const QString &url, const QString &token);
    void setLoggerMaxFileMib(qint64 mib) { m_loggerMaxFileMib = mib; }
    void setDeviceTimeout(std::optional<Timing::ms> timeout) { m_deviceTimeout = timeout; }
    void setApPassphrase(const QString &passphrase) { m_apPassphrase = passphrase; }

    // One file as it was read: its path, what kept it from being read (empty when it was
    // read), and its keys with their trimmed values.
    struct Source {
        QString path;
        QString problem;
        bool missing = false;
        QHash<QString, QString> values;
    };

private:
    static ToolConfig fromSources(QList<Source> sources, const QString &fileToEdit);
    static QString trimUrl(const QString &url);
    QByteArray decode16(const QString &key, const QString &base64, const QString &sourcePath) const;
    // Why decode16 refuses the key, or none when it decodes.
    std::optional<QString> keyProblem(const QString &key, const QString &base64,
                                      const QString &sourcePath) const;
    QString notFound(const QString &key) const;

    QString m_filePath;
    // The files read, the user's first.
    QList<Source> m_sources;
    QString m_aesKey;
    QString m_aesIv;
    QString m_aesKeyFile;
    QString m_aesIvFile;
    QString m_releaseBaseUrl;
    QString m_supportBaseUrl;
    QString m_dashboardBaseUrl;
    QString m_analyticsUrl;
    QString m_analyticsToken;
    qint64 m_loggerMaxFileMib = kDefaultLoggerMaxFileMib;
    std::optional<Timing::ms> m_deviceTimeout;
    QString m_apPassphrase;
};

#include "config.h"

#include "crash.h"
#include "errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

#include <algorithm>
#include <unistd.h>

namespace {

// What keeps `path` from being read as a configuration file, or empty when nothing does.
QString problemOf(const QString &path, QSettings::Status status) {
    const QFileInfo info(path);
    if (!info.exists()) {
        // A folder on the way that this user may not search hides the file as well as its
        // absence would: name that folder instead of calling the file missing.
        for (QString folder = QFileInfo(path).absolutePath(); !folder.isEmpty();) {
            const QFileInfo above(folder);
            if (above.exists() && ::access(QFile::encodeName(folder).constData(), X_OK) != 0)
                return QStringLiteral("the configuration file %1 cannot be read: permission "
                                      "denied on the folder %2")
                    .arg(path, folder);
            const QString parent = above.absolutePath();
            if (parent == folder)
                break;
            folder = parent;
        }
        return QStringLiteral("the configuration file %1 does not exist").arg(path);
    }
    if (info.isDir())
        return QStringLiteral("%1 is a directory, not a configuration file").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the configuration file %1 cannot be read: %2")
            .arg(path, file.errorString());
    // A configuration file is a few hundred bytes; the first megabyte tells text from not.
    const QByteArray head = file.read(1024 * 1024);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(head);
    if (head.contains('\0') || utf8.hasError())
        return QStringLiteral("the configuration file %1 is not a text file").arg(path);
    if (status == QSettings::FormatError)
        return QStringLiteral("the configuration file %1 is not a valid INI file").arg(path);
    return {};
}

// A whole number from `minimum` to `maximum` under `key`, or none when the key is absent. A value
// that is not such a number is said on the console and counts as absent.
std::optional<qint64> wholeNumber(const QSettings &settings, const QString &key, qint64 minimum,
                                  qint64 maximum) {
    const QVariant value = settings.value(key);
    if (!value.isValid() || value.toString().trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    if (ok && number >= minimum && number <= maximum)
        return number;
    reportNote(QStringLiteral("%1 in %2 is not a whole number from %3 to %4; the default is used")
                   .arg(key, settings.fileName())
                   .arg(minimum)
                   .arg(maximum));
    return std::nullopt;
}

void read(QSettings &settings, ToolConfig &config) {
    config.setAes(settings.value(QStringLiteral("device/aes_key")).toString(),
                  settings.value(QStringLiteral("device/aes_iv")).toString());
    config.setReleaseBaseUrl(
        settings.value(QStringLiteral("services/release_base_url")).toString());
    config.setSupportBaseUrl(
        settings.value(QStringLiteral("services/support_base_url")).toString());
    config.setDashboardBaseUrl(
        settings.value(QStringLiteral("services/dashboard_base_url")).toString());
    config.setAnalytics(settings.value(QStringLiteral("analytics/url")).toString(),
                        settings.value(QStringLiteral("analytics/token")).toString());
    config.setLoggerMaxFileMib(
        wholeNumber(settings, QStringLiteral("logger/max_file_mib"), 1, qint64(1) << 20)
            .value_or(ToolConfig::kDefaultLoggerMaxFileMib));
    const auto timeout = wholeNumber(settings, QStringLiteral("device/timeout_ms"), 1, 3'600'000);
    config.setDeviceTimeout(timeout ? std::optional(Timing::ms(*timeout)) : std::nullopt);
}

} // namespace

ToolConfig ToolConfig::load() {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("norvessa"),
                       QStringLiteral("configuration-tool"));
    ToolConfig config;
    read(settings, config);
    config.m_filePath = settings.fileName();
    config.m_fileProblem = problemOf(config.m_filePath, settings.status());
    if (!config.m_fileProblem.isEmpty()) {
        // The system-wide file stands in for a missing user file.
        const QSettings system(QSettings::IniFormat, QSettings::SystemScope,
                               QStringLiteral("norvessa"), QStringLiteral("configuration-tool"));
        const QString systemProblem = problemOf(system.fileName(), system.status());
        if (systemProblem.isEmpty())
            config.m_fileProblem.clear();
        else
            config.m_fileProblem += QStringLiteral("; and ") + systemProblem;
    }
    return config;
}

ToolConfig ToolConfig::fromFile(const QString &path) {
    ToolConfig config;
    if (path.isEmpty())
        return config;
    QSettings settings(path, QSettings::IniFormat);
    read(settings, config);
    config.m_filePath = path;
    config.m_fileProblem = problemOf(path, settings.status());
    return config;
}

QByteArray ToolConfig::aesKey() const {
    return decode16(QStringLiteral("device/aes_key"), m_aesKey);
}

QByteArray ToolConfig::aesIv() const {
    return decode16(QStringLiteral("device/aes_iv"), m_aesIv);
}

Timing ToolConfig::timing(Timing base) const {
    if (m_deviceTimeout) {
        base.deviceConnect = *m_deviceTimeout;
        base.deviceSend = *m_deviceTimeout;
        base.deviceReceive = *m_deviceTimeout;
    }
    return base;
}

void ToolConfig::setAes(const QString &keyBase64, const QString &ivBase64) {
    m_aesKey = keyBase64.trimmed();
    m_aesIv = ivBase64.trimmed();
}

void ToolConfig::setAnalytics(const QString &url, const QString &token) {
    m_analyticsUrl = trimUrl(url);
    m_analyticsToken = token.trimmed();
}

QString ToolConfig::trimUrl(const QString &url) {
    QString trimmed = url.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

QByteArray ToolConfig::decode16(const QString &key, const QString &base64) const {
    const QString where = m_filePath.isEmpty() ? QStringLiteral("the configuration") : m_filePath;
    // "Not set" only where the key is absent; a file that is there but cannot be read says why.
    if (base64.isEmpty() && !m_fileProblem.isEmpty()) {
        const QStringList causes = m_fileProblem.split(QStringLiteral("; and "));
        const bool absent = std::all_of(causes.begin(), causes.end(), [](const QString &cause) {
            return cause.endsWith(QStringLiteral("does not exist"));
        });
        throw ConfigError(
            (absent ? QStringLiteral("%1 is not set: %2") : QStringLiteral("%1 cannot be read: %2"))
                .arg(key, m_fileProblem)
                .toStdString());
    }
    if (base64.isEmpty())
        throw ConfigError(QStringLiteral("%1 is not set in %2").arg(key, where).toStdString());
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (base64.size() != 24 || !decoded || decoded.decoded.size() != 16)
        throw ConfigError(
            QStringLiteral("%1 in %2 must be 24 Base64 characters that decode to 16 bytes")
                .arg(key, where)
                .toStdString());
    return decoded.decoded;
}

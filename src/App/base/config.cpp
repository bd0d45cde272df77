#include "config.h"

#include "errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

namespace {

// What keeps `path` from being read as a configuration file, or empty when nothing does.
QString problemOf(const QString &path, QSettings::Status status) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("the configuration file %1 does not exist").arg(path);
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
    // Not trimmed: a passphrase that begins or ends with a blank is quoted in the file.
    config.setApPassphrase(settings.value(QStringLiteral("device/ap_passphrase")).toString());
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
    if (base64.isEmpty() && !m_fileProblem.isEmpty())
        throw ConfigError(
            QStringLiteral("%1 is not set: %2").arg(key, m_fileProblem).toStdString());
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

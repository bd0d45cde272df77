#include "config.h"

#include "errors.h"

#include <QSettings>

namespace {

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
}

} // namespace

ToolConfig ToolConfig::load() {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("norvessa"),
                       QStringLiteral("configuration-tool"));
    ToolConfig config;
    read(settings, config);
    config.m_filePath = settings.fileName();
    return config;
}

ToolConfig ToolConfig::fromFile(const QString &path) {
    ToolConfig config;
    if (path.isEmpty())
        return config;
    QSettings settings(path, QSettings::IniFormat);
    read(settings, config);
    config.m_filePath = path;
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

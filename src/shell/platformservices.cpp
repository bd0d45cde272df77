/*
 * Implements the desktop services on Qt: writable standard locations for the directories, one
 * QSettings object for preferences, and the system's URL handler, reached only after
 * canLaunchUrl's check.
 */
#include "platformservices.h"

#include <QDesktopServices>
#include <QStandardPaths>

QString DesktopPlatformServices::applicationDataDirectory() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString DesktopPlatformServices::documentsDirectory() const {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString DesktopPlatformServices::downloadsDirectory() const {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QVariant DesktopPlatformServices::preference(const QString &key) const {
    return m_preferences.value(key);
}

// sync() writes the change out at once rather than waiting until the QSettings object is
// destroyed.
void DesktopPlatformServices::setPreference(const QString &key, const QVariant &value) {
    m_preferences.setValue(key, value);
    m_preferences.sync();
}

bool DesktopPlatformServices::canLaunchUrl(const QUrl &url) const {
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

bool DesktopPlatformServices::launchUrl(const QUrl &url) {
    return canLaunchUrl(url) && QDesktopServices::openUrl(url);
}

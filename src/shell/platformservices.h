/*
 * Declares the desktop implementation of PlatformServices; every preference read and write goes
 * through its one QSettings member.
 */
#pragma once

#include "base/platform.h"

#include <QSettings>

// The desktop's own services: standard directories, QSettings preferences, the browser.
class DesktopPlatformServices final : public PlatformServices {
public:
    QString applicationDataDirectory() const override;
    QString documentsDirectory() const override;
    QString downloadsDirectory() const override;
    QVariant preference(const QString &key) const override;
    void setPreference(const QString &key, const QVariant &value) override;
    bool canLaunchUrl(const QUrl &url) const override;
    bool launchUrl(const QUrl &url) override;

private:
    // INI format in the user's scope, with the file named by the two strings given.
    QSettings m_preferences{QSettings::IniFormat, QSettings::UserScope, QStringLiteral("norvessa"),
                            QStringLiteral("preferences")};
};

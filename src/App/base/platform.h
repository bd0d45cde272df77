#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

// What the tool needs from the desktop it runs on. The program installs its implementation at
// start; tests install their own.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // The per-application data directory (the local store lives below it).
    virtual QString applicationDataDirectory() const = 0;
    virtual QString documentsDirectory() const = 0;
    // Empty when the platform has none.
    virtual QString downloadsDirectory() const = 0;

    // Simple preferences kept by the platform.
    virtual QVariant preference(const QString &key) const = 0;
    virtual void setPreference(const QString &key, const QVariant &value) = 0;

    // Whether a URL could be opened in the default browser, and opening it.
    virtual bool canLaunchUrl(const QUrl &url) const = 0;
    virtual bool launchUrl(const QUrl &url) = 0;

    // The installed services; null before install().
    static PlatformServices *instance();
    // Takes no ownership.
    static void install(PlatformServices *services);
};

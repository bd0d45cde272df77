#pragma once

#include "base/platform.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QTemporaryDir>

#include <optional>

// Platform services for tests: directories below one temporary directory, preferences in
// memory, and a browser that records what it was asked about and what it opened.
class FakePlatform : public PlatformServices {
public:
    FakePlatform() {
        for (const char *name : {"data", "documents", "downloads"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(name));
    }

    QString applicationDataDirectory() const override {
        return m_root.filePath(QStringLiteral("data"));
    }
    QString documentsDirectory() const override {
        return m_root.filePath(QStringLiteral("documents"));
    }
    QString downloadsDirectory() const override {
        if (downloads)
            return *downloads;
        return noDownloads ? QString() : m_root.filePath(QStringLiteral("downloads"));
    }
    QVariant preference(const QString &key) const override { return m_preferences.value(key); }
    void setPreference(const QString &key, const QVariant &value) override {
        m_preferences.insert(key, value);
    }
    bool canLaunchUrl(const QUrl &url) const override {
        asked << url;
        return browserWorks && url.isValid();
    }
    bool launchUrl(const QUrl &url) override {
        if (!browserWorks || !url.isValid())
            return false;
        launched << url;
        return true;
    }

    bool noDownloads = false;
    // A downloads directory of the test's choosing (empty: none) in place of the default.
    std::optional<QString> downloads;
    bool browserWorks = true;
    mutable QList<QUrl> asked;
    QList<QUrl> launched;

private:
    QTemporaryDir m_root;
    QHash<QString, QVariant> m_preferences;
};

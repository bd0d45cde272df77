#pragma once

#include "base/platform.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

// Everything written to standard error (the console lines and error reports) from its creation
// until finish(), kept in a file instead of shown.
class ConsoleCapture {
public:
    ConsoleCapture() {
        std::fflush(stderr);
        m_path = m_dir.filePath(QStringLiteral("stderr.txt"));
        m_file = std::fopen(QFile::encodeName(m_path).constData(), "w");
        m_saved = ::dup(STDERR_FILENO);
        if (m_file)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~ConsoleCapture() { finish(); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    // Restores standard error and returns what was written to it.
    QString finish() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
            if (m_file)
                std::fclose(m_file);
            m_file = nullptr;
            QFile file(m_path);
            if (file.open(QIODevice::ReadOnly))
                m_text = QString::fromLocal8Bit(file.readAll());
        }
        return m_text;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    FILE *m_file = nullptr;
    int m_saved = -1;
    QString m_text;
};

// Platform services on a temporary directory that record the addresses they are asked to open
// instead of starting a browser.
class RecordingPlatformServices : public PlatformServices {
public:
    QString applicationDataDirectory() const override { return m_dir.filePath("data"); }
    QString documentsDirectory() const override { return m_dir.filePath("documents"); }
    QString downloadsDirectory() const override { return m_dir.filePath("downloads"); }
    QVariant preference(const QString &key) const override { return m_preferences.value(key); }
    void setPreference(const QString &key, const QVariant &value) override {
        m_preferences.insert(key, value);
    }
    bool canLaunchUrl(const QUrl &) const override { return canLaunch; }
    bool launchUrl(const QUrl &url) override {
        if (!canLaunch)
            return false;
        launched.append(url);
        return true;
    }

    bool canLaunch = true;
    QList<QUrl> launched;

private:
    QTemporaryDir m_dir;
    QVariantHash m_preferences;
};

// A release description as the release server publishes it, for `version` published `ageSecs`
// seconds ago.
inline QByteArray releaseDescription(const QString &version, qint64 ageSecs) {
    const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-ageSecs);
    return QStringLiteral(R"({"version": "%1", "build_number": 560, "time": "%2"})")
        .arg(version, time.toString(Qt::ISODate))
        .toUtf8();
}

inline constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

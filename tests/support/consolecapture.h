#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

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

#pragma once

#include "base/config.h"
#include "base/timing.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

// Runs norvessa-monitor-sim (path in NCT_MONITOR_SIM) on a free loopback port with a
// configuration file of its own, and gives the tool's side the same key and vector.
class MonitorSim {
public:
    static constexpr auto kKeyBase64 = "AAECAwQFBgcICQoLDA0ODw==";
    static constexpr auto kIvBase64 = "8ODQwLCgkIBwYFBAMCAQAA==";

    MonitorSim() {
        m_configFile = m_dir.filePath(QStringLiteral("configuration-tool.ini"));
        QFile file(m_configFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("[device]\naes_key=") + kKeyBase64 + "\naes_iv=" + kIvBase64 +
                       "\n");
    }
    MonitorSim(const MonitorSim &) = delete;
    MonitorSim &operator=(const MonitorSim &) = delete;
    ~MonitorSim() { stop(); }

    // Starts it with these extra arguments; false (see failure()) when it does not report its
    // address within 10 seconds.
    bool start(const QStringList &arguments = {}) {
        stop();
        m_output.clear();
        m_errors.clear();
        m_port = 0;
        const QString program = qEnvironmentVariable("NCT_MONITOR_SIM");
        if (program.isEmpty() || !QFile::exists(program)) {
            m_failure = QStringLiteral("NCT_MONITOR_SIM must name the built norvessa-monitor-sim");
            return false;
        }
        m_process.start(program,
                        QStringList{QStringLiteral("--config"), m_configFile,
                                    QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                            arguments);
        static const QRegularExpression announced(QStringLiteral(" on 127\\.0\\.0\\.1:(\\d+)"));
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            const auto found = announced.match(output());
            if (found.hasMatch()) {
                m_port = quint16(found.captured(1).toUInt());
                return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(100);
        }
        m_failure = QStringLiteral("the simulator did not report its port; stdout: %1 stderr: %2")
                        .arg(output(), errors());
        return false;
    }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    quint16 port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString failure() const { return m_failure; }

    // Everything the process has written so far to standard output and standard error.
    QString output() {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    QString errors() {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }
    QString configFile() const { return m_configFile; }
    // A working directory for state files and the like, removed with the simulator.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The tool's configuration with the simulator's key and vector.
    ToolConfig toolConfig() const { return ToolConfig::fromFile(m_configFile); }

private:
    QTemporaryDir m_dir;
    QString m_configFile;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_output;
    QString m_errors;
    QString m_failure;
};

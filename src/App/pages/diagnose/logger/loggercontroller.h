#pragma once

#include "base/dateformat.h"
#include "base/timing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class DeviceLink;
class PlatformServices;

// The log file cannot be chosen, created or written. The message says so in plain words.
class LogFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The log file has reached its size limit; the capture stops there.
class LogFileFull : public LogFileError {
public:
    using LogFileError::LogFileError;
};

// One capture of the monitor's log into a text file: the start sequence, then a poll about
// every second, each entry appended to the file and flushed at once so that nothing written is
// lost if the tool stops. A capture runs exactly while a log file is open. Views read the log
// text and the size and rebuild on changed().
//
// A monitor cannot fill the disk or the memory: one poll's text is kept to kMaxPollBytes (the
// rest is left out, and a line says how much), and the capture stops with a line in the file
// and on screen before the file would grow beyond maxFileBytes(). The file is the user's alone
// (mode 0600), like the store.
class LoggerController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `link` must outlive the controller's captures; `services` gives the documents directory
    // (none: no file can be made). `clock` gives the local time (the current time if empty).
    LoggerController(const DeviceLink &link, const Timing &timing, const PlatformServices *services,
                     Clock clock = {}, QObject *parent = nullptr);
    ~LoggerController() override;

    QString logText() const { return m_logText; }
    bool isRunning() const { return m_file != nullptr; }
    // The file being written, or empty while no capture runs.
    QString logFilePath() const;
    // "Log size: " and the file's current size, or "--" while no capture runs.
    QString sizeLine() const;
    // 1023 -> "1023B", 1024 -> "1KB", 1048576 -> "1MB" (whole units, remainder dropped).
    static QString formatSize(qint64 bytes);

    // The most of one poll's log text that is written, in UTF-8 bytes.
    static constexpr qint64 kMaxPollBytes = 1024 * 1024;
    // The size the log file may reach (the tool's configuration: logger/max_file_mib).
    qint64 maxFileBytes() const { return m_maxFileBytes; }
    void setMaxFileBytes(qint64 bytes) { m_maxFileBytes = bytes; }
    // `text` kept to kMaxPollBytes, cut at the end of a line where there is one, followed by a
    // line that says how many bytes were left out.
    static QString capPoll(const QString &text);

    // The current local time as "yyyy-MM-dd kk:mm:ss".
    QString formattedDate() const;
    // The file for a capture starting now: "<documents>/logs_<yyyyMMdd_kkmm>.txt". Throws
    // LogFileError when the platform reports no documents directory.
    QString generateLogFile() const;
    // The monitor's log text without empty lines, joined again with "\n" (empty when nothing
    // is left).
    static QString processLines(const QString &text);

    // Start: a new capture replaces any earlier one.
    void start();
    // Stop: ends the capture and says where the file is.
    void stop();
    // The screen is leaving: ends the capture and empties the log text; the file stays.
    void close();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> stream(QPointer<LoggerController> self, quint64 capture);
    static QCoro::Task<> requestData(QPointer<LoggerController> self, quint64 capture);
    // Whether capture number `capture` still runs on `self`.
    static bool isCapture(const QPointer<LoggerController> &self, quint64 capture);

    // Opens the capture's file for appending (creating the documents directory if needed).
    void openLogFile();
    // Adds "\n" to `text`, appends it to the log text and, while a capture runs, to the file,
    // flushed. Throws LogFileError when the file does not take it, and LogFileFull (after a last
    // line saying so) when it would grow beyond maxFileBytes().
    void writeToLogFile(const QString &text);
    QString timeLine() const;
    // Ends the capture after the file failed, and says so.
    void fileFailed(const LogFileError &error);

    const DeviceLink &m_link;
    Timing m_timing;
    const PlatformServices *m_services;
    Clock m_clock;
    DatePattern m_timePattern{QStringLiteral("yyyy-MM-dd kk:mm:ss")};
    DatePattern m_namePattern{QStringLiteral("yyyyMMdd_kkmm")};

    QString m_logText;
    std::unique_ptr<QFile> m_file;
    // Each start, stop and close ends the capture before it: a sequence of an older capture
    // that wakes up finds its number outdated and stops without touching anything.
    quint64 m_capture = 0;
    qint64 m_maxFileBytes = qint64(1024) * 1024 * 1024;
    // Whether anything has been sent to the monitor in this capture.
    bool m_sent = false;
};

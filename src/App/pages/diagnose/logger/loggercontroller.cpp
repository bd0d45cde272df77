/*
 * Runs one capture of the device log at a time. start bumps the capture number and launches the
 * stream coroutine. Stream opens the file, sends the setup requests, and then polls through
 * requestData until the capture ends. After every await the coroutines ask isCapture whether their
 * capture is still the current one, since stop, close, a new start or destruction may have come
 * meanwhile. writeToLogFile is the one path for text: it feeds both the on-screen text and the
 * file, and its LogFileError or LogFileFull ends the capture through fileFailed. Failures of the
 * device link are reported and written as a line instead.
 */
#include "loggercontroller.h"

#include "base/crash.h"
#include "base/errors.h"
#include "base/foreigntext.h"
#include "base/platform.h"
#include "base/wait.h"
#include "net/net.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

// The name of the kind of a failed poll's error, as the log file shows it.
QString errorKindName(std::exception_ptr error) {
    // The specific kinds are caught before std::exception, which would otherwise take every type
    // derived from it. Any other std::exception is named "undecryptable reply", and anything else
    // falls through to "unknown error".
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &transport) {
        return transportErrorKindName(transport.kind());
    } catch (const FormatError &) {
        return QStringLiteral("unreadable reply");
    } catch (const ConfigError &) {
        return QStringLiteral("configuration error");
    } catch (const std::exception &) {
        return QStringLiteral("undecryptable reply");
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// Reports a failure and prints it on the console.
void reportFailure(const char *what, std::exception_ptr error) {
    // The exception is rethrown only to reach its message. The message is escaped before printing,
    // and stderr is flushed so the line appears at once.
    reportCrash(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Logger: %s: %s\n", what,
                     escapeForeign(QString::fromUtf8(e.what())).toLocal8Bit().constData());
    } catch (...) {
        std::fprintf(stderr, "Logger: %s\n", what);
    }
    std::fflush(stderr);
}

// The text under "resp" then "log"; empty when either is missing or null.
QString logOf(const nlohmann::ordered_json &reply) {
    // For example, {"resp":{"log":null}} and {} give an empty text, while {"resp":{"log":5}}
    // throws a FormatError at "resp.log". requestData then writes that as a failed poll.
    if (!reply.is_object())
        throw FormatError({}, "the reply is not a JSON object");
    const auto resp = reply.find("resp");
    if (resp == reply.end() || resp->is_null())
        return {};
    if (!resp->is_object())
        throw FormatError("resp", "not an object");
    const auto log = resp->find("log");
    if (log == resp->end() || log->is_null())
        return {};
    if (!log->is_string())
        throw FormatError("resp.log", "not a text");
    return QString::fromStdString(log->get<std::string>());
}

} // namespace

LoggerController::LoggerController(const DeviceLink &link, const Timing &timing,
                                   const PlatformServices *services, Clock clock, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_timing(timing)
    , m_services(services)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {}

LoggerController::~LoggerController() {
    close();
}

QString LoggerController::logFilePath() const {
    // Empty while no file is open, which is also how isRunning tells that no capture runs.
    return m_file ? QFileInfo(m_file->fileName()).absoluteFilePath() : QString();
}

// Whole units, truncated: 1536 gives "1KB", and 5 * 1048576 + 1 gives "5MB".
QString LoggerController::formatSize(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("B");
    if (bytes < 1048576)
        return QString::number(bytes / 1024) + QStringLiteral("KB");
    return QString::number(bytes / 1048576) + QStringLiteral("MB");
}

QString LoggerController::sizeLine() const {
    if (!m_file)
        return QStringLiteral("Log size: --");
    // The size is read from the disk on each call. Every entry is flushed when written, so this is
    // the size of everything written so far.
    return QStringLiteral("Log size: ") + formatSize(QFileInfo(m_file->fileName()).size());
}

QString LoggerController::formattedDate() const {
    return m_timePattern.format(m_clock());
}

QString LoggerController::timeLine() const {
    return QStringLiteral("--- [") + formattedDate() + QStringLiteral("] ---");
}

QString LoggerController::generateLogFile() const {
    // With no services, or an empty documents path, it throws. stream catches that before anything
    // is sent, so fileFailed says nothing was sent.
    const QString documents = m_services ? m_services->documentsDirectory() : QString();
    if (documents.isEmpty())
        throw LogFileError("Couldn't create a log file: this computer reports no documents "
                           "folder to save it in.");
    // The name only goes down to the minute. A capture started in the same minute as an earlier
    // one gets the same name, and openLogFile appends to that file.
    return QDir(documents).filePath(QStringLiteral("logs_") + m_namePattern.format(m_clock()) +
                                    QStringLiteral(".txt"));
}

QString LoggerController::capPoll(const QString &text) {
    // A UTF-8 byte count: a character is at most three bytes per UTF-16 unit.
    if (text.size() * 3 <= kMaxPollBytes)
        return text;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kMaxPollBytes)
        return text;
    qsizetype cut = kMaxPollBytes;
    // Not inside a character, and at the end of a line where the kept part has one.
    while (cut > 0 && (quint8(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    const qsizetype lineEnd = utf8.lastIndexOf('\n', cut - 1);
    // A newline at index 0 would keep nothing, so only a later one moves the cut. For example,
    // with 1048580 bytes and the last newline at 1000000, the bytes before 1000000 are kept and
    // the note says 48580 bytes were left out.
    if (lineEnd > 0)
        cut = lineEnd;
    return QString::fromUtf8(utf8.constData(), cut) +
           QStringLiteral("\n(this poll's log is longer than %1: the last %2 bytes were left out)")
               .arg(formatSize(kMaxPollBytes))
               .arg(utf8.size() - cut);
}

QString LoggerController::processLines(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    // "a\n\nb\n" becomes "a\nb". A text of only newlines becomes empty, which requestData writes
    // as "(no data)".
    lines.removeIf([](const QString &line) { return line.isEmpty(); });
    return lines.join(QLatin1Char('\n'));
}

void LoggerController::openLogFile() {
    const QString path = generateLogFile();
    const QString directory = QFileInfo(path).absolutePath();
    // mkpath succeeds when the folder already exists.
    if (!QDir().mkpath(directory))
        throw LogFileError(QStringLiteral("Couldn't create the folder %1 for the log file.")
                               .arg(QDir::toNativeSeparators(directory))
                               .toStdString());
    // The monitor's log names its networks and addresses: the file is the user's alone, whatever
    // the umask, and so is one an earlier capture in the same minute began.
    constexpr QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append, owner) ||
        !file->setPermissions(owner))
        throw LogFileError(QStringLiteral("Couldn't create the log file %1: %2.")
                               .arg(QDir::toNativeSeparators(path), file->errorString())
                               .toStdString());
    // The file is stored only after it opened and took its permissions. A failure leaves m_file
    // empty, so no capture counts as running.
    m_file = std::move(file);
}

void LoggerController::writeToLogFile(const QString &text) {
    const QString entry = text + QLatin1Char('\n');
    // The screen text always gets the entry. With no file open, nothing else happens.
    m_logText += entry;
    if (!m_file)
        return;
    const QByteArray bytes = entry.toUtf8();
    if (m_file->size() + bytes.size() > m_maxFileBytes) {
        // The last line, beyond the limit by its own length, says why the file ends here.
        const QString reason =
            QStringLiteral("The log file %1 has reached its size limit of %2 (logger/max_file_mib "
                           "in the tool's configuration file).")
                .arg(QDir::toNativeSeparators(logFilePath()), formatSize(m_maxFileBytes));
        // The entry that was not written is taken back off the screen text, so screen and file
        // agree. fileFailed then adds the reason.
        m_logText.chop(entry.size());
        const QByteArray last =
            (QStringLiteral("=== ") + reason + QStringLiteral(" The capture has stopped.\n"))
                .toUtf8();
        m_file->write(last);
        m_file->flush();
        throw LogFileFull(reason.toStdString());
    }
    // A short write or a failed flush both count as a failure, and the error names the file.
    if (m_file->write(bytes) != bytes.size() || !m_file->flush())
        throw LogFileError(QStringLiteral("Couldn't write to the log file %1: %2.")
                               .arg(QDir::toNativeSeparators(logFilePath()), m_file->errorString())
                               .toStdString());
}

void LoggerController::fileFailed(const LogFileError &error) {
    // A full file is the limit doing its work, not a fault.
    if (!dynamic_cast<const LogFileFull *>(&error))
        reportCrash(error);
    // Closing the file and bumping the number ends the capture for every pending task.
    m_file.reset();
    ++m_capture;
    m_logText += QString::fromStdString(error.what()) + QLatin1Char('\n');
    // m_sent is set once the first time line is written, so a file that fails to open, or fails on
    // that first line, reports that nothing was sent.
    m_logText += m_sent ? QStringLiteral("The capture has stopped; the lines written before are "
                                         "in the file.\n")
                        : QStringLiteral("Nothing was sent to the device.\n");
    Q_EMIT changed();
}

void LoggerController::start() {
    // The old file is closed and the text emptied before the number is bumped, so a capture still
    // pending finds itself outdated.
    m_file.reset();
    m_logText.clear();
    m_sent = false;
    ++m_capture;
    // The screen shows Start until the monitor has answered the first request: the capture
    // task rebuilds it then.
    Q_EMIT changed();
    // The guarded pointer lets the task notice when the controller has been destroyed between
    // awaits.
    stream(QPointer<LoggerController>(this), m_capture);
}

void LoggerController::stop() {
    // The path is read before the file is reset, since logFilePath is empty afterwards.
    if (!m_file)
        m_logText = QStringLiteral("couldn't generate log file");
    else
        m_logText = QStringLiteral("[DONE]\n\nLog file saved:\n") + logFilePath();
    m_file.reset();
    ++m_capture;
    Q_EMIT changed();
}

// No changed() is emitted, because the screen is going away.
void LoggerController::close() {
    m_file.reset();
    m_logText.clear();
    ++m_capture;
}

bool LoggerController::isCapture(const QPointer<LoggerController> &self, quint64 capture) {
    // All three must hold: the controller still exists, no later start, stop or close has bumped
    // the number, and the file is open. So a capture whose file failed also counts as over.
    return self && self->m_capture == capture && self->m_file;
}

QCoro::Task<> LoggerController::stream(QPointer<LoggerController> self, quint64 capture) {
    // The link outlives every controller; after any wait only the pointer tells whether the
    // controller is still there.
    const DeviceLink &link = self->m_link;
    // Copied once, so the wait between polls needs nothing from self.
    const auto logPoll = self->m_timing.logPoll;
    try {
        // The file opens before any request, so a file problem stops the capture before the device
        // is touched.
        self->openLogFile();
    } catch (const LogFileError &error) {
        self->fileFailed(error);
        co_return;
    }

    try {
        self->writeToLogFile(self->timeLine());
        // From here on, failures say that earlier lines are in the file.
        self->m_sent = true;
        const Device device = co_await link.getDevice();
        // A reply that arrives after the capture ended writes nothing.
        if (!isCapture(self, capture))
            co_return;
        self->writeToLogFile(QStringLiteral("+++ get device info [OK]"));
        self->writeToLogFile(QStringLiteral(">>>"));
        // One line each, whatever the monitor sent.
        self->writeToLogFile(QStringLiteral(">>>     Device ID = ") + escapeForeign(device.dudid));
        self->writeToLogFile(QStringLiteral(">>>     Firmware  = ") + escapeForeign(device.dfwv));
        self->writeToLogFile(QStringLiteral(">>>"));
        // changed() after each step lets the screen show the setup lines as they arrive.
        Q_EMIT self->changed();

        // The steps run in order, each only after the previous one answered. Any link failure
        // jumps to the catch-all below.
        co_await link.disableAPTimeout();
        if (!isCapture(self, capture))
            co_return;
        self->writeToLogFile(QStringLiteral("+++ disable AP timeout [OK]"));
        Q_EMIT self->changed();

        co_await link.increaseLogVerbosity();
        if (!isCapture(self, capture))
            co_return;
        self->writeToLogFile(QStringLiteral("+++ increase log verbosity [OK]"));
        self->writeToLogFile(QStringLiteral("+++ started [OK]"));
        Q_EMIT self->changed();
    } catch (const LogFileError &error) {
        // A file error from an outdated capture is ignored, since a newer capture or none now owns
        // the controller's state.
        if (isCapture(self, capture))
            self->fileFailed(error);
        co_return;
    } catch (...) {
        // Reported even when the capture has ended meanwhile. Only a current capture writes the
        // line and ends.
        reportFailure("couldn't set up logging", std::current_exception());
        if (!isCapture(self, capture))
            co_return;
        try {
            self->writeToLogFile(QStringLiteral("=== couldn't set up logging"));
        } catch (const LogFileError &error) {
            self->fileFailed(error);
            co_return;
        }
        // Ends the capture as fileFailed would, but without an error text, since the line above
        // already says why.
        self->m_file.reset();
        ++self->m_capture;
        Q_EMIT self->changed();
        co_return;
    }

    // Sleeps first, then polls. The loop ends as soon as isCapture fails, whether from stop,
    // close, a new start, a file failure or destruction.
    while (isCapture(self, capture)) {
        co_await sleepAtLeast(logPoll);
        co_await requestData(self, capture);
        if (isCapture(self, capture))
            Q_EMIT self->changed();
    }
}

QCoro::Task<> LoggerController::requestData(QPointer<LoggerController> self, quint64 capture) {
    if (!isCapture(self, capture))
        co_return;
    const DeviceLink &link = self->m_link;
    // The screen text is emptied before each poll, so the screen shows only the latest poll while
    // the file keeps every poll.
    self->m_logText.clear();
    try {
        self->writeToLogFile(self->timeLine());
        const nlohmann::ordered_json reply = co_await link.getLogs();
        // A capture stopped meanwhile drops the reply.
        if (!isCapture(self, capture))
            co_return;
        // Each poll is parsed, stripped of empty lines, then capped. An empty result is written as
        // "(no data)".
        const QString lines = capPoll(processLines(logOf(reply)));
        self->writeToLogFile(lines.isEmpty() ? QStringLiteral("(no data)") : lines);
    } catch (const LogFileError &error) {
        if (isCapture(self, capture))
            self->fileFailed(error);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        reportFailure("couldn't get logs", error);
        if (!isCapture(self, capture))
            co_return;
        try {
            // A failed request becomes one line and the capture keeps polling. Only a file failure
            // ends it here.
            self->writeToLogFile(QStringLiteral("(couldn't get logs: ") + errorKindName(error) +
                                 QStringLiteral(")"));
        } catch (const LogFileError &fileError) {
            self->fileFailed(fileError);
        }
    }
}

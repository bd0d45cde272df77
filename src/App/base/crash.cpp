/*
 * Writes error reports and one-line notes to standard error, and both are silenced by one
 * process-wide switch that starts on. Error texts pass through bounded(), which cuts and escapes
 * them; stack traces are written as given. The exception overloads come down to the text overload.
 */
#include "crash.h"

#include "foreigntext.h"

#include <QStringList>

#include <cstdio>
#include <execinfo.h>
#include <memory>

QString currentStackTrace() {
    void *frames[64];
    const int count = backtrace(frames, 64);
    // backtrace_symbols returns one malloc'd block, so it is released with free; it returns null
    // when it fails.
    std::unique_ptr<char *, decltype(&free)> symbols(backtrace_symbols(frames, count), &free);
    if (!symbols)
        return QStringLiteral("(no stack trace)");
    QStringList lines;
    // Frame 0 is this function itself.
    for (int i = 1; i < count; ++i)
        lines << QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(symbols.get()[i]));
    return lines.join(QLatin1Char('\n'));
}

namespace {

// A function-local static starts as on, and setConsoleDiagnostics writes through the returned
// reference.
bool &diagnosticsEnabled() {
    static bool enabled = true;
    return enabled;
}

QString bounded(const QString &text) {
    if (text.size() <= kMaxReportChars)
        return escapeForeign(text);
    // For 2500 characters: the first 2000, escaped, then "... (500 more characters)".
    return escapeForeign(QStringView(text).left(kMaxReportChars)) +
           QStringLiteral("... (%1 more characters)").arg(text.size() - kMaxReportChars);
}

} // namespace

void setConsoleDiagnostics(bool enabled) {
    diagnosticsEnabled() = enabled;
}

bool consoleDiagnostics() {
    return diagnosticsEnabled();
}

void reportNote(const QString &line) {
    if (!consoleDiagnostics())
        return;
    std::fprintf(stderr, "%s\n", bounded(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

void reportCrash(const QString &error, const QString &stackTrace) {
    if (!consoleDiagnostics())
        return;
    std::fprintf(stderr, "%s\n", bounded(error).toLocal8Bit().constData());
    std::fprintf(stderr, "%s\n", stackTrace.toLocal8Bit().constData());
    std::fflush(stderr);
}

void reportCrash(const std::exception &error, const QString &stackTrace) {
    reportCrash(QString::fromUtf8(error.what()), stackTrace);
}

void reportCrash(std::exception_ptr error, const QString &stackTrace) {
    // Rethrowing is the only way to reach the std::exception text; a null pointer is reported as
    // "unknown error".
    try {
        if (error)
            std::rethrow_exception(error);
        reportCrash(QStringLiteral("unknown error"), stackTrace);
    } catch (const std::exception &e) {
        reportCrash(e, stackTrace);
    } catch (...) {
        reportCrash(QStringLiteral("unknown error"), stackTrace);
    }
}

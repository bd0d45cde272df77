#pragma once

#include <QString>

#include <exception>

// The stack of the calling thread, one frame a line.
QString currentStackTrace();

// Writes the error's text and then the stack trace's text to standard error, as two outputs.
// An error text longer than kMaxReportChars is cut there, with the number of characters left
// out, and control characters in it are escaped (base/foreigntext.h): an error may quote what a
// monitor sent. Sends nothing anywhere and changes no state; it cannot fail.
void reportCrash(const QString &error, const QString &stackTrace = currentStackTrace());
void reportCrash(const std::exception &error, const QString &stackTrace = currentStackTrace());
// For a catch (...) block: reports the exception currently being handled.
void reportCrash(std::exception_ptr error, const QString &stackTrace = currentStackTrace());

// One line on standard error without a stack trace, cut like an error text: for a summary
// that follows a report, such as how many more elements of a list failed the same way.
void reportNote(const QString &line);

inline constexpr qsizetype kMaxReportChars = 2000;

// Whether error reports and the other diagnostic console lines (the monitor's address before
// each request, ...) are written. On unless turned off: the batch mode turns them off, so that
// its standard output and standard error carry only its own result or failure line.
void setConsoleDiagnostics(bool enabled);
bool consoleDiagnostics();

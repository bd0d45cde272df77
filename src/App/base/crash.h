#pragma once

#include <QString>

#include <exception>

// The stack of the calling thread, one frame a line.
QString currentStackTrace();

// Writes the error's text and then the stack trace's text to standard error, as two outputs.
// Sends nothing anywhere and changes no state; it cannot fail.
void reportCrash(const QString &error, const QString &stackTrace = currentStackTrace());
void reportCrash(const std::exception &error, const QString &stackTrace = currentStackTrace());
// For a catch (...) block: reports the exception currently being handled.
void reportCrash(std::exception_ptr error, const QString &stackTrace = currentStackTrace());

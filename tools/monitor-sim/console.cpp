/*
 * Each line is converted to UTF-8, given one newline, written with fwrite and flushed; error lines
 * get the program-name prefix first.
 */
#include "console.h"

#include <cstdio>

void printOut(const QString &line) {
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void printErr(const QString &line) {
    const QByteArray text = "norvessa-monitor-sim: " + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

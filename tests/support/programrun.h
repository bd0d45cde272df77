#pragma once

// What the suites that run the built programs share: the outcome of one run (its exit status
// and the lines it printed), and what a monitor simulator holds and was asked.

#include "monitorsim.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

struct Run {
    int status = -1; // -1: the program crashed or was stopped
    QStringList out; // lines of standard output
    QStringList err; // lines of standard error
};

// A program's output as lines, without the empty one after the last line end.
inline QStringList lines(const QByteArray &bytes) {
    QStringList result = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// The outcome of `process`: what it printed and its status when it has `finished`; stopped now
// and without a status when it has not.
inline Run outcomeOf(QProcess &process, bool finished) {
    Run result;
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = lines(process.readAllStandardOutput());
    result.err = lines(process.readAllStandardError());
    return result;
}

inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The configuration a simulator started with --state state.json holds.
inline nlohmann::json stateOf(const MonitorSim &sim) {
    return nlohmann::json::parse(readFile(sim.path(QStringLiteral("state.json"))).toStdString(),
                                 nullptr, false);
}

// How many requests of a kind a simulator started with --verbose has printed.
inline int requests(MonitorSim &sim, const QString &verb) {
    const QRegularExpression request(
        QStringLiteral("^request from .*\"%1\":").arg(QRegularExpression::escape(verb)),
        QRegularExpression::MultilineOption);
    int count = 0;
    for (auto match = request.globalMatch(sim.output()); match.hasNext(); match.next())
        ++count;
    return count;
}

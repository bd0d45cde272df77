/*
 * Turns --fault texts into Fault values and picks, from a list, the fault that governs a request.
 * Fault::parse splits the text on colons and consumes the parts in order: the mode, then the delay
 * for slow, then an optional operation. Any part left over is an error. Both lookups return the
 * first matching entry, so the order of the list decides which fault wins.
 */
#include "faults.h"

#include <QStringList>

#include <stdexcept>

namespace {

// The match is exact and case-sensitive, so "Get" or "SET" yields no operation.
std::optional<Operation> parseOperation(const QString &text) {
    if (text == QLatin1String("get"))
        return Operation::Get;
    if (text == QLatin1String("set"))
        return Operation::Set;
    if (text == QLatin1String("dconfig"))
        return Operation::Dconfig;
    return std::nullopt;
}

[[noreturn]] void fail(const QString &message) {
    throw std::invalid_argument(message.toStdString());
}

} // namespace

QString operationName(Operation operation) {
    switch (operation) {
    case Operation::Get:
        return QStringLiteral("get");
    case Operation::Set:
        return QStringLiteral("set");
    case Operation::Dconfig:
        return QStringLiteral("dconfig");
    }
    // This is reached only for a value outside the three enumerators, which gets an empty name.
    return {};
}

Fault Fault::parse(const QString &text) {
    QStringList parts = text.split(QLatin1Char(':'));
    const QString mode = parts.takeFirst();
    Fault fault;
    if (mode == QLatin1String("refuse")) {
        fault.mode = Mode::Refuse;
    } else if (mode == QLatin1String("hang")) {
        fault.mode = Mode::Hang;
    } else if (mode == QLatin1String("status500")) {
        fault.mode = Mode::Status500;
    } else if (mode == QLatin1String("garbage")) {
        fault.mode = Mode::Garbage;
    } else if (mode == QLatin1String("notjson")) {
        fault.mode = Mode::NotJson;
    } else if (mode == QLatin1String("slow")) {
        fault.mode = Mode::Slow;
        bool ok = false;
        // With no part left, delay is -1 and ok stays false; a non-numeric part also leaves ok
        // false. So "slow" and "slow:soon" both fail, while "slow:2000:set" takes 2000 and leaves
        // "set" for the operation.
        const int delay = parts.isEmpty() ? -1 : parts.takeFirst().toInt(&ok);
        if (!ok || delay < 0 || delay > 600000)
            fail(QStringLiteral("--fault slow needs a delay in milliseconds from 0 to 600000, "
                                "as in slow:2000"));
        fault.delayMs = delay;
    } else {
        fail(QStringLiteral("unknown fault \"%1\": use refuse, hang, status500, garbage, "
                            "notjson or slow:MILLISECONDS")
                 .arg(mode));
    }
    if (!parts.isEmpty()) {
        const QString operation = parts.takeFirst();
        fault.operation = parseOperation(operation);
        if (!fault.operation)
            fail(QStringLiteral("unknown operation \"%1\" in --fault %2: use get, set or dconfig")
                     .arg(operation, text));
    }
    // Example: "hang:get:x" still has "x" after the operation and is rejected.
    if (!parts.isEmpty())
        fail(QStringLiteral("too many parts in --fault %1").arg(text));
    return fault;
}

// The pointer points into the list, so it is valid only while that list lives and stays unchanged.
const Fault *generalFault(const QList<Fault> &faults) {
    for (const Fault &fault : faults) {
        if (!fault.operation)
            return &fault;
    }
    return nullptr;
}

// A general fault placed before a specific one wins for every operation.
const Fault *faultFor(const QList<Fault> &faults, Operation requested) {
    for (const Fault &fault : faults) {
        if (fault.appliesTo(requested))
            return &fault;
    }
    return nullptr;
}

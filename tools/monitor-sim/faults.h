#pragma once

#include <QList>
#include <QString>

#include <optional>

// The request kinds a fault can be limited to: the member that an envelope carries besides
// its "key".
enum class Operation { Get, Set, Dconfig };

QString operationName(Operation operation);

// A misbehaviour of the monitor's web server, chosen with --fault. Some faults spoil the
// exchange before the request is carried out (refuse, hang, status500); the others carry the
// request out and spoil or delay only the reply (garbage, notjson, slow).
struct Fault {
    enum class Mode { Refuse, Hang, Status500, Garbage, NotJson, Slow };

    Mode mode = Mode::Refuse;
    // For Slow: how long the reply is held back.
    int delayMs = 0;
    // Absent: every request, and for Refuse no listening socket at all.
    std::optional<Operation> operation;

    // True when the fault applies to a request of this kind.
    bool appliesTo(Operation requested) const { return !operation || *operation == requested; }
    // True when the request is carried out before the reply is spoiled or delayed.
    bool carriesOut() const {
        return mode == Mode::Garbage || mode == Mode::NotJson || mode == Mode::Slow;
    }

    // Reads "MODE[:OPERATION]", or "slow:MILLISECONDS[:OPERATION]". Throws
    // std::invalid_argument with a message naming the bad part.
    static Fault parse(const QString &text);
};

// The first fault of the list that applies to every request (no operation given), if any.
const Fault *generalFault(const QList<Fault> &faults);
// The first fault of the list that applies to the given kind of request, if any.
const Fault *faultFor(const QList<Fault> &faults, Operation requested);

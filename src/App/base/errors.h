#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The ways an HTTP exchange can fail. Callers tell "monitor not there" from "monitor said no"
// by these kinds.
enum class TransportErrorKind {
    ConnectTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadStatus,
    ConnectionFailure,
    Other,
};

QString transportErrorKindName(TransportErrorKind kind);

// A failed HTTP exchange (device request, release description, analytics upload).
class TransportError : public std::runtime_error {
public:
    TransportError(TransportErrorKind kind, const std::string &message, long status = 0);

    TransportErrorKind kind() const { return m_kind; }
    // The HTTP status for BadStatus, else 0.
    long status() const { return m_status; }

private:
    TransportErrorKind m_kind;
    long m_status;
};

// A reply or stored value that does not have the expected shape. `member()` names the JSON
// member (or store key) that was wrong.
class FormatError : public std::runtime_error {
public:
    FormatError(const std::string &member, const std::string &message);

    const std::string &member() const { return m_member; }

private:
    std::string m_member;
};

// The tool's own configuration file lacks a value it needs, or holds a malformed one.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

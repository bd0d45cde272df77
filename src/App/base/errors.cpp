/*
 * Builds the message texts of the error types, folding each kind or member into the
 * std::runtime_error text while keeping it separately for callers.
 */
#include "errors.h"

QString transportErrorKindName(TransportErrorKind kind) {
    switch (kind) {
    case TransportErrorKind::ConnectTimeout:
        return QStringLiteral("connect time-out");
    case TransportErrorKind::SendTimeout:
        return QStringLiteral("send time-out");
    case TransportErrorKind::ReceiveTimeout:
        return QStringLiteral("receive time-out");
    case TransportErrorKind::BadStatus:
        return QStringLiteral("bad status");
    case TransportErrorKind::ConnectionFailure:
        return QStringLiteral("connection failure");
    case TransportErrorKind::Other:
        break;
    }
    // Also reached for any value outside the listed kinds.
    return QStringLiteral("other");
}

// For example, BadStatus with "reply 404" reads "bad status: reply 404".
TransportError::TransportError(TransportErrorKind kind, const std::string &message, long status)
    : std::runtime_error(transportErrorKindName(kind).toStdString() + ": " + message)
    , m_kind(kind)
    , m_status(status) {}

// An empty member leaves the message bare, as versionKey's errors are, while member "mqtt" gives
// "\"mqtt\": " before it.
FormatError::FormatError(const std::string &member, const std::string &message)
    : std::runtime_error(member.empty() ? message : "\"" + member + "\": " + message)
    , m_member(member) {}

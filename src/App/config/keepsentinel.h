#pragma once

#include <QString>

// The text a monitor sends in place of a stored password or private key. Sent back unchanged
// it makes the monitor keep the stored secret.
inline const QString keepSentinel = QStringLiteral("{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}");

// True when `value` is the keep sentinel (compared whole, case-sensitive).
inline bool keepUnchanged(const QString &value) {
    return value == keepSentinel;
}

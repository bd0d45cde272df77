/*
 * Implements the form-text checks with plain character scans. IPv6 is handed to the system's
 * inet_pton, and decimals must match a regular expression before Qt converts them. Each function
 * is stateless and reads only its argument.
 */
#include "validators.h"

#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <cmath>

bool isValidIPv4(const QString &text) {
    const QStringList groups = text.split(QLatin1Char('.'));
    if (groups.size() != 4)
        return false;
    for (const QString &group : groups) {
        if (group.isEmpty() || group.size() > 3)
            return false;
        // At most three digits get here, so value stays below 1000 and cannot overflow. Leading
        // zeros are accepted: "020" counts as 20.
        int value = 0;
        for (QChar c : group) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

bool isValidIPv6(const QString &text) {
    // The longest standard form is 45 characters; anything longer (or not ASCII) is no address.
    if (text.isEmpty() || text.size() > 45)
        return false;
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    // inet_pton returns 1 only for a complete address. The Latin-1 conversion loses nothing here,
    // because the loop above let only ASCII through.
    in6_addr address;
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

bool isValidIp(const QString &text) {
    return isValidIPv4(text) || isValidIPv6(text);
}

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHostLabel(const QString &label) {
    if (label.isEmpty() || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
        return false;
    for (QChar c : label) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

} // namespace

bool isValidDomainName(const QString &text) {
    const QStringList labels = text.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    // The top-level label may hold only lower-case letters, so "host.COM" and "example.c0m" fail
    // here before the other labels are looked at.
    const QString &last = labels.last();
    if (last.size() < 2)
        return false;
    for (QChar c : last) {
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return false;
    }
    // Every label but the last must be a host label. An empty one, as in "a..com" or ".com", fails
    // isHostLabel.
    for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
        if (!isHostLabel(labels.at(i)))
            return false;
    }
    return true;
}

std::optional<qint64> parseInteger(const QString &text) {
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        start = 1;
    // A sign alone, or nothing at all, has no digits.
    if (text.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (!isAsciiDigit(text.at(i)))
            return std::nullopt;
    }
    // The scan above has already ruled out blanks and other characters, so toLongLong fails here
    // only on a value beyond the 64-bit range.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> parsePlainPositive(const QString &text) {
    // Looking at the first character rules out a sign, a leading zero and "0" itself. parseInteger
    // alone would accept "+7" and "007".
    if (text.isEmpty() || text.at(0) == QLatin1Char('0') || !isAsciiDigit(text.at(0)))
        return std::nullopt;
    return parseInteger(text);
}

std::optional<double> parseDecimal(const QString &text) {
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

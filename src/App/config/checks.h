#pragma once

#include <QString>

#include <optional>

// The checks and text forms that the configuration's settings share. Each check returns the
// message shown for a failure, or an empty text when the value passes.

// The message of every failed number check.
inline const QString invalidValue = QStringLiteral("invalid value");
// The message of a secret that is needed and missing.
inline const QString requiredValue = QStringLiteral("required");

// "invalid IP" unless the text, exactly as given, is an IPv4 or IPv6 address.
QString ipCheck(const QString &text);
// The same on the trimmed text, which may also be empty.
QString optionalIpCheck(const QString &text);
// Empty, a fully qualified domain name or an IP address, after trimming; else "Invalid IP or
// URI" in the current language.
QString brokerCheck(const QString &text);
// "invalid value" unless `value` is from `min` to `max`.
QString rangeCheck(qint64 value, qint64 min, qint64 max);
// `message` when the text holds more than `max` characters, blanks included.
QString lengthCheck(const QString &text, qsizetype max, const QString &message);

// A certificate in PEM form: the text, trimmed, begins with the certificate header line and
// ends with its footer line ("Invalid certificate"); an empty text passes unless required.
QString certificateCheck(const QString &text, bool required);
// A private key in PEM form: the first line begins "-----BEGIN " and carries five hyphens
// further on, the last line holds "-----END " and ends with five hyphens ("Invalid key"); an
// empty text passes unless required.
QString keyCheck(const QString &text, bool required);

// The text as a decimal integer; when it is none (an empty text included) the failure goes to
// the error reporter.
std::optional<qint64> reportedInteger(const QString &text);
// The text as a decimal number; when it is none the failure goes to the error reporter.
std::optional<double> reportedDecimal(const QString &text);

// The text of a number whose 0 means "off": empty for 0, else the number.
QString showIfNotZero(qint64 value);
// A decimal in the shortest form that reads back as the same value, always with a fractional
// part or an exponent ("10.0", "0.5", "1e+21").
QString showDecimal(double value);

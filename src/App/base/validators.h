#pragma once

#include <QString>

#include <optional>

// Checks of texts typed into the configuration forms. Each looks at the text exactly as given:
// callers trim first where a blank must not count.

// An IPv4 address written as four dot-separated groups of one to three decimal digits, each
// at most 255 ("192.168.0.020" passes, "1.2.3" and "256.1.1.1" do not).
bool isValidIPv4(const QString &text);

// An IPv6 address in any of its standard text forms ("fe80::1", "::ffff:192.0.2.1"), without
// a zone or a prefix length.
bool isValidIPv6(const QString &text);

// Either of the two.
bool isValidIp(const QString &text);

// A fully qualified domain name: at least two dot-separated labels; the last one two or more
// lower-case letters; the others letters, digits and hyphens, never starting or ending with a
// hyphen ("mqtt.example.com" passes, "broker.local1", "host.COM" and "-a.com" do not).
bool isValidDomainName(const QString &text);

// A decimal integer: an optional sign and one or more digits, nothing else, within the range of
// a 64-bit integer. None otherwise ("", " 1", "1.0", a number too long).
std::optional<qint64> parseInteger(const QString &text);

// One or more digits without a leading zero and without a sign ("7" and "255" pass; "0",
// "007" and "" do not), within the range of a 64-bit integer.
std::optional<qint64> parsePlainPositive(const QString &text);

// A finite decimal number: an optional sign, digits with an optional fraction (or a fraction
// alone), an optional exponent; blanks around it are allowed ("-1", "0.5", ".5", "2e3").
// None otherwise ("abc", "1,5", "1e999").
std::optional<double> parseDecimal(const QString &text);

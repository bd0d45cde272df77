#pragma once

#include <QString>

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

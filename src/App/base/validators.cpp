#include "validators.h"

#include <QStringList>

#include <arpa/inet.h>

bool isValidIPv4(const QString &text) {
    const QStringList groups = text.split(QLatin1Char('.'));
    if (groups.size() != 4)
        return false;
    for (const QString &group : groups) {
        if (group.isEmpty() || group.size() > 3)
            return false;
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
    in6_addr address;
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

bool isValidIp(const QString &text) {
    return isValidIPv4(text) || isValidIPv6(text);
}

#include "checks.h"

#include "base/crash.h"
#include "base/messages.h"
#include "base/validators.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString certificateHeader = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString certificateFooter = QStringLiteral("-----END CERTIFICATE-----");

} // namespace

QString ipCheck(const QString &text) {
    return isValidIp(text) ? QString() : QStringLiteral("invalid IP");
}

QString optionalIpCheck(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString() : ipCheck(trimmed);
}

QString brokerCheck(const QString &text) {
    const QString host = text.trimmed();
    if (host.isEmpty() || isValidDomainName(host) || isValidIp(host))
        return {};
    return msg(QStringLiteral("/lib/pages/setup/mqtt_secondary_form/broker_uri/error"));
}

QString rangeCheck(qint64 value, qint64 min, qint64 max) {
    return value >= min && value <= max ? QString() : invalidValue;
}

QString lengthCheck(const QString &text, qsizetype max, const QString &message) {
    return text.size() > max ? message : QString();
}

QString certificateCheck(const QString &text, bool required) {
    const QString trimmed = text.trimmed();
    if (!required && trimmed.isEmpty())
        return {};
    if (!trimmed.startsWith(certificateHeader) || !trimmed.endsWith(certificateFooter))
        return QStringLiteral("Invalid certificate");
    return {};
}

QString keyCheck(const QString &text, bool required) {
    const QString trimmed = text.trimmed();
    if (!required && trimmed.isEmpty())
        return {};
    // "^" and "$" anchor at the ends of the whole text, and "." stops at a line break, so the
    // header must be on the first line and the footer on the last.
    static const QRegularExpression header(QStringLiteral("^[\\-]{5}BEGIN .*[\\-]{5}"));
    static const QRegularExpression footer(QStringLiteral("[\\-]{5}END .*[\\-]{5}$"));
    if (!header.match(trimmed).hasMatch() || !footer.match(trimmed).hasMatch())
        return QStringLiteral("Invalid key");
    return {};
}

std::optional<qint64> reportedInteger(const QString &text) {
    const std::optional<qint64> value = parseInteger(text);
    if (!value)
        reportCrash(QStringLiteral("Invalid integer: \"%1\"").arg(text));
    return value;
}

std::optional<double> reportedDecimal(const QString &text) {
    const std::optional<double> value = parseDecimal(text);
    if (!value)
        reportCrash(QStringLiteral("Invalid decimal number: \"%1\"").arg(text));
    return value;
}

QString showIfNotZero(qint64 value) {
    return value == 0 ? QString() : QString::number(value);
}

QString showDecimal(double value) {
    // Whole numbers in plain digits with ".0" (10 shows "10.0", 100000 "100000.0"), as far as
    // plain digits stay readable; the rest in the shortest form that reads back the same.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 0) + QStringLiteral(".0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

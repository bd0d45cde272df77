#include "dateformat.h"

#include <QTimeZone>

#include <limits>
#include <stdexcept>
#include <unicode/fpositer.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace {

icu::UnicodeString toIcu(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

[[noreturn]] void reject(const QString &pattern, UErrorCode status) {
    throw std::invalid_argument("date pattern \"" + pattern.toStdString() +
                                "\" rejected: " + u_errorName(status));
}

} // namespace

struct DatePattern::Formatter {
    std::unique_ptr<icu::SimpleDateFormat> format;
    // The offset from UTC, in seconds, of the zone currently set on the calendar.
    int offset = std::numeric_limits<int>::min();
};

DatePattern::DatePattern(const QString &pattern)
    : m_pattern(pattern)
    , m_formatter(std::make_unique<Formatter>()) {
    // en_US_POSIX: ASCII digits and English names, independent of the user's locale.
    const icu::Locale locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    m_formatter->format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), locale, status);
    if (U_FAILURE(status))
        reject(pattern, status);

    status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(locale, status);
    if (U_FAILURE(status))
        reject(pattern, status);
    // QDate is proleptic Gregorian; ICU switches to the Julian calendar before October 1582
    // unless told otherwise.
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    if (U_FAILURE(status))
        reject(pattern, status);
    m_formatter->format->adoptCalendar(calendar.release());

    // ICU accepts any pattern when it is applied and finds unknown letters only when it
    // formats; one probe here makes format() safe for every date.
    format(QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()));
}

DatePattern::~DatePattern() = default;

QString DatePattern::format(const QDateTime &dateTime) const {
    if (!dateTime.isValid())
        return {};
    // ICU formats an instant in a zone; a zone with the QDateTime's own offset at that instant
    // gives the wall-clock fields the QDateTime shows.
    const int offset = dateTime.offsetFromUtc();
    if (offset != m_formatter->offset) {
        auto *zone = new icu::SimpleTimeZone(offset * 1000, icu::UnicodeString(u"Etc/Unknown"));
        m_formatter->format->adoptTimeZone(zone);
        m_formatter->offset = offset;
    }
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    m_formatter->format->format(UDate(dateTime.toMSecsSinceEpoch()), text, nullptr, status);
    if (U_FAILURE(status))
        reject(m_pattern, status);
    return fromIcu(text);
}

QString formatDate(const QDateTime &dateTime, const QString &pattern) {
    return DatePattern(pattern).format(dateTime);
}

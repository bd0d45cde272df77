#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

// A date pattern with the pattern letters of Unicode Technical Standard #35 ("y/MM/dd HH:mm",
// "yyyyMMdd_kkmm"), formatted by ICU in the Gregorian calendar (also before 1582) with ASCII
// digits and English names, whatever the user's locale. The fields show the wall-clock time of
// the QDateTime in its own time zone or offset; zone letters show that offset.
// Parse the pattern once and format many dates with it; formatDate() is the one-off form.
class DatePattern {
public:
    // Throws std::invalid_argument naming the pattern when ICU rejects it (a letter that is not
    // a pattern letter and is not quoted). An unclosed quote runs to the end as literal text.
    explicit DatePattern(const QString &pattern);
    ~DatePattern();
    DatePattern(const DatePattern &) = delete;
    DatePattern &operator=(const DatePattern &) = delete;

    QString pattern() const { return m_pattern; }

    // The formatted date; empty for an invalid QDateTime.
    QString format(const QDateTime &dateTime) const;

private:
    struct Formatter;

    QString m_pattern;
    std::unique_ptr<Formatter> m_formatter;
};

// `dateTime` formatted with `pattern` (see DatePattern). Throws std::invalid_argument for a
// pattern ICU rejects.
QString formatDate(const QDateTime &dateTime, const QString &pattern);

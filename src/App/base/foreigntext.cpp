#include "foreigntext.h"

bool isUnsafeCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString escapeForeign(QStringView text, QStringView keep) {
    const auto unsafe = [keep](QChar c) {
        return isUnsafeCharacter(c.unicode()) && !keep.contains(c);
    };
    qsizetype first = 0;
    while (first < text.size() && !unsafe(text[first]))
        ++first;
    if (first == text.size())
        return text.toString();

    QString escaped;
    escaped.reserve(text.size() + 16);
    escaped.append(text.left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text[i];
        // Every unsafe character lies in the Basic Multilingual Plane, so one UTF-16 unit at a
        // time is enough, and surrogate pairs pass through whole.
        if (unsafe(c))
            escaped += QStringLiteral("\\u{%1}").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            escaped += c;
    }
    return escaped;
}

QString quoteForeign(QStringView text, qsizetype maxChars) {
    if (text.size() <= maxChars)
        return escapeForeign(text);
    qsizetype cut = maxChars;
    // A surrogate pair stays whole or goes whole.
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    return escapeForeign(text.left(cut)) +
           QStringLiteral("\u2026 (%1 more characters)").arg(text.size() - cut);
}

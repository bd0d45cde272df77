#pragma once

#include <QString>
#include <QStringView>

// Text that came from outside the tool (a monitor's reply, an imported file, a command-line
// value quoted back) made fit for one line of a console, a batch result, a file name, a CSV
// cell or a status line: it can neither break the line, nor steer a terminal, nor turn the
// reading order of what follows it.

// Whether `c` is a C0 or C1 control character, DEL or one of the bidirectional embedding,
// override and isolate controls (U+202A to U+202E, U+2066 to U+2069).
bool isUnsafeCharacter(char32_t c);

// The text with every such character written as "\u{XXXX}" (four upper-case hexadecimal
// digits), except those in `keep` (a CSV cell keeps its line breaks, which quoting handles).
// Everything else, other non-ASCII characters included, stays as it is. Applying it twice
// changes nothing more.
QString escapeForeign(QStringView text, QStringView keep = {});

// At most `maxChars` characters of the text, then escaped; a longer text ends in "…" and the
// number of characters left out.
inline constexpr qsizetype kMaxQuotedChars = 80;
QString quoteForeign(QStringView text, qsizetype maxChars = kMaxQuotedChars);

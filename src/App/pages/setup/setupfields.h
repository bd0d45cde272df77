#pragma once

#include "setupcontroller.h"
#include "widgets/checkboxtext.h"
#include "widgets/formfield.h"

#include <optional>

class QLabel;

// Pieces that several sections of the Configure page share.

// The message of every failed number check.
inline const QString invalidValue = QStringLiteral("invalid value");

// A controller option list in the form a drop-down takes.
DropdownField::Options dropdownOptions(const SetupOptions &options);

// "invalid IP" unless the text, exactly as typed, is an IPv4 or IPv6 address.
QString ipCheck(const QString &text);
// The same on the trimmed text, which may also be empty.
QString optionalIpCheck(const QString &text);

// The initial text of a field whose 0 means "off": empty for 0, else the number.
QString showIfNotZero(qint64 value);
// A decimal in the shortest form that reads back as the same value, always with a fractional
// part or an exponent ("10.0", "0.5", "1e+21").
QString showDecimal(double value);

// The text as a decimal integer; when it is none (an emptied field included) the failure goes
// to the error reporter.
std::optional<qint64> reportedInteger(const QString &text);
// "invalid value" unless the text is a decimal integer from `min` to `max`; a text that is no
// integer at all is also reported.
QString integerRangeCheck(const QString &text, qint64 min, qint64 max);
// The check of a port: an integer from 1 to 65535.
QString portCheck(const QString &text);

// A check box whose text wraps over as many lines as the page's width needs, for the long
// explanations of the system options. Clicking the text flips the box, as with a plain check
// box; the box carries the whole text as its accessible name.
class CheckboxParagraph : public QWidget {
    Q_OBJECT

public:
    CheckboxParagraph(bool value, const QString &label, CheckboxText::ChangeAction onChanged,
                      bool enabled = true, QWidget *parent = nullptr);

    CheckboxText *box() const { return m_box; }
    QLabel *label() const { return m_label; }
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CheckboxText *m_box;
    QLabel *m_label;
};

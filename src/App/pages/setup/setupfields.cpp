#include "setupfields.h"

#include "base/crash.h"
#include "base/validators.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>

#include <cmath>

DropdownField::Options dropdownOptions(const SetupOptions &options) {
    DropdownField::Options entries;
    entries.reserve(options.size());
    for (const SetupOption &option : options)
        entries.append({option.label, option.value});
    return entries;
}

QString ipCheck(const QString &text) {
    return isValidIp(text) ? QString() : QStringLiteral("invalid IP");
}

QString optionalIpCheck(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString() : ipCheck(trimmed);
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

std::optional<qint64> reportedInteger(const QString &text) {
    const std::optional<qint64> value = parseInteger(text);
    if (!value)
        reportCrash(QStringLiteral("Invalid integer: \"%1\"").arg(text));
    return value;
}

QString integerRangeCheck(const QString &text, qint64 min, qint64 max) {
    const std::optional<qint64> value = reportedInteger(text);
    return value && *value >= min && *value <= max ? QString() : invalidValue;
}

QString portCheck(const QString &text) {
    return integerRangeCheck(text, 1, 65535);
}

CheckboxParagraph::CheckboxParagraph(bool value, const QString &label,
                                     CheckboxText::ChangeAction onChanged, bool enabled,
                                     QWidget *parent)
    : QWidget(parent)
    , m_box(new CheckboxText(value, QString(), std::move(onChanged), enabled))
    , m_label(new QLabel(label)) {
    m_box->setAccessibleName(label);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setBuddy(m_box);
    m_label->setEnabled(enabled);
    m_label->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_label->installEventFilter(this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_box, 0, Qt::AlignTop);
    layout->addWidget(m_label, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QString CheckboxParagraph::text() const {
    return m_label->text();
}

bool CheckboxParagraph::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_label && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_box->isEnabled()) {
        m_box->setFocus(Qt::MouseFocusReason);
        m_box->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

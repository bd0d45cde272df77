/*
 * Provides helpers for setup sections: it turns controller options into drop-down entries, keeping
 * their order, and builds a check box whose separate wrapping label passes left clicks on to the
 * box.
 */
#include "setupfields.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

DropdownField::Options dropdownOptions(const SetupOptions &options) {
    DropdownField::Options entries;
    // One entry per option, each holding the option's label and value.
    entries.reserve(options.size());
    for (const SetupOption &option : options)
        entries.append({option.label, option.value});
    return entries;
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
    // The hand cursor shows only while a click on the text can flip the box.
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
    // A left-button release on the label while the box is enabled focuses the box and clicks it,
    // so it toggles and reports the change as a real click would. The event is then consumed;
    // anything else passes on.
    if (watched == m_label && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_box->isEnabled()) {
        m_box->setFocus(Qt::MouseFocusReason);
        m_box->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

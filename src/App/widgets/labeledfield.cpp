/*
 * Wraps one input in a margin-free vertical stack: a word-wrapped label above it and a hidden
 * error line below it. The constructor takes over the input and watches its focus, so the label
 * restyles with it. setErrorText and showEvent both call describeInput, which sets the input's
 * accessible description to the error when one is set and to its placeholder otherwise.
 */
#include "labeledfield.h"

#include "base/messages.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

LabeledField::LabeledField(const QString &label, QWidget *input, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_input(input)
    , m_error(new QLabel(this)) {
    m_label->setProperty("role", QStringLiteral("fieldLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setBuddy(input);
    // Reparenting makes the field own the input, so the input is deleted with the field.
    input->setParent(this);
    // Assistive technology reads the buddy relation on some platforms only; the name makes
    // the input findable by its visible label everywhere.
    input->setAccessibleName(label);
    // The filter sees the input's focus changes before the input does; eventFilter passes them on
    // unchanged.
    input->installEventFilter(this);

    m_error->setProperty("role", QStringLiteral("fieldError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(input);
    layout->addWidget(m_error);
    // Maximum vertically: the field never grows taller than its label, input and error line need.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QString LabeledField::labelText() const {
    return m_label->text();
}

void LabeledField::setLabelText(const QString &text) {
    m_label->setText(text);
    m_input->setAccessibleName(text);
}

QString LabeledField::errorText() const {
    return m_error->text();
}

void LabeledField::setErrorText(const QString &text) {
    m_error->setText(text);
    // An empty text clears and hides the line, so the layout leaves no blank gap under the input.
    m_error->setVisible(!text.isEmpty());
    describeInput();
}

void LabeledField::describeInput() {
    const QString error = m_error->text();
    if (!error.isEmpty()) {
        m_input->setAccessibleDescription(error);
        return;
    }
    // Read as a generic property so any input type works; an input without placeholderText yields
    // an empty string, and its description is cleared.
    const QString placeholder = m_input->property("placeholderText").toString();
    m_input->setAccessibleDescription(placeholder.isEmpty()
                                          ? QString()
                                          : msg(QStringLiteral("/tool/field/placeholder"),
                                                {{QStringLiteral("hint"), placeholder}}));
}

void LabeledField::showEvent(QShowEvent *event) {
    // Secret fields set their placeholders after this field was made.
    describeInput();
    QWidget::showEvent(event);
}

bool LabeledField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_input) {
        if (event->type() == QEvent::FocusIn)
            setFocusedLook(true);
        else if (event->type() == QEvent::FocusOut)
            setFocusedLook(false);
    }
    return QWidget::eventFilter(watched, event);
}

void LabeledField::setFocusedLook(bool focused) {
    // The label takes the focus colour with its input, as the outline does.
    m_label->setProperty("focused", focused);
    // A changed dynamic property alone does not restyle the label; unpolish then polish makes
    // style sheet selectors on it apply again.
    m_label->style()->unpolish(m_label);
    m_label->style()->polish(m_label);
}

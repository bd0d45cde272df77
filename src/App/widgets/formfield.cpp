#include "formfield.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QWheelEvent>

namespace {

// A closed drop-down lets wheel events through to the page under it.
class ComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

bool sameValue(const QVariant &a, const QVariant &b) {
    // Whole numbers compare by value whatever their integer type.
    if (a.canConvert<qint64>() && b.canConvert<qint64>() && a.typeId() != QMetaType::QString &&
        b.typeId() != QMetaType::QString && a.typeId() != QMetaType::Bool &&
        b.typeId() != QMetaType::Bool)
        return a.toLongLong() == b.toLongLong();
    return a == b;
}

} // namespace

void releaseTextFocus() {
    QWidget *focused = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(focused) || qobject_cast<QPlainTextEdit *>(focused) ||
        qobject_cast<QTextEdit *>(focused))
        focused->clearFocus();
}

FormField::FormField(const QString &label, QWidget *input, QWidget *parent)
    : LabeledField(label, input, parent) {}

bool FormField::validate() {
    const QString message = check();
    setErrorText(message);
    return message.isEmpty();
}

TextField::TextField(const QString &label, const QString &value, const QString &hint, Rules rules,
                     bool enabled, QWidget *parent)
    : FormField(label, new QLineEdit, parent)
    , m_edit(static_cast<QLineEdit *>(input()))
    , m_rules(std::move(rules))
    , m_enabled(enabled) {
    m_edit->setText(value);
    m_edit->setCursorPosition(0);
    m_edit->setPlaceholderText(hint);
    m_edit->setEnabled(enabled);
    if (m_rules.digitsOnly) {
        static const QRegularExpression digits(QStringLiteral("[0-9]*"));
        m_edit->setValidator(new QRegularExpressionValidator(digits, m_edit));
        m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    }
    if (m_rules.onChanged)
        connect(m_edit, &QLineEdit::textEdited, this,
                [this](const QString &text) { m_rules.onChanged(text); });
}

QString TextField::text() const {
    return m_edit->text();
}

QString TextField::check() const {
    if (!m_rules.check || (!m_enabled && !m_rules.checkWhenDisabled))
        return {};
    return m_rules.check(m_edit->text());
}

void TextField::save() {
    if (m_enabled && m_rules.onSaved)
        m_rules.onSaved(m_edit->text());
}

DropdownField::DropdownField(const QString &label, const Options &options, const QVariant &value,
                             ValueAction onChanged, ValueAction onSaved, bool enabled,
                             QWidget *parent)
    : FormField(label, new ComboBox, parent)
    , m_combo(static_cast<QComboBox *>(input()))
    , m_onSaved(std::move(onSaved)) {
    m_combo->setFocusPolicy(Qt::StrongFocus);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    int current = -1;
    for (const auto &[text, optionValue] : options) {
        if (current < 0 && sameValue(optionValue, value))
            current = m_combo->count();
        m_combo->addItem(text, optionValue);
    }
    if (current < 0 && value.isValid()) {
        current = m_combo->count();
        m_combo->addItem(value.toString(), value);
    }
    m_combo->setCurrentIndex(current);
    m_combo->setMaxVisibleItems(qMax(10, m_combo->count()));
    m_combo->setEnabled(enabled);
    connect(m_combo, &QComboBox::activated, this,
            [this, onChanged = std::move(onChanged)](int index) {
                releaseTextFocus();
                if (onChanged)
                    onChanged(m_combo->itemData(index));
            });
}

QVariant DropdownField::value() const {
    return m_combo->currentData();
}

bool DropdownField::choose(const QVariant &value) {
    for (int i = 0; i < m_combo->count(); ++i) {
        if (sameValue(m_combo->itemData(i), value)) {
            m_combo->setCurrentIndex(i);
            Q_EMIT m_combo->activated(i);
            return true;
        }
    }
    return false;
}

void DropdownField::save() {
    // A disabled drop-down still shows a value, and that value is what the form holds.
    if (m_onSaved)
        m_onSaved(value());
}

/*
 * Provides the form inputs: a text entry and a drop-down built on FormField, whose validate() runs
 * either an owner-set check or the subclass's check() and shows the message under the input. The
 * drop-down uses DropdownBox, which passes wheel events on. DropdownBoxAccessible is what
 * assistive technology sees of it, supplied by a factory installed when the application object
 * starts. Option values are matched with sameValue, so integers of different types count as equal.
 */
#include "formfield.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QWheelEvent>

// A closed drop-down lets wheel events through to the page under it.
class DropdownBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    // An ignored wheel event goes on to the parent widget, so the page scrolls instead of the
    // choice changing.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

namespace {

// What assistive technology sees of a DropdownBox: the standard drop-down (its current text as
// value, its list as child, "press" and "showMenu" opening the list) that also takes the focus
// when asked, which the toolkit's own drop-down refuses.
class DropdownBoxAccessible : public QAccessibleWidget {
public:
    explicit DropdownBoxAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox) {}

    QComboBox *comboBox() const { return static_cast<QComboBox *>(widget()); }

    // Its one child is the popup's list view, index 0; any other index gives null.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && child->object() == comboBox()->view() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return comboBox()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        // Expanded follows whether the popup list is on screen right now.
        state.expanded = comboBox()->view()->isVisible();
        return state;
    }
    QStringList actionNames() const override {
        return {showMenuAction(), pressAction(), setFocusAction()};
    }
    void doAction(const QString &action) override {
        // A disabled drop-down ignores every action, focus included.
        if (!comboBox()->isEnabled())
            return;
        if (action == setFocusAction()) {
            comboBox()->setFocus(Qt::OtherFocusReason);
        } else if (action == showMenuAction() || action == pressAction()) {
            // Both press and showMenu toggle: they close an open list and open a closed one.
            if (comboBox()->view()->isVisible())
                comboBox()->hidePopup();
            else
                comboBox()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QAccessibleInterface *dropdownAccessible(const QString &className, QObject *object) {
    // Matches by the class name from the meta-object, so renaming DropdownBox would stop this
    // factory from applying; other objects get null and are left to other factories.
    if (className == QLatin1String("DropdownBox") && object && object->isWidgetType())
        return new DropdownBoxAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void installDropdownAccessible() {
    QAccessible::installFactory(dropdownAccessible);
}
// Installs the factory as soon as the application object exists, before any drop-down is asked for
// its interface.
Q_COREAPP_STARTUP_FUNCTION(installDropdownAccessible)

bool sameValue(const QVariant &a, const QVariant &b) {
    // Whole numbers compare by value whatever their integer type.
    if (a.canConvert<qint64>() && b.canConvert<qint64>() && a.typeId() != QMetaType::QString &&
        b.typeId() != QMetaType::QString && a.typeId() != QMetaType::Bool &&
        b.typeId() != QMetaType::Bool)
        return a.toLongLong() == b.toLongLong();
    // Strings and booleans never take the integer path above, so the text "3" is not matched to
    // the number 3 there.
    return a == b;
}

} // namespace

void releaseTextFocus() {
    QWidget *focused = QApplication::focusWidget();
    // Only text entries give up focus; any other focused widget keeps it.
    if (qobject_cast<QLineEdit *>(focused) || qobject_cast<QPlainTextEdit *>(focused) ||
        qobject_cast<QTextEdit *>(focused))
        focused->clearFocus();
}

FormField::FormField(const QString &label, QWidget *input, QWidget *parent)
    : LabeledField(label, input, parent) {}

bool FormField::validate() {
    // An owner check on a disabled input yields an empty message, so the field passes; without an
    // owner check the subclass decides.
    const QString message = m_check ? (input()->isEnabled() ? m_check() : QString()) : check();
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
    // Cursor at 0 so a long value shows its beginning, not its end.
    m_edit->setCursorPosition(0);
    m_edit->setPlaceholderText(hint);
    m_edit->setEnabled(enabled);
    if (m_rules.digitsOnly) {
        static const QRegularExpression digits(QStringLiteral("[0-9]*"));
        // The validator is parented to the entry and is deleted with it; the pattern accepts the
        // empty text too.
        m_edit->setValidator(new QRegularExpressionValidator(digits, m_edit));
        m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    }
    // textChanged, not textEdited: text set through the accessibility interface counts as
    // typed. What the owner shows itself goes through setText(), which stays quiet.
    if (m_rules.onChanged)
        connect(m_edit, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_rules.onChanged(text); });
}

QString TextField::text() const {
    return m_edit->text();
}

void TextField::setText(const QString &text) {
    // Blocks textChanged for this call only, so onChanged does not run; the blocker is released
    // when it goes out of scope.
    const QSignalBlocker quiet(m_edit);
    m_edit->setText(text);
}

QString TextField::check() const {
    // m_enabled is the flag given at construction, not the entry's current enabled state.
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
    : FormField(label, new DropdownBox, parent)
    , m_combo(static_cast<QComboBox *>(input()))
    , m_onSaved(std::move(onSaved)) {
    // Focus by Tab and click only, not by the wheel, which DropdownBox lets through.
    m_combo->setFocusPolicy(Qt::StrongFocus);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    int current = -1;
    for (const auto &[text, optionValue] : options) {
        // The first matching option wins when values repeat.
        if (current < 0 && sameValue(optionValue, value))
            current = m_combo->count();
        m_combo->addItem(text, optionValue);
    }
    // A value not among the options is appended under its own text: options 1 and 2 with value 5
    // give index 2 labelled "5". An invalid value leaves index -1, nothing selected.
    if (current < 0 && value.isValid()) {
        current = m_combo->count();
        m_combo->addItem(value.toString(), value);
    }
    m_combo->setCurrentIndex(current);
    // At least ten rows, or every item when there are more, so the list never scrolls.
    m_combo->setMaxVisibleItems(qMax(10, m_combo->count()));
    m_combo->setEnabled(enabled);
    connect(m_combo, &QComboBox::activated, this,
            [this, onChanged = std::move(onChanged)](int index) {
                // Focus leaves any text entry before the owner's action runs.
                releaseTextFocus();
                if (onChanged)
                    onChanged(m_combo->itemData(index));
            });
}

QVariant DropdownField::value() const {
    // Gives an invalid QVariant while nothing is selected.
    return m_combo->currentData();
}

bool DropdownField::choose(const QVariant &value) {
    for (int i = 0; i < m_combo->count(); ++i) {
        if (sameValue(m_combo->itemData(i), value)) {
            m_combo->setCurrentIndex(i);
            // Emitted by hand because setCurrentIndex alone does not emit activated; this way the
            // change action runs as for a user's choice.
            Q_EMIT m_combo->activated(i);
            return true;
        }
    }
    // No match leaves the selection as it was.
    return false;
}

void DropdownField::save() {
    // A disabled drop-down still shows a value, and that value is what the form holds.
    if (m_onSaved)
        m_onSaved(value());
}

#include "formfield.moc"

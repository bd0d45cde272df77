#pragma once

#include "labeledfield.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QVariant;

// A labelled input of a form that is checked and saved only when the user saves: never while
// typing. `validate()` shows the message of a failed check under the input; `save()` hands
// the entered value to the owner by the field's on-save rule.
class FormField : public LabeledField {
    Q_OBJECT

public:
    FormField(const QString &label, QWidget *input, QWidget *parent = nullptr);

    using Check = std::function<QString()>;

    // The message of the check of what is entered now; empty when it passes.
    virtual QString check() const { return {}; }
    // Reports the entered value to the owner.
    virtual void save() {}

    // Replaces the field's own check by the owner's, which reads what is entered itself. It
    // runs only while the input can be edited: a disabled input is never refused.
    void setCheck(Check check) { m_check = std::move(check); }

    // Runs the check and shows its message (or clears the previous one); true when it passes.
    bool validate();

private:
    Check m_check;
};

// A single-line text entry. Every rule is the owner's: the change and save actions receive
// the text as typed, the check receives it too and returns a message or an empty text. The
// change action follows every change of the text that the owner did not make itself: typing,
// pasting, and text set through the accessibility interface (a screen reader, an automation
// tool).
class TextField : public FormField {
    Q_OBJECT

public:
    using TextAction = std::function<void(const QString &)>;
    using TextCheck = std::function<QString(const QString &)>;

    struct Rules {
        TextAction onChanged = {};
        TextAction onSaved = {};
        TextCheck check = {};
        // A disabled field is checked only when this is set; it never saves.
        bool checkWhenDisabled = false;
        // Only the digits 0 to 9 can be typed, and touch keyboards offer their number pad.
        bool digitsOnly = false;
    };

    TextField(const QString &label, const QString &value, const QString &hint, Rules rules,
              bool enabled = true, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    // Shows `text` without calling the change action.
    void setText(const QString &text);

    QString check() const override;
    void save() override;

private:
    QLineEdit *m_edit;
    Rules m_rules;
    bool m_enabled;
};

// A drop-down of labelled values. A change moves the keyboard focus out of any text field
// first, then hands the chosen value to the change action. The mouse wheel over the closed
// list changes nothing, so scrolling a page never edits it by accident. A current value that
// is not among the options is shown as it is, after them, until another is chosen. Through
// the accessibility interface it takes the focus when asked, as any other input.
class DropdownField : public FormField {
    Q_OBJECT

public:
    using ValueAction = std::function<void(const QVariant &)>;
    using Options = QList<QPair<QString, QVariant>>;

    DropdownField(const QString &label, const Options &options, const QVariant &value,
                  ValueAction onChanged, ValueAction onSaved = {}, bool enabled = true,
                  QWidget *parent = nullptr);

    QComboBox *comboBox() const { return m_combo; }
    QVariant value() const;
    // Selects the option whose value is `value` (as if the user had), if there is one.
    bool choose(const QVariant &value);

    // Hands the selected value to the save action, enabled or not.
    void save() override;

private:
    QComboBox *m_combo;
    ValueAction m_onSaved;
};

// Moves the keyboard focus out of a text entry, if one has it.
void releaseTextFocus();

#pragma once

#include <QCheckBox>

#include <functional>

// A check box followed by its label. The value shown is the one its owner gives; a click, the
// space bar or the accessibility interface's Toggle flips it and hands the new value to the
// change action. A disabled box is greyed and cannot change.
class CheckboxText : public QCheckBox {
    Q_OBJECT

public:
    using ChangeAction = std::function<void(bool)>;

    CheckboxText(bool value, const QString &label, ChangeAction onChanged, bool enabled = true,
                 QWidget *parent = nullptr);

    bool value() const { return isChecked(); }
    // Shows `value` again (the owner's state changed); does not call the change action.
    void setValue(bool value);

private:
    ChangeAction m_onChanged;
};

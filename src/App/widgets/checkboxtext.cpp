#include "checkboxtext.h"

CheckboxText::CheckboxText(bool value, const QString &label, ChangeAction onChanged, bool enabled,
                           QWidget *parent)
    : QCheckBox(label, parent)
    , m_onChanged(std::move(onChanged)) {
    setChecked(value);
    setEnabled(enabled);
    setCursor(Qt::PointingHandCursor);
    // toggled(), not clicked(): the accessibility interface's Toggle action (what a screen
    // reader or an automation tool uses) calls toggle(), which never clicks. setValue() is the
    // owner's own change and stays quiet.
    connect(this, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_onChanged)
            m_onChanged(checked);
    });
}

void CheckboxText::setValue(bool value) {
    const QSignalBlocker quiet(this);
    setChecked(value);
}

#include "checkboxtext.h"

CheckboxText::CheckboxText(bool value, const QString &label, ChangeAction onChanged, bool enabled,
                           QWidget *parent)
    : QCheckBox(label, parent)
    , m_onChanged(std::move(onChanged)) {
    setChecked(value);
    setEnabled(enabled);
    setCursor(Qt::PointingHandCursor);
    // clicked() comes from the user only (mouse or keyboard), never from setValue().
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_onChanged)
            m_onChanged(checked);
    });
}

void CheckboxText::setValue(bool value) {
    setChecked(value);
}

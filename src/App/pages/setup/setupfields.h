#pragma once

#include "config/checks.h"
#include "config/setupcontroller.h"
#include "widgets/checkboxtext.h"
#include "widgets/formfield.h"

class QLabel;

// Pieces that several sections of the Configure page share.

// A controller option list in the form a drop-down takes.
DropdownField::Options dropdownOptions(const SetupOptions &options);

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

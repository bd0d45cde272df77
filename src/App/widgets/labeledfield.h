#pragma once

#include <QWidget>

class QLabel;

// An input with its label always shown above it, and room under it for the message of a
// failed check. The label is the input's buddy, so a screen reader (and a test) finds the
// input by the label's text, and the label's mnemonic moves focus to it.
class LabeledField : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `input`.
    LabeledField(const QString &label, QWidget *input, QWidget *parent = nullptr);

    QWidget *input() const { return m_input; }
    QLabel *label() const { return m_label; }

    QString labelText() const;
    void setLabelText(const QString &text);

    // Shown in small red text under the input; an empty text hides it.
    QString errorText() const;
    void setErrorText(const QString &text);
    // What a screen reader reads after the input's name: the message of a failed check, else
    // the input's placeholder marked as a hint ("Hint: example.com"), so that an empty input
    // is never read as holding its placeholder. Runs again whenever the field is shown.
    void describeInput();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setFocusedLook(bool focused);

    QLabel *m_label;
    QWidget *m_input;
    QLabel *m_error;
};

#pragma once

#include <QWidget>

class QLabel;

// Small controls shared by the diagnostic screens.

// The mark at the end of a check row: a green circle with a tick when the check passed, a red
// outlined circle with an exclamation mark when it failed. The two differ in shape as well as
// colour, and a screen reader reads "passed" or "failed".
class CheckMark : public QWidget {
    Q_OBJECT
public:
    explicit CheckMark(bool passed, QWidget *parent = nullptr);

    bool passed() const { return m_passed; }

    static inline const QColor passedColor{0x2E, 0x7D, 0x32};
    static inline const QColor failedColor{0xD3, 0x2F, 0x2F};

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_passed;
};

// A section heading on a diagnostic page.
QLabel *diagnosticHeading(const QString &text, int pixelSize = 20);

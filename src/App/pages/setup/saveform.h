#pragma once

#include <QWidget>

class BusyIndicator;
class QPushButton;

// The "Configure Device" button at the foot of the Configure page. While a save runs (`busy`)
// a busy indicator stands in its place, so a save cannot be started twice.
class SaveForm : public QWidget {
    Q_OBJECT

public:
    explicit SaveForm(QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    void setBusy(bool busy);

    QPushButton *button() const { return m_button; }
    QWidget *busyIndicator() const;

Q_SIGNALS:
    void saveRequested();
    void busyChanged(bool busy);

private:
    QPushButton *m_button;
    BusyIndicator *m_indicator;
    bool m_busy = false;
};

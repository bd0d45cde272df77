#pragma once

#include <QWidget>

class QPushButton;

// The Configure button of the connection screen. While a connection attempt runs (`busy`) a
// spinning busy indicator stands in its place, so the attempt cannot be started twice.
class NoConnectedButton : public QWidget {
    Q_OBJECT

public:
    explicit NoConnectedButton(QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    void setBusy(bool busy);

    QPushButton *button() const { return m_button; }
    QWidget *busyIndicator() const { return m_indicator; }

Q_SIGNALS:
    void busyChanged(bool busy);
    // The user pressed Configure.
    void configureRequested();

private:
    QPushButton *m_button;
    QWidget *m_indicator;
    bool m_busy = false;
};

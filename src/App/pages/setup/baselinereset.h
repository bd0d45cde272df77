#pragma once

#include "base/timing.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class BusyIndicator;
class DeviceLink;
class QPushButton;
class SetupController;

// The sensor whose baseline a reset button restarts.
enum class BaselineSensor { TVOC, CO2 };

// "Are you sure ...?" before a baseline reset: "Reset Baseline" confirms, "Cancel" closes.
// It stays open while the reset runs, with its confirm button disabled, and closes when the
// reset has ended.
class BaselineResetDialog : public QDialog {
    Q_OBJECT

public:
    explicit BaselineResetDialog(QWidget *parent = nullptr);

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    void setRunning(bool running);

Q_SIGNALS:
    void confirmed();

private:
    QPushButton *m_confirm;
    QPushButton *m_cancel;
    BusyIndicator *m_indicator;
};

// One baseline reset of the System section. It follows the reset's state in the setup
// controller: idle (0) an enabled button, running (empty) a small busy indicator in its place,
// done (1) a disabled button with a check mark. A press asks for confirmation; a confirmed
// reset is sent to the monitor at once, independent of saving the page. A failed one shows
// "error" and brings the button back. Only one request runs at a time.
class BaselineResetButton : public QWidget {
    Q_OBJECT

public:
    BaselineResetButton(SetupController &controller, BaselineSensor sensor, DeviceLink &link,
                        const Timing &timing, QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }
    BusyIndicator *busyIndicator() const { return m_indicator; }
    // The confirmation on screen, or none.
    BaselineResetDialog *dialog() const { return m_dialog; }

private:
    std::optional<int> state() const;
    void showState();
    void askToConfirm();
    void start();
    static QCoro::Task<> run(QPointer<SetupController> controller, BaselineSensor sensor,
                             DeviceLink &link, Timing timing, QPointer<QWidget> window,
                             QPointer<BaselineResetDialog> dialog);
    static void setState(SetupController &controller, BaselineSensor sensor,
                         std::optional<int> state);

    SetupController &m_controller;
    BaselineSensor m_sensor;
    DeviceLink &m_link;
    Timing m_timing;
    QPushButton *m_button;
    BusyIndicator *m_indicator;
    QPointer<BaselineResetDialog> m_dialog;
};

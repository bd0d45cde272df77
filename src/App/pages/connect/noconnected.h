#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <exception>

struct AppContext;
class AppDrawer;
class ConfigError;
class DeviceKeyDialog;
class DrawerIcon;
class DropdownField;
class ErrorBox;
class NoConnectedButton;
class QPushButton;
class TitleBar;
class ToolConfig;

// The connection screen, shown while no monitor is connected: how to join the monitor's
// access point, and the Configure button that reads the monitor and, when its firmware is
// recent enough, hands it to the state object (which then brings up the main screen). Under it,
// the saved profile that the monitors connected next open with, if any. While the monitors' key
// and vector are missing or malformed, a box above says so, before anything is sent, and
// offers to enter them.
class NoConnected : public QWidget {
    Q_OBJECT
public:
    explicit NoConnected(AppContext &context, QWidget *parent = nullptr);

    NoConnectedButton *connectButton() const { return m_button; }
    // "Profile for the next monitors": "None", then every saved profile.
    DropdownField *profileField() const { return m_profile; }
    TitleBar *titleBar() const { return m_titleBar; }
    // The box that says the device key is not usable, with its "Enter device key" button;
    // hidden while the key and vector decode.
    ErrorBox *deviceKeyBox() const { return m_keyBox; }
    QPushButton *enterDeviceKeyButton() const { return m_enterKey; }
    // Opens the commissioning screen ("/commission"): every monitor in range in one run.
    QPushButton *commissionButton() const { return m_commission; }

    // Opens the dialog that takes the key and vector (window-modal) and returns it. Once they
    // are saved, the configuration is read again, the device link uses them and the box goes.
    DeviceKeyDialog *openDeviceKeyDialog();
    // Made after the window's first frame, or here when asked for before.
    AppDrawer *drawer();

    // One connection attempt (the Configure button): busy, the pause before reading, the read,
    // the firmware check, then either the state object holds the monitor or a notice says why
    // not. Does nothing while an attempt runs.
    void loadDevice();

    // The notice for a configuration file that cannot give the monitors' key or vector.
    static QString configErrorNotice(const ConfigError &error);
    // The notice for a connection attempt that failed with `error`: nothing answered ("Device
    // not found..."), or the monitor answered but could not read the request (its key differs),
    // answered with an error status, or sent a reply that cannot be read.
    static QString failureNotice(std::exception_ptr error, const ToolConfig &config);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows or hides the device-key box by what the configuration holds now.
    void refreshDeviceKey();
    // The "Profile for the next monitors" field; `shown` takes the names it offers.
    static DropdownField *makeProfileField(AppContext &context, QStringList *shown);
    // Runs on after the screen is gone; touches nothing once `screen` is null.
    static QCoro::Task<> connectToDevice(QPointer<NoConnected> screen);

    AppContext &m_context;
    TitleBar *m_titleBar;
    NoConnectedButton *m_button;
    QStringList m_profileNames; // before m_profile: filled while it is made
    DropdownField *m_profile;
    ErrorBox *m_keyBox;
    QPushButton *m_enterKey;
    QPushButton *m_commission;
    QWidget *m_keyPanel;
    QWidget *m_content = nullptr;
    DrawerIcon *m_drawerIcon;
    AppDrawer *m_drawer = nullptr;
};

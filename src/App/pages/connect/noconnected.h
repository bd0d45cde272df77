#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

struct AppContext;
class AppDrawer;
class ConfigError;
class DrawerIcon;
class DropdownField;
class NoConnectedButton;
class TitleBar;

// The connection screen, shown while no monitor is connected: how to join the monitor's
// access point, and the Configure button that reads the monitor and, when its firmware is
// recent enough, hands it to the state object (which then brings up the main screen). Under it,
// the saved profile that the monitors connected next open with, if any.
class NoConnected : public QWidget {
    Q_OBJECT
public:
    explicit NoConnected(AppContext &context, QWidget *parent = nullptr);

    NoConnectedButton *connectButton() const { return m_button; }
    // "Profile for the next monitors": "None", then every saved profile.
    DropdownField *profileField() const { return m_profile; }
    TitleBar *titleBar() const { return m_titleBar; }
    // Made after the window's first frame, or here when asked for before.
    AppDrawer *drawer();

    // One connection attempt (the Configure button): busy, the pause before reading, the read,
    // the firmware check, then either the state object holds the monitor or a notice says why
    // not. Does nothing while an attempt runs.
    void loadDevice();

    // The notice for a configuration file that cannot give the monitors' key or vector.
    static QString configErrorNotice(const ConfigError &error);

private:
    static DropdownField *makeProfileField(AppContext &context);
    // Runs on after the screen is gone; touches nothing once `screen` is null.
    static QCoro::Task<> connectToDevice(QPointer<NoConnected> screen);

    AppContext &m_context;
    TitleBar *m_titleBar;
    NoConnectedButton *m_button;
    DropdownField *m_profile;
    DrawerIcon *m_drawerIcon;
    AppDrawer *m_drawer = nullptr;
};

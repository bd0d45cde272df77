#pragma once

#include "base/config.h"
#include "base/timing.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class AppController;
class DeviceLink;
class Navigator;
class PlatformServices;
class SecretVault;
class Store;

// What the command line sets for the whole run.
struct GlobalVars {
    // host:port of the monitor; every device request goes to http://<deviceHost>/chochichaestli.
    QString deviceHost = QStringLiteral("192.168.10.1:80");
    // --apply-profile: the profile the batch mode applies without a window; null for the
    // window.
    QString applyProfile;
    // --device-name: the name the batch mode gives the monitor; none keeps its name in the
    // history.
    std::optional<QString> deviceName;
    // --set KEY=VALUE, in the order given: settings of the batch mode's monitor (config/
    // setting.h names them), the per-device ones and shared ones overriding the profile.
    QList<std::pair<QString, QString>> settings;
    // --commission: the profile a headless commissioning run applies to the monitors in range;
    // null otherwise. --plan: its plan file; --report: where its CSV report goes (the JSON one
    // beside it); --all-in-range: without a plan, every monitor in range is taken.
    QString commissionProfile;
    QString planFile;
    QString reportFile;
    bool allInRange = false;
    // --debug (or NORVESSA_DEBUG=1): each error on the console comes with its stack trace.
    bool debug = false;
    // --close-when-shown: the window closes once its first screen has been drawn.
    bool closeWhenShown = false;

    bool batch() const { return !applyProfile.isNull(); }
    bool commission() const { return !commissionProfile.isNull(); }
};

// The objects that live for the whole run, handed to every screen. The application owns them;
// tests build their own.
struct AppContext {
    GlobalVars vars;
    ToolConfig config;
    Timing timing;
    Store *store = nullptr;
    PlatformServices *services = nullptr;
    SecretVault *vault = nullptr; // profile secrets
    DeviceLink *link = nullptr;
    AppController *controller = nullptr;
    Navigator *navigator = nullptr;
};

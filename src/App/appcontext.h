#pragma once

#include "base/config.h"
#include "base/timing.h"

#include <QString>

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

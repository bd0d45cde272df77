#pragma once

#include "appcontext.h"
#include "db/storedirectory.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

class AppController;
class DeviceLink;
class Navigator;
class PlatformServices;
class SecretVault;
class Store;

// The toolkit's standard command-line options (without their dash), each with whether it takes
// a value: "-platform offscreen", "-style fusion", "-reverse" and the like.
const std::vector<std::pair<const char *, bool>> &toolkitOptions();

// Parses the command line (`--device-host`, `--apply-profile`, `--device-name`, `--debug`,
// `--close-when-shown`, `--version`, `--help`/`-h`). With --help the usage, with the batch mode
// and its exit statuses, goes to standard output, and with --version the version; the result is
// then exit status 0. A command line the parser rejects (or --device-name without
// --apply-profile) prints the error and the usage on standard error and gives 2, with one line
// of error and no usage when --apply-profile asks for the batch mode. The toolkit's standard
// options are accepted and left to the application object, except -style and -stylesheet:
// the tool draws its own look, so they are refused (2). Needs no application object; sets the
// application version.
std::variant<GlobalVars, int> initGlobalVars(const QStringList &arguments);

// The running application: the store, analytics, the device link, the state object and the
// stack of screens. Made once the toolkit exists.
class Application : public QObject {
    Q_OBJECT
public:
    Application(GlobalVars vars, PlatformServices &services, ToolConfig config, Timing timing = {});
    ~Application() override;

    // Opens the store, restores the language and builds the first screen: the agreement until
    // it has been accepted, else the root view. Throws std::exception (naming the file) when the
    // store cannot be opened or read; nothing has been shown then. Returns the view to make the
    // window's content. Once that view has shown its first frame, finishStart() follows.
    QWidget *start();
    // What the first frame does not need: the secret service's vault, analytics with its "app"
    // event, and the root view beneath the agreement (the root view starts the update check and
    // its screen's drawer after the first frame too). Runs once; later calls do nothing.
    void finishStart();

    AppContext &context() { return m_context; }

    // Registers every route of the tool with the navigator.
    static void addRoutes(Navigator &navigator);

private:
    AppContext m_context;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<SecretVault> m_vault;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<AppController> m_controller;
    bool m_finished = false;
};

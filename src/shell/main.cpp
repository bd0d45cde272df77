#include "main.h"

#include "base/errors.h"
#include "batch/batchrun.h"
#include "db/store.h"
#include "mainwindow.h"
#include "platformservices.h"
#include "profiles/secretvault.h"
#include "widgets/icons.h"
#include "widgets/startfailure.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// Says why the program cannot start: always on standard error, and in a message box as well
// when there is a display to show it on (a program started from a menu has no console).
int failStart(const QString &error, const QString &storeDirectory) {
    std::fprintf(stderr, "Norvessa_Enterprise_Configuration: cannot start: %s\n",
                 error.toLocal8Bit().constData());
    if (hasVisibleDisplay())
        startFailureBox(error, storeDirectory)->exec();
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The command line is read before any window or display exists, so --help works anywhere.
    const auto parsed = initGlobalVars(arguments);
    if (const int *status = std::get_if<int>(&parsed))
        return *status;

    const GlobalVars &vars = std::get<GlobalVars>(parsed);
    // The batch mode shows nothing and must run where there is no display at all: its
    // widgets (the Configure page's checks) live on the offscreen platform.
    if (vars.batch())
        prepareBatchProcess();

    // The toolkit takes its own options (-platform, -style, -reverse, ...) from argv.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("norvessa"));
    QApplication::setApplicationName(QStringLiteral("configuration-tool"));
    // The toolkit appends the display name to every window title unless the title is it.
    QApplication::setApplicationDisplayName(QStringLiteral("Norvessa Enterprise Configuration"));
    // Ties the window to its installed desktop entry (name, icon) on Wayland and in task bars.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.norvessa.EnterpriseConfiguration"));
    QApplication::setQuitOnLastWindowClosed(true);

    DesktopPlatformServices services;
    PlatformServices::install(&services);

    const ToolConfig config = ToolConfig::load();
    const Timing timing = config.timing();
    if (vars.batch()) {
        KeychainVault vault(timing.secretService);
        return runBatch(vars, services, config, vault, timing);
    }

    // The application outlives the window, so no screen ever sees its state objects go first.
    Application application(vars, services, config, timing);
    try {
        applyTheme(app);
    } catch (const std::exception &error) {
        return failStart(QString::fromLocal8Bit(error.what()), QString());
    }
    QApplication::setWindowIcon(productIcon());
    MainWindow window;
    try {
        window.installContent(application.start());
    } catch (const StoreError &error) {
        return failStart(QString::fromLocal8Bit(error.what()), storeDirectory(services));
    } catch (const FormatError &error) {
        // A stored setting that cannot be read: the store's file is at fault too.
        return failStart(QString::fromLocal8Bit(error.what()), storeDirectory(services));
    } catch (const std::exception &error) {
        return failStart(QString::fromLocal8Bit(error.what()), QString());
    }
    window.show();
    QApplication::exec();
    return 0;
}

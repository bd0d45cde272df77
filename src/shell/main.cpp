#include "main.h"

#include "base/crash.h"
#include "base/errors.h"
#include "batch/batchrun.h"
#include "commission/commissionbatch.h"
#include "db/store.h"
#include "mainwindow.h"
#include "platformservices.h"
#include "profiles/secretvault.h"
#include "widgets/icons.h"
#include "widgets/startfailure.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Says why the program cannot start: always on standard error, and in a message box as well
// when there is a display to show it on (a program started from a menu has no console).
int failStart(const QString &error, const QString &storeDirectory,
              StoreFailure failure = StoreFailure::Unreadable) {
    std::fprintf(stderr, "Norvessa_Enterprise_Configuration: cannot start: %s\n",
                 error.toLocal8Bit().constData());
    if (hasVisibleDisplay()) {
        // No first frame of the window comes to offer the icon's large sizes.
        completeProductIcon();
        startFailureBox(error, storeDirectory, failure)->exec();
    }
    return 1;
}

// --close-when-shown: closes the window once the first frame has been drawn. A widget covered by
// opaque children gets no paint event of its own, so the first paint of any widget marks the
// frame; the rest of it is drawn in the same turn of the event loop.
class CloseWhenShown : public QObject {
public:
    explicit CloseWhenShown(QWidget *window)
        : m_window(window) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, m_window, &QWidget::close);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    bool m_seen = false;
};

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
    // An installer reads one line per error; a developer asks for the stack as well.
    setStackTraces(vars.debug);
    // The batch mode shows nothing and must run where there is no display at all: it works on
    // the configuration model alone, in a core application without a platform plug-in.
    if (vars.batch() || vars.commission()) {
        prepareBatchProcess();
        QCoreApplication core(argc, argv);
        // The names that place the store: the same as the window's.
        QCoreApplication::setOrganizationName(QStringLiteral("norvessa"));
        QCoreApplication::setApplicationName(QStringLiteral("configuration-tool"));
        DesktopPlatformServices services;
        PlatformServices::install(&services);
        const ToolConfig config = ToolConfig::load();
        const Timing timing = config.timing();
        KeychainVault vault(timing.secretService);
        if (vars.commission())
            return runCommission(vars, services, config, vault, timing);
        return runBatch(vars, services, config, vault, timing);
    }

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
    // The application outlives the window, so no screen ever sees its state objects go first.
    Application application(vars, services, config, timing);
    try {
        applyTheme(app);
    } catch (const std::exception &error) {
        return failStart(QString::fromLocal8Bit(error.what()), QString());
    }
    QApplication::setWindowIcon(productIcon());
    MainWindow window(services);
    try {
        window.installContent(application.start());
    } catch (const StoreError &error) {
        return failStart(QString::fromLocal8Bit(error.what()), storeDirectory(services),
                         error.cause() == StoreError::Cause::Access ? StoreFailure::Permissions
                                                                    : StoreFailure::Unreadable);
    } catch (const FormatError &error) {
        // A stored setting that cannot be read: the store's file is at fault too.
        return failStart(QString::fromLocal8Bit(error.what()), storeDirectory(services));
    } catch (const std::exception &error) {
        return failStart(QString::fromLocal8Bit(error.what()), QString());
    }
    std::unique_ptr<CloseWhenShown> closer;
    if (vars.closeWhenShown)
        closer = std::make_unique<CloseWhenShown>(&window);
    window.show();
    QApplication::exec();
    return 0;
}

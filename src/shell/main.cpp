#include "main.h"

#include "mainwindow.h"
#include "platformservices.h"
#include "widgets/theme.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The command line is read before any window or display exists, so --help works anywhere.
    const auto parsed = initGlobalVars(arguments);
    if (const int *status = std::get_if<int>(&parsed))
        return *status;

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("norvessa"));
    QApplication::setApplicationName(QStringLiteral("configuration-tool"));
    QApplication::setApplicationDisplayName(QStringLiteral("NCT"));
    QApplication::setQuitOnLastWindowClosed(true);

    DesktopPlatformServices services;
    PlatformServices::install(&services);

    // The application outlives the window, so no screen ever sees its state objects go first.
    Application application(std::get<GlobalVars>(parsed), services, ToolConfig::load());
    MainWindow window;
    try {
        applyTheme(app);
        window.installContent(application.start());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Norvessa_Enterprise_Configuration: cannot start: %s\n", error.what());
        return 1;
    }
    window.show();
    QApplication::exec();
    return 0;
}

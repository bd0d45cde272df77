#include "main.h"
#include "navigator.h"
#include "pages/eula/eula.h"
#include "pages/history/history.h"
#include "pages/settings/settingspage.h"
#include "screen.h"

void Application::addRoutes(Navigator &navigator) {
    const auto placeholder = [](const QString &title) {
        return [title](AppContext &context) -> QWidget * {
            return new PlaceholderScreen(context, title);
        };
    };
    navigator.addRoute(QStringLiteral("/history"),
                       [](AppContext &context) -> QWidget * { return new History(context); });
    navigator.addRoute(QStringLiteral("/settings"),
                       [](AppContext &context) -> QWidget * { return new SettingsPage(context); });
    navigator.addRoute(QStringLiteral("/debug"), placeholder(QStringLiteral("Debug")));
    navigator.addRoute(QStringLiteral("/diagnose/logger"), placeholder(QStringLiteral("Logger")));
    navigator.addRoute(QStringLiteral("/diagnose/network"),
                       placeholder(QStringLiteral("Network diagnostics")));
    navigator.addRoute(QStringLiteral("/eula"),
                       [](AppContext &context) -> QWidget * { return new Eula(context); });
}

#include "main.h"

#include "navigator.h"
#include "pages/history/history.h"
#include "screen.h"

void Application::addRoutes(Navigator &navigator) {
    const auto placeholder = [](const QString &title) {
        return [title](AppContext &context) -> QWidget * {
            return new PlaceholderScreen(context, title);
        };
    };
    navigator.addRoute(QStringLiteral("/history"),
                       [](AppContext &context) -> QWidget * { return new History(context); });
    navigator.addRoute(QStringLiteral("/settings"), placeholder(QStringLiteral("Settings")));
    navigator.addRoute(QStringLiteral("/debug"), placeholder(QStringLiteral("Debug")));
    navigator.addRoute(QStringLiteral("/diagnose/logger"), placeholder(QStringLiteral("Logger")));
    navigator.addRoute(QStringLiteral("/diagnose/network"),
                       placeholder(QStringLiteral("Network diagnostics")));
    navigator.addRoute(QStringLiteral("/eula"), placeholder(QStringLiteral("End-user agreement")));
}

/*
 * Registers every screen the navigator can open by path, each with a lambda that builds a new
 * widget from the shared AppContext and returns it as a plain QWidget pointer. The drawer asks for
 * four of these paths (/history, /profiles, /debug, /settings), so they must be spelled the same
 * in both places; the diagnose, commission and eula routes are reached by other means.
 */
#include "main.h"
#include "navigator.h"
#include "pages/commission/commissionscreen.h"
#include "pages/debug/livesensorview.h"
#include "pages/diagnose/logger/logger.h"
#include "pages/diagnose/network.h"
#include "pages/eula/eula.h"
#include "pages/history/history.h"
#include "pages/profiles/profilemanager.h"
#include "pages/settings/settingspage.h"
#include "screen.h"

void Application::addRoutes(Navigator &navigator) {
    navigator.addRoute(QStringLiteral("/history"),
                       [](AppContext &context) -> QWidget * { return new History(context); });
    navigator.addRoute(QStringLiteral("/profiles"), [](AppContext &context) -> QWidget * {
        return new ProfileManager(context);
    });
    navigator.addRoute(QStringLiteral("/settings"),
                       [](AppContext &context) -> QWidget * { return new SettingsPage(context); });
    // Registered unconditionally; whether the Debug entry is offered is decided by the drawer,
    // from developer mode.
    navigator.addRoute(QStringLiteral("/debug"), [](AppContext &context) -> QWidget * {
        return new LiveSensorView(context);
    });
    navigator.addRoute(QStringLiteral("/diagnose/logger"),
                       [](AppContext &context) -> QWidget * { return new Logger(context); });
    navigator.addRoute(QStringLiteral("/diagnose/network"),
                       [](AppContext &context) -> QWidget * { return new Network(context); });
    navigator.addRoute(QStringLiteral("/commission"), [](AppContext &context) -> QWidget * {
        return new CommissionScreen(context);
    });
    navigator.addRoute(QStringLiteral("/eula"),
                       [](AppContext &context) -> QWidget * { return new Eula(context); });
}

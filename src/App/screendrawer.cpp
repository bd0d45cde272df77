/*
 * Creates the drawer for a host screen, giving it a developer-mode check that reads the Debug
 * setting from the store on each call, and passes the chosen entry's route to the navigator.
 */
#include "screendrawer.h"

#include "appcontext.h"
#include "base/crash.h"
#include "db/settings.h"
#include "navigator.h"
#include "widgets/appdrawer.h"

AppDrawer *addScreenDrawer(AppContext &context, QWidget *host) {
    Store *store = context.store;
    const auto developerMode = [store] {
        if (!store)
            return false;
        try {
            return Settings(*store).getDebug();
        } catch (...) {
            // An unreadable flag keeps the Debug entry hidden; the drawer still opens.
            reportCrash(std::current_exception());
            return false;
        }
    };
    auto *drawer = new AppDrawer(developerMode, host);
    // context is captured by reference, so it must outlive the drawer.
    QObject::connect(drawer, &AppDrawer::routeRequested, host, [&context](const QString &route) {
        if (context.navigator)
            context.navigator->push(route);
    });
    return drawer;
}

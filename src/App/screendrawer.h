#pragma once

struct AppContext;
class AppDrawer;
class QWidget;

// The drawer of a top-level screen (connection screen, main screen): shows Debug only while
// developer mode is on, read from the settings store at every opening, and opens the route of
// the chosen entry above the current screen.
AppDrawer *addScreenDrawer(AppContext &context, QWidget *host);

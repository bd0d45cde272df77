#pragma once

#include <QWidget>

struct AppContext;

// The Configure tab of the main screen. Editing and saving the monitor's configuration come
// with a later release; until then the tab says so.
class SetupPage : public QWidget {
    Q_OBJECT
public:
    explicit SetupPage(AppContext &context, QWidget *parent = nullptr);
};

#pragma once

#include <QPointer>
#include <QToolButton>

class AppDrawer;

// The menu button at the left of a title bar: opens the drawer of the screen it stands on.
class DrawerIcon : public QToolButton {
    Q_OBJECT

public:
    explicit DrawerIcon(AppDrawer *drawer, QWidget *parent = nullptr);

    AppDrawer *drawer() const { return m_drawer; }
    void setDrawer(AppDrawer *drawer) { m_drawer = drawer; }

private:
    QPointer<AppDrawer> m_drawer;
};

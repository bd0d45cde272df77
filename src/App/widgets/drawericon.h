#pragma once

#include <QPointer>
#include <QToolButton>

#include <functional>

class AppDrawer;

// The menu button at the left of a title bar: opens the drawer of the screen it stands on.
class DrawerIcon : public QToolButton {
    Q_OBJECT

public:
    explicit DrawerIcon(AppDrawer *drawer, QWidget *parent = nullptr);

    AppDrawer *drawer() const { return m_drawer; }
    void setDrawer(AppDrawer *drawer) { m_drawer = drawer; }
    // Makes the drawer when the button is pressed before it exists (a screen makes its drawer
    // after the window's first frame).
    void setDrawerMaker(std::function<AppDrawer *()> maker) { m_maker = std::move(maker); }

private:
    QPointer<AppDrawer> m_drawer;
    std::function<AppDrawer *()> m_maker;
};

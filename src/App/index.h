#pragma once

#include <QWidget>

struct AppContext;
class AppDrawer;
class IndexTabBar;
class QStackedWidget;
class QToolButton;
class TitleBar;

// The main screen, shown while a monitor is connected: the title bar with the drawer and the
// disconnect button, the tab bar, and the page of the selected tab (Device Details, Configure,
// Diagnostics). Made anew for every connection, so it always opens on the first tab with fresh
// pages, or on Configure with the profile chosen for the next monitors applied.
class Index : public QWidget {
    Q_OBJECT
public:
    enum Tab { DeviceDetailsTab = 0, ConfigureTab = 1, DiagnosticsTab = 2 };

    explicit Index(AppContext &context, QWidget *parent = nullptr);

    int selected() const { return m_selected; }
    // Shows the page of tab `index`, and only it.
    void setSelected(int index);

    QWidget *page(int index) const;
    IndexTabBar *tabBar() const { return m_tabBar; }
    QToolButton *unlinkButton() const { return m_unlinkButton; }
    TitleBar *titleBar() const { return m_titleBar; }
    AppDrawer *drawer() const { return m_drawer; }

Q_SIGNALS:
    void selectedChanged(int index);

private:
    AppContext &m_context;
    TitleBar *m_titleBar;
    QToolButton *m_unlinkButton;
    IndexTabBar *m_tabBar;
    QStackedWidget *m_pages;
    AppDrawer *m_drawer;
    int m_selected = 0;
    // The profile the Configure page applies the first time it is made.
    QString m_profile;
};

/*
 * Connects a title-bar menu button to a drawer. On a press with no drawer (never set, or
 * destroyed), it creates one through the maker first.
 */
#include "drawericon.h"

#include "appdrawer.h"
#include "base/messages.h"
#include "titlebar.h"

DrawerIcon::DrawerIcon(AppDrawer *drawer, QWidget *parent)
    : QToolButton(parent)
    , m_drawer(drawer) {
    TitleBar::setUpIconButton(this, AppIcon::Menu, msg(QStringLiteral("/tool/drawer/open_menu")));
    connect(this, &QToolButton::clicked, this, [this] {
        if (!m_drawer && m_maker)
            m_drawer = m_maker();
        if (m_drawer)
            m_drawer->openDrawer();
    });
}

#include "index.h"

#include "appcontext.h"
#include "base/messages.h"
#include "indextabbar.h"
#include "pages/diagnose/diagnosepage.h"
#include "pages/info/devicedetailspage.h"
#include "pages/setup/setupform.h"
#include "screendrawer.h"
#include "states.h"
#include "widgets/appdrawer.h"
#include "widgets/drawericon.h"
#include "widgets/titlebar.h"

#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

Index::Index(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_titleBar(new TitleBar(msg(QStringLiteral("/common/app_name"))))
    , m_unlinkButton(
          TitleBar::iconButton(AppIcon::LogOut, msg(QStringLiteral("/tool/main/disconnect"))))
    , m_tabBar(new IndexTabBar)
    , m_pages(new QStackedWidget) {
    setObjectName(QStringLiteral("index"));
    setAutoFillBackground(true);

    auto *drawerIcon = new DrawerIcon(nullptr);
    m_titleBar->setLeading(drawerIcon);
    m_unlinkButton->setObjectName(QStringLiteral("unlinkButton"));
    m_titleBar->addTrailing(m_unlinkButton);
    // Nothing is asked and nothing is sent: the monitor is simply forgotten. The root view
    // replaces this screen later, so the handler may run to its end.
    connect(m_unlinkButton, &QToolButton::clicked, this,
            [this] { m_context.controller->resetDevice(); });

    m_tabBar->addTab(AppIcon::DeviceDetails, msg(QStringLiteral("/common/device_details")));
    m_tabBar->addTab(AppIcon::Configure, msg(QStringLiteral("/common/configure")));
    m_tabBar->addTab(AppIcon::Diagnostics, msg(QStringLiteral("/common/diagnostics")));

    // The root view builds this screen only while a monitor is held.
    Q_ASSERT(context.controller && context.controller->device());
    const Device device = context.controller && context.controller->device()
                              ? *context.controller->device()
                              : Device{};
    m_pages->addWidget(new DeviceDetailsPage(context, device));
    // The Configure page is made when its tab is chosen and dropped when another is.
    m_pages->addWidget(new QWidget);
    m_pages->addWidget(new DiagnosePage(context, device));
    m_pages->setCurrentIndex(m_selected);
    connect(m_tabBar, &IndexTabBar::currentChanged, this, &Index::setSelected);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_tabBar);
    layout->addWidget(m_pages, 1);

    // Made last so that it lies above everything it covers.
    m_drawer = addScreenDrawer(context, this);
    drawerIcon->setDrawer(m_drawer);

    // Focus given to the screen goes to the first tab, where the keyboard can switch pages.
    setFocusProxy(m_tabBar->tab(0));
    // Keyboard order as read: the title bar's buttons, the tabs, then the page.
    QWidget::setTabOrder(drawerIcon, m_unlinkButton);
    QWidget *previous = m_unlinkButton;
    for (int i = 0; i < m_tabBar->count(); ++i) {
        QWidget::setTabOrder(previous, m_tabBar->tab(i));
        previous = m_tabBar->tab(i);
    }

    // With a profile chosen for the next monitors, the installer starts where it applies.
    if (context.controller && !context.controller->nextProfile().isEmpty()) {
        m_profile = context.controller->nextProfile();
        setSelected(ConfigureTab);
        setFocusProxy(m_tabBar->tab(ConfigureTab));
    }
}

QWidget *Index::page(int index) const {
    return m_pages->widget(index);
}

void Index::setSelected(int index) {
    if (index < 0 || index >= m_pages->count() || index == m_selected)
        return;
    // Leaving Configure discards its edits; coming back reads the monitor's configuration
    // afresh.
    if (m_selected == ConfigureTab || index == ConfigureTab) {
        QWidget *fresh = index == ConfigureTab
                             ? new SetupForm(m_context, std::exchange(m_profile, {}))
                             : new QWidget;
        QWidget *old = m_pages->widget(ConfigureTab);
        m_pages->insertWidget(ConfigureTab, fresh);
        m_pages->removeWidget(old);
        old->deleteLater();
    }
    m_selected = index;
    m_tabBar->setCurrentIndex(index);
    m_pages->setCurrentIndex(index);
    Q_EMIT selectedChanged(index);
}

#include "noconnected.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/device_support.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/wait.h"
#include "navigator.h"
#include "net/net.h"
#include "noconnectedbutton.h"
#include "profiles/profiles.h"
#include "screendrawer.h"
#include "states.h"
#include "widgets/appdrawer.h"
#include "widgets/desktopview.h"
#include "widgets/drawericon.h"
#include "widgets/formfield.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NoConnected::NoConnected(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_titleBar(new TitleBar(msg(QStringLiteral("/common/app_name"))))
    , m_button(new NoConnectedButton)
    , m_profile(makeProfileField(context)) {
    setObjectName(QStringLiteral("noConnected"));
    setAutoFillBackground(true);

    m_drawerIcon = new DrawerIcon(nullptr);
    m_drawerIcon->setDrawerMaker([this] { return drawer(); });
    m_titleBar->setLeading(m_drawerIcon);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto *hint = new QLabel(msg(QStringLiteral("/lib/main/connect_to_device_ap")));
    hint->setObjectName(QStringLiteral("connectHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("font-size: %1px; color: %2;")
                            .arg(Theme::hintTextSize + 1)
                            .arg(Theme::css(Theme::text)));
    column->addWidget(hint);
    column->addSpacing(20);
    column->addWidget(m_button);
    column->addSpacing(28);
    column->addWidget(m_profile, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(new DesktopView(content, 24), 1);

    // The drawer is not in the first frame.
    if (context.navigator)
        context.navigator->afterFirstFrame(this, [this] { drawer(); });

    // Focus given to the screen goes to Configure, so Enter starts an attempt at once.
    setFocusProxy(m_button->button());
    connect(m_button, &NoConnectedButton::configureRequested, this, &NoConnected::loadDevice);
}

AppDrawer *NoConnected::drawer() {
    if (!m_drawer) {
        m_drawer = addScreenDrawer(m_context, this);
        // Above everything it covers.
        m_drawer->raise();
        m_drawerIcon->setDrawer(m_drawer);
    }
    return m_drawer;
}

void NoConnected::loadDevice() {
    if (m_button->busy())
        return;
    connectToDevice(QPointer<NoConnected>(this));
}

DropdownField *NoConnected::makeProfileField(AppContext &context) {
    QStringList names;
    try {
        names = Profiles(*context.store).names();
    } catch (...) {
        reportCrash(std::current_exception());
    }
    DropdownField::Options options{{QStringLiteral("None"), QString()}};
    for (const QString &name : names)
        options.append({name, name});
    // A profile removed since it was chosen is chosen no more.
    AppController &controller = *context.controller;
    if (!names.contains(controller.nextProfile()))
        controller.setNextProfile({});
    auto *field = new DropdownField(
        QStringLiteral("Profile for the next monitors"), options, controller.nextProfile(),
        [&controller](const QVariant &value) { controller.setNextProfile(value.toString()); });
    field->setObjectName(QStringLiteral("nextProfileField"));
    field->setFixedWidth(320);
    field->setToolTip(QStringLiteral("Each monitor connected next opens on Configure with this "
                                     "profile applied"));
    return field;
}

QString NoConnected::configErrorNotice(const ConfigError &error) {
    return QStringLiteral("The tool's configuration file cannot be used: %1.")
        .arg(QString::fromStdString(error.what()));
}

QCoro::Task<> NoConnected::connectToDevice(QPointer<NoConnected> screen) {
    screen->m_button->setBusy(true);
    QString failure;
    try {
        // While the screen exists its context does too; after a wait only the pointer says.
        co_await sleepAtLeast(screen->m_context.timing.connectDelay);
        if (!screen)
            co_return;
        const Device device = co_await screen->m_context.link->getDevice();
        if (!screen)
            co_return;
        if (isMinimumFirmware(device.dfwv)) {
            // The root view swaps this screen for the main screen; it is deleted later.
            screen->m_context.controller->setDevice(device);
        } else {
            failure = msg(QStringLiteral("/lib/main/error/old_firmware"));
        }
    } catch (const ConfigError &error) {
        reportCrash(error);
        failure = configErrorNotice(error);
    } catch (...) {
        reportCrash(std::current_exception());
        failure = msg(QStringLiteral("/common/error/cant_connect"));
    }
    if (!screen)
        co_return;
    if (!failure.isEmpty())
        ksnackbar(screen, failure, screen->m_context.timing);
    screen->m_button->setBusy(false);
}

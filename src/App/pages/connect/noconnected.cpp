#include "noconnected.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/device_support.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/wait.h"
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

#include <QApplication>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NoConnected::NoConnected(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_titleBar(new TitleBar(msg(QStringLiteral("/common/app_name"))))
    , m_button(new NoConnectedButton)
    , m_profile(makeProfileField(context, &m_profileNames)) {
    setObjectName(QStringLiteral("noConnected"));
    setAutoFillBackground(true);

    auto *drawerIcon = new DrawerIcon(nullptr);
    m_titleBar->setLeading(drawerIcon);

    auto *content = new QWidget;
    m_content = content;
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

    // Made last so that it lies above everything it covers.
    m_drawer = addScreenDrawer(context, this);
    drawerIcon->setDrawer(m_drawer);

    // Focus given to the screen goes to Configure, so Enter starts an attempt at once.
    setFocusProxy(m_button->button());
    connect(m_button, &NoConnectedButton::configureRequested, this, &NoConnected::loadDevice);
}

void NoConnected::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Back from a screen above (the profile manager), the saved profiles may have changed.
    const QStringList before = m_profileNames;
    const QString chosen = m_context.controller->nextProfile();
    DropdownField *fresh = makeProfileField(m_context, &m_profileNames);
    if (m_profileNames == before && chosen == m_context.controller->nextProfile() &&
        m_profile->value().toString() == chosen) {
        delete fresh;
        return;
    }
    const bool hadFocus = m_profile->isAncestorOf(QApplication::focusWidget());
    delete m_content->layout()->replaceWidget(m_profile, fresh);
    QWidget::setTabOrder(m_button->button(), fresh->comboBox());
    m_profile->hide();
    m_profile->deleteLater();
    m_profile = fresh;
    if (hadFocus)
        m_profile->comboBox()->setFocus(Qt::OtherFocusReason);
}

void NoConnected::loadDevice() {
    if (m_button->busy())
        return;
    // The notice of an earlier attempt speaks of that attempt.
    dismissNotice(this);
    connectToDevice(QPointer<NoConnected>(this));
}

DropdownField *NoConnected::makeProfileField(AppContext &context, QStringList *shown) {
    QStringList names;
    bool read = false;
    try {
        names = Profiles(*context.store).names();
        read = true;
    } catch (...) {
        reportCrash(std::current_exception());
    }
    DropdownField::Options options{{QStringLiteral("None"), QString()}};
    for (const QString &name : names)
        options.append({name, name});
    // A profile removed since it was chosen is chosen no more. Profiles that cannot be read
    // now may be there on the next run: the choice stays.
    AppController &controller = *context.controller;
    if (read && !names.contains(controller.nextProfile()))
        controller.setNextProfile({});
    *shown = names;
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
        ksnackbarError(screen, failure, screen->m_context.timing);
    screen->m_button->setBusy(false);
}

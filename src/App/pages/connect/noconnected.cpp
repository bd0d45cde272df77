/*
 * Screen shown while no monitor is connected: a title bar with a drawer, a warning panel when the
 * device key is unusable, the Configure button, the next-profile dropdown and a button to the
 * commissioning screen. Configure leads to loadDevice, which starts the connectToDevice coroutine;
 * it waits, asks the link for the device and either hands it to the controller or shows a notice
 * built by failureNotice. Saving a key in the device key dialog reloads the configuration, passes
 * it to the link and refreshes the panel. Each time the screen is shown, the profile dropdown is
 * rebuilt if the saved profiles or the choice changed.
 */
#include "noconnected.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/device_support.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/wait.h"
#include "devicekeydialog.h"
#include "navigator.h"
#include "net/net.h"
#include "noconnectedbutton.h"
#include "profiles/profiles.h"
#include "screendrawer.h"
#include "states.h"
#include "widgets/appdrawer.h"
#include "widgets/desktopview.h"
#include "widgets/drawericon.h"
#include "widgets/errorbox.h"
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
    , m_profile(makeProfileField(context, &m_profileNames))
    , m_keyBox(new ErrorBox(QString()))
    , m_enterKey(new QPushButton(msg(QStringLiteral("/tool/connect/enter_device_key"))))
    , m_commission(new QPushButton(msg(QStringLiteral("/tool/commission/open"))))
    , m_keyPanel(new QWidget) {
    setObjectName(QStringLiteral("noConnected"));
    setAutoFillBackground(true);

    m_drawerIcon = new DrawerIcon(nullptr);
    // The drawer is built on demand through drawer(), by whichever of the icon or the first-frame
    // callback asks first.
    m_drawerIcon->setDrawerMaker([this] { return drawer(); });
    m_titleBar->setLeading(m_drawerIcon);

    auto *content = new QWidget;
    m_content = content;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    m_keyBox->setObjectName(QStringLiteral("deviceKeyBox"));
    m_enterKey->setObjectName(QStringLiteral("enterDeviceKeyButton"));
    m_enterKey->setCursor(Qt::PointingHandCursor);
    auto *keyColumn = new QVBoxLayout(m_keyPanel);
    keyColumn->setContentsMargins(0, 0, 0, 28);
    keyColumn->setSpacing(12);
    keyColumn->addWidget(m_keyBox);
    keyColumn->addWidget(m_enterKey, 0, Qt::AlignHCenter);
    column->addWidget(m_keyPanel);
    auto *hint = new QLabel(msg(QStringLiteral("/lib/main/connect_to_device_ap")));
    hint->setObjectName(QStringLiteral("connectHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    Theme::setTextLook(hint, Theme::text, Theme::hintTextSize + 1);
    column->addWidget(hint);
    column->addSpacing(20);
    column->addWidget(m_button);
    column->addSpacing(28);
    column->addWidget(m_profile, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    m_commission->setObjectName(QStringLiteral("commissionButton"));
    m_commission->setToolTip(msg(QStringLiteral("/tool/commission/open_tooltip")));
    column->addWidget(m_commission, 0, Qt::AlignHCenter);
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
    connect(m_enterKey, &QPushButton::clicked, this, &NoConnected::openDeviceKeyDialog);
    // Without a navigator the button does nothing.
    connect(m_commission, &QPushButton::clicked, this, [this] {
        if (m_context.navigator)
            m_context.navigator->push(QStringLiteral("/commission"));
    });
    // Decides at construction whether the key panel is needed; it runs again after a key is saved.
    refreshDeviceKey();
}

void NoConnected::refreshDeviceKey() {
    // No problem means the key is usable, and the panel is hidden.
    const std::optional<QString> problem = m_context.config.deviceKeyProblem();
    if (!problem) {
        m_keyPanel->hide();
        return;
    }
    m_keyBox->setMessage(msg(QStringLiteral("/tool/connect/device_key_missing")) +
                         QStringLiteral("\n\n") + *problem);
    // Shown with the screen unless hidden before: showing it explicitly while the screen is
    // still being built would lay it out at once, at a size it never has, and again later.
    if (m_keyPanel->testAttribute(Qt::WA_WState_ExplicitShowHide))
        m_keyPanel->show();
}

DeviceKeyDialog *NoConnected::openDeviceKeyDialog() {
    // The configuration's own file when it has one, otherwise the user's file path.
    const QString target = m_context.config.filePath().isEmpty() ? ToolConfig::userFilePath()
                                                                 : m_context.config.filePath();
    auto *dialog = new DeviceKeyDialog(target, {}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, target] {
        // The link gets the reloaded configuration so the next attempt uses the key just written.
        m_context.config = m_context.config.reloaded();
        if (m_context.config.filePath().isEmpty()) // made in code: take the file just written
            m_context.config = ToolConfig::fromFile(target);
        if (m_context.link)
            m_context.link->setConfig(m_context.config);
        refreshDeviceKey();
        ksnackbar(this,
                  msg(QStringLiteral("/tool/device_key/saved"), {{QStringLiteral("file"), target}}),
                  m_context.timing);
    });
    // open() shows the dialog window-modal and returns at once; the dialog deletes itself when
    // closed, so the returned pointer holds only until then.
    dialog->open();
    return dialog;
}

void NoConnected::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Back from a screen above (the profile manager), the saved profiles may have changed.
    const QStringList before = m_profileNames;
    // Taken before the new field is made, since makeProfileField may clear the choice when its
    // profile is gone; the comparison below then notices that too.
    const QString chosen = m_context.controller->nextProfile();
    DropdownField *fresh = makeProfileField(m_context, &m_profileNames);
    // Nothing changed: the new field is dropped and the one shown stays, keeping its focus and
    // state.
    if (m_profileNames == before && chosen == m_context.controller->nextProfile() &&
        m_profile->value().toString() == chosen) {
        delete fresh;
        return;
    }
    const bool hadFocus = m_profile->isAncestorOf(QApplication::focusWidget());
    // The layout item returned for the old field is deleted; the old field itself is hidden and
    // deleted once control returns to the event loop.
    delete m_content->layout()->replaceWidget(m_profile, fresh);
    // Tab moves from Configure to the new dropdown, as it did to the old one.
    QWidget::setTabOrder(m_button->button(), fresh->comboBox());
    m_profile->hide();
    m_profile->deleteLater();
    m_profile = fresh;
    if (hadFocus)
        m_profile->comboBox()->setFocus(Qt::OtherFocusReason);
}

AppDrawer *NoConnected::drawer() {
    // Made once and then reused; the icon is told of it so it can open it.
    if (!m_drawer) {
        m_drawer = addScreenDrawer(m_context, this);
        // Above everything it covers.
        m_drawer->raise();
        m_drawerIcon->setDrawer(m_drawer);
    }
    return m_drawer;
}

void NoConnected::loadDevice() {
    // An attempt in progress ignores further presses.
    if (m_button->busy())
        return;
    // The notice of an earlier attempt speaks of that attempt.
    dismissNotice(this);
    // The coroutine runs on by itself; it gets a guarded pointer so it can tell when the screen is
    // deleted during a wait.
    connectToDevice(QPointer<NoConnected>(this));
}

DropdownField *NoConnected::makeProfileField(AppContext &context, QStringList *shown) {
    QStringList names;
    bool read = false;
    try {
        // If reading throws, the error is reported, the list stays empty and read stays false.
        names = Profiles(*context.store).names();
        read = true;
    } catch (...) {
        reportCrash(std::current_exception());
    }
    // The first option is none, with an empty value, the same empty value setNextProfile({})
    // stores.
    DropdownField::Options options{{msg(QStringLiteral("/tool/profiles/none")), QString()}};
    for (const QString &name : names)
        options.append({name, name});
    // A profile removed since it was chosen is chosen no more. Profiles that cannot be read
    // now may be there on the next run: the choice stays.
    AppController &controller = *context.controller;
    if (read && !names.contains(controller.nextProfile()))
        controller.setNextProfile({});
    *shown = names;
    auto *field = new DropdownField(
        msg(QStringLiteral("/tool/profiles/next_monitors")), options, controller.nextProfile(),
        [&controller](const QVariant &value) { controller.setNextProfile(value.toString()); });
    field->setObjectName(QStringLiteral("nextProfileField"));
    field->setFixedWidth(320);
    field->setToolTip(msg(QStringLiteral("/tool/profiles/next_monitors_tooltip")));
    return field;
}

QString NoConnected::configErrorNotice(const ConfigError &error) {
    // The error's own text is put into the sentence.
    return QStringLiteral("The tool's configuration file cannot be used: %1.")
        .arg(QString::fromStdString(error.what()));
}

QString NoConnected::failureNotice(std::exception_ptr error, const ToolConfig &config) {
    // Notices about the key name the key file, or the user's configuration file when no key file
    // is set.
    const QString keyFile = config.deviceKeyFile();
    const Messages::Params file{
        {QStringLiteral("file"), keyFile.isEmpty() ? ToolConfig::userFilePath() : keyFile}};
    try {
        // Rethrown only to pick a notice by the error's type; the catch clauses are tried in
        // order.
        std::rethrow_exception(error);
    } catch (const TransportError &transport) {
        // Transport errors other than a bad status give the general message; a status other than
        // 400, e.g. 503, is shown by its number.
        if (transport.kind() != TransportErrorKind::BadStatus)
            return msg(QStringLiteral("/common/error/cant_connect"));
        // A monitor answers 400 to a body it cannot decrypt: its key is not the tool's.
        if (transport.status() == 400)
            return msg(QStringLiteral("/tool/connect/error/request_not_understood"), file);
        return msg(QStringLiteral("/tool/connect/error/error_status"),
                   {{QStringLiteral("status"), QString::number(transport.status())}});
    } catch (const FormatError &) {
        // Not JSON, no "resp", a member of the wrong type, a firmware version that cannot be
        // compared.
        return msg(QStringLiteral("/tool/connect/error/unreadable_reply"), file);
    } catch (const ConfigError &configError) {
        return configErrorNotice(configError);
    } catch (const std::runtime_error &) {
        // The cipher's: a body that is not whole blocks.
        return msg(QStringLiteral("/tool/connect/error/unreadable_reply"), file);
    } catch (...) {
    }
    // Any other error gives the general message.
    return msg(QStringLiteral("/common/error/cant_connect"));
}

QCoro::Task<> NoConnected::connectToDevice(QPointer<NoConnected> screen) {
    // Busy from the start; every path on which the screen still exists ends at the setBusy(false)
    // below.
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
        // Only firmware at least the minimum is accepted; otherwise the old firmware notice is
        // shown and the screen stays.
        if (isMinimumFirmware(device.dfwv)) {
            // The root view swaps this screen for the main screen; it is deleted later.
            screen->m_context.controller->setDevice(device);
        } else {
            failure = msg(QStringLiteral("/lib/main/error/old_firmware"));
        }
    } catch (const ConfigError &error) {
        // This notice needs no screen, so it is made even if the screen has gone; it is shown only
        // if the screen remains.
        reportCrash(error);
        failure = configErrorNotice(error);
    } catch (...) {
        reportCrash(std::current_exception());
        // failureNotice reads the screen's configuration, so it is built only while the screen
        // exists.
        if (screen)
            failure = failureNotice(std::current_exception(), screen->m_context.config);
    }
    if (!screen)
        co_return;
    // On success failure stays empty and no snackbar is shown.
    if (!failure.isEmpty())
        ksnackbarError(screen, failure, screen->m_context.timing);
    screen->m_button->setBusy(false);
}

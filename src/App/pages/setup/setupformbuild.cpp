#include "setupformbuild.h"

#include "appcontext.h"
#include "bacnetform.h"
#include "base/crash.h"
#include "base/messages.h"
#include "db/devices.h"
#include "ethernetform.h"
#include "modbusform.h"
#include "mqttsecondaryform.h"
#include "net/net.h"
#include "ntpform.h"
#include "preferredconnectionform.h"
#include "projectform.h"
#include "proxyform.h"
#include "saveform.h"
#include "setupcontroller.h"
#include "states.h"
#include "systemform.h"
#include "widgets/desktopview.h"
#include "widgets/formfield.h"
#include "widgets/snackbar.h"
#include "wifiform.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>

SetupFormBuild::SetupFormBuild(AppContext &context, SetupController &controller, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_controller(controller)
    , m_device(controller.device())
    , m_scroll(new QScrollArea)
    , m_saveForm(new SaveForm) {
    setObjectName(QStringLiteral("setupFormBuild"));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(32);

    auto *heading = new QLabel(msg(QStringLiteral("/common/configure")));
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("role", QStringLiteral("pageHeading"));
    column->addWidget(heading);

    if (controller.historyReadFailed) {
        auto *note = new QLabel(QStringLiteral(
            "This device's entry in the history could not be read; saving will replace it."));
        note->setObjectName(QStringLiteral("historyReadNote"));
        note->setWordWrap(true);
        note->setProperty("role", QStringLiteral("dangerNote"));
        column->addWidget(note);
    }

    // Top to bottom, as an installer works through a monitor: its name, how it reaches the
    // network, its brokers and building protocols, time and proxy, then the system options.
    const bool hasEthernet = m_device.dethmac.has_value();
    m_sections.append(new ProjectForm(controller, m_device));
    if (hasEthernet)
        m_sections.append(new PreferredConnectionForm(controller, m_device));
    m_sections.append(new WifiForm(controller, m_device));
    if (hasEthernet)
        m_sections.append(new EthernetForm(controller, m_device));
    m_sections.append(new MQTTSecondaryForm(controller, m_device));
    m_sections.append(new ModbusForm(controller, m_device));
    m_sections.append(new BacnetForm(controller, m_device));
    m_sections.append(new NTPForm(controller, m_device));
    m_sections.append(new ProxyForm(controller, m_device));
    m_sections.append(new SystemForm(controller, m_device, *context.link, context.timing));
    for (SetupSection *section : m_sections)
        column->addWidget(section);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setProperty("role", QStringLiteral("divider"));
    column->addWidget(divider);
    column->addWidget(m_saveForm);
    column->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("setupScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setWidget(new DesktopView(content, 24));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    connect(m_saveForm, &SaveForm::saveRequested, this, &SetupFormBuild::startSave);
}

bool SetupFormBuild::validate() {
    bool valid = true;
    QWidget *firstInvalid = nullptr;
    for (SetupSection *section : m_sections) {
        valid = section->validate() && valid;
        if (!firstInvalid)
            firstInvalid = section->firstInvalid();
    }
    if (firstInvalid) {
        QWidget *input = firstInvalid;
        if (auto *field = qobject_cast<FormField *>(firstInvalid))
            input = field->input();
        m_scroll->ensureWidgetVisible(firstInvalid, 24, 48);
        input->setFocus(Qt::OtherFocusReason);
    }
    return valid;
}

void SetupFormBuild::save() {
    for (SetupSection *section : m_sections)
        section->save();
}

void SetupFormBuild::startSave() {
    if (m_saveForm->busy())
        return;
    runSave(QPointer<SetupFormBuild>(this));
}

QCoro::Task<> SetupFormBuild::runSave(QPointer<SetupFormBuild> page) {
    page->m_saveForm->setBusy(true);
    if (!page->validate()) {
        ksnackbar(page, msg(QStringLiteral("/lib/pages/setup/form/validation_error")),
                  page->m_context.timing);
        page->m_saveForm->setBusy(false);
        Q_EMIT page->saveFinished(false);
        co_return;
    }
    page->save();

    // Once sent, the save runs to its end even if the page goes meanwhile (another tab, or a
    // disconnection): the monitor then holds the configuration, and the history must say so.
    AppContext &context = page->m_context;
    const Device device = page->m_device;
    const QString project = page->m_controller.projectName;
    const QString name = page->m_controller.deviceName;
    const QPointer<QWidget> window = page->window();
    try {
        const Dconfig config = page->m_controller.toDconfig();
        co_await context.link->saveDconfig(device.dmodel, device.dfwv, config);
        Devices(*context.store)
            .saveDevice(project, name, device.dudid, device.dmodel, device.dsn, device.dmac,
                        device.dethmac);
    } catch (...) {
        reportCrash(std::current_exception());
        std::fprintf(stderr, "The configuration of %s was not saved.\n",
                     device.dudid.toLocal8Bit().constData());
        std::fflush(stderr);
        if (window)
            ksnackbar(window, msg(QStringLiteral("/lib/pages/setup/form/error")), context.timing);
        if (page) {
            page->m_saveForm->setBusy(false);
            Q_EMIT page->saveFinished(false);
        }
        co_return;
    }
    if (page)
        Q_EMIT page->saveFinished(true);
    // The button stays busy until the monitor is let go: a second press now would send the
    // configuration again while the access point is being switched off.
    co_await disableAP(context, device, page, window);
}

QCoro::Task<> SetupFormBuild::disableAP(AppContext &context, Device device,
                                        QPointer<SetupFormBuild> page, QPointer<QWidget> window) {
    // Never fails: a failure is reported inside and the monitor is let go all the same.
    co_await context.link->disableAP();
    if (window)
        ksnackbar(window, msg(QStringLiteral("/lib/pages/setup/form/success")), context.timing);
    // Only the monitor that was saved is let go; if the user has meanwhile disconnected and
    // connected another one, that one stays.
    const auto &held = context.controller->device();
    if (held && held->dudid == device.dudid)
        context.controller->resetDevice();
    else if (page)
        page->m_saveForm->setBusy(false);
}

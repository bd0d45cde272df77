#include "setupformbuild.h"

#include "appcontext.h"
#include "bacnetform.h"
#include "base/crash.h"
#include "base/foreigntext.h"
#include "base/messages.h"
#include "config/sendconfiguration.h"
#include "config/setting.h"
#include "config/setupcontroller.h"
#include "ethernetform.h"
#include "modbusform.h"
#include "mqttsecondaryform.h"
#include "net/net.h"
#include "ntpform.h"
#include "preferredconnectionform.h"
#include "profilebar.h"
#include "projectform.h"
#include "proxyform.h"
#include "saveform.h"
#include "states.h"
#include "systemform.h"
#include "widgets/desktopview.h"
#include "widgets/formfield.h"
#include "widgets/snackbar.h"
#include "wifiform.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>

SetupFormBuild::SetupFormBuild(AppContext &context, SetupController &controller, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_controller(controller)
    , m_device(controller.device())
    , m_scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("setupFormBuild"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    // The scroll area gets the page once it is built and polished: a scroll area sizes its
    // page when it gets it and when it is shown, and keeps the sizes of what the page held then
    // until its layouts have run again, event-loop turns later. Filled or restyled after, the
    // page would be squeezed into the viewport at first.
    auto *content = new QWidget;
    auto *view = new DesktopView(content, 24);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(32);

    auto *heading = new QLabel(msg(QStringLiteral("/common/configure")), content);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("role", QStringLiteral("pageHeading"));
    column->addWidget(heading);

    if (controller.historyReadFailed) {
        auto *note = new QLabel(
            QStringLiteral(
                "This device's entry in the history could not be read; saving will replace it."),
            content);
        note->setObjectName(QStringLiteral("historyReadNote"));
        note->setWordWrap(true);
        note->setProperty("role", QStringLiteral("dangerNote"));
        column->addWidget(note);
    }

    m_profileBar = new ProfileBar(context, controller, *this, content);
    column->addWidget(m_profileBar);
    connect(m_profileBar, &ProfileBar::applied, this, &SetupFormBuild::profileApplied);

    // Top to bottom, as an installer works through a monitor: its name, how it reaches the
    // network, its brokers and building protocols, time and proxy, then the system options.
    const bool hasEthernet = m_device.dethmac.has_value();
    m_sections.append(new ProjectForm(controller, m_device, content));
    if (hasEthernet)
        m_sections.append(new PreferredConnectionForm(controller, m_device, content));
    m_sections.append(new WifiForm(controller, m_device, content));
    if (hasEthernet)
        m_sections.append(new EthernetForm(controller, m_device, content));
    m_sections.append(new MQTTSecondaryForm(controller, m_device, content));
    m_sections.append(new ModbusForm(controller, m_device, content));
    m_sections.append(new BacnetForm(controller, m_device, content));
    m_sections.append(new NTPForm(controller, m_device, content));
    m_sections.append(new ProxyForm(controller, m_device, content));
    m_sections.append(new SystemForm(controller, m_device, *context.link, context.timing, content));
    for (SetupSection *section : m_sections)
        column->addWidget(section);

    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setProperty("role", QStringLiteral("divider"));
    column->addWidget(divider);
    m_saveForm = new SaveForm(content);
    column->addWidget(m_saveForm);
    column->addStretch(1);

    // Each kind of text has its size from polish: in place before anything is measured.
    view->ensurePolished();
    m_scroll->setWidget(view);
    m_scroll->setObjectName(QStringLiteral("setupScroll"));
    m_scroll->setAccessibleName(msg(QStringLiteral("/tool/main/configure_page")));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    connect(m_saveForm, &SaveForm::saveRequested, this, &SetupFormBuild::startSave);

    for (SetupSection *section : std::as_const(m_sections)) {
        for (QLineEdit *edit : section->findChildren<QLineEdit *>())
            m_builtTexts.append({edit, edit->text()});
        for (QPlainTextEdit *edit : section->findChildren<QPlainTextEdit *>())
            m_builtTexts.append({edit, edit->toPlainText()});
    }
}

bool SetupFormBuild::hasUnsavedEdits() const {
    for (const Setting &setting : settings()) {
        if (setting.control && valueOf(m_controller, setting) != m_controller.asRead(setting))
            return true;
    }
    for (const auto &[input, built] : m_builtTexts) {
        if (auto *edit = qobject_cast<QLineEdit *>(input.data()); edit && edit->text() != built)
            return true;
        if (auto *edit = qobject_cast<QPlainTextEdit *>(input.data());
            edit && edit->toPlainText() != built)
            return true;
    }
    return false;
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
    // A notice of the last attempt is dismissed by this one.
    dismissNotice(page);
    if (!page->validate()) {
        ksnackbarError(page, msg(QStringLiteral("/lib/pages/setup/form/validation_error")),
                       page->m_context.timing);
        page->m_saveForm->setBusy(false);
        Q_EMIT page->saveFinished(false);
        co_return;
    }
    page->save();

    // Once sent, the save runs to its end even if the page goes meanwhile (another tab, or a
    // disconnection): the monitor then holds the configuration, and the history must say so.
    // Only the application's end stops it; the state object tells when that has come.
    SaveRun run{page->m_context.controller, page->m_context.link, page->m_context.store,
                page->m_context.timing,     page->m_device,       page->window()};
    const QString project = page->m_controller.projectName;
    const QString name = page->m_controller.deviceName;
    // The task is made before it is awaited: GCC 12 destroys temporaries made inside a
    // co_await expression twice.
    const QPointer<AppController> app = run.app;
    const std::function<bool()> running = [app] { return !app.isNull(); };
    try {
        const Dconfig config = page->m_controller.toDconfig();
        QCoro::Task<bool> sending =
            sendConfiguration(*run.link, *run.store, run.device, config, project, name, running);
        if (!co_await std::move(sending))
            co_return;
    } catch (...) {
        if (!run.app)
            co_return;
        reportCrash(std::current_exception());
        std::fprintf(stderr, "The configuration of %s was not saved.\n",
                     quoteForeign(run.device.dudid).toLocal8Bit().constData());
        std::fflush(stderr);
        if (run.window)
            ksnackbarError(run.window, msg(QStringLiteral("/lib/pages/setup/form/error")),
                           run.timing);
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
    co_await disableAP(run, page);
}

QCoro::Task<> SetupFormBuild::disableAP(SaveRun run, QPointer<SetupFormBuild> page) {
    // Never fails: a failure is reported inside and the monitor is let go all the same.
    co_await run.link->disableAP();
    if (!run.app)
        co_return;
    if (run.window)
        ksnackbar(run.window, msg(QStringLiteral("/lib/pages/setup/form/success")), run.timing);
    // Only the monitor that was saved is let go; if the user has meanwhile disconnected and
    // connected another one, that one stays.
    const auto &held = run.app->device();
    if (held && held->dudid == run.device.dudid)
        run.app->resetDevice();
    else if (page)
        page->m_saveForm->setBusy(false);
}

/*
 * Hosts the Setup tab: it shows a busy indicator until the SetupController it creates has loaded,
 * then swaps in a SetupFormBuild. Each time a profile is applied, that form is replaced by a fresh
 * one. A profile name passed in is applied once, on the first build.
 */
#include "setupform.h"

#include "appcontext.h"
#include "config/setupcontroller.h"
#include "net/analytics.h"
#include "profilebar.h"
#include "setupformbuild.h"
#include "states.h"
#include "widgets/busyindicator.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

SetupForm::SetupForm(AppContext &context, const QString &profile, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_indicator(new BusyIndicator)
    , m_profile(profile) {
    setObjectName(QStringLiteral("setupForm"));

    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    properties["name"] = "setup";
    MixpanelManager::trackEvent(QStringLiteral("page"), properties);

    m_indicator->setObjectName(QStringLiteral("setupLoading"));
    m_indicator->setAccessibleName(QStringLiteral("Loading"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_indicator, 0, Qt::AlignCenter);

    // The tab exists only while a monitor is held.
    Q_ASSERT(context.controller && context.controller->device());
    // In builds without asserts, a missing device leaves the tab showing only the indicator.
    if (!context.controller || !context.controller->device())
        return;
    m_controller = new SetupController(*context.controller->device(), *context.store, this);
    // Connected before onInit, so a change emitted during init is not missed.
    connect(m_controller, &SetupController::changed, this, &SetupForm::showForm);
    m_controller->onInit();
}

void SetupForm::showForm() {
    // Runs on every change signal; this guard builds the form only once, and only after loading.
    if (m_form || !m_controller->loaded)
        return;
    m_form = new SetupFormBuild(m_context, *m_controller, this);
    connect(m_form, &SetupFormBuild::profileApplied, this, &SetupForm::rebuildForm);
    // Deleting the indicator also takes it out of the layout; the pointer is cleared so nothing
    // touches it again.
    delete m_indicator;
    layout()->addWidget(m_form);
    m_indicator = nullptr;
    setFocusProxy(m_form);
    if (!m_profile.isEmpty())
        m_form->profileBar()->applyNamed(std::exchange(m_profile, {}));
}

void SetupForm::rebuildForm(const QString &profileNotice) {
    SetupFormBuild *old = m_form;
    // The old form is still on the call stack (its profile bar announced this).
    const bool hadFocus = old->isAncestorOf(QApplication::focusWidget());
    old->setEnabled(false);
    old->hide();
    // Disabled and hidden at once so it takes no input. The delete waits for the event loop, since
    // the old form's code is still running.
    old->deleteLater();
    m_form = new SetupFormBuild(m_context, *m_controller, this);
    connect(m_form, &SetupFormBuild::profileApplied, this, &SetupForm::rebuildForm);
    static_cast<QVBoxLayout *>(layout())->replaceWidget(old, m_form);
    // Shown at once, so the notice can be read (and found) as soon as the profile is in.
    m_form->show();
    setFocusProxy(m_form);
    ProfileBar *bar = m_form->profileBar();
    bar->setNotice(profileNotice);
    if (hadFocus)
        bar->applyButton()->setFocus(Qt::OtherFocusReason);
}

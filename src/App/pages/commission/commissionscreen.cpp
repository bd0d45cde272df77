/*
 * Builds the commissioning screen and drives its two asynchronous jobs: reading the access points
 * in range through NearbyMonitors, and running a Commissioner over either a checked plan or the
 * monitors the installer confirmed in the table. The screen's state is a set of flags. m_reading
 * and m_running mark it busy. m_plan and m_planRefused decide whether the table offers check
 * boxes. m_monitorsKnown gates Start. Every change ends in refreshButtons and refreshProgress,
 * which recompute the enabled buttons and the progress line from those flags each time. The
 * window's close event is filtered so that a close during a run asks first, and "stop and close"
 * closes the window only after runAll has ended.
 */
#include "commissionscreen.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/foreigntext.h"
#include "base/messages.h"
#include "base/platform.h"
#include "batch/batchrun.h"
#include "commission/commissionreport.h"
#include "commissiontable.h"
#include "commissiontablemodel.h"
#include "db/commissioning.h"
#include "db/devices.h"
#include "db/store.h"
#include "profiles/profiles.h"
#include "profiles/secretvault.h"
#include "states.h"
#include "widgets/errorbox.h"
#include "widgets/formfield.h"
#include "widgets/snackbar.h"
#include "widgets/titlebar.h"
#include "wifi/nearbymonitors.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

// The button's title is the message for `key`. The object name lets the button be found by name,
// and the accessible name repeats the visible text.
QPushButton *button(const QString &key, const char *name) {
    auto *pushButton = new QPushButton(msg(key));
    pushButton->setObjectName(QLatin1String(name));
    pushButton->setAccessibleName(pushButton->text());
    return pushButton;
}

// Returns the names of the saved profiles. A store that fails is reported and gives an empty list,
// which the constructor turns into a disabled profile field with an error text.
QStringList savedProfiles(Store &store) {
    try {
        return Profiles(store).names();
    } catch (...) {
        reportCrash(std::current_exception());
        return {};
    }
}

} // namespace

// The widgets are created here without a parent and are reparented when they are added to the
// layouts below. Only m_model and m_clock get `this` as their parent directly.
CommissionScreen::CommissionScreen(AppContext &context, QWidget *parent)
    : Screen(context, msg(QStringLiteral("/tool/commission/title")), parent)
    , m_wifi(std::make_unique<NearbyMonitors>(context.timing))
    , m_choosePlan(button(QStringLiteral("/tool/commission/choose_plan"), "choosePlanButton"))
    , m_clearPlan(button(QStringLiteral("/tool/commission/no_plan"), "clearPlanButton"))
    , m_planLabel(new QLabel)
    , m_planFailures(new ErrorBox(QString()))
    , m_wifiProblem(new ErrorBox(QString()))
    , m_manualPath(new QLabel(msg(QStringLiteral("/tool/commission/manual_path"))))
    , m_model(new CommissionTableModel(this))
    , m_table(new CommissionTable)
    , m_progress(new QLabel)
    , m_scan(button(QStringLiteral("/tool/commission/scan"), "scanButton"))
    , m_start(button(QStringLiteral("/tool/commission/start"), "startButton"))
    , m_pause(button(QStringLiteral("/tool/commission/pause"), "pauseButton"))
    , m_stop(button(QStringLiteral("/tool/commission/stop"), "stopButton"))
    , m_retry(button(QStringLiteral("/tool/commission/retry"), "retryButton"))
    , m_reportLabel(new QLabel)
    , m_openReport(button(QStringLiteral("/tool/commission/open_report"), "openReportButton"))
    , m_clock(new QTimer(this)) {
    setObjectName(QStringLiteral("commissionScreen"));
    // When the commissioning records cannot be opened, m_commissioner stays null. Every button and
    // handler below checks for it, and the end of the constructor shows the problem instead of
    // reading the monitors.
    try {
        m_runs = std::make_unique<CommissioningStore>(*context.store);
        m_commissioner = std::make_unique<Commissioner>(context, *m_wifi, *m_runs);
    } catch (...) {
        reportCrash(std::current_exception());
        m_storeProblem = errorText(std::current_exception());
    }

    // The profile: the one chosen for the next monitors on the connection screen, if any.
    const QStringList names = savedProfiles(*context.store);
    DropdownField::Options options;
    for (const QString &name : names)
        options.append({name, name});
    // The controller's next profile is preselected only when it is still saved. Otherwise the
    // first name is used, or an empty value when there are no names, because value(0) on an empty
    // list gives an empty string.
    const QString next = context.controller ? context.controller->nextProfile() : QString();
    m_profile =
        new DropdownField(msg(QStringLiteral("/tool/commission/profile")), options,
                          names.contains(next) ? next : names.value(0), [this](const QVariant &) {
                              // A plan is checked against the profile's values; without
                              // one, the monitors and their check boxes stay.
                              if (m_planPath.isEmpty())
                                  refreshButtons();
                              else
                                  checkPlan();
                          });
    m_profile->setObjectName(QStringLiteral("commissionProfileField"));
    m_profile->setEnabled(!names.isEmpty());
    if (names.isEmpty())
        m_profile->setErrorText(msg(QStringLiteral("/tool/commission/no_profiles")));

    m_planLabel->setObjectName(QStringLiteral("planLabel"));
    m_planLabel->setTextFormat(Qt::PlainText);
    m_planLabel->setText(msg(QStringLiteral("/tool/commission/plan_none")));
    m_planFailures->setObjectName(QStringLiteral("planFailures"));
    m_planFailures->hide();
    m_wifiProblem->setObjectName(QStringLiteral("wifiProblem"));
    m_wifiProblem->hide();
    m_manualPath->setObjectName(QStringLiteral("manualPath"));
    m_manualPath->setWordWrap(true);
    m_manualPath->hide();

    m_table->setObjectName(QStringLiteral("commissionTable"));
    m_table->setModel(m_model);
    m_table->setAccessibleName(msg(QStringLiteral("/tool/commission/table")));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Only the monitor column sizes to its content. The last column stretches over the rest of the
    // width.
    m_table->horizontalHeader()->setSectionResizeMode(CommissionTableModel::Monitor,
                                                      QHeaderView::ResizeToContents);
    m_table->setWordWrap(false);
    // Tab leaves the table instead of walking its cells, so the tab order set below reaches the
    // run's buttons.
    m_table->setTabKeyNavigation(false);

    m_progress->setObjectName(QStringLiteral("commissionProgress"));
    m_progress->setTextFormat(Qt::PlainText);
    m_reportLabel->setObjectName(QStringLiteral("reportLabel"));
    m_reportLabel->setTextFormat(Qt::PlainText);
    m_reportLabel->setWordWrap(true);
    m_reportLabel->hide();
    m_openReport->hide();

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);
    auto *choices = new QHBoxLayout;
    choices->setSpacing(12);
    choices->addWidget(m_profile, 1);
    auto *planColumn = new QVBoxLayout;
    auto *planTitle = new QLabel(msg(QStringLiteral("/tool/commission/plan")));
    // Titled as the profile field beside it is.
    planTitle->setProperty("role", QStringLiteral("fieldLabel"));
    planTitle->setBuddy(m_choosePlan);
    planColumn->addWidget(planTitle);
    auto *planRow = new QHBoxLayout;
    planRow->addWidget(m_planLabel, 1);
    planRow->addWidget(m_choosePlan);
    planRow->addWidget(m_clearPlan);
    planColumn->addLayout(planRow);
    choices->addLayout(planColumn, 2);
    column->addLayout(choices);
    column->addWidget(m_planFailures);
    column->addWidget(m_wifiProblem);
    column->addWidget(m_manualPath);
    column->addWidget(m_table, 1);
    column->addWidget(m_progress);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    for (QPushButton *each : {m_scan, m_start, m_pause, m_stop, m_retry})
        buttons->addWidget(each);
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto *report = new QHBoxLayout;
    report->addWidget(m_reportLabel, 1);
    report->addWidget(m_openReport);
    column->addLayout(report);
    body()->addWidget(content, 1);

    // Keyboard order: the choices, the table, then the run's buttons.
    QWidget::setTabOrder(m_profile->comboBox(), m_choosePlan);
    QWidget::setTabOrder(m_choosePlan, m_clearPlan);
    QWidget::setTabOrder(m_clearPlan, m_table);
    QWidget::setTabOrder(m_table, m_scan);
    QWidget::setTabOrder(m_scan, m_start);
    QWidget::setTabOrder(m_start, m_pause);
    QWidget::setTabOrder(m_pause, m_stop);
    QWidget::setTabOrder(m_stop, m_retry);
    QWidget::setTabOrder(m_retry, m_openReport);

    connect(m_choosePlan, &QPushButton::clicked, this, &CommissionScreen::choosePlanFile);
    // Clearing the plan means loading an empty path. checkPlan reads that as "no plan" and puts
    // the table back into confirming mode.
    connect(m_clearPlan, &QPushButton::clicked, this, [this] { loadPlan(QString()); });
    connect(m_scan, &QPushButton::clicked, this, &CommissionScreen::scan);
    connect(m_start, &QPushButton::clicked, this, &CommissionScreen::start);
    // Retry reuses the Setup that runAll last stored, with the plan and confirmed names it had
    // then. A plan loaded since does not change it. The coroutine's task is not awaited here.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_lastSetup && !m_running)
            runAll(*m_lastSetup);
    });
    // The button toggles between pause and resume. The progress line says "pausing" until
    // heldChanged reports the run actually held, and "paused" after that.
    connect(m_pause, &QPushButton::clicked, this, [this] {
        if (!m_running || !m_commissioner)
            return;
        if (m_commissioner->isPaused())
            m_commissioner->resume();
        else
            m_commissioner->pause();
        refreshButtons();
        refreshProgress();
    });
    // Stop does not end the run at once. While isStopping is true, refreshButtons disables Pause
    // and Stop and the progress line says "stopping" until runAll returns.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_running && m_commissioner)
            m_commissioner->stop();
        refreshButtons();
        refreshProgress();
    });
    connect(m_openReport, &QPushButton::clicked, this, &CommissionScreen::openReport);
    // Checking or unchecking a monitor changes whether Start is possible. Without a plan, it also
    // changes the progress total, which counts the confirmed names.
    connect(m_model, &CommissionTableModel::confirmationChanged, this, [this] {
        refreshButtons();
        refreshProgress();
    });
    connect(m_model, &CommissionTableModel::stepChanged, this, &CommissionScreen::announce);
    if (m_commissioner) {
        connect(m_commissioner.get(), &Commissioner::monitorChanged, this,
                [this](const CommissionedMonitor &monitor) {
                    // m_current names the monitor in hand while its step is not final. A final
                    // step clears it, so the progress line stops naming that monitor.
                    m_current = monitor.isFinal() ? QString() : monitor.apName;
                    m_model->apply(monitor);
                    refreshProgress();
                });
        // m_held is the commissioner's report that a pause has taken hold. isPaused is already
        // true as soon as a pause is asked for, which is why the two are shown differently.
        connect(m_commissioner.get(), &Commissioner::heldChanged, this, [this](bool held) {
            m_held = held;
            refreshButtons();
            refreshProgress();
        });
    }
    // The clock runs only between the two setRunning calls. It ticks once a second so that the
    // elapsed time in the progress line advances.
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &CommissionScreen::refreshProgress);

    refreshButtons();
    refreshProgress();
    // Without a store there is no commissioner, so no scan starts. The problem goes into the Wi-Fi
    // problem box, together with the manual path text.
    if (!m_storeProblem.isEmpty()) {
        showWifiProblem(msg(QStringLiteral("/tool/commission/store_problem"),
                            {{QStringLiteral("problem"), m_storeProblem}}));
        return;
    }
    // The coroutine is started and not awaited. m_reading is set before its first wait, so Scan
    // and Start are already disabled when the constructor returns.
    readMonitors();
}

// Detaches the filter from the window that m_window still points to. Because m_window is a
// QPointer, nothing is done when the window is already gone.
CommissionScreen::~CommissionScreen() {
    if (m_window)
        m_window->removeEventFilter(this);
}

// Because of WA_DeleteOnClose and the QPointer, this returns null once the question box has been
// closed.
QMessageBox *CommissionScreen::closeQuestion() const {
    return m_closeQuestion;
}

// The screen can be shown in another window than before. The filter moves with it, so only the
// current window is watched.
void CommissionScreen::showEvent(QShowEvent *event) {
    Screen::showEvent(event);
    // Closing the window during a run asks first, in whatever window this screen stands.
    if (window() != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window();
        m_window->installEventFilter(this);
    }
}

bool CommissionScreen::eventFilter(QObject *watched, QEvent *event) {
    // Only a close of the watched window during a run is held back. The close is ignored and the
    // question is asked, or the question already open is left as it is.
    if (watched == m_window && event->type() == QEvent::Close && m_running && !m_closing) {
        event->ignore();
        askBeforeClosing();
        return true;
    }
    return Screen::eventFilter(watched, event);
}

// Returns false without opening a second box when one is already open. The window-modal box opens
// without blocking and deletes itself on close.
bool CommissionScreen::askBeforeClosing() {
    if (m_closeQuestion)
        return false;
    const QString title = msg(QStringLiteral("/tool/commission/close/title"));
    auto *box = new QMessageBox(QMessageBox::Question, title,
                                msg(QStringLiteral("/tool/commission/close/question")),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("stopRunQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setAccessibleName(title);
    QPushButton *stopButton = box->addButton(msg(QStringLiteral("/tool/commission/close/stop")),
                                             QMessageBox::DestructiveRole);
    stopButton->setObjectName(QStringLiteral("stopAndClose"));
    QPushButton *keep =
        box->addButton(msg(QStringLiteral("/tool/commission/close/keep")), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepRunning"));
    // Breaking off a run is the step to think twice about: Enter, Escape and the focus keep it.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // Only the stop button acts here; "keep running" just closes the box. Stop marks the window to
    // close when runAll ends instead of closing it now.
    connect(box, &QMessageBox::buttonClicked, this, [this, stopButton](QAbstractButton *clicked) {
        if (clicked != stopButton)
            return;
        m_closeWhenEnded = true;
        if (m_commissioner)
            m_commissioner->stop();
        refreshButtons();
        refreshProgress();
    });
    m_closeQuestion = box;
    box->open();
    keep->setFocus(Qt::OtherFocusReason);
    return true;
}

void CommissionScreen::choosePlanFile() {
    // The dialog starts in the folder of the current plan, or in the dialog's default folder when
    // there is none.
    auto *dialog = new QFileDialog(this, msg(QStringLiteral("/tool/commission/choose_plan_title")),
                                   m_planPath.isEmpty() ? QString() : QFileInfo(m_planPath).path(),
                                   msg(QStringLiteral("/tool/commission/plan_filter")));
    dialog->setObjectName(QStringLiteral("planFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The dialog does not block. Choosing a file calls loadPlan with its path, and cancelling
    // leaves the plan as it was.
    connect(dialog, &QFileDialog::fileSelected, this, &CommissionScreen::loadPlan);
    dialog->open();
}

void CommissionScreen::loadPlan(const QString &path) {
    // A plan chosen during a run is dropped, and its path is not remembered.
    if (m_running)
        return;
    m_planPath = path;
    checkPlan();
}

// Recomputes the plan, its hash and the refused flag from scratch out of m_planPath and the chosen
// profile. The profile field also calls this, because the plan is checked against the profile's
// values.
void CommissionScreen::checkPlan() {
    m_plan.reset();
    m_planHash.clear();
    m_planRefused = false;
    m_planFailures->hide();
    if (m_planPath.isEmpty()) {
        m_planLabel->setText(msg(QStringLiteral("/tool/commission/plan_none")));
    } else {
        m_planLabel->setText(QFileInfo(m_planPath).fileName());
        std::optional<Profile> profile;
        try {
            // A profile that cannot be read is reported, and the plan is then read with a null
            // profile.
            profile = Profiles(*m_context.store).get(m_profile->value().toString());
        } catch (...) {
            reportCrash(std::current_exception());
        }
        QByteArray bytes;
        // `bytes` receives the file content, so the hash is taken over exactly the bytes that were
        // checked.
        PlanReading reading = readPlanFile(m_planPath, profile ? &*profile : nullptr, &bytes);
        if (reading.plan) {
            m_plan = std::move(reading.plan);
            m_planHash = CommissioningStore::planHash(bytes);
        } else {
            m_planRefused = true;
            // The heading states the failure count and is followed by one line per failure. For
            // example, 3 failures give 4 lines.
            QStringList lines{
                msg(QStringLiteral("/tool/commission/plan_refused"),
                    {{QStringLiteral("count"), QString::number(reading.failures.size())}})};
            for (const PlanFailure &failure : std::as_const(reading.failures))
                lines << failure.text();
            m_planFailures->setMessage(lines.join(QLatin1Char('\n')));
            m_planFailures->setAccessibleDescription(m_planFailures->message());
            m_planFailures->show();
        }
    }
    // The table always gets the current monitors, with the plan or null. Check boxes appear only
    // when there is neither a plan nor a refused one, so a refused plan leaves Start disabled
    // until it is cleared or fixed.
    m_model->setMonitors(m_inRange, m_plan ? &*m_plan : nullptr);
    m_model->setConfirming(!m_plan && !m_planRefused);
    refreshButtons();
    refreshProgress();
}

void CommissionScreen::scan() {
    if (!m_reading && !m_running)
        readMonitors();
}

QCoro::Task<> CommissionScreen::readMonitors() {
    // The screen cannot be left while this runs (refreshButtons), so it outlives every wait.
    m_reading = true;
    refreshButtons();
    QString problem;
    try {
        // A WifiError from the check skips the scan and goes to the outer handler.
        co_await m_wifi->check();
        try {
            co_await m_wifi->scan();
        } catch (const WifiError &error) {
            // A scan that did not finish: the access points NetworkManager holds stand.
            if (error.blocksJoining())
                throw;
        }
        QList<AccessPoint> inRange = co_await m_wifi->accessPoints();
        try {
            // Marking known devices is optional. When the device list fails, the access points are
            // still used, only unmarked.
            markKnown(inRange, Devices(*m_context.store).listDevices());
        } catch (...) {
            reportCrash(std::current_exception());
        }
        // Only a complete read replaces m_inRange. After a failure the old list stays, but
        // m_monitorsKnown is cleared, which keeps Start disabled.
        m_inRange = inRange;
        m_monitorsKnown = true;
    } catch (const WifiError &error) {
        problem = error.sentence();
    } catch (...) {
        reportCrash(std::current_exception());
        problem = errorText(std::current_exception());
    }
    m_reading = false;
    if (problem.isEmpty()) {
        m_wifiProblem->hide();
        m_manualPath->hide();
        m_model->setMonitors(m_inRange, m_plan ? &*m_plan : nullptr);
        m_model->setConfirming(!m_plan && !m_planRefused);
    } else {
        m_monitorsKnown = false;
        showWifiProblem(problem);
    }
    refreshButtons();
    refreshProgress();
    // Emitted after a successful read and after a failed one alike.
    Q_EMIT monitorsRead();
}

// The problem box and the manual path text stay visible until a later read succeeds, because
// readMonitors hides them only then. runAll uses this for a run that failed.
void CommissionScreen::showWifiProblem(const QString &sentence) {
    m_wifiProblem->setMessage(sentence);
    m_wifiProblem->setAccessibleDescription(sentence);
    m_wifiProblem->show();
    m_manualPath->show();
    refreshButtons();
}

void CommissionScreen::start() {
    // Repeats the button's conditions because start() is public and can be called directly.
    if (m_running || !m_start->isEnabled() || !m_commissioner)
        return;
    const QString name = m_profile->value().toString();
    Commissioner::Setup setup;
    try {
        // The profile is read again from the store at start. A profile deleted since it was chosen
        // gives an error message and no run.
        const std::optional<Profile> profile = Profiles(*m_context.store).get(name);
        if (!profile) {
            ksnackbarError(this,
                           msg(QStringLiteral("/tool/profiles/no_such_profile"),
                               {{QStringLiteral("name"), quoteForeign(name)}}),
                           m_context.timing);
            return;
        }
        setup.profile = *profile;
    } catch (...) {
        reportCrash(std::current_exception());
        ksnackbarError(this, errorText(std::current_exception()), m_context.timing);
        return;
    }
    // The Setup carries either the plan with its hash or the confirmed names, never both.
    if (m_plan) {
        setup.plan = m_plan;
        setup.planHash = m_planHash;
    } else {
        setup.confirmed = m_model->confirmedNames();
    }
    runAll(std::move(setup));
}

QCoro::Task<> CommissionScreen::runAll(Commissioner::Setup setup) {
    // The screen cannot be left while the run goes on, and the window closes only once it has
    // ended: every object used here outlives it.
    setRunning(true);
    // The Setup is stored before the secrets are added. Retry therefore loads the secrets from the
    // vault again rather than reusing them.
    m_lastSetup = setup;
    m_model->setConfirming(false);
    m_model->resetForStart();
    m_reportLabel->hide();
    m_openReport->hide();
    std::optional<CommissionSummary> summary;
    QString problem;
    try {
        // Without a vault, the Setup keeps its default secrets. With one, secretsAvailable is true
        // only for a Done status, but the secrets are passed on whatever the status.
        if (m_context.vault) {
            const SecretVault::Loaded secrets = co_await m_context.vault->load(setup.profile.name);
            setup.secretsAvailable = secrets.status == SecretVault::Status::Done;
            setup.secrets = secrets.secrets;
        }
        summary = co_await m_commissioner->run(setup);
    } catch (const WifiError &error) {
        problem = error.sentence();
    } catch (...) {
        reportCrash(std::current_exception());
        problem = errorText(std::current_exception());
    }
    m_current.clear();
    m_held = false;
    if (summary)
        finishRun(*summary);
    else
        showWifiProblem(problem);
    // Retry is offered when there is no summary, when the run was stopped, or when any monitor
    // failed. For example, 5 done, 0 failed and not stopped gives no Retry.
    m_canRetry = !summary || summary->stopped || summary->count(MonitorStep::Failed) > 0;
    m_model->setConfirming(!m_plan && !m_planRefused);
    // m_running is cleared before the question and the window are closed. This order lets the
    // close below pass the event filter.
    setRunning(false);
    // The question was about a run that has ended by itself: the window may close without it.
    if (m_closeQuestion && !m_closeWhenEnded)
        m_closeQuestion->close();
    Q_EMIT runEnded();
    if (m_closeWhenEnded && m_window) {
        m_closing = true;
        m_window->close();
        m_closing = false;
    }
}

void CommissionScreen::finishRun(const CommissionSummary &summary) {
    QString path;
    // Without platform services or a documents folder, the path is empty and the report counts as
    // not saved.
    if (m_context.services)
        path = defaultCommissionReportPath(m_context.services->documentsDirectory(), summary.run);
    QString said;
    try {
        if (path.isEmpty())
            throw std::runtime_error("no documents folder");
        writeCommissionReport(summary, path);
        m_reportPath = path;
        said = msg(QStringLiteral("/tool/commission/report_saved"),
                   {{QStringLiteral("csv"), path}, {QStringLiteral("json"), jsonReportPath(path)}});
        m_openReport->show();
    } catch (...) {
        reportCrash(std::current_exception());
        said = msg(QStringLiteral("/tool/commission/report_not_saved"),
                   {{QStringLiteral("problem"), errorText(std::current_exception())}});
        m_openReport->hide();
    }
    // A problem with restoring the connection is added on its own line under the report message.
    if (!summary.restoreProblem.isEmpty())
        said += QLatin1Char('\n') + summary.restoreProblem;
    m_reportLabel->setText(said);
    m_reportLabel->show();
    // The message counts each step from the summary. For example, 4 done, 1 failed and 0 skipped
    // fill the three placeholders.
    const QString ended =
        msg(summary.stopped ? QStringLiteral("/tool/commission/ended_stopped")
                            : QStringLiteral("/tool/commission/ended"),
            {{QStringLiteral("done"), QString::number(summary.count(MonitorStep::Done))},
             {QStringLiteral("failed"), QString::number(summary.count(MonitorStep::Failed))},
             {QStringLiteral("skipped"), QString::number(summary.count(MonitorStep::Skipped))}});
    ksnackbar(this, ended, m_context.timing);
}

void CommissionScreen::openReport() {
    // There is nothing to open before a report has been saved.
    if (m_reportPath.isEmpty() || !m_context.services)
        return;
    if (!m_context.services->launchUrl(QUrl::fromLocalFile(m_reportPath)))
        ksnackbarError(this,
                       msg(QStringLiteral("/tool/commission/report_not_opened"),
                           {{QStringLiteral("csv"), m_reportPath}}),
                       m_context.timing);
}

void CommissionScreen::setRunning(bool running) {
    m_running = running;
    if (running) {
        // The elapsed time restarts with each run, so a Retry counts from zero.
        m_elapsed.start();
        m_clock->start();
    } else {
        m_clock->stop();
    }
    refreshButtons();
    refreshProgress();
}

void CommissionScreen::refreshButtons() {
    const bool idle = !m_running && !m_reading;
    // Start needs all of these: idle, monitors read, a commissioner, no refused plan, a profile
    // name, and either a plan or at least one confirmed monitor.
    const bool ready = idle && m_monitorsKnown && m_commissioner && !m_planRefused &&
                       !m_profile->value().toString().isEmpty() &&
                       (m_plan || !m_model->confirmedNames().isEmpty());
    m_start->setEnabled(ready);
    m_retry->setEnabled(idle && m_canRetry && m_lastSetup.has_value() && m_commissioner);
    m_scan->setEnabled(idle && m_commissioner);
    // Once a stop has been asked for, Pause and Stop are disabled until the run ends.
    const bool stopping = m_running && m_commissioner && m_commissioner->isStopping();
    m_pause->setEnabled(m_running && !stopping);
    m_stop->setEnabled(m_running && !stopping);
    const bool paused = m_running && m_commissioner && m_commissioner->isPaused();
    m_pause->setText(msg(paused ? QStringLiteral("/tool/commission/resume")
                                : QStringLiteral("/tool/commission/pause")));
    m_pause->setAccessibleName(m_pause->text());
    // The profile field stays disabled when there are no saved profiles, even when the screen is
    // idle.
    m_profile->setEnabled(idle && m_profile->comboBox()->count() > 0);
    m_choosePlan->setEnabled(idle);
    m_clearPlan->setEnabled(idle && !m_planPath.isEmpty());
    // The screen is not left while NetworkManager or a run may still answer it.
    if (QWidget *back = titleBar()->leading())
        back->setEnabled(idle);
    // Every shortcut owned by the screen follows the same idle state as the back button.
    for (QShortcut *shortcut : findChildren<QShortcut *>())
        shortcut->setEnabled(idle);
}

void CommissionScreen::refreshProgress() {
    // The total is the plan's row count with a plan, and otherwise the number of confirmed names.
    // "Done" is counted from the table model.
    const int total = m_plan ? int(m_plan->rows.size()) : int(m_model->confirmedNames().size());
    QStringList parts{
        msg(QStringLiteral("/tool/commission/progress"),
            {{QStringLiteral("done"), QString::number(m_model->count(MonitorStep::Done))},
             {QStringLiteral("total"), QString::number(total)}})};
    if (m_running) {
        if (!m_current.isEmpty())
            parts << msg(QStringLiteral("/tool/commission/current"),
                         {{QStringLiteral("monitor"), escapeForeign(m_current)}});
        // For example, 125000 ms gives 125 seconds, shown as "2:05". Minutes are not folded into
        // hours, so 3700 seconds show as "61:40".
        const qint64 seconds = m_elapsed.elapsed() / 1000;
        parts << msg(QStringLiteral("/tool/commission/elapsed"),
                     {{QStringLiteral("time"), QStringLiteral("%1:%2")
                                                   .arg(seconds / 60)
                                                   .arg(seconds % 60, 2, 10, QLatin1Char('0'))}});
        // Only one state is named, chosen in this order: stopping, then held (paused), then a
        // pause asked for (pausing).
        if (m_commissioner && m_commissioner->isStopping())
            parts << msg(QStringLiteral("/tool/commission/stopping"));
        else if (m_held)
            parts << msg(QStringLiteral("/tool/commission/paused"));
        else if (m_commissioner && m_commissioner->isPaused())
            parts << msg(QStringLiteral("/tool/commission/pausing"));
    }
    const QString text = parts.join(QStringLiteral(" · "));
    // The once-a-second tick does not set the same text and accessible name again when nothing
    // changed.
    if (text != m_progress->text()) {
        m_progress->setText(text);
        m_progress->setAccessibleName(text);
    }
}

// Walks the accessibility tree from the table to its table interface to the cell at `row` in the
// State column. Any missing link, such as no interface or a row out of range, gives null.
std::unique_ptr<QAccessibleEvent> CommissionScreen::stateCellEvent(int row) const {
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(m_table);
    QAccessibleTableInterface *cells = table ? table->tableInterface() : nullptr;
    QAccessibleInterface *cell = cells ? cells->cellAt(row, CommissionTableModel::State) : nullptr;
    if (!cell)
        return nullptr;
    auto event = std::make_unique<QAccessibleEvent>(m_table, QAccessible::NameChanged);
    // The event's child is the cell's index among the table's accessible children.
    event->setChild(table->indexOfChild(cell));
    return event;
}

void CommissionScreen::announce(int row) {
    // Qt 6.4 has no announcement call: the state cell's name changed, and a screen reader that
    // follows the table reads it.
    if (const std::unique_ptr<QAccessibleEvent> event = stateCellEvent(row)) {
        QAccessible::updateAccessibility(event.get());
        // Emitted only when an event was actually sent.
        Q_EMIT stateAnnounced(row);
    }
}

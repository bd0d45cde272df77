// The commissioning screen, driven as an installer (and a screen reader) would, against a fleet
// of simulated monitors behind the NetworkManager stand-in on a private system bus: a plan run to
// the end, a failing monitor and its retry, the confirmation without a plan (from the keyboard and
// through a screen reader's Toggle), pause and stop, the question when the window is closed
// mid-run, and the words when nothing can be joined. What each monitor received is read from the
// simulator's state files.

#include "accessibility.h"
#include "appfixture.h"
#include "base/messages.h"
#include "checktableaccessible.h"
#include "commission/commissioner.h"
#include "commission/commissionreport.h"
#include "db/commissioning.h"
#include "db/devices.h"
#include "fleetfile.h"
#include "fleetsite.h"
#include "memoryvault.h"
#include "pages/commission/commissionscreen.h"
#include "pages/commission/commissiontablemodel.h"
#include "pages/connect/noconnected.h"
#include "profiles/profiles.h"
#include "widgets/errorbox.h"
#include "widgets/titlebar.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Presses a button through its accessibility interface, as a screen reader or automation tool
// does; false when it offers no press action.
bool press(QWidget *widget) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

Profile siteProfile() {
    Profile profile;
    profile.name = QStringLiteral("Tower B");
    profile.values.insert(QStringLiteral("ntpHostname"), QStringLiteral("ntp.example.com"));
    return profile;
}

Timing fleetTiming() {
    Timing timing = testTiming();
    timing.noticeDuration = std::chrono::milliseconds(300);
    return timing;
}

} // namespace

class TestCommissionScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void planRunsToDone();
    void failingMonitorFailsAloneAndRetryRunsOnlyIt();
    void withoutPlanOnlyConfirmedMonitorsRun();
    void screenReaderConfirmsAMonitor();
    void pauseAndStopKeepTheStoreTrue();
    void closingMidRunAsks();
    void refusedPlanCannotStart();
    void nothingToJoinSaysWhy_data();
    void nothingToJoinSaysWhy();

private:
    // The building with `count` sound monitors (m-1...), the tool on it, and the commissioning
    // screen opened from the connection screen once its monitors are read.
    bool open(int count, FleetSite::Options options = {});
    QString writePlan(const QByteArray &content);
    int writes(int n) {
        return m_site->monitorState(QStringLiteral("m-%1").arg(n))
            .value(QStringLiteral("dconfig_writes"))
            .toInt(-1);
    }
    QString stateOf(int row) const {
        return m_screen->model()
            ->index(row, CommissionTableModel::State)
            .data(Qt::DisplayRole)
            .toString();
    }
    int rowOf(const QString &apName) const {
        const auto &entries = m_screen->model()->entries();
        for (int row = 0; row < entries.size(); ++row)
            if (entries[row].apName == apName)
                return row;
        return -1;
    }
    bool runAndWait(QPushButton *button);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FleetSite> m_site;
    std::unique_ptr<TestApp> m_app;
    MemoryVault m_vault;
    CommissionScreen *m_screen = nullptr;
    QStringList m_aps;
    QString m_failure;
    bool m_denyPermission = false;
};

void TestCommissionScreen::initTestCase() {
    // The interfaces the program installs at start, so that the table reads as it does there.
    installAccessibleInterfaces();
}

void TestCommissionScreen::cleanup() {
    m_screen = nullptr;
    m_app.reset();
    m_site.reset();
    m_dir.reset();
    m_aps.clear();
    m_denyPermission = false;
}

bool TestCommissionScreen::open(int count, FleetSite::Options options) {
    m_dir = std::make_unique<QTemporaryDir>();
    m_site = std::make_unique<FleetSite>();
    QJsonArray fleet;
    for (int n = 1; n <= count; ++n) {
        fleet.append(fleetfile::monitor(QStringLiteral("m-%1").arg(n), "AV-410", "3.1.2", n));
        m_aps << fleetfile::apName("AV-410", n);
    }
    const QString file = m_dir->filePath(QStringLiteral("fleet.json"));
    options.fleet = QStringList{QStringLiteral("--fleet-file"), file};
    if (!options.standIn.contains(QStringLiteral("activation_delay_ms")))
        options.standIn.insert(QStringLiteral("activation_delay_ms"), 20);
    options.standIn.insert(QStringLiteral("scan_delay_ms"), 20);
    if (!fleetfile::write(file, fleet) || !m_site->start(options)) {
        m_failure = m_site->failure();
        return false;
    }
    if (m_denyPermission && m_site->control(QStringLiteral("SetPermissionDenied"), {true}).type() !=
                                QDBusMessage::ReplyMessage) {
        m_failure = QStringLiteral("the stand-in did not take SetPermissionDenied");
        return false;
    }
    m_app = std::make_unique<TestApp>(m_site->fleet().host(), m_site->fleet().toolConfig(),
                                      fleetTiming());
    m_app->context.vault = &m_vault;
    m_app->platform().browserWorks = true;
    Profiles(m_app->store()).save(siteProfile());
    auto *connection = m_app->currentAs<NoConnected>();
    if (!connection || !press(connection->commissionButton())) {
        m_failure = QStringLiteral("no commissioning button on the connection screen");
        return false;
    }
    if (!QTest::qWaitFor(
            [&] { return qobject_cast<CommissionScreen *>(m_app->navigator()->top()); }, 5000)) {
        m_failure = QStringLiteral("the commissioning screen did not open");
        return false;
    }
    m_screen = qobject_cast<CommissionScreen *>(m_app->navigator()->top());
    if (!QTest::qWaitFor([&] { return !m_screen->isReading(); }, 20000)) {
        m_failure = QStringLiteral("the monitors in range were not read");
        return false;
    }
    return true;
}

QString TestCommissionScreen::writePlan(const QByteArray &content) {
    const QString path = m_dir->filePath(QStringLiteral("plan.csv"));
    return writeFile(path, content) ? path : QString();
}

bool TestCommissionScreen::runAndWait(QPushButton *button) {
    QSignalSpy ended(m_screen, &CommissionScreen::runEnded);
    return button->isEnabled() && press(button) && ended.wait(60000);
}

void TestCommissionScreen::planRunsToDone() {
    QVERIFY2(open(3), qPrintable(m_failure));
    const QString plan = writePlan("monitor,bacnetId\n" + m_aps[2].toUtf8() + ",301\n" +
                                   m_aps[0].toUtf8() + ",101\nnext,201\n");
    m_screen->loadPlan(plan);
    QVERIFY(m_screen->planFailures()->isHidden());
    QCOMPARE(m_screen->planLabel()->text(), QStringLiteral("plan.csv"));
    // The plan's rows in its order, each beside its monitor in range; the rest of the range
    // after them.
    CommissionTableModel *model = m_screen->model();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->entries()[0].apName, m_aps[2]);
    QCOMPARE(model->entries()[0].planRow, 2);
    QCOMPARE(model->entries()[1].apName, m_aps[0]);
    QCOMPARE(model->entries()[2].target, QStringLiteral("next"));
    QCOMPARE(model->entries()[3].apName, m_aps[1]);
    QVERIFY(model->entries()[3].strength.has_value());
    for (int row = 0; row < 4; ++row)
        QCOMPARE(stateOf(row), QStringLiteral("waiting"));
    // With a plan, no confirmation: the plan says which monitors.
    QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable));

    // What assistive technology is told at each step: the state cell of the monitor's row, by
    // the name it has then. (The offscreen platform delivers no accessibility event, so the
    // event is read as the screen makes it.)
    QStringList announced;
    connect(m_screen, &CommissionScreen::stateAnnounced, this, [&](int row) {
        const std::unique_ptr<QAccessibleEvent> event = m_screen->stateCellEvent(row);
        QVERIFY(event);
        QCOMPARE(event->type(), QAccessible::NameChanged);
        QCOMPARE(event->object(), m_screen->table());
        QAccessibleInterface *cell = event->accessibleInterface();
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        announced << cell->text(QAccessible::Name);
    });
    QVERIFY(runAndWait(m_screen->startButton()));
    // The "next" row took the third monitor: one table row per monitor, all done.
    QCOMPARE(model->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(stateOf(row), QStringLiteral("done"));
    QCOMPARE(model->entries()[2].apName, m_aps[1]);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(writes(n), 1);
    QCOMPARE(m_site->monitorState(QStringLiteral("m-3"))
                 .value(QStringLiteral("dconfig"))
                 .toObject()
                 .value(QStringLiteral("bacnet"))
                 .toObject()
                 .value(QStringLiteral("dbacnet_id"))
                 .toInt(),
             301);
    QVERIFY2(m_screen->progressLabel()->text().startsWith(QStringLiteral("3 of 3 done")),
             qPrintable(m_screen->progressLabel()->text()));

    // Screen readers: the table and its cells are named, and each step of each monitor was
    // told on its state cell.
    for (QPushButton *button :
         {m_screen->scanButton(), m_screen->startButton(), m_screen->pauseButton(),
          m_screen->stopButton(), m_screen->retryButton(), m_screen->openReportButton()}) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), button->text());
        QVERIFY(!button->text().isEmpty());
    }
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(m_screen->table());
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Monitors"));
    QAccessibleInterface *cell = table->tableInterface()->cellAt(0, CommissionTableModel::State);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("%1, State: done").arg(m_aps[2]));
    for (const QString &ap : std::as_const(m_aps)) {
        for (const char *step : {"joining", "saving", "done"}) {
            const QString told = QStringLiteral("%1, State: %2").arg(ap, QLatin1String(step));
            QVERIFY2(announced.contains(told), qPrintable(announced.join('\n')));
        }
    }

    // The report: both files, the installer's alone, offered to open.
    const QString report = m_screen->reportPath();
    QVERIFY(report.startsWith(m_app->platform().documentsDirectory()));
    for (const QString &path : {report, jsonReportPath(report)}) {
        const QFileInfo info(path);
        QVERIFY2(info.exists(), qPrintable(path));
        QCOMPARE(info.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }
    QVERIFY(m_screen->reportLabel()->text().contains(report));
    QVERIFY(m_screen->openReportButton()->isVisible());
    QVERIFY(press(m_screen->openReportButton()));
    QTRY_COMPARE(m_app->platform().launched, QList<QUrl>{QUrl::fromLocalFile(report)});
    // Nothing failed: nothing to retry.
    QVERIFY(!m_screen->retryButton()->isEnabled());
}

void TestCommissionScreen::failingMonitorFailsAloneAndRetryRunsOnlyIt() {
    QVERIFY2(open(3), qPrintable(m_failure));
    // The second monitor's access point cannot be joined.
    QCOMPARE(m_site->control(QStringLiteral("SetActivation"), {m_aps[1], 0, QStringLiteral("fail")})
                 .type(),
             QDBusMessage::ReplyMessage);
    CommissionTableModel *model = m_screen->model();
    for (int row = 0; row < model->rowCount(); ++row)
        QVERIFY(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(runAndWait(m_screen->startButton()));
    QCOMPARE(stateOf(rowOf(m_aps[0])), QStringLiteral("done"));
    QCOMPARE(stateOf(rowOf(m_aps[2])), QStringLiteral("done"));
    const QString failed = stateOf(rowOf(m_aps[1]));
    QVERIFY2(failed.startsWith(QStringLiteral("failed: ")) && failed.size() > 12,
             qPrintable(failed));
    QCOMPARE(writes(1), 1);
    QVERIFY(writes(2) <= 0);
    QCOMPARE(writes(3), 1);

    // The fault goes; Retry starts the same run again and joins only the failed monitor.
    QCOMPARE(
        m_site->control(QStringLiteral("SetActivation"), {m_aps[1], 20, QStringLiteral("activate")})
            .type(),
        QDBusMessage::ReplyMessage);
    QStringList joined;
    connect(m_screen->commissioner(), &Commissioner::monitorChanged, this,
            [&](const CommissionedMonitor &monitor) {
                if (monitor.step == MonitorStep::Joining)
                    joined << monitor.apName;
            });
    QVERIFY(m_screen->retryButton()->isEnabled());
    QVERIFY(runAndWait(m_screen->retryButton()));
    QCOMPARE(joined, QStringList{m_aps[1]});
    QCOMPARE(stateOf(rowOf(m_aps[1])), QStringLiteral("done"));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(writes(n), 1);
    CommissioningStore runs(m_app->store());
    QCOMPARE(runs.runs().size(), 1);
    QVERIFY(runs.runs().first().finishedAt);
    QVERIFY(!m_screen->retryButton()->isEnabled());
}

void TestCommissionScreen::withoutPlanOnlyConfirmedMonitorsRun() {
    QVERIFY2(open(3), qPrintable(m_failure));
    CommissionTableModel *model = m_screen->model();
    QCOMPARE(model->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QVERIFY(!model->entries()[row].inHistory);

    // The second monitor was configured from this laptop before: scanned again, it is marked.
    Devices(m_app->store())
        .saveDevice(QStringLiteral("Site"), QStringLiteral("Lobby"), QStringLiteral("m-2"),
                    QStringLiteral("AV-410"), QStringLiteral("SN-2"),
                    QStringLiteral("3c6105c00002"), std::nullopt);
    QSignalSpy read(m_screen, &CommissionScreen::monitorsRead);
    QVERIFY(press(m_screen->scanButton()));
    QVERIFY(read.wait(20000));
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(rowOf(m_aps[1]), CommissionTableModel::History).data().toString(),
             QStringLiteral("configured before"));
    QVERIFY(
        model->index(rowOf(m_aps[0]), CommissionTableModel::History).data().toString().isEmpty());
    // Nothing is confirmed at first: Start does nothing, even pressed by a screen reader.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(model->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(!m_screen->startButton()->isEnabled());
    press(m_screen->startButton());
    QTest::qWait(0);
    QVERIFY(!m_screen->isRunning());

    // The first and the third checked from the keyboard.
    QVERIFY(m_app->activate());
    QTableView *table = m_screen->table();
    table->setFocus();
    for (const int row : {rowOf(m_aps[0]), rowOf(m_aps[2])}) {
        table->setCurrentIndex(model->index(row, 0));
        QTest::keyClick(table, Qt::Key_Space);
        QCOMPARE(model->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }
    QCOMPARE(model->confirmedNames().size(), 2);
    QVERIFY(m_screen->progressLabel()->text().startsWith(QStringLiteral("0 of 2 done")));
    QVERIFY(runAndWait(m_screen->startButton()));
    QCOMPARE(stateOf(rowOf(m_aps[0])), QStringLiteral("done"));
    QCOMPARE(stateOf(rowOf(m_aps[2])), QStringLiteral("done"));
    QCOMPARE(stateOf(rowOf(m_aps[1])), QStringLiteral("waiting"));
    QCOMPARE(writes(1), 1);
    QVERIFY(writes(2) <= 0);
    QCOMPARE(writes(3), 1);
    QVERIFY(
        m_site->monitorState(QStringLiteral("m-2")).value(QStringLiteral("ap_on")).toBool(true));
}

void TestCommissionScreen::screenReaderConfirmsAMonitor() {
    QVERIFY2(open(3), qPrintable(m_failure));
    CommissionTableModel *model = m_screen->model();
    const int row = rowOf(m_aps[1]);
    QVERIFY(row >= 0);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(m_screen->table());
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->tableInterface()->rowCount(), 3);

    // Each monitor's confirmation is a check box named after it, unchecked at first; the other
    // cells of its row are cells with nothing to do.
    QAccessibleInterface *box = table->tableInterface()->cellAt(row, CommissionTableModel::Monitor);
    QVERIFY(box);
    QCOMPARE(box->role(), QAccessible::CheckBox);
    QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Confirm ") + m_aps[1]);
    QVERIFY(box->state().checkable);
    QVERIFY(!box->state().checked);
    QCOMPARE(box->parent(), table);
    QCOMPARE(table->child(table->indexOfChild(box)), box);
    QAccessibleActionInterface *actions = box->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    QAccessibleInterface *signal =
        table->tableInterface()->cellAt(row, CommissionTableModel::Signal);
    QCOMPARE(signal->role(), QAccessible::Cell);
    QVERIFY(!signal->actionInterface());
    QVERIFY(!m_screen->startButton()->isEnabled());

    // The name in the tool's other languages.
    {
        struct EnglishAfterwards {
            ~EnglishAfterwards() { Messages::instance().setLanguage(QStringLiteral("en_US")); }
        } english;
        Messages::instance().setLanguage(QStringLiteral("fr_FR"));
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Confirmer ") + m_aps[1]);
        Messages::instance().setLanguage(QStringLiteral("zh_Hans"));
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("确认 ") + m_aps[1]);
    }

    // Toggle confirms the monitor: the model, the box's state and Start follow; Toggle again
    // takes it back.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(model->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(box->state().checked);
    QCOMPARE(model->confirmedNames(), QStringList{m_aps[1]});
    QVERIFY(m_screen->startButton()->isEnabled());
    QVERIFY(m_screen->progressLabel()->text().startsWith(QStringLiteral("0 of 1 done")));
    // Toggling a box selects nothing: the row the view selects is not the confirmation.
    QVERIFY(!table->tableInterface()->isRowSelected(row));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(model->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(!box->state().checked);
    QVERIFY(model->confirmedNames().isEmpty());
    QVERIFY(!m_screen->startButton()->isEnabled());

    // Asked to take the focus, the box is the table's current cell, and the focus event the
    // table sends names that box.
    QVERIFY(m_app->activate());
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    QTRY_VERIFY(m_screen->table()->hasFocus());
    QCOMPARE(m_screen->table()->currentIndex(), model->index(row, CommissionTableModel::Monitor));
    QCOMPARE(table->focusChild(), box);
    QVERIFY(box->state().focused);
    const std::unique_ptr<QAccessibleEvent> focus = CheckTableAccessible::cellEvent(
        m_screen->table(), m_screen->table()->currentIndex(), QAccessible::Focus);
    QVERIFY(focus);
    QCOMPARE(focus->accessibleInterface(), box);
    // Selecting a row through the interface is the view's selection, not a confirmation.
    const int first = rowOf(m_aps[0]);
    QVERIFY(table->tableInterface()->selectRow(first));
    QVERIFY(m_screen->table()->selectionModel()->isRowSelected(first, {}));
    QCOMPARE(table->tableInterface()->selectedRows(), QList<int>{first});
    QCOMPARE(model->index(first, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(table->tableInterface()->unselectRow(first));
    QVERIFY(table->tableInterface()->selectedRows().isEmpty());

    // Confirmed again, the run joins that monitor alone. While it runs, the boxes are gone: a
    // Toggle on another monitor's cell confirms nothing.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QAccessibleInterface *other =
        table->tableInterface()->cellAt(rowOf(m_aps[0]), CommissionTableModel::Monitor);
    QCOMPARE(other->role(), QAccessible::CheckBox);
    QAccessibleActionInterface *otherActions = other->actionInterface();
    QStringList joined;
    QList<QAccessible::Role> rolesInRun;
    connect(m_screen->commissioner(), &Commissioner::monitorChanged, this,
            [&](const CommissionedMonitor &monitor) {
                if (monitor.step != MonitorStep::Joining)
                    return;
                joined << monitor.apName;
                rolesInRun << other->role();
                otherActions->doAction(QAccessibleActionInterface::toggleAction());
            });
    QVERIFY(runAndWait(m_screen->startButton()));
    QCOMPARE(joined, QStringList{m_aps[1]});
    QCOMPARE(rolesInRun, QList<QAccessible::Role>{QAccessible::Cell});
    QCOMPARE(stateOf(row), QStringLiteral("done"));
    QVERIFY(writes(1) <= 0);
    QCOMPARE(writes(2), 1);
    QVERIFY(writes(3) <= 0);
    QCOMPARE(model->confirmedNames(), QStringList{m_aps[1]});

    // The step's change is still told on the monitor's state cell.
    const std::unique_ptr<QAccessibleEvent> event = m_screen->stateCellEvent(row);
    QVERIFY(event);
    QAccessibleInterface *state = event->accessibleInterface();
    QVERIFY(state);
    QCOMPARE(state->role(), QAccessible::Cell);
    QCOMPARE(state->text(QAccessible::Name), QStringLiteral("%1, State: done").arg(m_aps[1]));
    // The run over, the boxes are back.
    QCOMPARE(box->role(), QAccessible::CheckBox);
    QVERIFY(box->state().checked);
}

void TestCommissionScreen::pauseAndStopKeepTheStoreTrue() {
    QVERIFY2(open(3), qPrintable(m_failure));
    CommissionTableModel *model = m_screen->model();
    for (int row = 0; row < model->rowCount(); ++row)
        model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    // Pause while the first monitor's configuration goes out: it is finished, then the run
    // waits.
    bool pausePressed = false;
    connect(m_screen->commissioner(), &Commissioner::monitorChanged, this,
            [&](const CommissionedMonitor &monitor) {
                // A click, not the press action: that one clicks a moment later.
                if (monitor.step == MonitorStep::Saving && !pausePressed) {
                    m_screen->pauseButton()->click();
                    pausePressed = true;
                }
            });
    QSignalSpy held(m_screen->commissioner(), &Commissioner::heldChanged);
    QSignalSpy ended(m_screen, &CommissionScreen::runEnded);
    QVERIFY(press(m_screen->startButton()));
    QVERIFY(held.wait(30000));
    QCOMPARE(held.first().first().toBool(), true);
    QVERIFY(m_screen->isRunning());
    QCOMPARE(model->count(MonitorStep::Done), 1);
    QCOMPARE(model->count(MonitorStep::Waiting), 2);
    QVERIFY2(m_screen->progressLabel()->text().contains(QStringLiteral("paused")),
             qPrintable(m_screen->progressLabel()->text()));
    QCOMPARE(m_screen->pauseButton()->text(), QStringLiteral("Resume"));
    // The screen is not left while the run is held.
    QVERIFY(!m_screen->titleBar()->leading()->isEnabled());

    QVERIFY(press(m_screen->stopButton()));
    QVERIFY(ended.wait(30000));
    QVERIFY(!m_screen->isRunning());
    QCOMPARE(writes(1), 1);
    QVERIFY(writes(2) <= 0);
    QVERIFY(writes(3) <= 0);
    {
        CommissioningStore runs(m_app->store());
        QCOMPARE(runs.runs().size(), 1);
        const CommissioningRun run = runs.runs().first();
        QVERIFY(!run.finishedAt);
        const QList<MonitorProgress> progress = runs.monitors(run.id);
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.first().step, MonitorStep::Done);
    }

    // A second start of the same run: the rest, and nothing twice.
    QVERIFY(m_screen->retryButton()->isEnabled());
    QVERIFY(runAndWait(m_screen->retryButton()));
    QCOMPARE(model->count(MonitorStep::Done), 2);
    QCOMPARE(model->count(MonitorStep::Skipped), 1);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(writes(n), 1);
}

void TestCommissionScreen::closingMidRunAsks() {
    QVERIFY2(open(4), qPrintable(m_failure));
    CommissionTableModel *model = m_screen->model();
    for (const int n : {0, 1})
        model->setData(model->index(rowOf(m_aps[n]), 0), Qt::Checked, Qt::CheckStateRole);
    // Each run is held at its first monitor, so that it is surely going on when the window is
    // closed.
    bool holdNext = true;
    connect(m_screen->commissioner(), &Commissioner::monitorChanged, this,
            [&](const CommissionedMonitor &monitor) {
                if (monitor.step == MonitorStep::Joining && holdNext) {
                    holdNext = false;
                    m_screen->commissioner()->pause();
                }
            });
    QSignalSpy held(m_screen->commissioner(), &Commissioner::heldChanged);
    QSignalSpy ended(m_screen, &CommissionScreen::runEnded);
    QVERIFY(press(m_screen->startButton()));
    QVERIFY(held.wait(30000));
    QWidget *window = m_app->window();

    // Kept running: the window stays, the run goes on.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QTRY_VERIFY(m_screen->closeQuestion());
    QMessageBox *question = m_screen->closeQuestion();
    QCOMPARE(question->text(), QStringLiteral("A commissioning run is going on. Stop it after the "
                                              "monitor in hand and close the window?"));
    auto *keep = question->findChild<QPushButton *>(QStringLiteral("keepRunning"));
    QCOMPARE(question->defaultButton(), keep);
    keep->click();
    QTRY_VERIFY(!m_screen->closeQuestion());
    QVERIFY(m_screen->isRunning());
    QVERIFY(window->isVisible());

    // Asked again, and the run ends by itself meanwhile: the question goes, the window stays.
    QVERIFY(!window->close());
    QTRY_VERIFY(m_screen->closeQuestion());
    m_screen->commissioner()->resume();
    QVERIFY(ended.wait(30000));
    QTRY_VERIFY(!m_screen->closeQuestion());
    QVERIFY(window->isVisible());
    QCOMPARE(writes(1), 1);
    QCOMPARE(writes(2), 1);

    // A second run, of the other two; Stop and close: the run ends after the monitor in hand,
    // then the window closes.
    for (const int n : {2, 3})
        model->setData(model->index(rowOf(m_aps[n]), 0), Qt::Checked, Qt::CheckStateRole);
    holdNext = true;
    held.clear();
    ended.clear();
    QVERIFY(press(m_screen->startButton()));
    QVERIFY(held.wait(30000));
    QVERIFY(!window->close());
    QTRY_VERIFY(m_screen->closeQuestion());
    m_screen->closeQuestion()->findChild<QPushButton *>(QStringLiteral("stopAndClose"))->click();
    QVERIFY(ended.wait(30000));
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(writes(1), 1);
    QCOMPARE(writes(2), 1);
    // The monitor in hand (whichever of the two came first) is done, the other untouched.
    QCOMPARE(std::max(writes(3), 0) + std::max(writes(4), 0), 1);
    CommissioningStore runs(m_app->store());
    QCOMPARE(runs.runs().size(), 2);
    QVERIFY(!runs.runs().first().finishedAt);
    QVERIFY(runs.runs().last().finishedAt);
}

void TestCommissionScreen::refusedPlanCannotStart() {
    QVERIFY2(open(2), qPrintable(m_failure));
    const QString plan = writePlan("monitor,bacnetId,modbusAddress\n"
                                   "next,7,300\n"
                                   "next,7,2\n");
    m_screen->loadPlan(plan);
    ErrorBox *failures = m_screen->planFailures();
    QVERIFY(!failures->isHidden());
    const QString shown = failures->message();
    QVERIFY2(shown.contains(QStringLiteral("row 2, column \"modbusAddress\"")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("row 3, column \"bacnetId\"")), qPrintable(shown));
    QVERIFY(!m_screen->startButton()->isEnabled());
    press(m_screen->startButton());
    QTest::qWait(0);
    QVERIFY(!m_screen->isRunning());
    QVERIFY(m_site->summary().value(QStringLiteral("request")).isNull());

    // No plan again: the refusal goes, the monitors wait for the installer's confirmation.
    QVERIFY(press(m_screen->clearPlanButton()));
    QTRY_VERIFY(failures->isHidden());
    QCOMPARE(m_screen->model()->rowCount(), 2);
}

void TestCommissionScreen::nothingToJoinSaysWhy_data() {
    QTest::addColumn<bool>("networkManager");
    QTest::addColumn<QJsonObject>("standIn");
    QTest::addColumn<bool>("denied");
    QTest::addColumn<QString>("words");
    QTest::newRow("no NetworkManager") << false << QJsonObject() << false << "NetworkManager";
    QTest::newRow("no Wi-Fi device")
        << true << QJsonObject{{"wifi_device", false}} << false << "Wi-Fi";
    QTest::newRow("radio off") << true << QJsonObject{{"wireless_enabled", false}} << false
                               << "Wi-Fi";
    // polkit refuses, as it does for a login without a local seat.
    QTest::newRow("polkit refuses") << true << QJsonObject() << true << "does not allow this login";
}

void TestCommissionScreen::nothingToJoinSaysWhy() {
    QFETCH(bool, networkManager);
    QFETCH(QJsonObject, standIn);
    QFETCH(bool, denied);
    QFETCH(QString, words);
    FleetSite::Options options;
    options.networkManager = networkManager;
    options.standIn = standIn;
    m_denyPermission = denied;
    QVERIFY2(open(1, options), qPrintable(m_failure));
    ErrorBox *problem = m_screen->wifiProblem();
    QVERIFY(!problem->isHidden());
    QVERIFY2(problem->message().contains(words), qPrintable(problem->message()));
    QCOMPARE(m_screen->model()->rowCount(), 0);
    QVERIFY(!m_screen->startButton()->isEnabled());
    // The manual path stays: the screen says so, and going back leads to Configure.
    QVERIFY(!m_screen->findChild<QLabel *>(QStringLiteral("manualPath"))->isHidden());
    QVERIFY(m_screen->titleBar()->leading()->isEnabled());
    QVERIFY(press(m_screen->titleBar()->leading()));
    QTRY_VERIFY(m_app->currentAs<NoConnected>() &&
                m_app->navigator()->top() == m_app->navigator()->root());
}

QTEST_MAIN(TestCommissionScreen)
#include "tst_commissionscreen.moc"

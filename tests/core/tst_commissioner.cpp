// The commissioning run's controls, in this process against a fleet of simulated monitors behind
// the NetworkManager stand-in: only the monitors the installer confirmed are touched; pause
// holds the run between two monitors; stop ends it after the monitor in hand and leaves the
// run open, so that a new start finishes the rest and sends nothing twice.

#include "appcontext.h"
#include "commission/commissioner.h"
#include "db/commissioning.h"
#include "db/store.h"
#include "fleetfile.h"
#include "fleetsite.h"
#include "memoryvault.h"
#include "profiles/profiles.h"
#include "wifi/nearbymonitors.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The one profile of these tests, stored by init() under its name and given to every run as
// setup.profile.
Profile siteProfile() {
    Profile profile;
    profile.name = QStringLiteral("Site");
    profile.values.insert(QStringLiteral("ntpHostname"), QStringLiteral("ntp.example.com"));
    return profile;
}

} // namespace

class TestCommissioner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init() before and cleanup() after each test function, so every test, and every
    // data row, gets a new directory, store and simulated site.
    void init();
    void cleanup();
    void onlyConfirmedMonitorsAreTouched();
    void pauseHoldsBetweenMonitors();
    void stopFinishesTheMonitorInHand_data();
    void stopFinishesTheMonitorInHand();

private:
    // A fleet of `count` sound monitors; their access points in m_aps.
    bool startFleet(int count);
    // Builds a fresh AppContext, NearbyMonitors and CommissioningStore on each call, but over the
    // shared m_store, so a second call sees what the first stored. `wire` connects to the
    // Commissioner's signals before the run starts, and QCoro::waitFor turns the event loop until
    // the run's task has finished.
    CommissionSummary run(Commissioner::Setup setup,
                          const std::function<void(Commissioner &)> &wire = {});
    // Gives -1 when the simulated monitor reports no dconfig_writes, which is why untouched
    // monitors are checked with <= 0.
    int writes(const QString &udid) {
        return m_site->monitorState(udid).value(QStringLiteral("dconfig_writes")).toInt(-1);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FleetSite> m_site;
    std::unique_ptr<Store> m_store;
    MemoryVault m_vault;
    // Access point names in fleet order: m_aps[0] belongs to m-1.
    QStringList m_aps;
};

void TestCommissioner::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<Store>();
    m_store->init(m_dir->filePath(QStringLiteral("store")));
    Profiles(*m_store).save(siteProfile());
    m_site = std::make_unique<FleetSite>();
}

// Torn down in the reverse of init(): the site and the store go before the directory whose files
// they use.
void TestCommissioner::cleanup() {
    m_site.reset();
    m_store.reset();
    m_dir.reset();
    m_aps.clear();
}

bool TestCommissioner::startFleet(int count) {
    QJsonArray fleet;
    for (int n = 1; n <= count; ++n) {
        fleet.append(fleetfile::monitor(QStringLiteral("m-%1").arg(n), "AV-410", "3.1.2", n));
        m_aps << fleetfile::apName("AV-410", n);
    }
    const QString file = m_dir->filePath(QStringLiteral("fleet.json"));
    FleetSite::Options options;
    options.fleet = QStringList{QStringLiteral("--fleet-file"), file};
    options.standIn = QJsonObject{{"activation_delay_ms", 20}, {"scan_delay_ms", 20}};
    // && keeps the site from starting when the fleet file could not be written.
    return fleetfile::write(file, fleet) && m_site->start(options);
}

CommissionSummary TestCommissioner::run(Commissioner::Setup setup,
                                        const std::function<void(Commissioner &)> &wire) {
    AppContext context;
    context.vars.deviceHost = m_site->fleet().host();
    context.config = m_site->fleet().toolConfig();
    context.store = m_store.get();
    context.vault = &m_vault;
    context.timing.deviceConnect = std::chrono::milliseconds(1000);
    context.timing.deviceSend = std::chrono::milliseconds(1000);
    context.timing.deviceReceive = std::chrono::milliseconds(1000);
    NearbyMonitors wifi(context.timing);
    CommissioningStore runs(*m_store);
    Commissioner commissioner(context, wifi, runs);
    if (wire)
        wire(commissioner);
    // setup arrives by value, so moving it leaves the caller's Setup intact for a later call with
    // the same values, as the stop test needs.
    return QCoro::waitFor(commissioner.run(std::move(setup)));
}

void TestCommissioner::onlyConfirmedMonitorsAreTouched() {
    QVERIFY2(startFleet(3), qPrintable(m_site->failure()));
    Commissioner::Setup setup;
    setup.profile = siteProfile();
    // Letter case aside: the first and the third.
    setup.confirmed = QStringList{m_aps[0].toLower(), m_aps[2]};
    QStringList joined;
    const CommissionSummary summary = run(setup, [&](Commissioner &commissioner) {
        connect(&commissioner, &Commissioner::monitorChanged, [&](const CommissionedMonitor &m) {
            if (m.step == MonitorStep::Joining)
                joined << m.apName;
        });
    });
    QCOMPARE(summary.count(MonitorStep::Done), 2);
    // m-2 is not in the summary at all, not even as skipped.
    QCOMPARE(summary.monitors.size(), 2);
    QCOMPARE(joined, (QStringList{m_aps[0], m_aps[2]}));
    QCOMPARE(writes(QStringLiteral("m-1")), 1);
    QVERIFY(writes(QStringLiteral("m-2")) <= 0);
    QCOMPARE(writes(QStringLiteral("m-3")), 1);
    // Its access point still open: nothing was said to it.
    QVERIFY(
        m_site->monitorState(QStringLiteral("m-2")).value(QStringLiteral("ap_on")).toBool(true));
    QVERIFY(!summary.stopped);
    QVERIFY(summary.run.finishedAt);

    // The same run without a confirmed list takes every monitor in range: the one left out.
    setup.confirmed.reset();
    const CommissionSummary all = run(setup);
    // m-1 and m-3 keep their single write from the first call, so m-2 is the only monitor done
    // this time.
    QCOMPARE(all.count(MonitorStep::Done), 1);
    QCOMPARE(writes(QStringLiteral("m-2")), 1);
    QCOMPARE(writes(QStringLiteral("m-1")), 1);
}

void TestCommissioner::pauseHoldsBetweenMonitors() {
    QVERIFY2(startFleet(3), qPrintable(m_site->failure()));
    Commissioner::Setup setup;
    setup.profile = siteProfile();
    QList<MonitorStep> firstSteps;
    int heldAt = -1;
    int startedWhenHeld = -1;
    QList<bool> held;
    QStringList started;
    int finished = 0;
    const CommissionSummary summary = run(setup, [&](Commissioner &commissioner) {
        connect(&commissioner, &Commissioner::monitorChanged, [&](const CommissionedMonitor &m) {
            if (m.step == MonitorStep::Joining) {
                started << m.apName;
                // Paused while the first monitor is being joined: it is finished all the same.
                if (started.size() == 1)
                    commissioner.pause();
            }
            if (m.apName == m_aps[0])
                firstSteps << m.step;
            if (m.isFinal())
                ++finished;
        });
        // The slot resumes the run from inside the hold and records how many monitors had ended
        // and started by then. Values of 1 and 1 show the hold came after the first monitor's
        // final step and before the second's joining.
        connect(&commissioner, &Commissioner::heldChanged, [&](bool isHeld) {
            held << isHeld;
            if (isHeld) {
                heldAt = finished;
                startedWhenHeld = int(started.size());
                QVERIFY(commissioner.isPaused());
                commissioner.resume();
            }
        });
    });
    // Exactly one hold, then its release after resume(): later monitors are not held again.
    QCOMPARE(held, (QList<bool>{true, false}));
    QCOMPARE(heldAt, 1);
    QCOMPARE(startedWhenHeld, 1);
    QCOMPARE(firstSteps.last(), MonitorStep::Done);
    QCOMPARE(summary.count(MonitorStep::Done), 3);
    QVERIFY(!summary.stopped);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(writes(QStringLiteral("m-%1").arg(n)), 1);
}

// Stop is asked for in the Saving step, with or without a plan, or once the run is held after a
// pause() during joining.
void TestCommissioner::stopFinishesTheMonitorInHand_data() {
    QTest::addColumn<bool>("withPlan");
    QTest::addColumn<bool>("whileHeld");
    QTest::newRow("no plan, while sending") << false << false;
    QTest::newRow("plan, while sending") << true << false;
    QTest::newRow("no plan, while held") << false << true;
}

void TestCommissioner::stopFinishesTheMonitorInHand() {
    QFETCH(bool, withPlan);
    QFETCH(bool, whileHeld);
    QVERIFY2(startFleet(3), qPrintable(m_site->failure()));
    Commissioner::Setup setup;
    setup.profile = siteProfile();
    if (withPlan) {
        // A plan with one line per access point, giving bacnetId 100, 101 and 102; its hash goes
        // into the setup with it, and the second run below uses the same setup.
        QByteArray csv = "monitor,bacnetId\n";
        for (int n = 0; n < 3; ++n)
            csv += m_aps[n].toUtf8() + ',' + QByteArray::number(100 + n) + '\n';
        PlanReading reading = readPlan(csv, &setup.profile);
        QVERIFY(reading.plan);
        setup.plan = reading.plan;
        setup.planHash = CommissioningStore::planHash(csv);
    }
    const CommissionSummary first = run(setup, [&](Commissioner &commissioner) {
        connect(&commissioner, &Commissioner::monitorChanged, [&](const CommissionedMonitor &m) {
            // Asked for while the first monitor's configuration goes out.
            if (m.step == MonitorStep::Saving && !whileHeld)
                commissioner.stop();
            // Pauses at every joining, but the first hold already stops the run, so only the first
            // monitor is joined.
            if (m.step == MonitorStep::Joining && whileHeld)
                commissioner.pause();
        });
        connect(&commissioner, &Commissioner::heldChanged, [&](bool held) {
            if (held)
                commissioner.stop();
        });
    });
    // Either way the first monitor is finished Done, not Failed, with its access point turned off;
    // the other two are never written, and the run is left without a finish time.
    QVERIFY(first.stopped);
    QCOMPARE(first.count(MonitorStep::Done), 1);
    QCOMPARE(first.count(MonitorStep::Failed), 0);
    QCOMPARE(writes(QStringLiteral("m-1")), 1);
    QCOMPARE(
        m_site->monitorState(QStringLiteral("m-1")).value(QStringLiteral("ap_on")).toBool(true),
        false);
    QVERIFY(writes(QStringLiteral("m-2")) <= 0);
    QVERIFY(writes(QStringLiteral("m-3")) <= 0);
    QVERIFY(!first.run.finishedAt);
    // The connection active before is back; none the run made is left.
    const QJsonArray active = m_site->summary().value(QStringLiteral("active")).toArray();
    QCOMPARE(active.size(), 1);
    QCOMPARE(active[0].toObject().value(QStringLiteral("ssid")).toString(),
             QStringLiteral("Site-Office"));
    {
        CommissioningStore runs(*m_store);
        // Progress is looked up by run id and access point name; the udid m-1 was recorded with
        // it.
        const std::optional<MonitorProgress> progress = runs.progress(first.run.id, m_aps[0]);
        QVERIFY(progress);
        QCOMPARE(progress->step, MonitorStep::Done);
        QCOMPARE(progress->udid, QStringLiteral("m-1"));
        // Its joining was not stored, yet it counts as its one attempt, started before it ended.
        QCOMPARE(progress->attempts, 1);
        QVERIFY(progress->startedAt);
        QVERIFY(progress->finishedAt);
        QVERIFY(*progress->startedAt <= *progress->finishedAt);
    }

    // Started again: the same run finishes the other two and leaves the first alone.
    const CommissionSummary second = run(setup);
    QCOMPARE(second.run.id, first.run.id);
    QVERIFY(!second.stopped);
    QCOMPARE(second.count(MonitorStep::Done), 2);
    QCOMPARE(second.count(MonitorStep::Skipped), 1);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(writes(QStringLiteral("m-%1").arg(n)), 1);
    QVERIFY(second.run.finishedAt);
}

// A QCoreApplication with no GUI runs the slots in the order they are declared.
QTEST_GUILESS_MAIN(TestCommissioner)
#include "tst_commissioner.moc"

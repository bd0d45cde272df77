#pragma once

#include "appcontext.h"
#include "commission/plan.h"
#include "db/commissioning.h"
#include "profiles/profile.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct AccessPoint;
class CommissioningStore;
class NearbyMonitors;

// One monitor of a commissioning run as it stands, with what was applied to it.
struct CommissionedMonitor {
    // The access point's name; for a plan row whose monitor was not found, the row's own
    // spelling of it.
    QString apName;
    // The plan's row (0 without a plan).
    int planRow = 0;
    MonitorStep step = MonitorStep::Waiting;
    // Why it failed or was skipped.
    QString reason;
    // Once read.
    QString udid;
    QString model;
    QString firmware;
    // Keys of the settings applied, labels of the secrets applied (never their values), keys of
    // the settings its firmware does not take.
    QStringList applied;
    QStringList secrets;
    QStringList unsupported;
    // Milliseconds from joining to its end in this run, and of those the nanoseconds spent
    // waiting for NetworkManager to join and leave its access point (a few milliseconds each,
    // finer than a millisecond tells).
    qint64 elapsedMs = 0;
    qint64 wifiNs = 0;

    bool isFinal() const {
        return step == MonitorStep::Done || step == MonitorStep::Failed ||
               step == MonitorStep::Skipped;
    }
};

// How a run ended.
struct CommissionSummary {
    CommissioningRun run;
    // Every monitor in the run's order (monitors finished in an earlier start of the run
    // included, as skipped).
    QList<CommissionedMonitor> monitors;
    // Why the connection that was active before could not be brought back; empty when it was
    // (or there was none).
    QString restoreProblem;
    // stop() ended it before every monitor had its turn.
    bool stopped = false;

    int count(MonitorStep step) const;
};

// A commissioning run: given a profile, an optional plan and the monitors in range, goes through
// them one at a time: joins the monitor's access point, reads it, refuses firmware below the
// minimum, applies the profile and the monitor's plan row, checks, sends, records it in the
// history, switches its access point off, and goes on to the next. One monitor failing never
// stops the others.
//
// Each step of each monitor is in the commissioning store before the next one begins, so a run
// that was interrupted (even killed) and is started again with the same profile and plan skips
// the monitors it finished and sends nothing twice to them. A run with failed monitors stays
// unfinished, so that starting it again retries them. At the end the Wi-Fi connection that was
// active before is activated again and no connection the run made is left.
//
// Plan rows name their monitor by access point name or MAC address (matched before joining), by
// serial (the access points no row names are joined and read one by one, strongest first), or as
// "next" (the strongest monitor in range that no row names). Without a plan every monitor in
// range is configured with the profile alone.
class Commissioner : public QObject {
    Q_OBJECT
public:
    struct Setup {
        Profile profile;
        ProfileSecrets secrets;
        bool secretsAvailable = false;
        std::optional<Plan> plan;
        // CommissioningStore::planHash of the plan file's bytes; empty without a plan.
        QString planHash;
        // The access points (by name, letter case aside) the installer confirmed as the ones
        // to configure: the others in range are never joined. None: every monitor in range.
        std::optional<QStringList> confirmed;
    };

    // `context` gives the store, the tool's configuration (key, vector, access point
    // passphrase), the address the monitors answer on (vars.deviceHost) and the timing. All
    // must outlive the run.
    Commissioner(AppContext &context, NearbyMonitors &wifi, CommissioningStore &runs,
                 QObject *parent = nullptr);

    // Runs (or starts again) the run of `setup`. Throws WifiError when nothing can be joined at
    // all (no NetworkManager, no Wi-Fi device, radio off, a polkit refusal), before the first
    // monitor or when it happens in the middle; the monitors done by then stay done.
    QCoro::Task<CommissionSummary> run(Setup setup);

    // Between two monitors: pause() holds the run before the next one (the monitor in hand is
    // finished first), resume() lets it go on. stop() ends it before the next one (also while
    // held); the monitors it did not reach stay as they were and the run stays unfinished, so
    // that starting it again goes on with them. A monitor is never left half-way.
    void pause();
    void resume();
    void stop();
    bool isPaused() const { return m_pausing; }
    bool isStopping() const { return m_stopping; }

Q_SIGNALS:
    // A monitor changed its step (joining, reading, saving, done, failed, skipped).
    void monitorChanged(const CommissionedMonitor &monitor);
    // The run is held between two monitors (true), or goes on again (false).
    void heldChanged(bool held);
    // pause(), resume() or stop() was asked for.
    void controlChanged();

private:
    struct Slot;
    QCoro::Task<> configure(Slot &slot);
    // Leaves the access point joined; only a failure that stops all joining is thrown.
    QCoro::Task<> leave();
    void record(Slot &slot, MonitorStep step, const QString &reason = {});
    // Waits while the run is paused; false once it is to stop (the caller goes no further).
    QCoro::Task<bool> proceed();
    bool confirmed(const AccessPoint &ap) const;

    AppContext &m_context;
    NearbyMonitors &m_wifi;
    CommissioningStore &m_runs;
    Setup m_setup;
    CommissioningRun m_run;
    // What the store held for each monitor of the run when this start began, by access point.
    QHash<QString, MonitorProgress> m_stored;
    // The udids of the run's monitors that are done, as the store has them.
    QSet<QString> m_doneUdids;
    bool m_pausing = false;
    bool m_stopping = false;
    // A stop came before the run's end.
    bool m_brokeOff = false;
};

#include "commissioner.h"

#include "base/foreigntext.h"
#include "batch/batchrun.h"
#include "db/store.h"
#include "net/net.h"
#include "wifi/nearbymonitors.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <exception>

namespace {

const QString earlierRun = QStringLiteral("configured in an earlier run");

bool namesSerial(const PlanRow &row, const Device &device) {
    return row.target.text.compare(device.dsn, Qt::CaseInsensitive) == 0 ||
           row.target.text.compare(device.dudid, Qt::CaseInsensitive) == 0;
}

} // namespace

int CommissionSummary::count(MonitorStep step) const {
    return int(std::count_if(monitors.cbegin(), monitors.cend(),
                             [step](const CommissionedMonitor &m) { return m.step == step; }));
}

struct Commissioner::Slot {
    CommissionedMonitor monitor;
    std::optional<AccessPoint> ap;
    const PlanRow *row = nullptr;
    MonitorProgress progress;
    QElapsedTimer clock;
};

Commissioner::Commissioner(AppContext &context, NearbyMonitors &wifi, CommissioningStore &runs,
                           QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_wifi(wifi)
    , m_runs(runs) {}

void Commissioner::pause() {
    if (m_pausing || m_stopping)
        return;
    m_pausing = true;
    Q_EMIT controlChanged();
}

void Commissioner::resume() {
    if (!m_pausing)
        return;
    m_pausing = false;
    Q_EMIT controlChanged();
}

void Commissioner::stop() {
    if (m_stopping)
        return;
    m_stopping = true;
    Q_EMIT controlChanged();
}

QCoro::Task<bool> Commissioner::proceed() {
    if (m_pausing && !m_stopping) {
        Q_EMIT heldChanged(true);
        while (m_pausing && !m_stopping)
            co_await qCoro(this, &Commissioner::controlChanged);
        Q_EMIT heldChanged(false);
    }
    if (m_stopping)
        m_brokeOff = true;
    co_return !m_stopping;
}

bool Commissioner::confirmed(const AccessPoint &ap) const {
    return !m_setup.confirmed || m_setup.confirmed->contains(ap.ssid, Qt::CaseInsensitive);
}

void Commissioner::record(Slot &slot, MonitorStep step, const QString &reason) {
    // Each write is in the store's log before it returns (it outlives the process), so only what
    // a run started again needs is written: what may have been sent (saving) and how a monitor
    // ended. Joining and reading are shown, not stored: an attempt begins with joining, and is
    // counted (with its start) in the next write; a step already stored is not stored again.
    if (step == MonitorStep::Joining) {
        ++slot.progress.attempts;
        if (!slot.progress.startedAt)
            slot.progress.startedAt = QDateTime::currentDateTime();
    }
    const bool stored = slot.progress.step == step && slot.progress.reason == reason &&
                        slot.progress.udid == slot.monitor.udid;
    slot.progress.step = step;
    slot.progress.reason = reason;
    slot.progress.udid = slot.monitor.udid;
    slot.monitor.step = step;
    slot.monitor.reason = reason;
    if (slot.monitor.isFinal() && slot.clock.isValid())
        slot.monitor.elapsedMs = slot.clock.elapsed();
    if (step != MonitorStep::Joining && step != MonitorStep::Reading && !stored)
        slot.progress = m_runs.saveProgress(m_run.id, slot.progress);
    Q_EMIT monitorChanged(slot.monitor);
}

QCoro::Task<> Commissioner::configure(Slot &slot) {
    slot.clock.start();
    const QString apName = slot.ap->ssid;
    const int position = slot.progress.position;
    if (const auto stored = m_stored.constFind(apName); stored != m_stored.cend())
        slot.progress = *stored;
    slot.progress.apName = apName;
    slot.progress.position = position;

    const std::optional<AccessPoint> joined = m_wifi.joined();
    if (!joined || joined->ssid != apName) {
        record(slot, MonitorStep::Joining);
        QElapsedTimer joining;
        joining.start();
        try {
            co_await m_wifi.join(*slot.ap, m_context.config.apPassphrase());
        } catch (const WifiError &error) {
            if (error.blocksJoining())
                throw;
            slot.monitor.wifiNs += joining.nsecsElapsed();
            record(slot, MonitorStep::Failed, error.sentence());
            co_return;
        }
        slot.monitor.wifiNs += joining.nsecsElapsed();
    }
    record(slot, MonitorStep::Reading);

    // A link of its own for each monitor: they all answer on one address, and nothing of the
    // one before may carry over.
    DeviceLink link(m_context.vars.deviceHost, m_context.config, m_context.timing);
    AppContext context = m_context;
    context.link = &link;
    MonitorJob job;
    job.profile = m_setup.profile;
    job.secrets = m_setup.secrets;
    job.secretsAvailable = m_setup.secretsAvailable;
    if (slot.row) {
        for (const PlanValue &value : slot.row->values)
            job.given.append({value.setting, value.text});
    }
    bool doneBefore = false;
    MonitorHooks hooks;
    hooks.afterRead = [&](const Device &device) -> std::optional<BatchOutcome> {
        slot.monitor.udid = device.dudid;
        slot.monitor.model = device.dmodel;
        slot.monitor.firmware = device.dfwv;
        // The same monitor under another name (its access point renamed, or named by serial in
        // one start and found by name in the next): done is done.
        if (m_doneUdids.contains(device.dudid)) {
            doneBefore = true;
            return BatchOutcome{BatchStatus::Configured, earlierRun, {}};
        }
        return std::nullopt;
    };
    hooks.beforeSend = [&](const Device &) { record(slot, MonitorStep::Saving); };
    // Done once the history has it, before its access point goes off: a run stopped in between
    // finds it done and never sends to it again.
    hooks.afterSave = [&](const Device &) {
        slot.progress.step = MonitorStep::Done;
        slot.progress.reason.clear();
        slot.progress.udid = slot.monitor.udid;
        slot.progress = m_runs.saveProgress(m_run.id, slot.progress);
        m_doneUdids.insert(slot.monitor.udid);
    };
    QCoro::Task<MonitorOutcome> configuring = configureMonitor(context, job, std::move(hooks));
    const MonitorOutcome outcome = co_await std::move(configuring);
    if (outcome.device) {
        slot.monitor.udid = outcome.device->dudid;
        slot.monitor.model = outcome.device->dmodel;
        slot.monitor.firmware = outcome.device->dfwv;
    }
    slot.monitor.applied = outcome.applied;
    slot.monitor.secrets = outcome.secrets;
    slot.monitor.unsupported = outcome.unsupported;
    // Leaving belongs to the monitor's time; it ends with its access point left.
    QElapsedTimer leaving;
    leaving.start();
    co_await leave();
    slot.monitor.wifiNs += leaving.nsecsElapsed();
    if (doneBefore)
        record(slot, MonitorStep::Skipped, earlierRun);
    else if (outcome.outcome.status == BatchStatus::Configured)
        record(slot, MonitorStep::Done);
    else
        record(slot, MonitorStep::Failed, outcome.outcome.line);
}

QCoro::Task<> Commissioner::leave() {
    try {
        co_await m_wifi.leave();
    } catch (const WifiError &error) {
        if (error.blocksJoining())
            throw;
    }
}

QCoro::Task<CommissionSummary> Commissioner::run(Setup setup) {
    m_setup = std::move(setup);
    m_doneUdids.clear();
    m_pausing = false;
    m_stopping = false;
    m_brokeOff = false;
    co_await m_wifi.check();
    try {
        co_await m_wifi.scan();
    } catch (const WifiError &error) {
        // A scan that did not finish: the access points NetworkManager holds stand.
        if (error.blocksJoining())
            throw;
    }
    const QList<AccessPoint> inRange = co_await m_wifi.accessPoints();

    const QString planHash = m_setup.plan ? m_setup.planHash : QString();
    if (const std::optional<CommissioningRun> unfinished =
            m_runs.unfinishedRun(m_setup.profile.name, planHash))
        m_run = *unfinished;
    else
        m_run = m_runs.startRun(m_setup.profile.name, planHash);

    // Slots stay where they are while the run goes on (their monitors are signalled by
    // reference).
    std::deque<Slot> entries;
    const auto newSlot = [&](const std::optional<AccessPoint> &ap, const PlanRow *row,
                             int position) -> Slot & {
        Slot &slot = entries.emplace_back();
        slot.ap = ap;
        slot.row = row;
        slot.monitor.apName = ap ? ap->ssid : row ? row->target.shown() : QString();
        slot.monitor.planRow = row ? row->row : 0;
        // A row whose monitor is not found is kept under its row: several may say "next".
        slot.progress.apName =
            ap ? ap->ssid : QStringLiteral("row %1: %2").arg(position).arg(slot.monitor.apName);
        slot.progress.position = position;
        return slot;
    };

    // What an earlier start of this run finished is not touched again.
    QSet<int> rowsDone;
    QSet<QString> apsDone;
    int lastPosition = 0;
    // Read once: each monitor is configured at most once in a start, so what an earlier start
    // stored stays what it was until the monitor's turn.
    m_stored.clear();
    for (const MonitorProgress &progress : m_runs.monitors(m_run.id)) {
        m_stored.insert(progress.apName, progress);
        lastPosition = std::max(lastPosition, progress.position);
        if (!progress.isDone())
            continue;
        if (!progress.udid.isEmpty())
            m_doneUdids.insert(progress.udid);
        rowsDone.insert(progress.position);
        apsDone.insert(progress.apName.toUpper());
        Slot &slot = entries.emplace_back();
        slot.monitor.apName = progress.apName;
        slot.monitor.planRow = m_setup.plan ? progress.position : 0;
        slot.monitor.udid = progress.udid;
        slot.monitor.step = MonitorStep::Skipped;
        slot.monitor.reason = earlierRun;
        Q_EMIT monitorChanged(slot.monitor);
    }
    QList<AccessPoint> candidates;
    for (const AccessPoint &ap : inRange) {
        if (!apsDone.contains(ap.ssid.toUpper()) && confirmed(ap))
            candidates.append(ap);
    }

    if (!m_setup.plan) {
        for (const AccessPoint &ap : std::as_const(candidates)) {
            if (!co_await proceed())
                break;
            const auto stored = m_stored.constFind(ap.ssid);
            co_await configure(newSlot(
                ap, nullptr, stored != m_stored.cend() ? stored->position : ++lastPosition));
        }
    } else {
        const Plan &plan = *m_setup.plan;
        QList<const PlanRow *> bySerial;
        QList<const PlanRow *> next;
        QList<Slot *> named;
        for (const PlanRow &row : plan.rows) {
            lastPosition = std::max(lastPosition, row.row);
            if (rowsDone.contains(row.row))
                continue;
            switch (row.target.kind) {
            case PlanTarget::Kind::ApName:
            case PlanTarget::Kind::Mac: {
                std::optional<AccessPoint> found;
                for (qsizetype i = 0; i < candidates.size(); ++i) {
                    if (row.target.matchesApName(candidates[i].ssid)) {
                        found = candidates.takeAt(i);
                        break;
                    }
                }
                named.append(&newSlot(found, &row, row.row));
                break;
            }
            case PlanTarget::Kind::Serial:
                bySerial.append(&row);
                break;
            case PlanTarget::Kind::Next:
                next.append(&row);
                break;
            }
        }
        for (Slot *slot : std::as_const(named)) {
            if (!slot->ap)
                record(*slot, MonitorStep::Failed,
                       QStringLiteral("no access point of this monitor is in range"));
            else if (!co_await proceed())
                break;
            else
                co_await configure(*slot);
        }
        // The rest in range, strongest first: read one by one where a row names its monitor by
        // serial, else given to the "next" rows in their order.
        for (const AccessPoint &ap : std::as_const(candidates)) {
            if (m_brokeOff)
                break;
            if (bySerial.isEmpty() && next.isEmpty()) {
                Slot &slot = newSlot(ap, nullptr, ++lastPosition);
                record(slot, MonitorStep::Skipped, QStringLiteral("not in the plan"));
                continue;
            }
            const PlanRow *row = nullptr;
            if (!co_await proceed())
                break;
            if (!bySerial.isEmpty()) {
                std::optional<Device> device;
                try {
                    co_await m_wifi.join(ap, m_context.config.apPassphrase());
                    DeviceLink link(m_context.vars.deviceHost, m_context.config, m_context.timing);
                    device = co_await link.getDevice();
                } catch (const WifiError &error) {
                    if (error.blocksJoining())
                        throw;
                } catch (...) {
                }
                if (device) {
                    for (qsizetype i = 0; i < bySerial.size(); ++i) {
                        if (namesSerial(*bySerial[i], *device)) {
                            row = bySerial.takeAt(i);
                            break;
                        }
                    }
                }
                if (!device && next.isEmpty()) {
                    Slot &slot = newSlot(ap, nullptr, ++lastPosition);
                    slot.clock.start();
                    record(slot, MonitorStep::Failed,
                           QStringLiteral("the monitor could not be joined and read to learn "
                                          "its serial"));
                    co_await leave();
                    continue;
                }
            }
            if (!row && !next.isEmpty())
                row = next.takeFirst();
            if (!row) {
                Slot &slot = newSlot(ap, nullptr, ++lastPosition);
                record(slot, MonitorStep::Skipped, QStringLiteral("not in the plan"));
                co_await leave();
                continue;
            }
            co_await configure(newSlot(ap, row, row->row));
        }
        for (const QList<const PlanRow *> &rows : {bySerial, next}) {
            for (const PlanRow *row : rows) {
                if (m_brokeOff)
                    break;
                record(newSlot(std::nullopt, row, row->row), MonitorStep::Failed,
                       row->target.kind == PlanTarget::Kind::Next
                           ? QStringLiteral("no monitor in range was left for this row")
                           : QStringLiteral("no monitor in range has this serial"));
            }
        }
    }

    CommissionSummary summary;
    try {
        co_await m_wifi.restore();
    } catch (const WifiError &error) {
        summary.restoreProblem = error.sentence();
    } catch (...) {
        summary.restoreProblem = errorText(std::current_exception());
    }
    for (const Slot &slot : entries)
        summary.monitors.append(slot.monitor);
    std::stable_sort(summary.monitors.begin(), summary.monitors.end(),
                     [](const CommissionedMonitor &a, const CommissionedMonitor &b) {
                         return a.planRow < b.planRow;
                     });
    summary.stopped = m_brokeOff;
    // A run with failures, or stopped before its end, stays open: started again, it retries
    // them and goes on with the rest.
    if (summary.count(MonitorStep::Failed) == 0 && !m_brokeOff)
        m_runs.finishRun(m_run.id);
    summary.run = *m_runs.run(m_run.id);
    co_return summary;
}

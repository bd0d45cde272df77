#pragma once

#include "storedvalue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <memory>
#include <optional>

class KeyValueStore;
class Store;

// Where one monitor of a commissioning run stands. A run goes waiting -> joining -> reading ->
// saving -> done, or ends a monitor in failed or skipped (each with a reason). Saving is
// stored before the configuration goes out and done after the monitor is in the history, so a
// run interrupted in between finds it in saving: sent perhaps, recorded not.
enum class MonitorStep { Waiting, Joining, Reading, Saving, Done, Failed, Skipped };

// "waiting", "joining", "reading", "saving", "done", "failed", "skipped": the stored names.
QString monitorStepName(MonitorStep step);
std::optional<MonitorStep> monitorStepFromName(const QString &name);

// One commissioning run: what it was started with. Its monitors are kept beside it.
struct CommissioningRun {
    static constexpr std::uint8_t recordType = 3;

    // A random UUID (version 4), without braces.
    QString id;
    QDateTime startedAt;
    // The installer profile the run applies.
    QString profile;
    // SHA-256 of the plan file's bytes as 64 lower-case hexadecimal digits; empty without a
    // plan. A run is started again only with the same plan.
    QString planHash;
    // When the run went through all its monitors; none while it is unfinished (also when it was
    // interrupted).
    std::optional<QDateTime> finishedAt;

    bool operator==(const CommissioningRun &) const = default;

    StoredValue toStoredValue() const;
    // Throws FormatError naming `key` for a record that is not a run.
    static CommissioningRun fromStoredValue(const StoredValue &value, const QString &key);
};

// One monitor of a run, known by the name of its access point.
struct MonitorProgress {
    static constexpr std::uint8_t recordType = 4;

    QString apName;
    // Its place in the run's order (the plan's row, or the order in which it was found).
    int position = 0;
    MonitorStep step = MonitorStep::Waiting;
    // Why it failed or was skipped; empty otherwise.
    QString reason;
    // Once the monitor was read.
    QString udid;
    // When it first left waiting, the last change, and when it ended (done, failed, skipped).
    std::optional<QDateTime> startedAt;
    QDateTime updatedAt;
    std::optional<QDateTime> finishedAt;
    // How often it was started (a retry of a failed monitor counts again). saveProgress counts a
    // stored joining as an attempt, and keeps a larger count its caller gives (a caller that
    // does not store its joining counts the attempt itself).
    int attempts = 0;

    bool isDone() const { return step == MonitorStep::Done; }
    bool operator==(const MonitorProgress &) const = default;

    StoredValue toStoredValue() const;
    static MonitorProgress fromStoredValue(const StoredValue &value, const QString &key);
};

// The "commissioning" store, beside the tool's other stores: every run and the progress of each
// of its monitors. Every write is in the store's log when it returns (KeyValueStore's Logged),
// so a run interrupted at any moment, even by kill -9, can be opened again and tells which
// monitors are done. The log is not synced write by write: a monitor's progress is written
// twice or three times, and as many syncs would cost more than configuring it. A power loss may
// take the last steps back (whole); the monitors then found short of done are configured again with
// the same settings, as a retry would.
class CommissioningStore {
public:
    static constexpr const char *storeName = "commissioning";

    // Opens (creating when missing) the store "commissioning" in the directory of the open
    // local store; the file is its owner's alone. Throws StoreError naming the file when it
    // cannot be opened or is not a store.
    explicit CommissioningStore(const Store &store);
    explicit CommissioningStore(const QString &directory);
    ~CommissioningStore();
    CommissioningStore(const CommissioningStore &) = delete;
    CommissioningStore &operator=(const CommissioningStore &) = delete;

    // Records a new run started now. Throws StoreError when the write fails.
    CommissioningRun startRun(const QString &profile, const QString &planHash);
    std::optional<CommissioningRun> run(const QString &id) const;
    // Every run, the newest first.
    QList<CommissioningRun> runs() const;
    // The newest run with this profile and plan that did not finish, if any: the one to start
    // again.
    std::optional<CommissioningRun> unfinishedRun(const QString &profile,
                                                  const QString &planHash) const;
    // Marks the run finished now.
    void finishRun(const QString &id);
    // Removes the run and its monitors.
    void removeRun(const QString &id);

    // Stores (replacing) one monitor's progress with updatedAt set to now, and startedAt (when
    // it leaves waiting for the first time) and finishedAt (when it ends) as they come. Throws
    // StoreError when the run is unknown or the write fails. Returns what was stored.
    MonitorProgress saveProgress(const QString &runId, MonitorProgress progress);
    std::optional<MonitorProgress> progress(const QString &runId, const QString &apName) const;
    // The run's monitors in their order (position, then name).
    QList<MonitorProgress> monitors(const QString &runId) const;
    // Whether a monitor with this udid is done in the run, whatever its access point's name.
    bool isDone(const QString &runId, const QString &udid) const;

    // SHA-256 of a plan file's bytes, as stored in planHash.
    static QString planHash(const QByteArray &planBytes);

private:
    // The time now, in m_zone.
    QDateTime now() const;
    // The stored value of `key`, its times in m_zone; none when absent.
    std::optional<StoredValue> read(const QString &key) const;

    std::unique_ptr<KeyValueStore> m_store;
    // The system's zone, looked up once when the store is opened: the monitors' times are
    // read and taken in it (none when the system names none: then in local time), without
    // asking the C library for the local zone at every time.
    std::optional<QTimeZone> m_zone;
};

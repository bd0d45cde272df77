/*
 * Keeps the progress of batch commissioning in its own logged key-value store. Each run is one
 * record under "run/<id>", and each monitor is one record under "monitor/<run id>/<AP name>". Both
 * are written as typed records of numbered fields and read back through FieldReader, which checks
 * the record type and each field's presence and type and throws FormatError on a mismatch.
 * saveProgress is the writer of monitor records: inside a transaction it merges the new state with
 * the stored one, keeping start times, stamping finish times and counting joining attempts.
 * Listings scan every key by prefix and sort the decoded records.
 */
#include "commissioning.h"

#include "base/errors.h"
#include "base/timing.h"
#include "store.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <array>
#include <climits>
#include <map>

namespace {

const QString kRunPrefix = QStringLiteral("run/");
const QString kMonitorPrefix = QStringLiteral("monitor/");

// Indexed by the integer value of MonitorStep in both directions, so this list and the enum must
// give the steps in the same order.
constexpr std::array kStepNames = {"waiting", "joining", "reading", "saving",
                                   "done",    "failed",  "skipped"};

QString runKey(const QString &id) {
    return kRunPrefix + id;
}

// The trailing slash keeps one run's prefix from matching a longer id; e.g. run "ab" gives
// "monitor/ab/", which does not match "monitor/abc/x".
QString monitorPrefix(const QString &runId) {
    return kMonitorPrefix + runId + QLatin1Char('/');
}

QString monitorKey(const QString &runId, const QString &apName) {
    return monitorPrefix(runId) + apName;
}

// These three steps are the ones that get a finish time in saveProgress.
bool hasEnded(MonitorStep step) {
    return step == MonitorStep::Done || step == MonitorStep::Failed || step == MonitorStep::Skipped;
}

// An absent time is stored as a null value, which FieldReader::optionalDateTime reads back as
// absent.
StoredValue optionalDateTime(const std::optional<QDateTime> &value) {
    return value ? StoredValue(*value) : StoredValue(std::monostate{});
}

// The fields of a stored record by number, checked as they are taken.
class FieldReader {
public:
    // Holds pointers into `value`, so the reader must not outlive it. Anything but a record of the
    // expected type fails at once, and a field number that repeats keeps its last value.
    FieldReader(const StoredValue &value, std::uint8_t type, const char *what, QString key)
        : m_key(std::move(key)) {
        const StoredRecord *record = std::get_if<StoredRecord>(&value);
        if (!record || record->type != type)
            fail(QStringLiteral("expected a %1 record").arg(QLatin1String(what)));
        for (const StoredField &field : record->fields)
            m_fields[field.number] = &field.value;
    }

    // Decoding and type checks for text and times are left to storedText and storedDateTime, which
    // get the key for their errors.
    QString text(std::uint8_t number) const { return storedText(required(number), m_key); }
    QDateTime dateTime(std::uint8_t number) const {
        return storedDateTime(required(number), m_key);
    }
    // Only an Int is accepted; any other type fails with the expected and found type names.
    qint64 integer(std::uint8_t number) const {
        const StoredValue &value = required(number);
        if (valueType(value) != ValueType::Int)
            wrongType(number, ValueType::Int, value);
        return std::get<qint64>(value);
    }
    // Unlike the other getters, a missing field and a null field both read as no value; any other
    // value must decode as a date-time.
    std::optional<QDateTime> optionalDateTime(std::uint8_t number) const {
        const auto found = m_fields.find(number);
        if (found == m_fields.end() || valueType(*found->second) == ValueType::Null)
            return std::nullopt;
        return storedDateTime(*found->second, m_key);
    }
    // Every check here fails through this call, so each error names the store key of the bad
    // record.
    [[noreturn]] void fail(const QString &message) const {
        throw FormatError(m_key.toStdString(), message.toStdString());
    }

private:
    // A missing field fails with its number.
    const StoredValue &required(std::uint8_t number) const {
        const auto found = m_fields.find(number);
        if (found == m_fields.end())
            fail(QStringLiteral("field %1 is missing").arg(number));
        return *found->second;
    }
    [[noreturn]] void wrongType(std::uint8_t number, ValueType expected,
                                const StoredValue &value) const {
        fail(QStringLiteral("field %1: expected %2, found %3")
                 .arg(number)
                 .arg(valueTypeName(expected), valueTypeName(valueType(value))));
    }

    QString m_key;
    std::map<std::uint8_t, const StoredValue *> m_fields;
};

} // namespace

QString monitorStepName(MonitorStep step) {
    return QLatin1String(kStepNames[size_t(step)]);
}

// Linear search over the seven names; an unknown name gives no value, which
// MonitorProgress::fromStoredValue turns into a FormatError.
std::optional<MonitorStep> monitorStepFromName(const QString &name) {
    for (size_t i = 0; i < kStepNames.size(); ++i) {
        if (name == QLatin1String(kStepNames[i]))
            return MonitorStep(i);
    }
    return std::nullopt;
}

StoredValue CommissioningRun::toStoredValue() const {
    StoredRecord record;
    record.type = recordType;
    // The field numbers are the stored format: fromStoredValue reads the same numbers, so
    // renumbering one breaks records already stored.
    record.fields = {
        {0, id}, {1, startedAt}, {2, profile}, {3, planHash}, {4, optionalDateTime(finishedAt)},
    };
    return record;
}

CommissioningRun CommissioningRun::fromStoredValue(const StoredValue &value, const QString &key) {
    const FieldReader fields(value, recordType, "commissioning run", key);
    CommissioningRun run;
    run.id = fields.text(0);
    run.startedAt = fields.dateTime(1);
    run.profile = fields.text(2);
    run.planHash = fields.text(3);
    run.finishedAt = fields.optionalDateTime(4);
    return run;
}

StoredValue MonitorProgress::toStoredValue() const {
    StoredRecord record;
    record.type = recordType;
    // Position and attempts are widened to qint64, the one integer type FieldReader reads.
    record.fields = {
        {0, apName},
        {1, qint64(position)},
        {2, monitorStepName(step)},
        {3, reason},
        {4, udid},
        {5, optionalDateTime(startedAt)},
        {6, updatedAt},
        {7, optionalDateTime(finishedAt)},
        {8, qint64(attempts)},
    };
    return record;
}

MonitorProgress MonitorProgress::fromStoredValue(const StoredValue &value, const QString &key) {
    const FieldReader fields(value, recordType, "monitor progress", key);
    MonitorProgress progress;
    progress.apName = fields.text(0);
    // Stored numbers out of int range are clamped, not rejected; e.g. -3 reads as 0 and 2^40 as
    // INT_MAX.
    progress.position = int(std::clamp<qint64>(fields.integer(1), 0, INT_MAX));
    const QString step = fields.text(2);
    const std::optional<MonitorStep> known = monitorStepFromName(step);
    if (!known)
        fields.fail(QStringLiteral("unknown step \"%1\"").arg(step));
    progress.step = *known;
    progress.reason = fields.text(3);
    progress.udid = fields.text(4);
    progress.startedAt = fields.optionalDateTime(5);
    progress.updatedAt = fields.dateTime(6);
    progress.finishedAt = fields.optionalDateTime(7);
    // Same clamping for the attempt count.
    progress.attempts = int(std::clamp<qint64>(fields.integer(8), 0, INT_MAX));
    return progress;
}

CommissioningStore::CommissioningStore(const Store &store)
    : CommissioningStore(store.directory()) {}

// An empty directory is taken to mean the local store is not open, and construction throws.
CommissioningStore::CommissioningStore(const QString &directory) {
    if (directory.isEmpty())
        throw StoreError("the local store is not open");
    m_store =
        std::make_unique<KeyValueStore>(Store::filePath(directory, QLatin1String(storeName)),
                                        Timing().storeBusy, KeyValueStore::Durability::Logged);
    // An invalid system zone leaves m_zone empty; now() and read() then fall back to local time
    // and decoding without a zone.
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (zone.isValid())
        m_zone = std::move(zone);
}

QDateTime CommissioningStore::now() const {
    return m_zone ? QDateTime::currentDateTimeUtc().toTimeZone(*m_zone)
                  : QDateTime::currentDateTime();
}

std::optional<StoredValue> CommissioningStore::read(const QString &key) const {
    const std::optional<QByteArray> bytes = m_store->readRaw(key);
    if (!bytes)
        return std::nullopt;
    // The zone, when known, is handed to decoding so stored times come back in it.
    return m_zone ? decodeValue(*bytes, key, *m_zone) : decodeValue(*bytes, key);
}

CommissioningStore::~CommissioningStore() = default;

CommissioningRun CommissioningStore::startRun(const QString &profile, const QString &planHash) {
    CommissioningRun run;
    // A random UUID without braces is both the run id and the suffix of its key.
    run.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    run.startedAt = QDateTime::currentDateTime();
    run.profile = profile;
    run.planHash = planHash;
    m_store->put(runKey(run.id), run.toStoredValue());
    return run;
}

std::optional<CommissioningRun> CommissioningStore::run(const QString &id) const {
    const QString key = runKey(id);
    const std::optional<StoredValue> value = m_store->get(key);
    if (!value)
        return std::nullopt;
    return CommissioningRun::fromStoredValue(*value, key);
}

// Scans every key; runs come out newest first, and stable_sort keeps store order among runs with
// the same start time.
QList<CommissioningRun> CommissioningStore::runs() const {
    QList<CommissioningRun> result;
    for (const QString &key : m_store->keys()) {
        if (!key.startsWith(kRunPrefix))
            continue;
        if (const std::optional<StoredValue> value = m_store->get(key))
            result.append(CommissioningRun::fromStoredValue(*value, key));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const CommissioningRun &a, const CommissioningRun &b) {
                         return a.startedAt > b.startedAt;
                     });
    return result;
}

// Because runs() lists newest first, this returns the latest unfinished run with the same profile
// and plan hash.
std::optional<CommissioningRun> CommissioningStore::unfinishedRun(const QString &profile,
                                                                  const QString &planHash) const {
    for (const CommissioningRun &run : runs()) {
        if (!run.finishedAt && run.profile == profile && run.planHash == planHash)
            return run;
    }
    return std::nullopt;
}

// An unknown id throws; a run already finished gets a new finish time.
void CommissioningStore::finishRun(const QString &id) {
    std::optional<CommissioningRun> stored = run(id);
    if (!stored)
        throw StoreError(QStringLiteral("no commissioning run %1").arg(id).toStdString());
    stored->finishedAt = QDateTime::currentDateTime();
    m_store->put(runKey(id), stored->toStoredValue());
}

void CommissioningStore::removeRun(const QString &id) {
    // The monitors first: a removal cut short leaves a run that still lists what is left.
    const QString prefix = monitorPrefix(id);
    for (const QString &key : m_store->keys()) {
        if (key.startsWith(prefix))
            m_store->remove(key);
    }
    m_store->remove(runKey(id));
}

MonitorProgress CommissioningStore::saveProgress(const QString &runId, MonitorProgress progress) {
    // What was stored before and the new state, read and written under one lock.
    m_store->transaction(QStringLiteral("save the progress of %1").arg(progress.apName), [&] {
        // A monitor's record never outlives its run's (a run's monitors are removed first), so
        // only a monitor seen for the first time needs its run looked up.
        const std::optional<MonitorProgress> previous = this->progress(runId, progress.apName);
        // A monitor that already has a record skips the run lookup; a new monitor under a missing
        // run throws before the put below.
        if (!previous && !m_store->contains(runKey(runId)))
            throw StoreError(QStringLiteral("no commissioning run %1").arg(runId).toStdString());
        // One timestamp serves updatedAt, startedAt and finishedAt, so a first save that already
        // ends the monitor gets equal times.
        const QDateTime now = this->now();
        progress.updatedAt = now;
        // A caller that leaves startedAt empty keeps the stored start; a monitor still Waiting
        // gets no start yet.
        if (!progress.startedAt && previous)
            progress.startedAt = previous->startedAt;
        if (!progress.startedAt && progress.step != MonitorStep::Waiting)
            progress.startedAt = now;
        // The finish time holds while the same end step is saved again; e.g. Failed saved twice
        // keeps the first time, but Failed then Skipped takes the new time. A step that has not
        // ended clears it.
        if (hasEnded(progress.step))
            progress.finishedAt =
                previous && previous->step == progress.step && previous->finishedAt
                    ? previous->finishedAt
                    : std::optional<QDateTime>(now);
        else
            progress.finishedAt.reset();
        // An attempt begins each time the monitor is joined anew: when its joining is stored,
        // or as the caller counted it when it is not.
        int attempts = previous ? previous->attempts : 0;
        // Repeated saves of Joining count once; e.g. Joining, Reading, Failed, Joining ends with 2
        // attempts.
        if (progress.step == MonitorStep::Joining &&
            (!previous || previous->step != MonitorStep::Joining))
            ++attempts;
        // The larger of the caller's count and the counted one wins, so a save never lowers the
        // count.
        progress.attempts = std::max(progress.attempts, attempts);
        m_store->put(monitorKey(runId, progress.apName), progress.toStoredValue());
    });
    // Returns the state as written, with its times and attempt count filled in.
    return progress;
}

std::optional<MonitorProgress> CommissioningStore::progress(const QString &runId,
                                                            const QString &apName) const {
    const QString key = monitorKey(runId, apName);
    // Goes through read() so the store's zone applies to the decoded times.
    const std::optional<StoredValue> value = read(key);
    if (!value)
        return std::nullopt;
    return MonitorProgress::fromStoredValue(*value, key);
}

// Decodes every monitor of the run and sorts them by position, then by AP name when positions are
// equal.
QList<MonitorProgress> CommissioningStore::monitors(const QString &runId) const {
    const QString prefix = monitorPrefix(runId);
    QList<MonitorProgress> result;
    for (const QString &key : m_store->keys()) {
        if (!key.startsWith(prefix))
            continue;
        if (const std::optional<StoredValue> value = read(key))
            result.append(MonitorProgress::fromStoredValue(*value, key));
    }
    std::stable_sort(
        result.begin(), result.end(), [](const MonitorProgress &a, const MonitorProgress &b) {
            return a.position != b.position ? a.position < b.position : a.apName < b.apName;
        });
    return result;
}

bool CommissioningStore::isDone(const QString &runId, const QString &udid) const {
    // An empty udid returns false before any record is read.
    if (udid.isEmpty())
        return false;
    const QList<MonitorProgress> all = monitors(runId);
    // True if any monitor of the run with this udid reports itself done.
    return std::any_of(all.begin(), all.end(), [&udid](const MonitorProgress &monitor) {
        return monitor.isDone() && monitor.udid == udid;
    });
}

// SHA-256 of the plan bytes as 64 lowercase hex characters; unfinishedRun compares this text to
// match a run to the same plan.
QString CommissioningStore::planHash(const QByteArray &planBytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(planBytes, QCryptographicHash::Sha256).toHex());
}

#pragma once

#include "base/timing.h"
#include "storedvalue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A store file could not be opened, read or written. The message names the file.
class StoreError : public std::runtime_error {
public:
    enum class Cause {
        Other,  // not a store, damaged, or a failure of the database itself
        Access, // this user may not read or write the file or its folder: the data is whole,
                // its permissions are the fault
    };
    explicit StoreError(const std::string &message, Cause cause = Cause::Other)
        : std::runtime_error(message)
        , m_cause(cause) {}

    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// One named store: keyed values in one SQLite file (a table "kv" of key TEXT PRIMARY KEY and
// value BLOB). Nothing is kept in memory: keys and values are read from the file each time they
// are asked for, so a write by another process (a batch run beside the window) is seen by the
// next read. Every write is its own transaction and is on disk (write-ahead log,
// synchronous=FULL) when the function returns, unless the store is opened Logged (see
// Durability). The file (and the log beside it) can be read and written by its owner only.
//
// A store can also keep an order of its keys (keepOrder): a number per key in a table of its
// own ("kv_order", indexed), so that the keys can be listed by that number a page at a time
// without reading every value. Triggers in the file mark the number of every key written or
// removed by any writer, an earlier version of the tool included, which knows nothing of the
// table: such a key waits without a number until completeOrder() reads its value.
//
// Several processes may use one store at once (batch runs side by side, a window): a write
// takes the file's write lock when its transaction begins and waits up to `busyTimeout` for
// another writer to let go; only then does it fail.
class KeyValueStore {
public:
    // How far a write has gone when it returns.
    //  - Synced: on the disk (the log synced, synchronous=FULL): it survives the process being
    //    killed and the machine losing power.
    //  - Logged: in the write-ahead log without waiting for the disk (synchronous=NORMAL): it
    //    survives the process being killed (kill -9 included) and is seen by every other
    //    reader at once; a power loss or a crash of the system may take the last writes back,
    //    whole, never half of one. The log is synced when it is copied into the file. Where the
    //    log cannot be used (no shared memory on the file system), writes are Synced.
    enum class Durability { Synced, Logged };

    // Opens the file, creating it when missing. An existing file must be a SQLite database that
    // is either empty or holds the "kv" table; anything else throws StoreError naming the file
    // and leaves the file exactly as it was.
    explicit KeyValueStore(const QString &path, Timing::ms busyTimeout = Timing().storeBusy,
                           Durability durability = Durability::Synced);
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore &) = delete;
    KeyValueStore &operator=(const KeyValueStore &) = delete;

    QString path() const { return m_path; }

    // In ascending order of their UTF-8 bytes.
    QStringList keys() const;
    qsizetype size() const;
    bool contains(const QString &key) const;

    // The stored bytes, or none when the key is absent.
    std::optional<QByteArray> readRaw(const QString &key) const;
    // The decoded value, or none when the key is absent. Throws FormatError naming the key
    // when the stored bytes are not a valid value.
    std::optional<StoredValue> get(const QString &key) const;

    // Stores under `key`, replacing any earlier value. Throws StoreError when the write fails,
    // FormatError when the value cannot be encoded.
    void writeRaw(const QString &key, const QByteArray &bytes);
    void put(const QString &key, const StoredValue &value);
    // Removes `key`; an absent key is not an error.
    void remove(const QString &key);

    // Runs `work` as one write transaction, begun with the write lock taken (waiting for
    // another writer as a write does): what it reads no other writer changes before it ends,
    // and its writes are stored together when it returns, or none of them when it throws (the
    // exception then goes on). Cheaper than its reads and writes one by one, each of which
    // takes the file's locks anew. `what` names it in a failure to begin or to end. Within
    // `work`, a transaction runs as part of it.
    void transaction(const QString &what, const std::function<void()> &work);

    // Calls `visit` with every key and its stored bytes, in ascending key order, reading them
    // from the file in one pass. An exception thrown by `visit` ends the pass and propagates.
    void
    forEachRaw(const std::function<void(const QString &key, QByteArrayView bytes)> &visit) const;

    // The number a stored value is ordered by (the devices store: the time of the record, so
    // that the newest comes first). Throws (FormatError) when the value cannot be read.
    using OrderOf = std::function<qint64(const QString &key, QByteArrayView bytes)>;
    // Keeps the order table beside "kv", creating it (with its index and triggers) in a file
    // that has none yet: a file of an earlier version is migrated in one transaction, its keys
    // left without a number until completeOrder(). The "kv" table itself is not changed, so
    // an earlier version still opens, reads and writes the file. Throws StoreError when the
    // file cannot be changed.
    void keepOrder(OrderOf orderOf);
    bool keepsOrder() const { return bool(m_orderOf); }
    // Stores `bytes` under `key` with its order number, in one transaction.
    void writeRaw(const QString &key, const QByteArray &bytes, qint64 order);
    // Gives every key that has no order number yet (written by writeRaw without one, or by an
    // earlier version of the tool) its number, read from its value with the OrderOf given to
    // keepOrder(). Costs one read per such key, nothing when there is none. Throws what OrderOf
    // throws for a value it cannot read (naming the key, which stays without a number), and
    // StoreError.
    void completeOrder();

    // Where a page of the ordered keys ends: the next page starts after it.
    struct OrderPosition {
        qint64 order = 0;
        QString key;
    };
    struct OrderedEntry {
        QString key;
        qint64 order = 0;
        QByteArray bytes;
    };
    // Up to `limit` keys with their numbers and values, highest number first and, among equal
    // numbers, in ascending key order; from the first, or after `after`. Keys without a number
    // are not listed (completeOrder() gives them one). One indexed query: its cost grows with
    // `limit`, not with the size of the store.
    std::vector<OrderedEntry> orderedPage(const std::optional<OrderPosition> &after,
                                          int limit) const;

private:
    struct Statement;

    [[noreturn]] void fail(const QString &what,
                           StoreError::Cause cause = StoreError::Cause::Other) const;
    void open();
    // Whether the database is new (holds nothing); throws when it holds anything but a store.
    bool checkShape();
    std::unique_ptr<Statement> prepare(const char *sql) const;
    void exec(const char *sql);
    // Runs a prepared statement that returns no rows: SQLITE_OK when it went through, else
    // its error code (sqlite3_errmsg tells it).
    int run(const Statement &statement) const;
    // Runs the prepared write `stmt` in its own transaction, begun with the write lock taken
    // (BEGIN IMMEDIATE), retrying while the lock is busy within the busy time-out. Throws
    // StoreError "cannot <what>" when it does not go through.
    void writeStatement(sqlite3_stmt *stmt, const QString &what);
    void stepToEnd(sqlite3_stmt *stmt, const std::function<void()> &onRow) const;
    // Runs `work` in one write transaction, rolled back when it throws.
    // `what` names the write in the failure ("write \"key\"").
    void inTransaction(const QString &what, const std::function<void()> &work);
    void requireOrder() const;
    void setOrder(const QByteArray &utf8, qint64 order);

    QString m_path;
    Timing::ms m_busyTimeout;
    Durability m_durability;
    // Inside transaction(): writes are part of it.
    bool m_inTransaction = false;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<Statement> m_select;
    std::unique_ptr<Statement> m_upsert;
    std::unique_ptr<Statement> m_delete;
    std::unique_ptr<Statement> m_scan;
    std::unique_ptr<Statement> m_count;
    std::unique_ptr<Statement> m_contains;
    std::unique_ptr<Statement> m_keys;
    // A transaction's beginning (with the write lock), end and taking back, prepared once: as
    // text they would be parsed again at every write.
    std::unique_ptr<Statement> m_begin;
    std::unique_ptr<Statement> m_commit;
    std::unique_ptr<Statement> m_rollback;
    std::unique_ptr<Statement> m_setOrder;
    std::unique_ptr<Statement> m_firstPage;
    std::unique_ptr<Statement> m_nextPage;
    OrderOf m_orderOf;
};

// The tool's local store: the named stores "devices", "settings", "updates" and "profiles", each in
// its own file in one directory. Settings, Updates and Devices are typed views over it.
class Store {
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Creates `directory` when needed, makes it accessible to its owner only, and opens "devices",
    // "settings", "updates" and "profiles" in that order (files devices.sqlite, settings.sqlite,
    // updates.sqlite, profiles.sqlite). Throws StoreError naming the directory or file that could
    // not be created, opened or read; a file that is not a store is left untouched. Called once.
    // Writes wait up to `busyTimeout` while another process writes to the same store.
    void init(const QString &directory, Timing::ms busyTimeout = Timing().storeBusy);

    bool isOpen() const { return m_updates != nullptr; }
    QString directory() const { return m_directory; }

    // Throw StoreError before init has succeeded.
    KeyValueStore &devices() const;
    KeyValueStore &settings() const;
    KeyValueStore &updates() const;
    KeyValueStore &profiles() const;

    // The file of a named store inside `directory`.
    static QString filePath(const QString &directory, const QString &name);

private:
    QString m_directory;
    std::unique_ptr<KeyValueStore> m_devices;
    std::unique_ptr<KeyValueStore> m_settings;
    std::unique_ptr<KeyValueStore> m_updates;
    std::unique_ptr<KeyValueStore> m_profiles;
};

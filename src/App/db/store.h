#pragma once

#include "base/timing.h"
#include "storedvalue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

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
// value BLOB). The keys are loaded when the store opens; values are read from the file each
// time they are asked for and never kept in memory. Every write is its own transaction and is
// on disk (write-ahead log, synchronous=FULL) when the function returns. The file (and the log
// beside it) can be read and written by its owner only.
//
// Several processes may use one store at once (batch runs side by side, a window): a write
// takes the file's write lock when its transaction begins and waits up to `busyTimeout` for
// another writer to let go; only then does it fail.
class KeyValueStore {
public:
    // Opens the file, creating it when missing. An existing file must be a SQLite database that
    // is either empty or holds the "kv" table; anything else throws StoreError naming the file
    // and leaves the file exactly as it was.
    explicit KeyValueStore(const QString &path, Timing::ms busyTimeout = Timing().storeBusy);
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore &) = delete;
    KeyValueStore &operator=(const KeyValueStore &) = delete;

    QString path() const { return m_path; }

    // In ascending order of their UTF-8 bytes.
    QStringList keys() const;
    qsizetype size() const { return qsizetype(m_keys.size()); }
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

    // Calls `visit` with every key and its stored bytes, in ascending key order, reading them
    // from the file in one pass. An exception thrown by `visit` ends the pass and propagates.
    void
    forEachRaw(const std::function<void(const QString &key, QByteArrayView bytes)> &visit) const;

private:
    struct Statement;

    [[noreturn]] void fail(const QString &what,
                           StoreError::Cause cause = StoreError::Cause::Other) const;
    void open();
    // Whether the database is new (holds nothing); throws when it holds anything but a store.
    bool checkShape();
    void loadKeys();
    std::unique_ptr<Statement> prepare(const char *sql);
    void exec(const char *sql);
    // Runs the prepared write `stmt` in its own transaction, begun with the write lock taken
    // (BEGIN IMMEDIATE), retrying while the lock is busy within the busy time-out. Throws
    // StoreError "cannot <what>" when it does not go through.
    void writeStatement(sqlite3_stmt *stmt, const QString &what);
    void stepToEnd(sqlite3_stmt *stmt, const std::function<void()> &onRow) const;

    QString m_path;
    Timing::ms m_busyTimeout;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<Statement> m_select;
    std::unique_ptr<Statement> m_upsert;
    std::unique_ptr<Statement> m_delete;
    std::unique_ptr<Statement> m_scan;
    std::set<QByteArray> m_keys; // UTF-8; QByteArray orders by unsigned bytes like SQLite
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

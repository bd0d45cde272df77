#include "store.h"

#include "devices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// The store lists customers' sites and monitors: its directory and files are the user's alone.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateDirectory = kPrivateFile | QFileDevice::ExeOwner;

// The database and the files SQLite keeps beside it.
const char *const kStoreFileSuffixes[] = {"", "-wal", "-shm", "-journal"};

// Finalizes the statement when the owner goes.
struct StatementDeleter {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Leaves a cached statement ready for its next use however the current use ends.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt *stmt)
        : m_stmt(stmt) {}
    ~ResetOnExit() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    ResetOnExit(const ResetOnExit &) = delete;
    ResetOnExit &operator=(const ResetOnExit &) = delete;

private:
    sqlite3_stmt *m_stmt;
};

void bindText(sqlite3_stmt *stmt, int index, const QByteArray &utf8) {
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QByteArray columnBytes(sqlite3_stmt *stmt, int column) {
    const void *data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return QByteArray(static_cast<const char *>(data), size);
}

QByteArray columnText(sqlite3_stmt *stmt, int column) {
    const unsigned char *data = sqlite3_column_text(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return QByteArray(reinterpret_cast<const char *>(data), size);
}

// The order table, its index and the triggers that keep it in step with "kv" whoever writes:
// every key written gets no number (until completeOrder gives it one), every key removed goes.
// They only use plain SQL, so an earlier version of the tool, which knows nothing of them, runs
// them with its own writes.
const char *const kOrderObjects[] = {"kv_order", "kv_order_newest", "kv_order_written",
                                     "kv_order_changed", "kv_order_removed"};
const char *const kOrderSchema[] = {
    "CREATE TABLE IF NOT EXISTS kv_order (key TEXT PRIMARY KEY NOT NULL, sort_key INTEGER) "
    "WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS kv_order_newest ON kv_order (sort_key DESC, key)",
    "CREATE TRIGGER IF NOT EXISTS kv_order_written AFTER INSERT ON kv BEGIN "
    "INSERT INTO kv_order (key, sort_key) VALUES (new.key, NULL) "
    "ON CONFLICT (key) DO UPDATE SET sort_key = NULL; END",
    "CREATE TRIGGER IF NOT EXISTS kv_order_changed AFTER UPDATE ON kv BEGIN "
    "DELETE FROM kv_order WHERE key = old.key; "
    "INSERT INTO kv_order (key, sort_key) VALUES (new.key, NULL) "
    "ON CONFLICT (key) DO UPDATE SET sort_key = NULL; END",
    "CREATE TRIGGER IF NOT EXISTS kv_order_removed AFTER DELETE ON kv BEGIN "
    "DELETE FROM kv_order WHERE key = old.key; END",
    // The keys already stored, once, and nothing left of keys no longer stored.
    "INSERT OR IGNORE INTO kv_order (key, sort_key) SELECT key, NULL FROM kv",
    "DELETE FROM kv_order WHERE key NOT IN (SELECT key FROM kv)",
};

} // namespace

struct KeyValueStore::Statement {
    StatementPtr stmt;
};

KeyValueStore::KeyValueStore(const QString &path, Timing::ms busyTimeout, Durability durability)
    : m_path(path)
    , m_busyTimeout(busyTimeout)
    , m_durability(durability) {
    try {
        open();
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

KeyValueStore::~KeyValueStore() {
    m_select.reset();
    m_upsert.reset();
    m_delete.reset();
    m_scan.reset();
    m_count.reset();
    m_contains.reset();
    m_keys.reset();
    m_begin.reset();
    m_commit.reset();
    m_rollback.reset();
    m_setOrder.reset();
    m_firstPage.reset();
    m_nextPage.reset();
    sqlite3_close_v2(m_db);
}

void KeyValueStore::fail(const QString &what, StoreError::Cause cause) const {
    throw StoreError(QStringLiteral("store file %1: %2")
                         .arg(QDir::toNativeSeparators(m_path), what)
                         .toStdString(),
                     cause);
}

void KeyValueStore::open() {
    const QFileInfo info(m_path);
    const bool exists = info.exists();
    if (exists && !info.isFile())
        fail(QStringLiteral("not a regular file"));
    // Permissions are told apart from damage: the data in such a file is whole.
    const QByteArray encoded = QFile::encodeName(m_path);
    if (exists && ::access(encoded.constData(), R_OK) != 0 && errno == EACCES)
        fail(QStringLiteral("cannot be read: permission denied"), StoreError::Cause::Access);
    if (exists && ::access(encoded.constData(), W_OK) != 0) {
        const int error = errno;
        if (error == EACCES)
            fail(QStringLiteral("cannot be written: the file is read-only for this user"),
                 StoreError::Cause::Access);
        if (error == EROFS)
            fail(QStringLiteral("cannot be written: the file system is read-only"),
                 StoreError::Cause::Access);
    }

    // A missing file is created empty and private before SQLite sees it (SQLite would create it
    // readable by everyone); SQLite gives the files it adds beside it the same permissions.
    if (!exists) {
        const int fd = ::open(QFile::encodeName(m_path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Another process opening the same new store may have made it a moment ago.
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            fail(QStringLiteral("cannot create: %1").arg(QString::fromLocal8Bit(strerror(error))),
                 error == EACCES || error == EROFS ? StoreError::Cause::Access
                                                   : StoreError::Cause::Other);
        }
        if (fd >= 0)
            ::close(fd);
    }
    // The file is opened without the right to create, so that nothing new appears in its
    // place.
    const int flags = SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        fail(QStringLiteral("cannot open: %1")
                 .arg(QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc))));
    }
    if (sqlite3_db_readonly(m_db, "main") == 1)
        fail(QStringLiteral("cannot be written"), StoreError::Cause::Access);
    // Another process may be writing to the store: wait for its lock rather than fail at once.
    sqlite3_busy_timeout(m_db, int(std::min<qint64>(m_busyTimeout.count(), INT_MAX)));

    // Everything up to here only reads, so a file that is not ours is left as it was. The
    // table is created only in a database that holds nothing yet.
    const bool isNew = checkShape();
    // It is a store: a file left readable by others by an earlier version becomes private.
    for (const char *suffix : kStoreFileSuffixes) {
        const QString file = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(file))
            QFile::setPermissions(file, kPrivateFile);
    }
    // Write-ahead log: a commit appends to the log and flushes it once (synchronous=FULL), so
    // it is on disk when the write returns at a quarter of the flushes of a rollback journal.
    // Where the log cannot be used (no shared memory on the file system) the rollback journal
    // stays, as durable and slower.
    bool logged = false;
    {
        const auto journal = prepare("PRAGMA journal_mode=WAL");
        sqlite3_stmt *stmt = journal->stmt.get();
        stepToEnd(stmt, [&] { logged = columnText(stmt, 0).toLower() == "wal"; });
    }
    // A log that is only synced when it is copied into the file keeps every write whole and in
    // order through a power loss; a rollback journal synced as seldom does not.
    exec(logged && m_durability == Durability::Logged ? "PRAGMA synchronous=NORMAL"
                                                      : "PRAGMA synchronous=FULL");
    if (isNew) {
        // Another process may have made it since the check.
        exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) "
             "WITHOUT ROWID");
    }

    m_select = prepare("SELECT value FROM kv WHERE key = ?1");
    m_upsert = prepare("INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)");
    m_delete = prepare("DELETE FROM kv WHERE key = ?1");
    m_scan = prepare("SELECT key, value FROM kv ORDER BY key");
    m_count = prepare("SELECT count(*) FROM kv");
    m_contains = prepare("SELECT 1 FROM kv WHERE key = ?1");
    m_keys = prepare("SELECT key FROM kv ORDER BY key");
    m_begin = prepare("BEGIN IMMEDIATE");
    m_commit = prepare("COMMIT");
    m_rollback = prepare("ROLLBACK");
}

std::unique_ptr<KeyValueStore::Statement> KeyValueStore::prepare(const char *sql) const {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot read: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    return std::make_unique<Statement>(Statement{StatementPtr(stmt)});
}

void KeyValueStore::exec(const char *sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot prepare: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
}

int KeyValueStore::run(const Statement &statement) const {
    sqlite3_stmt *stmt = statement.stmt.get();
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void KeyValueStore::writeStatement(sqlite3_stmt *stmt, const QString &what) {
    if (m_inTransaction) {
        const int rc = sqlite3_step(stmt);
        const QString error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("cannot %1: %2").arg(what, error));
        return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + m_busyTimeout;
    const auto busy = [](int rc) {
        return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    };
    // The busy handler waits inside each call; a "busy" that SQLite returns without waiting
    // (a lock it cannot wait for without a deadlock) is tried again here until the deadline.
    const auto retry = [&](int rc) {
        if (!busy(rc) || Clock::now() >= deadline)
            return false;
        QThread::msleep(5);
        return true;
    };
    int rc;
    while (true) {
        // The write lock is taken when the transaction begins: a deferred transaction that
        // upgrades to a write later gets "busy" at once when another process has written.
        rc = run(*m_begin);
        if (rc != SQLITE_OK) {
            if (retry(rc))
                continue;
            break;
        }
        rc = sqlite3_step(stmt);
        QString error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(stmt);
        if (rc == SQLITE_DONE) {
            do
                rc = run(*m_commit);
            while (rc != SQLITE_OK && retry(rc));
            if (rc == SQLITE_OK)
                return;
            error = QString::fromUtf8(sqlite3_errmsg(m_db));
        }
        run(*m_rollback);
        if (retry(rc))
            continue;
        fail(QStringLiteral("cannot %1: %2").arg(what, error));
    }
    fail(QStringLiteral("cannot %1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void KeyValueStore::stepToEnd(sqlite3_stmt *stmt, const std::function<void()> &onRow) const {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        onRow();
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot read: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
}

bool KeyValueStore::checkShape() {
    bool empty = true;
    bool hasTable = false;
    {
        const auto schema = prepare("SELECT type, name FROM sqlite_master");
        sqlite3_stmt *stmt = schema->stmt.get();
        stepToEnd(stmt, [&] {
            empty = false;
            if (columnText(stmt, 0) == "table" && columnText(stmt, 1) == "kv")
                hasTable = true;
        });
    }
    if (empty)
        return true;
    if (!hasTable)
        fail(QStringLiteral("database holds no store table \"kv\""));

    struct Column {
        QByteArray name;
        QByteArray type;
        int pk;
    };
    QList<Column> columns;
    const auto info = prepare("PRAGMA main.table_info(kv)");
    sqlite3_stmt *stmt = info->stmt.get();
    stepToEnd(stmt, [&] {
        columns.append(
            {columnText(stmt, 1), columnText(stmt, 2).toUpper(), sqlite3_column_int(stmt, 5)});
    });
    const bool shaped = columns.size() == 2 && columns[0].name == "key" &&
                        columns[0].type == "TEXT" && columns[0].pk == 1 &&
                        columns[1].name == "value" && columns[1].type == "BLOB" &&
                        columns[1].pk == 0;
    if (!shaped)
        fail(QStringLiteral("table \"kv\" does not have the columns of a store"));
    return false;
}

QStringList KeyValueStore::keys() const {
    // The key's column compares by its bytes (BINARY): ascending order of the UTF-8 bytes.
    sqlite3_stmt *stmt = m_keys->stmt.get();
    ResetOnExit reset(stmt);
    QStringList result;
    stepToEnd(stmt, [&] { result.append(QString::fromUtf8(columnText(stmt, 0))); });
    return result;
}

qsizetype KeyValueStore::size() const {
    sqlite3_stmt *stmt = m_count->stmt.get();
    ResetOnExit reset(stmt);
    qsizetype count = 0;
    stepToEnd(stmt, [&] { count = qsizetype(sqlite3_column_int64(stmt, 0)); });
    return count;
}

bool KeyValueStore::contains(const QString &key) const {
    sqlite3_stmt *stmt = m_contains->stmt.get();
    ResetOnExit reset(stmt);
    bindText(stmt, 1, key.toUtf8());
    bool found = false;
    stepToEnd(stmt, [&] { found = true; });
    return found;
}

std::optional<QByteArray> KeyValueStore::readRaw(const QString &key) const {
    const QByteArray utf8 = key.toUtf8();
    sqlite3_stmt *stmt = m_select->stmt.get();
    ResetOnExit reset(stmt);
    bindText(stmt, 1, utf8);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return columnBytes(stmt, 0);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    fail(
        QStringLiteral("cannot read \"%1\": %2").arg(key, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

std::optional<StoredValue> KeyValueStore::get(const QString &key) const {
    const std::optional<QByteArray> bytes = readRaw(key);
    if (!bytes)
        return std::nullopt;
    return decodeValue(*bytes, key);
}

void KeyValueStore::writeRaw(const QString &key, const QByteArray &bytes) {
    const QByteArray utf8 = key.toUtf8();
    sqlite3_stmt *stmt = m_upsert->stmt.get();
    ResetOnExit reset(stmt);
    bindText(stmt, 1, utf8);
    sqlite3_bind_blob(stmt, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    writeStatement(stmt, QStringLiteral("write \"%1\"").arg(key));
}

void KeyValueStore::put(const QString &key, const StoredValue &value) {
    writeRaw(key, encodeValue(value, key));
}

void KeyValueStore::remove(const QString &key) {
    const QByteArray utf8 = key.toUtf8();
    sqlite3_stmt *stmt = m_delete->stmt.get();
    ResetOnExit reset(stmt);
    bindText(stmt, 1, utf8);
    writeStatement(stmt, QStringLiteral("remove \"%1\"").arg(key));
}

void KeyValueStore::forEachRaw(
    const std::function<void(const QString &key, QByteArrayView bytes)> &visit) const {
    sqlite3_stmt *stmt = m_scan->stmt.get();
    ResetOnExit reset(stmt);
    stepToEnd(stmt, [&] {
        const void *data = sqlite3_column_blob(stmt, 1);
        const int size = sqlite3_column_bytes(stmt, 1);
        visit(QString::fromUtf8(columnText(stmt, 0)),
              QByteArrayView(static_cast<const char *>(data), size));
    });
}

void KeyValueStore::transaction(const QString &what, const std::function<void()> &work) {
    if (m_inTransaction) {
        work();
        return;
    }
    inTransaction(what, [&] {
        m_inTransaction = true;
        try {
            work();
        } catch (...) {
            m_inTransaction = false;
            throw;
        }
        m_inTransaction = false;
    });
}

void KeyValueStore::inTransaction(const QString &what, const std::function<void()> &work) {
    if (m_inTransaction) {
        work();
        return;
    }
    // Taken for writing from the start, so that no other writer slips in between the reads
    // and writes of the work; the busy handler waits for another writer up to the time-out.
    if (run(*m_begin) != SQLITE_OK)
        fail(QStringLiteral("cannot %1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
    try {
        work();
        if (run(*m_commit) != SQLITE_OK)
            fail(
                QStringLiteral("cannot %1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
    } catch (...) {
        run(*m_rollback);
        throw;
    }
}

void KeyValueStore::keepOrder(OrderOf orderOf) {
    int present = 0;
    {
        const auto schema = prepare("SELECT name FROM sqlite_master");
        sqlite3_stmt *stmt = schema->stmt.get();
        stepToEnd(stmt, [&] {
            const QByteArray name = columnText(stmt, 0);
            for (const char *object : kOrderObjects)
                present += name == object ? 1 : 0;
        });
    }
    if (present != int(std::size(kOrderObjects))) {
        inTransaction(QStringLiteral("keep the order"), [&] {
            for (const char *sql : kOrderSchema)
                exec(sql);
        });
    }
    m_setOrder = prepare("UPDATE kv_order SET sort_key = ?2 WHERE key = ?1");
    m_firstPage = prepare("SELECT o.key, o.sort_key, kv.value FROM kv_order AS o "
                          "JOIN kv ON kv.key = o.key WHERE o.sort_key IS NOT NULL "
                          "ORDER BY o.sort_key DESC, o.key LIMIT ?1");
    m_nextPage = prepare("SELECT o.key, o.sort_key, kv.value FROM kv_order AS o "
                         "JOIN kv ON kv.key = o.key "
                         "WHERE o.sort_key <= ?1 AND (o.sort_key < ?1 OR o.key > ?2) "
                         "ORDER BY o.sort_key DESC, o.key LIMIT ?3");
    m_orderOf = std::move(orderOf);
}

void KeyValueStore::requireOrder() const {
    if (!m_orderOf)
        fail(QStringLiteral("keeps no order"));
}

void KeyValueStore::setOrder(const QByteArray &utf8, qint64 order) {
    sqlite3_stmt *stmt = m_setOrder->stmt.get();
    ResetOnExit reset(stmt);
    bindText(stmt, 1, utf8);
    sqlite3_bind_int64(stmt, 2, order);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        fail(QStringLiteral("cannot write the order of \"%1\": %2")
                 .arg(QString::fromUtf8(utf8), QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
}

void KeyValueStore::writeRaw(const QString &key, const QByteArray &bytes, qint64 order) {
    requireOrder();
    const QByteArray utf8 = key.toUtf8();
    inTransaction(QStringLiteral("write \"%1\"").arg(key), [&] {
        sqlite3_stmt *stmt = m_upsert->stmt.get();
        ResetOnExit reset(stmt);
        bindText(stmt, 1, utf8);
        sqlite3_bind_blob(stmt, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            fail(QStringLiteral("cannot write \"%1\": %2")
                     .arg(key, QString::fromUtf8(sqlite3_errmsg(m_db))));
        }
        // The trigger has just taken the key's number away; it gets the new one.
        setOrder(utf8, order);
    });
}

void KeyValueStore::completeOrder() {
    requireOrder();
    const auto waiting = prepare("SELECT 1 FROM kv_order WHERE sort_key IS NULL LIMIT 1");
    bool any = false;
    stepToEnd(waiting->stmt.get(), [&] { any = true; });
    if (!any)
        return;

    std::exception_ptr firstFailure;
    inTransaction(QStringLiteral("write the order"), [&] {
        std::vector<std::pair<QByteArray, qint64>> numbers;
        {
            const auto values = prepare("SELECT o.key, kv.value FROM kv_order AS o "
                                        "JOIN kv ON kv.key = o.key WHERE o.sort_key IS NULL");
            sqlite3_stmt *stmt = values->stmt.get();
            stepToEnd(stmt, [&] {
                const QByteArray utf8 = columnText(stmt, 0);
                const void *data = sqlite3_column_blob(stmt, 1);
                const int size = sqlite3_column_bytes(stmt, 1);
                try {
                    numbers.emplace_back(
                        utf8, m_orderOf(QString::fromUtf8(utf8),
                                        QByteArrayView(static_cast<const char *>(data), size)));
                } catch (...) {
                    // The others still get theirs, so that only this one is read again.
                    if (!firstFailure)
                        firstFailure = std::current_exception();
                }
            });
        }
        for (const auto &[utf8, order] : numbers)
            setOrder(utf8, order);
    });
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

std::vector<KeyValueStore::OrderedEntry>
KeyValueStore::orderedPage(const std::optional<OrderPosition> &after, int limit) const {
    requireOrder();
    sqlite3_stmt *stmt = after ? m_nextPage->stmt.get() : m_firstPage->stmt.get();
    ResetOnExit reset(stmt);
    if (after) {
        sqlite3_bind_int64(stmt, 1, after->order);
        bindText(stmt, 2, after->key.toUtf8());
        sqlite3_bind_int(stmt, 3, limit);
    } else {
        sqlite3_bind_int(stmt, 1, limit);
    }
    std::vector<OrderedEntry> page;
    page.reserve(size_t(std::max(0, limit)));
    stepToEnd(stmt, [&] {
        page.push_back({QString::fromUtf8(columnText(stmt, 0)), sqlite3_column_int64(stmt, 1),
                        columnBytes(stmt, 2)});
    });
    return page;
}

Store::Store() = default;
Store::~Store() = default;

QString Store::filePath(const QString &directory, const QString &name) {
    return QDir(directory).filePath(name + QStringLiteral(".sqlite"));
}

void Store::init(const QString &directory, Timing::ms busyTimeout) {
    if (isOpen())
        throw StoreError("the store is already open");
    const QString shown = QDir::toNativeSeparators(directory);
    if (directory.isEmpty())
        throw StoreError("no store directory given");
    if (!QDir().mkpath(directory) || !QFileInfo(directory).isDir()) {
        throw StoreError(
            QStringLiteral("cannot create store directory %1").arg(shown).toStdString());
    }
    QFile::setPermissions(directory, kPrivateDirectory);
    // The database files beside each store are made and removed as it is written.
    if (::access(QFile::encodeName(directory).constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        if (error == EACCES || error == EROFS) {
            throw StoreError(QStringLiteral("cannot write in the store directory %1: %2")
                                 .arg(shown, QString::fromLocal8Bit(strerror(error)))
                                 .toStdString(),
                             StoreError::Cause::Access);
        }
    }

    const auto openStore = [&](const char *name) {
        return std::make_unique<KeyValueStore>(filePath(directory, QLatin1String(name)),
                                               busyTimeout);
    };
    auto devices = openStore("devices");
    // The history is listed newest first, a page at a time.
    devices->keepOrder(&Devices::orderOf);
    auto settings = openStore("settings");
    auto updates = openStore("updates");
    auto profiles = openStore("profiles");

    m_directory = directory;
    m_devices = std::move(devices);
    m_settings = std::move(settings);
    m_updates = std::move(updates);
    m_profiles = std::move(profiles);
}

namespace {

KeyValueStore &opened(const std::unique_ptr<KeyValueStore> &store) {
    if (!store)
        throw StoreError("the store is not open");
    return *store;
}

} // namespace

KeyValueStore &Store::devices() const {
    return opened(m_devices);
}

KeyValueStore &Store::settings() const {
    return opened(m_settings);
}

KeyValueStore &Store::updates() const {
    return opened(m_updates);
}

KeyValueStore &Store::profiles() const {
    return opened(m_profiles);
}

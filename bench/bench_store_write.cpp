#include "benchresult.h"
#include "db/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

// The cost of one store write as the window's thread pays it: the store as it is (write-ahead
// log, synchronous=FULL: one flush a commit) against the same write through a rollback journal
// with synchronous=FULL (the store's earlier setting: journal, database and directory flushes).
// Each runs on a quiet disk and on a busy one, where another writer flushes a megabyte at a
// time to the same file system, as a laptop syncing files or installing updates does.
//
// Run: bench_store_write [-iterations N]; `sideBySide` measures the two in pairs and prints their
// RESULT lines (benchresult.h).
class BenchStoreWrite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeWithLog_data() { rows(); }
    void writeWithLog();
    void writeWithRollbackJournal_data() { rows(); }
    void writeWithRollbackJournal();
    void sideBySide_data() { rows(); }
    void sideBySide();

private:
    static void rows() {
        QTest::addColumn<bool>("busy");
        QTest::newRow("quiet disk") << false;
        QTest::newRow("busy disk") << true;
    }
};

namespace {

// Another program writing and flushing a file next to the store for as long as it lives.
class DiskLoad {
public:
    DiskLoad(const QString &directory, bool active) {
        if (!active)
            return;
        const QByteArray path = QFile::encodeName(directory + QStringLiteral("/load.bin"));
        m_thread = std::thread([this, path] {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const QByteArray block(1024 * 1024, 'l');
            while (!m_stop) {
                ::lseek(fd, 0, SEEK_SET);
                if (::write(fd, block.constData(), size_t(block.size())) < 0)
                    break;
                ::fdatasync(fd);
            }
            ::close(fd);
        });
    }
    ~DiskLoad() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

QByteArray value(int i) {
    // About the size of a history record.
    return QByteArray(180, char('a' + i % 26));
}

// The same table written through a rollback journal with synchronous=FULL.
class JournalStore {
public:
    explicit JournalStore(const QString &path) {
        if (sqlite3_open(QFile::encodeName(path), &m_db) != SQLITE_OK ||
            sqlite3_exec(m_db,
                         "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                         "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) "
                         "WITHOUT ROWID",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", -1,
                               &m_upsert, nullptr) != SQLITE_OK)
            qFatal("cannot make %s", qPrintable(path));
    }
    ~JournalStore() {
        sqlite3_finalize(m_upsert);
        sqlite3_close(m_db);
    }
    bool write(const QByteArray &bytes) {
        sqlite3_bind_text(m_upsert, 1, "record", -1, SQLITE_STATIC);
        sqlite3_bind_blob(m_upsert, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        const bool done = sqlite3_step(m_upsert) == SQLITE_DONE;
        sqlite3_reset(m_upsert);
        return done;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_upsert = nullptr;
};

// The disk, not /tmp's memory: a flush must reach the device to be measured.
QString benchDirectory() {
    return QDir::currentPath() + QStringLiteral("/bench-store-XXXXXX");
}

} // namespace

void BenchStoreWrite::writeWithLog() {
    QFETCH(bool, busy);
    QTemporaryDir dir(benchDirectory());
    KeyValueStore store(dir.filePath(QStringLiteral("settings.sqlite")));
    DiskLoad load(dir.path(), busy);
    int i = 0;
    QBENCHMARK {
        store.writeRaw(QStringLiteral("record"), value(i++));
    }
    QCOMPARE(store.readRaw(QStringLiteral("record")), value(i - 1));
}

void BenchStoreWrite::writeWithRollbackJournal() {
    QFETCH(bool, busy);
    QTemporaryDir dir(benchDirectory());
    JournalStore store(dir.filePath(QStringLiteral("settings.sqlite")));
    DiskLoad load(dir.path(), busy);
    int i = 0;
    QBENCHMARK {
        QVERIFY(store.write(value(i++)));
    }
}

void BenchStoreWrite::sideBySide() {
    QFETCH(bool, busy);
    QTemporaryDir dir(benchDirectory());
    KeyValueStore withLog(dir.filePath(QStringLiteral("settings.sqlite")));
    JournalStore withJournal(dir.filePath(QStringLiteral("journal.sqlite")));
    DiskLoad load(dir.path(), busy);
    int i = 0;
    const auto [log, journal] = bench::runPaired(
        100,
        [&] {
            return bench::timeMs([&] { withLog.writeRaw(QStringLiteral("record"), value(i++)); });
        },
        [&] {
            return bench::timeMs([&] {
                if (!withJournal.write(value(i++)))
                    qFatal("a write through the rollback journal failed");
            });
        });
    bench::printResult(busy ? "store_write_busy" : "store_write_quiet", log, journal);
}

QTEST_GUILESS_MAIN(BenchStoreWrite)
#include "bench_store_write.moc"

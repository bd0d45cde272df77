#include "benchresult.h"
#include "db/devices.h"
#include "db/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

// The cost of one store write as the window's thread pays it, against plain SQLite at the same
// durability: one INSERT OR REPLACE into the same table in write-ahead-log mode with
// synchronous=FULL, so that both are on disk when they return. Measured for a setting (the
// store's write) and for a monitor saved in the history (its record encoded, written and given
// its place in the history's order, in one transaction), on a quiet disk and on a busy one,
// where another writer flushes a megabyte at a time to the same file system, as a laptop
// syncing files or installing updates does.
//
// Run: bench_store_write [-iterations N]; `sideBySide` measures them in pairs and prints their
// RESULT lines (benchresult.h).
class BenchStoreWrite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeSetting_data() { rows(); }
    void writeSetting();
    void writePlainWal_data() { rows(); }
    void writePlainWal();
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

// The same table written by plain SQLite: write-ahead log, synchronous=FULL.
class PlainWal {
public:
    explicit PlainWal(const QString &path) {
        if (sqlite3_open(QFile::encodeName(path), &m_db) != SQLITE_OK ||
            sqlite3_exec(m_db,
                         "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                         "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) "
                         "WITHOUT ROWID",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", -1,
                               &m_upsert, nullptr) != SQLITE_OK)
            qFatal("cannot make %s", qPrintable(path));
    }
    ~PlainWal() {
        sqlite3_finalize(m_upsert);
        sqlite3_close(m_db);
    }
    bool write(const QByteArray &key, const QByteArray &bytes) {
        sqlite3_bind_text(m_upsert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(m_upsert, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        const bool done = sqlite3_step(m_upsert) == SQLITE_DONE;
        sqlite3_reset(m_upsert);
        return done;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_upsert = nullptr;
};

DeviceRecord monitor(int i) {
    return DeviceRecord{QStringLiteral("default"),
                        QStringLiteral("Room %1").arg(i),
                        QDateTime::currentDateTime(),
                        QStringLiteral("3f2a9c00e1b24d%1").arg(i % 100, 2, 10, QLatin1Char('0')),
                        QStringLiteral("CU-720"),
                        QStringLiteral("SN%1").arg(i, 8, 10, QLatin1Char('0')),
                        QStringLiteral("AA:BB:CC:00:00:01"),
                        std::nullopt};
}

// The disk, not /tmp's memory: a flush must reach the device to be measured.
QString benchDirectory() {
    return QDir::currentPath() + QStringLiteral("/bench-store-XXXXXX");
}

} // namespace

void BenchStoreWrite::writeSetting() {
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

void BenchStoreWrite::writePlainWal() {
    QFETCH(bool, busy);
    QTemporaryDir dir(benchDirectory());
    PlainWal store(dir.filePath(QStringLiteral("plain.sqlite")));
    DiskLoad load(dir.path(), busy);
    int i = 0;
    QBENCHMARK {
        QVERIFY(store.write("record", value(i++)));
    }
}

void BenchStoreWrite::sideBySide() {
    QFETCH(bool, busy);
    QTemporaryDir dir(benchDirectory());
    Store store;
    store.init(dir.filePath(QStringLiteral("store")));
    PlainWal plain(dir.filePath(QStringLiteral("plain.sqlite")));
    DiskLoad load(dir.path(), busy);
    const std::string disk = busy ? "busy" : "quiet";
    int i = 0;
    const auto [setting, plainSetting] = bench::runPaired(
        100,
        [&] {
            return bench::timeMs(
                [&] { store.settings().writeRaw(QStringLiteral("record"), value(i++)); });
        },
        [&] {
            return bench::timeMs([&] {
                if (!plain.write("record", value(i++)))
                    qFatal("a plain write failed");
            });
        });
    bench::printResult("store_setting_" + disk, setting, plainSetting);
    Devices devices(store);
    const auto [device, plainDevice] = bench::runPaired(
        100,
        [&] {
            const DeviceRecord record = monitor(i++);
            return bench::timeMs([&] { devices.saveDevice(record); });
        },
        [&] {
            const DeviceRecord record = monitor(i++);
            // The same record, encoded the same way, in one plain write.
            return bench::timeMs([&] {
                if (!plain.write(record.udid.toUtf8(),
                                 encodeValue(record.toStoredValue(), record.udid)))
                    qFatal("a plain write failed");
            });
        });
    bench::printResult("store_device_" + disk, device, plainDevice);
}

QTEST_GUILESS_MAIN(BenchStoreWrite)
#include "bench_store_write.moc"

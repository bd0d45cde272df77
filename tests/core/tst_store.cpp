#include "base/errors.h"
#include "db/devices.h"
#include "db/settings.h"
#include "db/store.h"
#include "db/updates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Set in the environment of a child copy of this suite: it writes to the store in the named
// directory, says "written" on its standard output and then waits to be killed.
const char writerSwitch[] = "NCT_STORE_WRITE_AND_WAIT";

std::unique_ptr<Store> openStore(const QString &dir) {
    auto store = std::make_unique<Store>();
    store->init(dir);
    return store;
}

DeviceRecord sampleRecord() {
    return DeviceRecord{QStringLiteral("default"),
                        QStringLiteral("Lobby"),
                        QDateTime(QDate(2024, 3, 1), QTime(14, 5, 7, 250)),
                        QStringLiteral("udid-1"),
                        QStringLiteral("CU-720"),
                        QStringLiteral("SN0001"),
                        QStringLiteral("AA:BB:CC:DD:EE:FF"),
                        std::nullopt};
}

int writeAndWaitToBeKilled(const QString &dir) {
    Store store;
    store.init(dir);
    Settings settings(store);
    settings.setLanguage(QStringLiteral("fr_FR"));
    settings.acceptEula();
    settings.setDebug();
    Updates(store).setCheckedVersion(QStringLiteral("2.8.0"));
    Devices(store).saveDevice(sampleRecord());
    std::fputs("written\n", stdout);
    std::fflush(stdout);
    // The parent kills this process; give up after a minute so that a failed test leaves no
    // process behind.
    QThread::sleep(60);
    return 3;
}

// Another writer on a store file, on a connection and thread of its own (as another process
// would be): takes the file's write lock, writes `value` under `key`, and holds the lock until
// release() or until `holdFor` has passed, whichever comes first; then commits.
class LockHolder {
public:
    LockHolder(const QString &path, const QByteArray &key, const QByteArray &value,
               std::chrono::milliseconds holdFor)
        : m_thread([this, path = QFile::encodeName(path), key, value, holdFor] {
            sqlite3 *db = nullptr;
            bool ok = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
                          SQLITE_OK &&
                      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_stmt *stmt = nullptr;
            ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv VALUES (?1, ?2)", -1,
                                          &stmt, nullptr) == SQLITE_OK;
            if (ok) {
                sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
                sqlite3_bind_blob(stmt, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
                ok = sqlite3_step(stmt) == SQLITE_DONE;
            }
            sqlite3_finalize(stmt);
            m_held.set_value(ok);
            m_release.get_future().wait_for(holdFor);
            m_committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db);
        }) {}
    ~LockHolder() { join(); }

    // Whether the lock is held (waits until the thread has tried).
    bool held() { return m_heldFuture.get(); }
    void release() {
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }
    // After the destructor's join or a wait: whether its own write went in.
    bool committed() const { return m_committed; }
    void join() {
        release();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::promise<bool> m_held;
    std::future<bool> m_heldFuture = m_held.get_future();
    std::promise<void> m_release;
    bool m_released = false;
    std::atomic<bool> m_committed{false};
    std::thread m_thread;
};

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The bytes of a SQLite database made by running `sql` in a fresh file.
QByteArray sqliteFileWith(const char *sql) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.sqlite"));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK ? readAll(path) : QByteArray();
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstRunDefaults();
    void languageRoundTrip_data();
    void languageRoundTrip();
    void languageWithoutSeparatorFails();
    void wrongTypedValueFails_data();
    void wrongTypedValueFails();
    void flagsStaySet();
    void checkedVersionIsReplaced();
    void writesSurviveKilledProcess();
    void notAStoreIsLeftUntouched_data();
    void notAStoreIsLeftUntouched();
    void emptyFileBecomesStore();
    void uncreatableDirectoryFails_data();
    void uncreatableDirectoryFails();
    void viewsNeedOpenStore();
    void storeIsPrivate_data();
    void storeIsPrivate();
    void writesGoThroughTheLog();
    void permissionsAreNotDamage_data();
    void permissionsAreNotDamage();
    void writesOfAnotherProcessAreSeen();
    void writerWaitsForAnotherWriter_data();
    void writerWaitsForAnotherWriter();
    void writerGivesUpAfterItsTimeout();
};

void TestStore::firstRunDefaults() {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("app/norvessa_configuration_tool"));
    Store store;
    QVERIFY(!store.isOpen());
    store.init(dir);
    QVERIFY(store.isOpen());

    Settings settings(store);
    QCOMPARE(settings.getLanguage(), std::make_pair(QStringLiteral("en"), QStringLiteral("US")));
    QCOMPARE(settings.getEula(), false);
    QCOMPARE(settings.getDebug(), false);
    QCOMPARE(Updates(store).getCheckedVersion(), std::nullopt);
    QVERIFY(Devices(store).listDevices().isEmpty());

    // The stores; while they are open their write-ahead logs lie beside them.
    const QStringList files =
        QDir(dir).entryList({QStringLiteral("*.sqlite")}, QDir::Files, QDir::Name);
    QCOMPARE(files,
             QStringList({QStringLiteral("devices.sqlite"), QStringLiteral("profiles.sqlite"),
                          QStringLiteral("settings.sqlite"), QStringLiteral("updates.sqlite")}));
}

void TestStore::languageRoundTrip_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("country");

    QTest::newRow("Chinese, script code") << "zh_Hans"
                                          << "zh"
                                          << "Hans";
    QTest::newRow("French") << "fr_FR"
                            << "fr"
                            << "FR";
    QTest::newRow("English") << "en_US"
                             << "en"
                             << "US";
}

void TestStore::languageRoundTrip() {
    QFETCH(QString, stored);
    QFETCH(QString, language);
    QFETCH(QString, country);

    QTemporaryDir tmp;
    {
        auto store = openStore(tmp.path());
        Settings(*store).setLanguage(stored);
        QCOMPARE(Settings(*store).getLanguage(), std::make_pair(language, country));
    }
    auto reopened = openStore(tmp.path());
    QCOMPARE(Settings(*reopened).getLanguage(), std::make_pair(language, country));
}

void TestStore::languageWithoutSeparatorFails() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Settings settings(*store);
    settings.setLanguage(QStringLiteral("english"));
    try {
        settings.getLanguage();
        QFAIL("a language without \"_\" was split");
    } catch (const FormatError &e) {
        QCOMPARE(e.member(), std::string("language"));
        QVERIFY2(QByteArray(e.what()).contains("english"), e.what());
    }
}

void TestStore::wrongTypedValueFails_data() {
    QTest::addColumn<QString>("storeName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    const auto encoded = [](const StoredValue &v) { return encodeValue(v, QString()); };
    QTest::newRow("eula holds a text")
        << "settings"
        << "eula" << encoded(QStringLiteral("yes")) << "expected boolean, found text";
    QTest::newRow("debug holds an integer")
        << "settings"
        << "debug" << encoded(qint64(1)) << "expected boolean, found integer";
    QTest::newRow("language holds a boolean")
        << "settings"
        << "language" << encoded(true) << "expected text, found boolean";
    QTest::newRow("checked_version holds a real")
        << "updates"
        << "checked_version" << encoded(2.8) << "expected text, found real";
    QTest::newRow("eula holds an unknown type byte")
        << "settings"
        << "eula" << QByteArray("\x7f", 1) << "unknown value type";
    QTest::newRow("debug holds a truncated boolean")
        << "settings"
        << "debug" << QByteArray("\x01", 1) << "Not enough bytes available.";
    QTest::newRow("checked_version holds a truncated text") << "updates"
                                                            << "checked_version"
                                                            << QByteArray("\x04\x05\x00\x00\x00"
                                                                          "2.8",
                                                                          8)
                                                            << "Not enough bytes available.";
    QTest::newRow("language holds malformed UTF-8")
        << "settings"
        << "language" << QByteArray("\x04\x02\x00\x00\x00\xc3\x28", 7) << "not valid UTF-8";
    QTest::newRow("eula followed by stray bytes")
        << "settings"
        << "eula" << QByteArray("\x01\x01\x00", 3) << "unexpected bytes";
}

void TestStore::wrongTypedValueFails() {
    QFETCH(QString, storeName);
    QFETCH(QString, key);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);

    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    KeyValueStore &raw =
        storeName == QLatin1String("updates") ? store->updates() : store->settings();
    raw.writeRaw(key, bytes);

    Settings settings(*store);
    Updates updates(*store);
    try {
        if (key == QLatin1String("eula"))
            settings.getEula();
        else if (key == QLatin1String("debug"))
            settings.getDebug();
        else if (key == QLatin1String("language"))
            settings.getLanguage();
        else
            updates.getCheckedVersion();
        QFAIL("a wrongly stored value was read");
    } catch (const FormatError &e) {
        QCOMPARE(QString::fromStdString(e.member()), key);
        QVERIFY2(QString::fromUtf8(e.what()).contains(problem), e.what());
    }
}

void TestStore::flagsStaySet() {
    QTemporaryDir tmp;
    {
        auto store = openStore(tmp.path());
        Settings settings(*store);
        settings.acceptEula();
        settings.acceptEula();
        settings.setDebug();
        settings.setDebug();
        QVERIFY(settings.getEula());
        QVERIFY(settings.getDebug());
    }
    auto reopened = openStore(tmp.path());
    QVERIFY(Settings(*reopened).getEula());
    QVERIFY(Settings(*reopened).getDebug());
    QCOMPARE(reopened->settings().keys(),
             QStringList({QStringLiteral("debug"), QStringLiteral("eula")}));
}

void TestStore::checkedVersionIsReplaced() {
    QTemporaryDir tmp;
    {
        auto store = openStore(tmp.path());
        Updates updates(*store);
        updates.setCheckedVersion(QStringLiteral("2.7.0"));
        updates.setCheckedVersion(QStringLiteral("2.8.0"));
        QCOMPARE(updates.getCheckedVersion(), QStringLiteral("2.8.0"));
    }
    auto reopened = openStore(tmp.path());
    QCOMPARE(Updates(*reopened).getCheckedVersion(), QStringLiteral("2.8.0"));
    QCOMPARE(reopened->updates().keys(), QStringList{QStringLiteral("checked_version")});
}

void TestStore::writesSurviveKilledProcess() {
    QTemporaryDir tmp;
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(writerSwitch), tmp.path());
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(writer.waitForStarted());

    QByteArray said;
    while (!said.contains("written\n") && writer.waitForReadyRead(30000))
        said += writer.readAllStandardOutput();
    QVERIFY2(said.contains("written\n"), said.constData());

    writer.kill();
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    // Besides the stores only their write-ahead logs (and the logs' index) may be left.
    const QStringList files = QDir(tmp.path()).entryList(QDir::Files, QDir::Name);
    for (const char *name : {"devices", "settings", "updates", "profiles"}) {
        QVERIFY(files.contains(QLatin1String(name) + QStringLiteral(".sqlite")));
        QVERIFY(!files.contains(QLatin1String(name) + QStringLiteral(".sqlite-journal")));
    }
    for (const QString &file : files)
        QVERIFY2(file.contains(QStringLiteral(".sqlite")), qPrintable(file));

    // Any reader of the files sees the writes, the store itself included.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(Store::filePath(tmp.path(), "updates")).constData(),
                             &db, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM kv WHERE key = 'checked_version'", -1, &stmt,
                       nullptr);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    auto store = openStore(tmp.path());
    Settings settings(*store);
    QCOMPARE(settings.getLanguage(), std::make_pair(QStringLiteral("fr"), QStringLiteral("FR")));
    QVERIFY(settings.getEula());
    QVERIFY(settings.getDebug());
    QCOMPARE(Updates(*store).getCheckedVersion(), QStringLiteral("2.8.0"));
    QCOMPARE(Devices(*store).listDevices(), QList<DeviceRecord>{sampleRecord()});
}

void TestStore::notAStoreIsLeftUntouched_data() {
    QTest::addColumn<QString>("storeName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");

    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "This is a shopping list, not a database.\n";
    QByteArray noise(8192, Qt::Uninitialized);
    quint32 state = 12345;
    for (char &c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    QByteArray fakeHeader = QByteArray("SQLite format 3", 16) + noise;

    const QByteArray foreign = sqliteFileWith("CREATE TABLE notes (id INTEGER, body TEXT);"
                                              "INSERT INTO notes VALUES (1, 'keep me');");
    const QByteArray wrongTypes = sqliteFileWith("CREATE TABLE kv (key INTEGER PRIMARY KEY, "
                                                 "value TEXT)");
    const QByteArray extraColumn = sqliteFileWith("CREATE TABLE kv (key TEXT PRIMARY KEY, "
                                                  "value BLOB, stamp INTEGER)");
    const QByteArray noKey = sqliteFileWith("CREATE TABLE kv (key TEXT, value BLOB)");
    QVERIFY(!foreign.isEmpty() && !wrongTypes.isEmpty() && !extraColumn.isEmpty() &&
            !noKey.isEmpty());

    QTest::newRow("devices: text") << "devices" << text << "not a database";
    QTest::newRow("settings: text") << "settings" << text << "not a database";
    QTest::newRow("updates: random bytes") << "updates" << noise << "not a database";
    QTest::newRow("devices: database header, then noise") << "devices" << fakeHeader << "";
    QTest::newRow("settings: another program's database")
        << "settings" << foreign << "no store table";
    QTest::newRow("updates: kv with the wrong column types")
        << "updates" << wrongTypes << "columns of a store";
    QTest::newRow("devices: kv with an extra column")
        << "devices" << extraColumn << "columns of a store";
    QTest::newRow("settings: kv without a primary key")
        << "settings" << noKey << "columns of a store";
}

void TestStore::notAStoreIsLeftUntouched() {
    QFETCH(QString, storeName);
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);

    QTemporaryDir tmp;
    const QString path = Store::filePath(tmp.path(), storeName);
    QVERIFY(writeAll(path, content));
    const QStringList before = QDir(tmp.path()).entryList(QDir::Files);

    Store store;
    try {
        store.init(tmp.path());
        QFAIL("a file that is not a store was opened");
    } catch (const StoreError &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(path), e.what());
        QVERIFY2(message.contains(problem), e.what());
    }
    QVERIFY(!store.isOpen());

    QCOMPARE(readAll(path), content);
    // No journal or other file appeared beside it; the stores opened before it may exist.
    const QStringList after = QDir(tmp.path()).entryList(QDir::Files);
    for (const QString &file : after) {
        QVERIFY2(before.contains(file) || file == QLatin1String("devices.sqlite") ||
                     file == QLatin1String("settings.sqlite"),
                 qPrintable(file));
    }
    if (storeName == QLatin1String("devices"))
        QCOMPARE(after, before);
}

void TestStore::emptyFileBecomesStore() {
    QTemporaryDir tmp;
    QVERIFY(writeAll(Store::filePath(tmp.path(), QStringLiteral("settings")), QByteArray()));
    {
        auto store = openStore(tmp.path());
        Settings(*store).acceptEula();
    }
    auto reopened = openStore(tmp.path());
    QVERIFY(Settings(*reopened).getEula());
}

void TestStore::uncreatableDirectoryFails_data() {
    QTest::addColumn<QString>("relativeDir");

    QTest::newRow("the directory is a file") << "blocker";
    QTest::newRow("a parent is a file") << "blocker/norvessa_configuration_tool";
}

void TestStore::uncreatableDirectoryFails() {
    QFETCH(QString, relativeDir);

    QTemporaryDir tmp;
    QVERIFY(writeAll(tmp.filePath(QStringLiteral("blocker")), "in the way"));
    const QString dir = tmp.filePath(relativeDir);

    Store store;
    try {
        store.init(dir);
        QFAIL("a store was opened where no directory can be");
    } catch (const StoreError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(dir), e.what());
    }
    QVERIFY(!store.isOpen());
    QCOMPARE(readAll(tmp.filePath(QStringLiteral("blocker"))), QByteArray("in the way"));
}

void TestStore::viewsNeedOpenStore() {
    Store store;
    QVERIFY_THROWS_EXCEPTION(StoreError, Settings(store).getEula());
    QVERIFY_THROWS_EXCEPTION(StoreError, Updates(store).setCheckedVersion(QStringLiteral("1")));
    QVERIFY_THROWS_EXCEPTION(StoreError, Devices(store).listDevices());
}

void TestStore::storeIsPrivate_data() {
    QTest::addColumn<bool>("existing"); // files left open to everyone by an earlier version
    QTest::newRow("first run") << false;
    QTest::newRow("earlier store readable by all") << true;
}

void TestStore::storeIsPrivate() {
    QFETCH(bool, existing);
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("docs/norvessa_configuration_tool"));
    const auto everyone = QFileDevice::Permissions(0x7755); // rwxr-xr-x for every class
    if (existing) {
        openStore(dir).reset();
        QVERIFY(QFile::setPermissions(dir, everyone));
        for (const QString &file : QDir(dir).entryList(QDir::Files))
            QVERIFY(
                QFile::setPermissions(QDir(dir).filePath(file), QFileDevice::Permissions(0x6644)));
    }
    auto store = openStore(dir);
    Settings(*store).setLanguage(QStringLiteral("fr_FR"));
    Devices(*store).saveDevice(sampleRecord());

    const auto mode = [](const QString &path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    };
    QCOMPARE(mode(dir), 0700u);
    const QStringList files = QDir(dir).entryList(QDir::Files);
    QVERIFY(files.size() >= 3);
    for (const QString &file : files)
        QVERIFY2(mode(QDir(dir).filePath(file)) == 0600u, qPrintable(file));
    // The parent the store's directory was made in keeps its own permissions.
    QVERIFY(mode(tmp.filePath(QStringLiteral("docs"))) != 0700u || existing);
}

void TestStore::permissionsAreNotDamage_data() {
    QTest::addColumn<QString>("storeName");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("says");

    QTest::newRow("settings read-only") << "settings" << 0400
                                        << "cannot be written: the file is "
                                           "read-only for this user";
    QTest::newRow("devices read-only") << "devices" << 0444 << "cannot be written";
    QTest::newRow("devices unreadable") << "devices" << 0200 << "cannot be read: permission denied";
}

// A store file this user may not write is whole: the error says so, apart from damage, and the
// file stays as it was.
void TestStore::permissionsAreNotDamage() {
    QFETCH(QString, storeName);
    QFETCH(int, mode);
    QFETCH(QString, says);
    if (::geteuid() == 0)
        QSKIP("running with the right to write any file");
    QTemporaryDir tmp;
    {
        auto store = openStore(tmp.path());
        Settings(*store).setLanguage(QStringLiteral("fr_FR"));
        Devices(*store).saveDevice(sampleRecord());
    }
    const QString path = Store::filePath(tmp.path(), storeName);
    const QByteArray before = readAll(path);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    Store store;
    try {
        store.init(tmp.path());
        QFAIL("a store that may not be written was opened");
    } catch (const StoreError &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(path) && message.contains(says), e.what());
        QVERIFY(e.cause() == StoreError::Cause::Access);
    }
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    QCOMPARE(readAll(path), before);
    // Damage is still told apart.
    QVERIFY(writeAll(path, QByteArray(512, 'x')));
    try {
        Store().init(tmp.path());
        QFAIL("a damaged store was opened");
    } catch (const StoreError &e) {
        QVERIFY(e.cause() == StoreError::Cause::Other);
    }
}

void TestStore::writesGoThroughTheLog() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Settings(*store).acceptEula();
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(Store::filePath(tmp.path(), "settings")).constData(),
                             &db, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
             QByteArray("wal"));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void TestStore::writesOfAnotherProcessAreSeen() {
    QTemporaryDir tmp;
    // Open before the other process writes, as the window is open while a batch run saves.
    auto store = openStore(tmp.path());
    QVERIFY(store->settings().keys().isEmpty());
    QCOMPARE(store->devices().size(), 0);
    QVERIFY(!Devices(*store).getDevice(QStringLiteral("udid-1")));

    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(writerSwitch), tmp.path());
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(writer.waitForStarted());
    QByteArray said;
    while (!said.contains("written\n") && writer.waitForReadyRead(30000))
        said += writer.readAllStandardOutput();
    QVERIFY2(said.contains("written\n"), said.constData());

    // The next read of every kind sees the other process's writes.
    QVERIFY(store->settings().contains(QStringLiteral("language")));
    QCOMPARE(store->settings().keys(), (QStringList{QStringLiteral("debug"), QStringLiteral("eula"),
                                                    QStringLiteral("language")}));
    QCOMPARE(store->devices().size(), 1);
    QCOMPARE(Settings(*store).getLanguage(),
             std::make_pair(QStringLiteral("fr"), QStringLiteral("FR")));
    QCOMPARE(Updates(*store).getCheckedVersion(), QStringLiteral("2.8.0"));
    QCOMPARE(Devices(*store).getDevice(QStringLiteral("udid-1")), sampleRecord());
    QCOMPARE(Devices(*store).listDevices(), QList<DeviceRecord>{sampleRecord()});
    // In the order of the history too, with its place given by the writer.
    const auto page = store->devices().orderedPage(std::nullopt, 10);
    QCOMPARE(page.size(), size_t(1));
    QCOMPARE(page[0].key, QStringLiteral("udid-1"));
    QCOMPARE(page[0].order, sampleRecord().updated_at.toMSecsSinceEpoch());

    writer.kill();
    QVERIFY(writer.waitForFinished());
}

void TestStore::writerWaitsForAnotherWriter_data() {
    QTest::addColumn<bool>("remove"); // the waiting write is a removal
    QTest::newRow("write") << false;
    QTest::newRow("remove") << true;
}

void TestStore::writerWaitsForAnotherWriter() {
    QFETCH(bool, remove);
    QTemporaryDir tmp;
    Store store;
    store.init(tmp.path(), std::chrono::seconds(10));
    KeyValueStore &kv = store.settings();
    kv.writeRaw(QStringLiteral("shared"), "before");
    // The other writer holds the lock for a while, well within this store's time-out, and
    // writes the same key: the waiting write must come after it, not fail.
    LockHolder other(Store::filePath(tmp.path(), QStringLiteral("settings")), "shared", "other",
                     std::chrono::milliseconds(400));
    QVERIFY(other.held());
    if (remove)
        kv.remove(QStringLiteral("shared"));
    else
        kv.writeRaw(QStringLiteral("shared"), "mine");
    other.join();
    QVERIFY(other.committed());
    Store reopened;
    reopened.init(tmp.path());
    QCOMPARE(reopened.settings().readRaw(QStringLiteral("shared")),
             remove ? std::nullopt : std::optional<QByteArray>("mine"));
}

void TestStore::writerGivesUpAfterItsTimeout() {
    QTemporaryDir tmp;
    Store store;
    const auto timeout = std::chrono::milliseconds(150);
    store.init(tmp.path(), timeout);
    Devices devices(store);
    // Held until this test lets go, whatever the time.
    LockHolder other(Store::filePath(tmp.path(), QStringLiteral("devices")), "other", "x",
                     std::chrono::minutes(5));
    QVERIFY(other.held());
    QElapsedTimer clock;
    clock.start();
    const QString message = [&] {
        try {
            devices.saveDevice(sampleRecord());
        } catch (const StoreError &error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("<no error>");
    }();
    const qint64 waited = clock.elapsed();
    other.join();
    QVERIFY2(message.contains(QStringLiteral("devices.sqlite")) &&
                 message.contains(QStringLiteral("cannot write")) &&
                 message.contains(QStringLiteral("locked")),
             qPrintable(message));
    // It waited for the lock first (SQLite sleeps out the whole time-out before it gives up).
    QVERIFY2(waited >= timeout.count() - 10, qPrintable(QString::number(waited)));
    // Nothing of the failed write is left, and the store takes the next one.
    QVERIFY(!devices.getDevice(QStringLiteral("udid-1")));
    devices.saveDevice(sampleRecord());
    QVERIFY(devices.getDevice(QStringLiteral("udid-1")));
}

int main(int argc, char *argv[]) {
    const QByteArray writerDir = qgetenv(writerSwitch);
    if (!writerDir.isEmpty())
        return writeAndWaitToBeKilled(QString::fromLocal8Bit(writerDir));

    QCoreApplication app(argc, argv);
    TestStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store.moc"

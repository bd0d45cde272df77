/*
 * Tests the device history that Devices keeps on top of a Store opened over a temporary directory.
 * The store is reopened to show what reached disk. Records are saved, replaced, deleted and listed
 * in the UTF-8 byte order of their udid, and their stored bytes are pinned exactly. Bytes written
 * with writeRaw must make reads throw FormatError naming the key, while unknown fields, absent
 * MACs and reordered fields are accepted. The store's newest-first order is walked page by page.
 * EarlierVersion writes the same SQLite file through the bare kv table to show that completeOrder
 * later places what the order has not seen. A last test holds briefOf to the full decoder's
 * results.
 */
#include "base/errors.h"
#include "db/devices.h"
#include "db/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sqlite3.h>

namespace {

// Every call builds a separate Store over the same directory, so a test can drop one and open
// another to check what persisted.
std::unique_ptr<Store> openStore(const QString &dir) {
    auto store = std::make_unique<Store>();
    store->init(dir);
    return store;
}

// The time is local and carries 250 ms, which readByNewStore checks survive a round trip. sn is
// "SN-" plus the udid, so records with different udids also differ in sn.
DeviceRecord record(const QString &udid, const QString &name = QStringLiteral("Lobby")) {
    return DeviceRecord{QStringLiteral("default"),
                        name,
                        QDateTime(QDate(2024, 3, 1), QTime(14, 5, 7, 250)),
                        udid,
                        QStringLiteral("AV-410"),
                        QStringLiteral("SN-") + udid,
                        QStringLiteral("AA:BB:CC:DD:EE:01"),
                        QStringLiteral("AA:BB:CC:DD:EE:02")};
}

// Projects records to their udids, so that list order can be compared without the other fields.
QStringList udids(const QList<DeviceRecord> &records) {
    QStringList result;
    for (const DeviceRecord &r : records)
        result.append(r.udid);
    return result;
}

// The fields of a complete, readable record (udid "dev"), to be altered by each case.
std::vector<StoredField> goodFields() {
    // Field numbers 0 to 7 stand for project, name, updated_at, udid, model, sn, wifi_mac and
    // ethernet_mac, as the names in unreadableRecordFails_data show. The time is milliseconds
    // since the epoch, and toleratedRecords expects the same value back.
    return {
        {0, QStringLiteral("default")},
        {1, QStringLiteral("Lobby")},
        {2, QDateTime::fromMSecsSinceEpoch(1700000000000)},
        {3, QStringLiteral("dev")},
        {4, QStringLiteral("CU-720")},
        {5, QStringLiteral("SN9")},
        {6, QStringLiteral("AA:BB:CC:DD:EE:FF")},
        {7, std::monostate{}},
    };
}

// Type 1 is the record type a device must have; passing another type makes the "another record
// type" rows.
QByteArray encodedRecord(std::vector<StoredField> fields, std::uint8_t type = 1) {
    return encodeValue(StoredRecord{type, std::move(fields)}, QString());
}

// Removes every field with that number, so the result lacks the field entirely, as opposed to
// holding a null.
std::vector<StoredField> without(std::uint8_t number) {
    std::vector<StoredField> fields = goodFields();
    std::erase_if(fields, [number](const StoredField &f) { return f.number == number; });
    return fields;
}

// Replaces the value of the field with that number and keeps its position. A number not in
// goodFields leaves the list unchanged.
std::vector<StoredField> with(std::uint8_t number, const StoredValue &value) {
    std::vector<StoredField> fields = goodFields();
    for (StoredField &f : fields) {
        if (f.number == number)
            f.value = value;
    }
    return fields;
}

// Runs `read`, which must throw FormatError naming `key` with `problem` in its message.
template <typename Read> bool failsWith(Read read, const QString &key, const QString &problem) {
    // Any exception other than FormatError passes through to QtTest. Key and message are both
    // checked: the key must equal member() exactly, and problem only needs to be a substring of
    // what().
    try {
        read();
    } catch (const FormatError &e) {
        const QString message = QString::fromUtf8(e.what());
        if (QString::fromStdString(e.member()) == key && message.contains(problem))
            return true;
        // The warning shows in the test log which error actually came, since the QVERIFY around
        // this only reports false.
        qWarning("unexpected error: %s", e.what());
        return false;
    }
    qWarning("no error");
    return false;
}

DeviceRecord recordAt(const QString &udid, const QDateTime &at) {
    DeviceRecord r = record(udid);
    r.updated_at = at;
    return r;
}

// Encodes the record the way it is stored under its udid key, for writing outside Devices through
// writeRaw or EarlierVersion.
QByteArray encoded(const DeviceRecord &r) {
    return encodeValue(r.toStoredValue(), r.udid);
}

// The devices file as an earlier version of the tool made and writes it: the table "kv" alone,
// written with the same statements; and the check of the file's shape it makes when it opens.
class EarlierVersion {
public:
    // WAL journaling is switched on, and kv is created only if absent, so opening a file the store
    // already made leaves its tables in place.
    explicit EarlierVersion(const QString &path) {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        exec("PRAGMA journal_mode=WAL");
        exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) "
             "WITHOUT ROWID");
    }
    ~EarlierVersion() { sqlite3_close(m_db); }

    bool write(const QString &key, const QByteArray &value) {
        // INSERT OR REPLACE overwrites a row with the same key, just as saving a record again
        // does.
        return run("INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", key, &value);
    }
    bool remove(const QString &key) { return run("DELETE FROM kv WHERE key = ?1", key, nullptr); }

    // Its shape check: "kv" with exactly the columns key TEXT (the primary key) and value BLOB.
    bool acceptsShape() {
        sqlite3_stmt *stmt = nullptr;
        // table_info yields one row per column, where column 1 is the name, 2 the declared type
        // and 5 the primary-key position. Each becomes a string like "key TEXT 1", and the list
        // must match in both content and order.
        sqlite3_prepare_v2(m_db, "PRAGMA main.table_info(kv)", -1, &stmt, nullptr);
        QStringList columns;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            columns.append(QStringLiteral("%1 %2 %3")
                               .arg(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)),
                                    reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2)))
                               .arg(sqlite3_column_int(stmt, 5)));
        }
        sqlite3_finalize(stmt);
        // Any extra column in kv, or a change of type or key, makes this false. So the store must
        // leave kv's shape as it is for the earlier version to keep opening the file.
        return columns == QStringList{QStringLiteral("key TEXT 1"), QStringLiteral("value BLOB 0")};
    }

private:
    void exec(const char *sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // The key is always bound as parameter 1. The value is bound as parameter 2 only for the
    // insert, so remove passes nullptr.
    bool run(const char *sql, const QString &key, const QByteArray *value) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
        const QByteArray utf8 = key.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 and the caller's array may go
        // before the statement runs.
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (value)
            sqlite3_bind_blob(stmt, 2, value->constData(), int(value->size()), SQLITE_TRANSIENT);
        // Success means the statement ran to completion. The statement is finalized either way
        // before the result is returned.
        const bool done = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_finalize(stmt);
        return done;
    }

    sqlite3 *m_db = nullptr;
};

// Every key of the store's order, newest first, read `pageSize` at a time.
QStringList newestFirst(KeyValueStore &store, int pageSize) {
    // Walks the order by position rather than by offset: each next page starts after the (order,
    // key) pair of the previous page's last entry.
    QStringList keys;
    std::optional<KeyValueStore::OrderPosition> after;
    for (;;) {
        const auto page = store.orderedPage(after, pageSize);
        for (const auto &entry : page)
            keys.append(entry.key);
        // A page shorter than pageSize ends the walk. With 8 records and pages of 8, a second,
        // empty page is fetched and ends it.
        if (page.size() < size_t(pageSize))
            return keys;
        after = KeyValueStore::OrderPosition{page.back().order, page.back().key};
    }
}

} // namespace

class TestDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyStore();
    void readByNewStore();
    void saveAgainReplaces();
    void absentEthernetMac();
    void storedLayout();
    void deleteDevice();
    void listedInUdidOrder();
    void invalidTimeIsNotSaved();
    void truncatedRecordFails();
    void unreadableRecordFails_data();
    void unreadableRecordFails();
    void toleratedRecords_data();
    void toleratedRecords();
    void orderedPagesWalkEveryRecordOnce_data();
    void orderedPagesWalkEveryRecordOnce();
    void earlierFileIsMigrated();
    void unreadableRecordGetsNoPlace();
    void briefReadsAsTheWholeRecord_data();
    void briefReadsAsTheWholeRecord();
};

// A new store has no records, and getDevice of an unknown udid returns an empty optional rather
// than throwing.
void TestDevices::emptyStore() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    QCOMPARE(devices.listDevices(), QList<DeviceRecord>());
    QVERIFY(!devices.getDevice(QStringLiteral("udid-1")));
}

// The inner scope destroys the first store before a second one opens the same directory, so the
// reads come from disk. The name mixes accented and CJK characters to check that text round-trips.
void TestDevices::readByNewStore() {
    QTemporaryDir tmp;
    DeviceRecord first = record(QStringLiteral("udid-1"));
    first.name = QStringLiteral("Salle de réunion 会议室");
    const DeviceRecord second = record(QStringLiteral("udid-2"));
    {
        auto store = openStore(tmp.path());
        Devices(*store).saveDevice(first);
        Devices(*store).saveDevice(second);
    }
    auto store = openStore(tmp.path());
    Devices devices(*store);
    const std::optional<DeviceRecord> got = devices.getDevice(QStringLiteral("udid-1"));
    QVERIFY(got);
    QCOMPARE(*got, first);
    // Reading restores the time as local time with its milliseconds, not just the same instant.
    QCOMPARE(got->updated_at.timeSpec(), Qt::LocalTime);
    QCOMPARE(got->updated_at.time(), QTime(14, 5, 7, 250));
    QCOMPARE(devices.listDevices(), (QList<DeviceRecord>{first, second}));
}

void TestDevices::saveAgainReplaces() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    DeviceRecord old = record(QStringLiteral("udid-1"), QStringLiteral("Old name"));
    old.project = QStringLiteral("first project");
    devices.saveDevice(old);

    // This saveDevice overload takes no time but stamps updated_at itself, so the result must fall
    // between before and after and be later than the first save.
    const QDateTime before = QDateTime::currentDateTime();
    devices.saveDevice(QStringLiteral("second project"), QStringLiteral("New name"),
                       QStringLiteral("udid-1"), QStringLiteral("CU-720D"), QStringLiteral("SN2"),
                       QStringLiteral("11:22:33:44:55:66"), QStringLiteral("11:22:33:44:55:67"));
    const QDateTime after = QDateTime::currentDateTime();

    const QList<DeviceRecord> all = devices.listDevices();
    QCOMPARE(all.size(), 1);
    const DeviceRecord &now = all.first();
    QCOMPARE(now.project, QStringLiteral("second project"));
    QCOMPARE(now.name, QStringLiteral("New name"));
    QCOMPARE(now.model, QStringLiteral("CU-720D"));
    QCOMPARE(now.sn, QStringLiteral("SN2"));
    QCOMPARE(now.wifi_mac, QStringLiteral("11:22:33:44:55:66"));
    QCOMPARE(now.ethernet_mac, QStringLiteral("11:22:33:44:55:67"));
    QVERIFY(now.updated_at >= before && now.updated_at <= after);
    QVERIFY(now.updated_at > old.updated_at);
    // Saving the same udid replaced the record instead of adding one, so the raw store holds a
    // single key.
    QCOMPARE(store->devices().keys(), QStringList{QStringLiteral("udid-1")});
}

void TestDevices::absentEthernetMac() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    // Passing std::nullopt for the Ethernet MAC must read back as nullopt, both from listDevices
    // and from getDevice.
    devices.saveDevice(QStringLiteral("default"), QStringLiteral("Hall"), QStringLiteral("udid-9"),
                       QStringLiteral("AV-410"), QStringLiteral("SN9"),
                       QStringLiteral("AA:BB:CC:00:11:22"), std::nullopt);

    const QList<DeviceRecord> all = devices.listDevices();
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().udid, QStringLiteral("udid-9"));
    QCOMPARE(all.first().wifi_mac, QStringLiteral("AA:BB:CC:00:11:22"));
    QCOMPARE(all.first().ethernet_mac, std::nullopt);
    QCOMPARE(devices.getDevice(QStringLiteral("udid-9")), all.first());
}

void TestDevices::storedLayout() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(0x0102030405LL);
    // ethernet_mac is nullopt, so the expected bytes end with a null field for it rather than
    // leaving the field out.
    Devices(*store).saveDevice(DeviceRecord{"p", "n", at, "u", "m", "s", "w", std::nullopt});

    // text(c) is the stored form of a one-character text, which the field values below all use.
    const auto text = [](char c) { return QByteArray("\x04\x01\x00\x00\x00", 5) + c; };
    const QByteArray expected = QByteArray("\x06\x01\x08", 3) // record 1, 8 fields
                                + '\x00' + text('p')          // project
                                + '\x01' + text('n')          // name
                                + QByteArray("\x02\x05\x05\x04\x03\x02\x01\x00\x00\x00", 10) //
                                + '\x03' + text('u')                                         // udid
                                + '\x04' + text('m')         // model
                                + '\x05' + text('s')         // sn
                                + '\x06' + text('w')         // wifi_mac
                                + QByteArray("\x07\x00", 2); // ethernet_mac: null
    // Compares the exact bytes, so any change to how records are encoded fails here.
    QCOMPARE(store->devices().readRaw(QStringLiteral("u")), expected);
}

void TestDevices::deleteDevice() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    devices.saveDevice(record(QStringLiteral("a")));
    devices.saveDevice(record(QStringLiteral("b")));

    // Deleting the same udid twice, or one never stored, must not throw. The reopened store shows
    // that the deletion reached disk.
    devices.deleteDevice(QStringLiteral("a"));
    QVERIFY(!devices.getDevice(QStringLiteral("a")));
    devices.deleteDevice(QStringLiteral("a"));
    devices.deleteDevice(QStringLiteral("never stored"));
    QCOMPARE(udids(devices.listDevices()), QStringList{QStringLiteral("b")});

    auto reopened = openStore(tmp.path());
    QVERIFY(!Devices(*reopened).getDevice(QStringLiteral("a")));
    QCOMPARE(udids(Devices(*reopened).listDevices()), QStringList{QStringLiteral("b")});
}

void TestDevices::listedInUdidOrder() {
    QTemporaryDir tmp;
    // The udids are saved out of order on purpose, so only the store's own ordering can produce
    // the expected list.
    const QStringList saved = {"b", "é", "10", "B", "a", "9", "ä", "a1"};
    {
        auto store = openStore(tmp.path());
        for (const QString &udid : saved)
            Devices(*store).saveDevice(record(udid));
        // Order of the UTF-8 bytes: digits, capitals, small letters, then accented letters.
        QCOMPARE(udids(Devices(*store).listDevices()),
                 QStringList({"10", "9", "B", "a", "a1", "b", "ä", "é"}));
    }
    auto reopened = openStore(tmp.path());
    QCOMPARE(udids(Devices(*reopened).listDevices()),
             QStringList({"10", "9", "B", "a", "a1", "b", "ä", "é"}));
    // "10" comes before "9" because the comparison is bytewise, not numeric, and "B" comes before
    // "a". The raw keys keep the same order after reopening.
    QCOMPARE(reopened->devices().keys(), QStringList({"10", "9", "B", "a", "a1", "b", "ä", "é"}));
}

void TestDevices::invalidTimeIsNotSaved() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    DeviceRecord bad = record(QStringLiteral("udid-1"));
    // A null QDateTime has no valid time. Saving it must throw FormatError naming the udid and
    // "updated_at", and must leave nothing stored.
    bad.updated_at = QDateTime();
    QVERIFY(failsWith([&] { devices.saveDevice(bad); }, "udid-1", "updated_at"));
    QCOMPARE(devices.listDevices(), QList<DeviceRecord>());
}

void TestDevices::truncatedRecordFails() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    devices.saveDevice(record(QStringLiteral("good")));
    const QByteArray whole = encodedRecord(goodFields());

    // Every cut, down to an empty value, runs out of bytes somewhere inside the record.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        store->devices().writeRaw(QStringLiteral("dev"), whole.left(length));
        const QString cut = QStringLiteral("cut at %1").arg(length);
        QVERIFY2(failsWith([&] { devices.getDevice(QStringLiteral("dev")); }, "dev",
                           "Not enough bytes available."),
                 qPrintable(cut));
        QVERIFY2(failsWith([&] { devices.listDevices(); }, "dev", "Not enough bytes available."),
                 qPrintable(cut));
    }
    // The record saved before the damaged one is still readable, so the failure stays with its
    // key.
    QVERIFY(devices.getDevice(QStringLiteral("good")));
}

void TestDevices::unreadableRecordFails_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    // Only fields 0 to 5 are required. The MAC fields 6 and 7 may be absent, as the "MAC fields
    // left out" row in toleratedRecords_data shows.
    const char *const names[] = {"project", "name", "updated_at", "udid", "model", "sn"};
    for (std::uint8_t n = 0; n < 6; ++n) {
        QTest::addRow("%s missing", names[n])
            << encodedRecord(without(n))
            << QStringLiteral("field %1 (%2): missing").arg(n).arg(names[n]);
    }
    QTest::newRow("project is an integer")
        << encodedRecord(with(0, qint64(7))) << "field 0 (project): expected text, found integer";
    QTest::newRow("name is null") << encodedRecord(with(1, std::monostate{}))
                                  << "field 1 (name): expected text, found null";
    QTest::newRow("updated_at is a text")
        << encodedRecord(with(2, QStringLiteral("2024/03/01 14:05")))
        << "field 2 (updated_at): expected date and time, found text";
    QTest::newRow("sn is a boolean")
        << encodedRecord(with(5, true)) << "field 5 (sn): expected text, found boolean";
    QTest::newRow("wifi_mac is an integer")
        << encodedRecord(with(6, qint64(1))) << "field 6 (wifi_mac): expected text, found integer";
    QTest::newRow("ethernet_mac is a record")
        << encodedRecord(with(7, StoredRecord{1, {}}))
        << "field 7 (ethernet_mac): expected text, found record";
    QTest::newRow("another record type")
        << encodedRecord(goodFields(), 2) << "expected record type 1, found 2";
    // A value that is valid but not a record must also be refused as a device.
    QTest::newRow("a text, not a record")
        << encodeValue(QStringLiteral("dev"), QString()) << "expected a device record, found text";
    QTest::newRow("unknown type byte in a field")
        << QByteArray("\x06\x01\x01\x00\x09", 5) << "unknown value type 9";
    QTest::newRow("stray byte after the record")
        << encodedRecord(goodFields()) + '\x00' << "unexpected bytes after the value";

    // A chain of records inside records deeper than the reader follows.
    QByteArray deep;
    // The stated depth is what the reader must refuse with a FormatError.
    for (int i = 0; i < 10000; ++i)
        deep += QByteArray("\x06\x01\x01\x08", 4);
    deep += '\x00';
    QTest::newRow("records nested 10000 deep") << deep << "nested too deep";
}

void TestDevices::unreadableRecordFails() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);

    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    // The good udids sort before and after "dev", so listDevices reaches the bad record in the
    // middle of its walk.
    devices.saveDevice(record(QStringLiteral("a-good-one")));
    devices.saveDevice(record(QStringLiteral("z-good-one")));
    store->devices().writeRaw(QStringLiteral("dev"), bytes);

    QVERIFY(failsWith([&] { devices.getDevice(QStringLiteral("dev")); }, "dev", problem));
    QVERIFY(failsWith([&] { devices.listDevices(); }, "dev", problem));
    QVERIFY(devices.getDevice(QStringLiteral("z-good-one")));

    // Removing the bad record makes the history readable again.
    devices.deleteDevice(QStringLiteral("dev"));
    QCOMPARE(devices.listDevices().size(), 2);
}

void TestDevices::toleratedRecords_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("wifiMac");

    std::vector<StoredField> extra = goodFields();
    // Field 42 goes between the known fields, and fields 8, 200 and 255 come after them, with
    // values of several types, including a nested record. All must be skipped without changing the
    // result.
    extra.insert(extra.begin() + 3, {42, qint64(-1)});
    extra.push_back({8, QStringLiteral("later field")});
    extra.push_back({200, StoredRecord{9, {{0, 1.5}, {1, QDateTime::currentDateTime()}}}});
    extra.push_back({255, std::monostate{}});
    QTest::newRow("unknown field numbers")
        << encodedRecord(extra) << std::optional<QString>("AA:BB:CC:DD:EE:FF");

    std::vector<StoredField> sixFields = goodFields();
    // resize(6) keeps fields 0 to 5 and drops both MAC fields.
    sixFields.resize(6);
    QTest::newRow("MAC fields left out") << encodedRecord(sixFields) << std::optional<QString>();

    QTest::newRow("MAC fields null")
        << encodedRecord(with(6, std::monostate{})) << std::optional<QString>();

    std::vector<StoredField> reordered = goodFields();
    std::reverse(reordered.begin(), reordered.end());
    QTest::newRow("fields in reverse order")
        << encodedRecord(reordered) << std::optional<QString>("AA:BB:CC:DD:EE:FF");
}

void TestDevices::toleratedRecords() {
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, wifiMac);

    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    store->devices().writeRaw(QStringLiteral("dev"), bytes);
    Devices devices(*store);

    // ethernet_mac is null in goodFields, so it is nullopt in every row; only wifi_mac varies.
    const DeviceRecord expected{
        "default", "Lobby",     QDateTime::fromMSecsSinceEpoch(1700000000000),
        "dev",     "CU-720",    "SN9",
        wifiMac,   std::nullopt};
    QCOMPARE(devices.getDevice(QStringLiteral("dev")), expected);
    QCOMPARE(devices.listDevices(), QList<DeviceRecord>{expected});
}

void TestDevices::orderedPagesWalkEveryRecordOnce_data() {
    QTest::addColumn<int>("pageSize");
    for (int size : {1, 2, 3, 8, 50})
        QTest::addRow("pages of %d", size) << size;
}

void TestDevices::orderedPagesWalkEveryRecordOnce() {
    QFETCH(int, pageSize);
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    // Expected order: the two records at t+60s, then the four at t, then t-1s, then t-300 days.
    // Within equal times, udids run in ascending byte order, so "b" comes before "x" and "é" comes
    // after "m".
    const QDateTime t(QDate(2024, 3, 1), QTime(9, 0));
    // Ties at the page edges: records saved at the same moment come in udid order.
    const QList<std::pair<QString, QDateTime>> saved = {{"m", t},
                                                        {"c", t},
                                                        {"x", t.addSecs(60)},
                                                        {"a", t},
                                                        {"k", t.addSecs(-1)},
                                                        {"b", t.addSecs(60)},
                                                        {"z", t.addDays(-300)},
                                                        {"é", t}};
    for (const auto &[udid, at] : saved)
        devices.saveDevice(recordAt(udid, at));
    // Page sizes of 1, 2 and 3 put ties across page edges. 8 equals the count, and 50 takes
    // everything in one page.
    QCOMPARE(newestFirst(store->devices(), pageSize),
             (QStringList{"b", "x", "a", "c", "m", "é", "k", "z"}));
}

void TestDevices::earlierFileIsMigrated() {
    QTemporaryDir tmp;
    // This is the file the store opens for "devices", so EarlierVersion writes the very file the
    // store reads.
    const QString path = Store::filePath(tmp.path(), QStringLiteral("devices"));
    const QDateTime t(QDate(2024, 3, 1), QTime(9, 0));
    {
        EarlierVersion earlier(path);
        // Times t, t+2d and t+1d for "a", "b" and "c". Listing goes by udid, and newest-first,
        // once completed, gives b, c, a.
        QVERIFY(earlier.write("a", encoded(recordAt("a", t))));
        QVERIFY(earlier.write("b", encoded(recordAt("b", t.addDays(2)))));
        QVERIFY(earlier.write("c", encoded(recordAt("c", t.addDays(1)))));
    }
    {
        auto store = openStore(tmp.path());
        QCOMPARE(udids(Devices(*store).listDevices()), (QStringList{"a", "b", "c"}));
        store->devices().completeOrder();
        QCOMPARE(newestFirst(store->devices(), 2), (QStringList{"b", "c", "a"}));
    }

    // The earlier version still takes the file, and its writes and removals, which know nothing
    // of the order, find their place at the next completion.
    EarlierVersion earlier(path);
    QVERIFY(earlier.acceptsShape());
    // After these writes, only "b" keeps the place it had. "d" is new, "c" is gone and "a" was
    // rewritten, and none of them is in the order until completeOrder runs.
    QVERIFY(earlier.write("d", encoded(recordAt("d", t.addDays(3)))));
    QVERIFY(earlier.remove("c"));
    QVERIFY(earlier.write("a", encoded(recordAt("a", t.addDays(4)))));
    auto store = openStore(tmp.path());
    Devices devices(*store);
    QCOMPARE(udids(devices.listDevices()), (QStringList{"a", "b", "d"}));
    QCOMPARE(newestFirst(store->devices(), 10), QStringList{"b"});
    store->devices().completeOrder();
    // Completion gives a (t+4d), d (t+3d), b (t+2d). Reading "a" returns the record the earlier
    // version wrote last.
    QCOMPARE(newestFirst(store->devices(), 10), (QStringList{"a", "d", "b"}));
    QCOMPARE(devices.getDevice("a"), recordAt("a", t.addDays(4)));

    // Saved by this version, the record has its place at once.
    devices.saveDevice(recordAt("c", t.addDays(5)));
    QCOMPARE(newestFirst(store->devices(), 10), (QStringList{"c", "a", "d", "b"}));
    // The store's own writes still leave kv in the shape the earlier version accepts.
    QVERIFY(earlier.acceptsShape());
}

void TestDevices::unreadableRecordGetsNoPlace() {
    QTemporaryDir tmp;
    auto store = openStore(tmp.path());
    Devices devices(*store);
    const QDateTime t(QDate(2024, 3, 1), QTime(9, 0));
    devices.saveDevice(recordAt("good-1", t));
    // "broken" holds a truncated record. "good-2" is written raw, so, like a record from the
    // earlier version, it has no place yet.
    store->devices().writeRaw(QStringLiteral("broken"), QByteArray("\x06\x01", 2));
    store->devices().writeRaw(QStringLiteral("good-2"), encoded(recordAt("good-2", t.addDays(1))));

    // The readable one still gets its place; the broken one fails every completion until it
    // is gone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // completeOrder throws for "broken" but has placed "good-2" by then. A second attempt
        // fails in the same way and changes nothing.
        QVERIFY(failsWith([&] { store->devices().completeOrder(); }, "broken",
                          "Not enough bytes available."));
        QCOMPARE(newestFirst(store->devices(), 10), (QStringList{"good-2", "good-1"}));
    }
    devices.deleteDevice(QStringLiteral("broken"));
    // With the broken record deleted, completion runs without error and the order stays as it was.
    store->devices().completeOrder();
    QCOMPARE(newestFirst(store->devices(), 10), (QStringList{"good-2", "good-1"}));
}

void TestDevices::briefReadsAsTheWholeRecord_data() {
    // The records the whole reader takes (their second column is not used here), then some it
    // refuses.
    toleratedRecords_data();
    // The decoders must agree even when a field number repeats, and the row name says the later
    // value wins.
    QTest::newRow("name given twice: the last counts") << encodedRecord([] {
        std::vector<StoredField> fields = goodFields();
        fields.push_back({1, QStringLiteral("Renamed")});
        return fields;
    }()) << std::optional<QString>();
    QTest::newRow("name not text") << encodedRecord(with(1, qint64(7))) << std::optional<QString>();
    QTest::newRow("time not a time")
        << encodedRecord(with(2, QStringLiteral("2024"))) << std::optional<QString>();
    QTest::newRow("no name") << encodedRecord(without(1)) << std::optional<QString>();
    QTest::newRow("cut short") << encodedRecord(goodFields()).chopped(3)
                               << std::optional<QString>();
    QTest::newRow("another record type")
        << encodedRecord(goodFields(), 2) << std::optional<QString>();
}

void TestDevices::briefReadsAsTheWholeRecord() {
    QFETCH(QByteArray, bytes);
    const QString key = QStringLiteral("dev");
    // Both give the same name and time, or fail with the same message.
    const auto whole = [&]() -> QString {
        try {
            const DeviceRecord record = DeviceRecord::fromStoredValue(decodeValue(bytes, key), key);
            return record.name + QLatin1Char('@') +
                   QString::number(record.updated_at.toMSecsSinceEpoch());
        } catch (const FormatError &error) {
            return QString::fromUtf8(error.what());
        }
    }();
    const auto brief = [&]() -> QString {
        try {
            // briefOf works on the raw bytes and the key, without decodeValue, and gives a name
            // and updatedAt in milliseconds.
            const DeviceRecord::Brief read = DeviceRecord::briefOf(bytes, key);
            return read.name + QLatin1Char('@') + QString::number(read.updatedAt);
        } catch (const FormatError &error) {
            return QString::fromUtf8(error.what());
        }
    }();
    QCOMPARE(brief, whole);
}

QTEST_GUILESS_MAIN(TestDevices)
#include "tst_devices.moc"

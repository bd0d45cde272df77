/*
 * Tests how monitor access points are listed, scanned, joined and restored through NetworkManager,
 * using a simulated site with a fleet of monitors. Most tests restart the one FleetSite made in
 * initTestCase with a JSON object of parameters. They then drive a NearbyMonitors synchronously
 * through awaitSync: accessPoints, scan, join, leave and restore. Each outcome is checked two
 * ways: through the site's summary JSON (saved connections, active connections and the last
 * request sent to NetworkManager), and through whoAnswers, which asks the fleet's address which
 * monitor replies. Errors are caught as WifiError by failureOf and checked for kind, sentence and
 * blocksJoining.
 */
#include "awaitsync.h"
#include "base/errors.h"
#include "db/devices.h"
#include "db/store.h"
#include "fleetsite.h"
#include "net/net.h"
#include "wifi/nearbymonitors.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QtTest>

#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The first monitors of a generated fleet (norvessa-monitor-sim --fleet): model by turn, MAC
// 3c6105a0 followed by the number in four hexadecimal digits.
const QString kAp1 = QStringLiteral("Norvessa-AV-410-A00001");
const QString kAp2 = QStringLiteral("Norvessa-AV-410P-A00002");
const QString kAp3 = QStringLiteral("Norvessa-CU-720-A00003");
const QString kAp4 = QStringLiteral("Norvessa-CU-720D-A00004");
const QString kAp5 = QStringLiteral("Norvessa-AV-410-A00005");
const QString kAp6 = QStringLiteral("Norvessa-AV-410P-A00006");
// The network that is active before any join: joins record it as the previous connection, and
// restore must leave it as the only saved and active connection.
const QString kHome = QStringLiteral("Site-Office");

// Pads n with zeros to 19 digits after a fixed five-character prefix. For example, 3 gives the
// prefix followed by eighteen zeros and a 3. Tests compare this with what the monitor numbered n
// reports, or save it as a history udid.
QString udidOf(int n) {
    return QStringLiteral("f1ee7%1").arg(n, 19, 10, QLatin1Char('0'));
}

// Keeps every device and Wi-Fi time-out short, so that a hung step fails the test in seconds.
// Tests that check a time-out lower one field further, such as wifiScan or wifiJoin.
Timing shortTiming() {
    Timing timing;
    // The three device time-outs share one chained assignment, so all three are one second.
    timing.deviceConnect = timing.deviceSend = timing.deviceReceive = 1000ms;
    timing.wifiCall = 5000ms;
    timing.wifiScan = 5000ms;
    timing.wifiJoin = 5000ms;
    timing.wifiRestore = 5000ms;
    // The state poll runs at 50 ms, well under the 200 to 300 ms delays the site is given, so
    // waits end soon after the simulated state changes.
    timing.wifiStatePoll = 50ms;
    return timing;
}

// The effective user's name from the password database, or the USER variable if there is no entry.
// The join test expects this name in the connection's "user:" permission.
QString me() {
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

// Returns a default-constructed AccessPoint when no SSID matches, so a missing monitor shows up as
// a later failed comparison rather than a crash.
AccessPoint find(const QList<AccessPoint> &list, const QString &ssid) {
    for (const AccessPoint &ap : list) {
        if (ap.ssid == ssid)
            return ap;
    }
    return {};
}

// SSIDs in list order, so comparisons also check the order in which accessPoints sorted them.
QStringList names(const QList<AccessPoint> &list) {
    QStringList result;
    for (const AccessPoint &ap : list)
        result.append(ap.ssid);
    return result;
}

// SSIDs of the saved connections, in the order the site's summary lists them.
QStringList connectionSsids(const QJsonObject &summary) {
    QStringList result;
    for (const QJsonValue &connection : summary.value(QStringLiteral("connections")).toArray())
        result.append(connection.toObject().value(QStringLiteral("ssid")).toString());
    return result;
}

// SSID and state of every active connection.
QStringList activeConnections(const QJsonObject &summary) {
    QStringList result;
    for (const QJsonValue &active : summary.value(QStringLiteral("active")).toArray()) {
        const QJsonObject object = active.toObject();
        // Each entry looks like "Site-Office:2": the SSID and the integer state, joined by a
        // colon.
        result.append(QStringLiteral("%1:%2")
                          .arg(object.value(QStringLiteral("ssid")).toString())
                          .arg(object.value(QStringLiteral("state")).toInt()));
    }
    return result;
}

// The udid of the monitor that answers on the fleet's address, or what went wrong.
QString whoAnswers(FleetSite &site) {
    // A fresh link each call, with short time-outs, so an unreachable address fails within about a
    // second.
    const DeviceLink link(site.fleet().host(), site.fleet().toolConfig(), shortTiming());
    try {
        return awaitSync(link.getDevice()).dudid;
    } catch (const TransportError &error) {
        // Maps the transport error to its kind name, for example "nobody (connection failure)"
        // when no monitor is joined.
        return QStringLiteral("nobody (%1)").arg(transportErrorKindName(error.kind()));
    }
}

// Wraps accessPoints as a Task<> that drops the list, so failureOf can run it like scan and join.
QCoro::Task<> listOnly(NearbyMonitors &nearby) {
    co_await nearby.accessPoints();
}

// Runs the task to completion and returns the WifiError it threw, or nullopt on success.
// Exceptions of any other type pass through and fail the test.
std::optional<WifiError> failureOf(QCoro::Task<> task) {
    try {
        awaitSync(std::move(task));
    } catch (const WifiError &error) {
        return error;
    }
    return std::nullopt;
}

// A history record in the "default" profile with serial "SN". Only udid, model, MAC and save time
// vary between the markKnown rows.
DeviceRecord record(const QString &udid, const QString &model, std::optional<QString> mac,
                    const QDateTime &savedAt) {
    return DeviceRecord{QStringLiteral("default"), QString(),      savedAt,     udid, model,
                        QStringLiteral("SN"),      std::move(mac), std::nullopt};
}

} // namespace

// Needed so QTest data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(WifiError::Kind)
Q_DECLARE_METATYPE(AccessPoint)
Q_DECLARE_METATYPE(DeviceRecord)

// Finding and joining the monitors' access points through NetworkManager, against the
// stand-in on a private bus and a fleet of simulated monitors behind it.
class TestNearbyMonitors : public QObject {
    Q_OBJECT
private:
    // The building most tests share (six monitors); each starts its stand-in afresh.
    std::unique_ptr<FleetSite> m_site;

private Q_SLOTS:
    void initTestCase();
    void monitorAccessPointsOnly_data();
    void monitorAccessPointsOnly();
    void markKnown_data();
    void markKnown();
    void listsMonitorsStrongestFirst();
    void scanWaitsForFreshResults();
    void scanTimesOut();
    void joinReachesTheMonitorAndRestores();
    void joinWithOlderNetworkManager();
    void passphraseGoesOnlyToSecuredAccessPoints_data();
    void passphraseGoesOnlyToSecuredAccessPoints();
    void errorsInWords_data();
    void errorsInWords();
    void noSystemBus();
    void closingBringsThePreviousConnectionBack();
    void nothingWasActiveBefore();
};

// The shared site with the stand-in started afresh with these parameters.
#define SHARED_SITE(name, standIn)                                                                 \
    FleetSite &name = *m_site;                                                                     \
    QVERIFY2(name.restart(standIn), qPrintable(name.failure()))

// Starts the shared site once. Each test then restarts it with its own parameters through
// SHARED_SITE or m_site->restart.
void TestNearbyMonitors::initTestCase() {
    m_site = std::make_unique<FleetSite>();
    QVERIFY2(m_site->start(), qPrintable(m_site->failure()));
}

// Exercises the pure filter monitorAccessPoints on hand-made lists, without any bus.
void TestNearbyMonitors::monitorAccessPointsOnly_data() {
    QTest::addColumn<QList<AccessPoint>>("inRange");
    QTest::addColumn<QStringList>("expected");

    // The path encodes SSID and strength, so the test can check that each kept entry came whole
    // from one input.
    const auto ap = [](const char *ssid, int strength) {
        AccessPoint result;
        result.ssid = QString::fromUtf8(ssid);
        result.strength = strength;
        result.path = QStringLiteral("/ap/%1/%2").arg(result.ssid).arg(strength);
        return result;
    };
    // Only SSIDs that begin with the monitors' prefix in its exact letter case are kept. Lower
    // case, a prefix inside the name, an empty SSID and other networks all drop out.
    QTest::newRow("others left out")
        << QList<AccessPoint>{ap("Site-Office", 90), ap("Norvessa-AV-410-000001", 20),
                              ap("norvessa-lower", 80), ap("", 70), ap("My Norvessa", 60)}
        << QStringList{QStringLiteral("Norvessa-AV-410-000001:20")};
    // Sorted by strength, highest first. B and A tie at 50 and are ordered by name, so A comes
    // before B.
    QTest::newRow("strongest first, equals by name")
        << QList<AccessPoint>{ap("Norvessa-B", 50), ap("Norvessa-C", 70), ap("Norvessa-A", 50),
                              ap("Norvessa-D", 100)}
        << QStringList{QStringLiteral("Norvessa-D:100"), QStringLiteral("Norvessa-C:70"),
                       QStringLiteral("Norvessa-A:50"), QStringLiteral("Norvessa-B:50")};
    // Entries A at 30, 45 and 10 collapse into the one at 45, which then ranks above B at 40.
    QTest::newRow("one name through two radios: the stronger")
        << QList<AccessPoint>{ap("Norvessa-A", 30), ap("Norvessa-B", 40), ap("Norvessa-A", 45),
                              ap("Norvessa-A", 10)}
        << QStringList{QStringLiteral("Norvessa-A:45"), QStringLiteral("Norvessa-B:40")};
    QTest::newRow("nothing in range") << QList<AccessPoint>{} << QStringList{};
}

// Each kept entry's path must still match its own SSID and strength; a mix of fields from several
// entries would fail this check.
void TestNearbyMonitors::monitorAccessPointsOnly() {
    QFETCH(QList<AccessPoint>, inRange);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const AccessPoint &ap : monitorAccessPoints(inRange)) {
        got.append(QStringLiteral("%1:%2").arg(ap.ssid).arg(ap.strength));
        // The kept entry is the whole access point that was strongest, not a mix.
        QCOMPARE(ap.path, QStringLiteral("/ap/%1/%2").arg(ap.ssid).arg(ap.strength));
    }
    QCOMPARE(got, expected);
}

// SSIDs end in the last three MAC bytes after the model. For example, CU-720 with MAC
// 3C:61:05:A0:00:03 gives kAp3, which ends in "CU-720-A00003".
void TestNearbyMonitors::markKnown_data() {
    QTest::addColumn<QList<DeviceRecord>>("history");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("udid");

    const QDateTime earlier(QDate(2026, 3, 1), QTime(9, 0));
    const QDateTime later(QDate(2026, 3, 2), QTime(9, 0));
    QTest::newRow("model and MAC give the name")
        << QList<DeviceRecord>{record("u1", "CU-720", "3C:61:05:A0:00:03", earlier)} << kAp3
        << QStringLiteral("u1");
    // The model and the MAC are matched regardless of letter case.
    QTest::newRow("letter case aside")
        << QList<DeviceRecord>{record("u1", "cu-720", "3c:61:05:a0:00:03", earlier)} << kAp3
        << QStringLiteral("u1");
    // The MAC matches, but the model CU-720D gives a different SSID, so kAp3 stays unknown.
    QTest::newRow("another model with the same MAC is another monitor")
        << QList<DeviceRecord>{record("u1", "CU-720D", "3C:61:05:A0:00:03", earlier)} << kAp3
        << QString();
    // Neither an absent MAC nor an empty one produces a match.
    QTest::newRow("no MAC recorded gives no name")
        << QList<DeviceRecord>{record("u1", "CU-720", std::nullopt, earlier),
                               record("u2", "CU-720", QString(), earlier)}
        << QStringLiteral("Norvessa-CU-720-000000") << QString();
    // The latest savedAt wins, even though that record sits between two older ones in the list.
    QTest::newRow("the record saved last counts")
        << QList<DeviceRecord>{record("old", "CU-720", "3C:61:05:A0:00:03", earlier),
                               record("new", "CU-720", "3C:61:05:A0:00:03", later),
                               record("older", "CU-720", "3C:61:05:A0:00:03", earlier)}
        << kAp3 << QStringLiteral("new");
}

// The access point under test sits second, after one whose suffix matches no record, to show
// marking is per entry.
void TestNearbyMonitors::markKnown() {
    QFETCH(QList<DeviceRecord>, history);
    QFETCH(QString, ssid);
    QFETCH(QString, udid);
    AccessPoint ap;
    ap.ssid = ssid;
    AccessPoint stranger;
    stranger.ssid = QStringLiteral("Norvessa-AV-410-FFFFFF");
    QList<AccessPoint> list{stranger, ap};
    ::markKnown(list, history);
    QCOMPARE(list[1].knownUdid, udid);
    // inHistory must be true exactly when a udid was set.
    QCOMPARE(list[1].inHistory(), !udid.isEmpty());
    QVERIFY(!list[0].inHistory());
}

// Default strengths put the 75s first. kAp2 comes before kAp4 on the tie because its name sorts
// first.
void TestNearbyMonitors::listsMonitorsStrongestFirst() {
    const QJsonObject standIn{
        {QStringLiteral("strengths"),
         QJsonObject{{kAp1, 40}, {kAp2, 75}, {kAp3, 60}, {kAp4, 75}, {kAp5, 20}, {kAp6, 15}}},
        {QStringLiteral("extra_aps"),
         QJsonArray{
             // Monitor 5 seen once more, stronger, through another radio.
             QJsonObject{{QStringLiteral("ssid"), kAp5}, {QStringLiteral("strength"), 55}},
             QJsonObject{{QStringLiteral("ssid"), QStringLiteral("Site-Guest")},
                         {QStringLiteral("strength"), 99}},
             // Bytes that are not UTF-8 after the prefix.
             QJsonObject{{QStringLiteral("ssid_hex"), QStringLiteral("4e6f72766573736180ff")},
                         {QStringLiteral("strength"), 10},
                         {QStringLiteral("secured"), false}},
         }},
    };
    // Site-Guest at 99 is the strongest network, but it is not a monitor and must not be listed.
    SHARED_SITE(site, standIn);

    NearbyMonitors nearby(shortTiming());
    QList<AccessPoint> list = awaitSync(nearby.accessPoints());
    // kAp5 ranks at 55 from the extra radio, not at its own 20. The entry with bytes that are not
    // UTF-8 comes last at strength 10, with its invalid bytes replaced.
    QCOMPARE(names(list), (QStringList{kAp2, kAp4, kAp3, kAp5, kAp1, kAp6,
                                       QStringLiteral("Norvessa\ufffd\ufffd")}));
    QCOMPARE(find(list, kAp2).strength, 75);
    QCOMPARE(find(list, kAp5).strength, 55);
    QCOMPARE(find(list, kAp1).strength, 40);
    // The BSSID is the monitor's MAC, ending in 00:01 for monitor 1.
    QCOMPARE(find(list, kAp1).bssid, QStringLiteral("3C:61:05:A0:00:01"));
    QVERIFY(!find(list, kAp1).secured);
    // The secured flag comes from the stronger extra entry, so the whole stronger access point was
    // kept.
    QVERIFY(find(list, kAp5).secured); // the extra radio asks for a passphrase
    for (const AccessPoint &ap : list)
        QVERIFY2(ap.path.startsWith(QLatin1String("/org/freedesktop/NetworkManager/AccessPoint/")),
                 qPrintable(ap.path));

    // Marked from the history store: monitor 3 was configured from this laptop before.
    QTemporaryDir dir;
    // A store in a temporary directory keeps this test from touching any real history.
    Store store;
    store.init(dir.path());
    Devices devices(store);
    devices.saveDevice(QStringLiteral("default"), QStringLiteral("Lobby"), udidOf(3),
                       QStringLiteral("CU-720"), QStringLiteral("CU72026000003"),
                       toMac(QStringLiteral("3c6105a00003")), std::nullopt);
    // This record's MAC ends in FF:FF:FF, which no listed SSID carries, so it must mark nothing.
    devices.saveDevice(QStringLiteral("default"), QStringLiteral("Elsewhere"),
                       QStringLiteral("other"), QStringLiteral("AV-410"), QStringLiteral("X"),
                       toMac(QStringLiteral("3c6105ffffff")), std::nullopt);
    ::markKnown(list, devices.listDevices());
    QStringList known;
    for (const AccessPoint &ap : list) {
        if (ap.inHistory())
            known.append(ap.ssid + QLatin1Char('=') + ap.knownUdid);
    }
    QCOMPARE(known, QStringList{kAp3 + QLatin1Char('=') + udidOf(3)});
}

// "visible" 2 means only two monitors are listed before scanning, and scan_delay_ms holds the scan
// open for 300 ms.
void TestNearbyMonitors::scanWaitsForFreshResults() {
    // Two monitors were seen before; the scan, which takes a while, finds all six.
    SHARED_SITE(site, (QJsonObject{{QStringLiteral("visible"), 2},
                                   {QStringLiteral("scan_delay_ms"), 300}}));

    NearbyMonitors nearby(shortTiming());
    QCOMPARE(awaitSync(nearby.accessPoints()).size(), 2);
    QElapsedTimer clock;
    clock.start();
    awaitSync(nearby.scan());
    // A margin below the 300 ms delay, to allow for timer granularity.
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    QStringList found = names(awaitSync(nearby.accessPoints()));
    found.sort();
    QStringList all{kAp1, kAp2, kAp3, kAp4, kAp5, kAp6};
    all.sort();
    QCOMPARE(found, all);
}

// The SetScan control with these arguments keeps the scan from finishing, so only the time-out can
// end it.
void TestNearbyMonitors::scanTimesOut() {
    SHARED_SITE(site, QJsonObject());
    QVERIFY(site.control(QStringLiteral("SetScan"), {0, false}).type() !=
            QDBusMessage::ErrorMessage);

    Timing timing = shortTiming();
    // 300 ms is shown in the sentence as "0.3 seconds".
    timing.wifiScan = 300ms;
    NearbyMonitors nearby(timing);
    QElapsedTimer clock;
    clock.start();
    const std::optional<WifiError> error = failureOf(nearby.scan());
    QVERIFY(error);
    QCOMPARE(error->kind(), WifiError::Kind::ScanTimedOut);
    QCOMPARE(error->sentence(),
             QStringLiteral("The Wi-Fi scan did not finish within 0.3 seconds."));
    QVERIFY(clock.elapsed() >= 300);
    // The short time-out, not the product's half minute.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // The access points seen before are still listed.
    QCOMPARE(awaitSync(nearby.accessPoints()).size(), 6);
}

// A 200 ms activation delay makes join wait for the connection to come up before it returns.
void TestNearbyMonitors::joinReachesTheMonitorAndRestores() {
    SHARED_SITE(site, (QJsonObject{{QStringLiteral("activation_delay_ms"), 200}}));
    // Before any join nobody answers, as on a site.
    QCOMPARE(whoAnswers(site), QStringLiteral("nobody (connection failure)"));

    NearbyMonitors nearby(shortTiming());
    const QList<AccessPoint> list = awaitSync(nearby.accessPoints());
    awaitSync(nearby.join(find(list, kAp3)));
    QCOMPARE(nearby.joined()->ssid, kAp3);
    // The previous connection is the home network that was active before the join.
    QCOMPARE(nearby.previousConnection(), std::optional<QString>(kHome));
    QCOMPARE(whoAnswers(site), udidOf(3));

    // The tool's own connection: volatile, the user's, bound to the tool, never automatic.
    QJsonObject summary = site.summary();
    QCOMPARE(connectionSsids(summary), (QStringList{kHome, kAp3}));
    // Only the monitor's connection is active; the home network stays saved but inactive.
    QCOMPARE(activeConnections(summary), QStringList{kAp3 + QStringLiteral(":2")});
    const QJsonObject request = summary.value(QStringLiteral("request")).toObject();
    QCOMPARE(request.value(QStringLiteral("method")).toString(),
             QStringLiteral("AddAndActivateConnection2"));
    const QJsonObject options2 = request.value(QStringLiteral("options")).toObject();
    QCOMPARE(options2.value(QStringLiteral("persist")).toString(), QStringLiteral("volatile"));
    QCOMPARE(options2.value(QStringLiteral("bind-activation")).toString(),
             QStringLiteral("dbus-client"));
    const QJsonObject connection = request.value(QStringLiteral("settings"))
                                       .toObject()
                                       .value(QStringLiteral("connection"))
                                       .toObject();
    QCOMPARE(connection.value(QStringLiteral("permissions")).toArray(),
             QJsonArray{QStringLiteral("user:") + me()});
    // toBool(true) makes a missing key count as true, so the key must be present and false.
    QCOMPARE(connection.value(QStringLiteral("autoconnect")).toBool(true), false);

    // The next monitor: the first connection goes, one of ours stays.
    awaitSync(nearby.join(find(list, kAp1)));
    // Joining another monitor replaces the tool's connection instead of adding a second one.
    QCOMPARE(whoAnswers(site), udidOf(1));
    summary = site.summary();
    QCOMPARE(connectionSsids(summary), (QStringList{kHome, kAp1}));

    // Restore removes the tool's connection, clears joined(), and makes the home network the only
    // active one again.
    awaitSync(nearby.restore());
    QVERIFY(!nearby.joined());
    summary = site.summary();
    QCOMPARE(connectionSsids(summary), QStringList{kHome});
    QCOMPARE(activeConnections(summary), QStringList{kHome + QStringLiteral(":2")});
    QCOMPARE(whoAnswers(site), QStringLiteral("nobody (connection failure)"));
}

// With add_and_activate2 off, the join falls back to AddAndActivateConnection, whose connection is
// saved rather than volatile.
void TestNearbyMonitors::joinWithOlderNetworkManager() {
    SHARED_SITE(site, (QJsonObject{{QStringLiteral("add_and_activate2"), false}}));

    NearbyMonitors nearby(shortTiming());
    const QList<AccessPoint> list = awaitSync(nearby.accessPoints());
    awaitSync(nearby.join(find(list, kAp2)));
    QCOMPARE(whoAnswers(site), udidOf(2));
    QJsonObject summary = site.summary();
    QCOMPARE(summary.value(QStringLiteral("request"))
                 .toObject()
                 .value(QStringLiteral("method"))
                 .toString(),
             QStringLiteral("AddAndActivateConnection"));
    // A saved connection this time, which leaving deletes.
    const QJsonArray connections = summary.value(QStringLiteral("connections")).toArray();
    QCOMPARE(connections.size(), 2);
    QCOMPARE(connections[1].toObject().value(QStringLiteral("volatile")).toBool(), false);

    // Leave must delete the saved connection, because the older call could not make it volatile.
    awaitSync(nearby.leave());
    QCOMPARE(connectionSsids(site.summary()), QStringList{kHome});
    // Joining again uses the older call straight away.
    awaitSync(nearby.join(find(list, kAp1)));
    QCOMPARE(whoAnswers(site), udidOf(1));
    awaitSync(nearby.restore());
    summary = site.summary();
    QCOMPARE(connectionSsids(summary), QStringList{kHome});
    QCOMPARE(activeConnections(summary), QStringList{kHome + QStringLiteral(":2")});
}

// Open access points join with or without a passphrase and ignore it. A secured one joins only if
// a passphrase is given.
void TestNearbyMonitors::passphraseGoesOnlyToSecuredAccessPoints_data() {
    QTest::addColumn<bool>("secured");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<bool>("joins");

    QTest::newRow("open, none") << false << QString() << true;
    QTest::newRow("open, one configured") << false << QStringLiteral("Lobby 2 AQ") << true;
    QTest::newRow("secured, one configured") << true << QStringLiteral("Lobby 2 AQ") << true;
    QTest::newRow("secured, none") << true << QString() << false;
}

void TestNearbyMonitors::passphraseGoesOnlyToSecuredAccessPoints() {
    QFETCH(bool, secured);
    QFETCH(QString, passphrase);
    QFETCH(bool, joins);
    // The "secured" parameter sets whether the monitors' access points ask for a passphrase.
    SHARED_SITE(site, (QJsonObject{{QStringLiteral("secured"), secured}}));

    NearbyMonitors nearby(shortTiming());
    const AccessPoint ap = find(awaitSync(nearby.accessPoints()), kAp1);
    QCOMPARE(ap.secured, secured);
    const std::optional<WifiError> error = failureOf(nearby.join(ap, passphrase));
    const QJsonObject summary = site.summary();
    // Without a passphrase the join fails before any request is sent, and the error names the
    // setting to configure.
    if (!joins) {
        QVERIFY(error);
        QCOMPARE(error->kind(), WifiError::Kind::JoinFailed);
        QVERIFY2(error->sentence().contains(QLatin1String("ap_passphrase in the [device] group")),
                 qPrintable(error->sentence()));
        // Nothing was asked of NetworkManager.
        QVERIFY(summary.value(QStringLiteral("request")).isNull());
        QCOMPARE(connectionSsids(summary), QStringList{kHome});
        return;
    }
    QVERIFY2(!error, error ? error->what() : "");
    const QJsonObject settings = summary.value(QStringLiteral("request"))
                                     .toObject()
                                     .value(QStringLiteral("settings"))
                                     .toObject();
    const QJsonObject security =
        settings.value(QStringLiteral("802-11-wireless-security")).toObject();
    // A secured join sends WPA-PSK with the given passphrase; an open join sends no security group
    // at all.
    if (secured) {
        QCOMPARE(security.value(QStringLiteral("key-mgmt")).toString(), QStringLiteral("wpa-psk"));
        QCOMPARE(security.value(QStringLiteral("psk")).toString(), passphrase);
    } else {
        QVERIFY(security.isEmpty());
    }
    QCOMPARE(whoAnswers(site), udidOf(1));
}

// Each row names a site setup, an optional control call made just before the step, the step
// itself, and the expected kind and words of the error.
void TestNearbyMonitors::errorsInWords_data() {
    QTest::addColumn<QJsonObject>("standIn");
    QTest::addColumn<bool>("networkManager");
    // A control of the stand-in called before the step, "" for none, with its arguments.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariantList>("arguments");
    // "list", "scan", "join", "join-stale" (an access point gone since the list), "restore".
    QTest::addColumn<QString>("step");
    QTest::addColumn<WifiError::Kind>("kind");
    QTest::addColumn<QString>("words");

    using Kind = WifiError::Kind;
    const QJsonObject plain;
    // No NetworkManager at all: listing already fails.
    QTest::newRow("no NetworkManager")
        << plain << false << QString() << QVariantList{} << QStringLiteral("list")
        << Kind::NoNetworkManager << QStringLiteral("NetworkManager is not running");
    QTest::newRow("no Wi-Fi device") << QJsonObject{{QStringLiteral("wifi_device"), false}} << true
                                     << QString() << QVariantList{} << QStringLiteral("list")
                                     << Kind::NoWifiDevice << QStringLiteral("no Wi-Fi device");
    QTest::newRow("radio off at start")
        << QJsonObject{{QStringLiteral("wireless_enabled"), false}} << true << QString()
        << QVariantList{} << QStringLiteral("scan") << Kind::RadioOff
        << QStringLiteral("Wi-Fi is switched off");
    // The radio is switched off after the list was taken, so the failure shows at join.
    QTest::newRow("radio switched off before joining")
        << plain << true << QStringLiteral("SetRadio") << QVariantList{false}
        << QStringLiteral("join") << Kind::RadioOff << QStringLiteral("Wi-Fi is switched off");
    QTest::newRow("polkit refuses the scan")
        << plain << true << QStringLiteral("SetPermissionDenied") << QVariantList{true}
        << QStringLiteral("scan") << Kind::PermissionDenied << QStringLiteral("over SSH");
    QTest::newRow("polkit refuses the join")
        << plain << true << QStringLiteral("SetPermissionDenied") << QVariantList{true}
        << QStringLiteral("join") << Kind::PermissionDenied << QStringLiteral("over SSH");
    QTest::newRow("the connection fails")
        << plain << true << QStringLiteral("SetActivation")
        << QVariantList{QString(), 50, QStringLiteral("fail:10")} << QStringLiteral("join")
        << Kind::JoinFailed
        << QStringLiteral("Joining the access point \"Norvessa-AV-410-A00001\" failed: the "
                          "access point did not accept the passphrase.");
    // "hang" keeps the activation from finishing, so the 400 ms join time-out appears as "0.4
    // seconds".
    QTest::newRow("the connection never comes up")
        << plain << true << QStringLiteral("SetActivation")
        << QVariantList{QString(), 0, QStringLiteral("hang")} << QStringLiteral("join")
        << Kind::JoinTimedOut
        << QStringLiteral("Joining the access point \"Norvessa-AV-410-A00001\" did not finish "
                          "within 0.4 seconds.");
    QTest::newRow("the access point went away")
        << plain << true << QString() << QVariantList{} << QStringLiteral("join-stale")
        << Kind::JoinFailed << QStringLiteral("The access point was not found");
    // Here the control targets the home connection, so the failure comes from restoring it after a
    // successful join.
    QTest::newRow("the previous connection does not come back")
        << plain << true << QStringLiteral("SetActivation")
        << QVariantList{kHome, 100, QStringLiteral("fail:3")} << QStringLiteral("restore")
        << Kind::RestoreFailed
        << QStringLiteral("The Wi-Fi connection \"Site-Office\" that was active before could "
                          "not be activated again: the Wi-Fi device lost the access point.");
}

void TestNearbyMonitors::errorsInWords() {
    QFETCH(QJsonObject, standIn);
    QFETCH(bool, networkManager);
    QFETCH(QString, control);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, step);
    QFETCH(WifiError::Kind, kind);
    QFETCH(QString, words);

    // Without NetworkManager, a bus of its own; else the shared one.
    std::unique_ptr<FleetSite> own;
    if (!networkManager) {
        own = std::make_unique<FleetSite>();
        FleetSite::Options options;
        options.fleet = {QStringLiteral("--fleet"), QStringLiteral("1")};
        options.networkManager = false;
        QVERIFY2(own->start(options), qPrintable(own->failure()));
    } else {
        QVERIFY2(m_site->restart(standIn), qPrintable(m_site->failure()));
    }
    FleetSite &site = own ? *own : *m_site;

    Timing timing = shortTiming();
    timing.wifiJoin = 400ms;
    NearbyMonitors nearby(timing);
    AccessPoint target;
    // The access points can be listed only when NetworkManager, a Wi-Fi device and the radio are
    // all present. Otherwise the target stays default, since those rows fail before using it.
    if (networkManager && standIn.value(QStringLiteral("wifi_device")).toBool(true) &&
        standIn.value(QStringLiteral("wireless_enabled")).toBool(true))
        target = find(awaitSync(nearby.accessPoints()), kAp1);
    // Points at an object path that NetworkManager does not have, as if the access point vanished
    // after the list.
    if (step == QLatin1String("join-stale"))
        target.path = QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/gone");
    // Restore needs a joined monitor and a recorded previous connection first.
    if (step == QLatin1String("restore"))
        awaitSync(nearby.join(target));
    // The control comes after the list and any join, so it changes conditions only for the step
    // under test.
    if (!control.isEmpty()) {
        const QDBusMessage reply = site.control(control, arguments);
        QVERIFY2(reply.type() != QDBusMessage::ErrorMessage, qPrintable(reply.errorMessage()));
    }

    std::optional<WifiError> error;
    if (step == QLatin1String("list"))
        error = failureOf(listOnly(nearby));
    else if (step == QLatin1String("scan"))
        error = failureOf(nearby.scan());
    else if (step == QLatin1String("restore"))
        error = failureOf(nearby.restore());
    else
        error = failureOf(nearby.join(target));
    QVERIFY2(error, "no error");
    QCOMPARE(error->kind(), kind);
    const QString sentence = error->sentence();
    QVERIFY2(sentence.contains(words), qPrintable(sentence));
    // One sentence, for the window and standard error alike.
    QVERIFY2(sentence.endsWith(QLatin1Char('.')) && !sentence.contains(QLatin1Char('\n')),
             qPrintable(sentence));
    // Only a missing NetworkManager, a missing Wi-Fi device, a switched-off radio or a polkit
    // refusal block joining; the other kinds do not.
    QCOMPARE(error->blocksJoining(),
             kind == WifiError::Kind::NoNetworkManager || kind == WifiError::Kind::NoWifiDevice ||
                 kind == WifiError::Kind::RadioOff || kind == WifiError::Kind::PermissionDenied);

    // Neither case has a connection to clean up.
    if (!networkManager || kind == WifiError::Kind::NoWifiDevice)
        return;
    // Whatever failed, no connection of the tool's is left behind, and once NetworkManager
    // lets it, the connection from before comes back.
    site.control(QStringLiteral("SetPermissionDenied"), {false});
    site.control(QStringLiteral("SetRadio"), {true});
    site.control(QStringLiteral("SetActivation"), {kHome, 0, QStringLiteral("activate")});
    // In the RestoreFailed row, restore has already run as the step itself.
    if (kind != WifiError::Kind::RestoreFailed)
        awaitSync(nearby.restore());
    const QJsonObject summary = site.summary();
    QCOMPARE(connectionSsids(summary), QStringList{kHome});
    // After a failed restore the home network is saved, but its state is not checked.
    if (kind != WifiError::Kind::RestoreFailed)
        QCOMPARE(activeConnections(summary), QStringList{kHome + QStringLiteral(":2")});
    QVERIFY(!nearby.joined());
}

// Points the system bus variable at a socket path in a fresh empty directory, which nothing
// listens on.
void TestNearbyMonitors::noSystemBus() {
    QTemporaryDir dir;
    const QByteArray before = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    const QByteArray address = "unix:path=" + QFile::encodeName(dir.filePath("no-bus"));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    QCOMPARE(NearbyMonitors::systemBusAddress(), QString::fromUtf8(address));
    std::optional<WifiError> error;
    {
        NearbyMonitors nearby(shortTiming());
        error = failureOf(nearby.check());
    }
    // The variable is restored before the checks, because a failing check returns at once and
    // would leave the process pointed at the dead bus.
    if (before.isEmpty())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);
    QVERIFY(error);
    QCOMPARE(error->kind(), WifiError::Kind::NoNetworkManager);
    QVERIFY2(error->sentence().startsWith(QStringLiteral("The system bus (%1) cannot be reached")
                                              .arg(QString::fromUtf8(address))),
             qPrintable(error->sentence()));
    QVERIFY(error->blocksJoining());
    // Without the variable, the system bus's standard socket.
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    QCOMPARE(NearbyMonitors::systemBusAddress(),
             QStringLiteral("unix:path=/var/run/dbus/system_bus_socket"));
    if (!before.isEmpty())
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);
}

// Destroying NearbyMonitors must remove the tool's connection and start the previous one again,
// without any explicit restore.
void TestNearbyMonitors::closingBringsThePreviousConnectionBack() {
    SHARED_SITE(site, QJsonObject());
    auto nearby = std::make_unique<NearbyMonitors>(shortTiming());
    awaitSync(nearby->join(find(awaitSync(nearby->accessPoints()), kAp4)));
    QCOMPARE(whoAnswers(site), udidOf(4));

    nearby.reset();
    // The tool's connection is gone when the object is; the one from before is on its way up.
    QJsonObject summary = site.summary();
    QCOMPARE(connectionSsids(summary), QStringList{kHome});
    // Right after destruction the home network is the only active entry, but it may still be
    // coming up, so its state is not fixed yet.
    QCOMPARE(activeConnections(summary).size(), 1);
    QVERIFY(activeConnections(summary).first().startsWith(kHome + QLatin1Char(':')));
    // Waits up to five seconds for the home network to reach state 2.
    QTRY_COMPARE_WITH_TIMEOUT(activeConnections(site.summary()),
                              QStringList{kHome + QStringLiteral(":2")}, 5000);
    QCOMPARE(whoAnswers(site), QStringLiteral("nobody (connection failure)"));
}

void TestNearbyMonitors::nothingWasActiveBefore() {
    // An empty home_network means no connection is saved or active before the join.
    SHARED_SITE(site, (QJsonObject{{QStringLiteral("home_network"), QString()}}));
    NearbyMonitors nearby(shortTiming());
    awaitSync(nearby.join(find(awaitSync(nearby.accessPoints()), kAp2)));
    QVERIFY(!nearby.previousConnection());
    QCOMPARE(whoAnswers(site), udidOf(2));
    awaitSync(nearby.restore());
    const QJsonObject summary = site.summary();
    // Restore with no previous connection leaves no connections at all, saved or active.
    QVERIFY(summary.value(QStringLiteral("connections")).toArray().isEmpty());
    QVERIFY(summary.value(QStringLiteral("active")).toArray().isEmpty());
}

// Runs without a GUI; the moc include is needed because the Q_OBJECT class is declared in this
// file.
QTEST_GUILESS_MAIN(TestNearbyMonitors)
#include "tst_nearbymonitors.moc"

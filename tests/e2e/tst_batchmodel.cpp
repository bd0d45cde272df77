// The batch mode in process, on the configuration model alone (this suite links no widget
// module): profiles made on one model and firmware applied to monitors of the others, against
// simulated monitors.

#include "awaitsync.h"
#include "batch/batchrun.h"
#include "config/setting.h"
#include "config/setupcontroller.h"
#include "db/store.h"
#include "memoryvault.h"
#include "monitorsim.h"
#include "net/net.h"
#include "profiles/profile.h"
#include "profiles/profiles.h"
#include "programrun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

namespace {} // namespace

// Runs the batch mode inside this test process against one MonitorSim per data row. Each row saves
// a profile built on a SetupController for one model and firmware, then applies that profile to a
// simulator started as another model and firmware.
class TestBatchModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noWidgetModule();
    void profilesAcrossModels_data();
    void profilesAcrossModels();
};

// Reads /proc/self/maps, which only exists on Linux. After the batch code has been linked and run,
// this lists every shared library the process has mapped.
void TestBatchModel::noWidgetModule() {
    // The batch mode and its model run in this process: no widget module is loaded in it.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // QtCore must show up first, so that the two negative checks are known to be searching a real
    // library listing and not an empty or unreadable one.
    QVERIFY(mapped.contains("libQt6Core"));
    QVERIFY(!mapped.contains("libQt6Widgets"));
    QVERIFY(!mapped.contains("libQt6Gui"));
}

// A profile made on one model and firmware, applied to a monitor of another: every setting the
// monitor does not take is named and not sent, every value it does not offer is refused with
// nothing sent.
void TestBatchModel::profilesAcrossModels_data() {
    // Each "model firmware" string is split at its single space with QString::section. For
    // example, "AV-410 3.1.2" gives the model "AV-410" and the firmware "3.1.2".
    QTest::addColumn<QString>("madeOn");    // "model firmware"
    QTest::addColumn<QStringList>("typed"); // key=value, as typed on that monitor's page
    QTest::addColumn<QString>("monitor");   // "model firmware"
    QTest::addColumn<int>("status");
    // This column is read two ways. For a refused row it lists fragments the outcome line must
    // contain. For a row with status 0 it lists exactly the keys expected after "unsupported: ",
    // in that order.
    QTest::addColumn<QStringList>("named"); // unsupported keys, or the refused settings
    // Members of the configuration that keep what the monitor held (path=JSON).
    QTest::addColumn<QStringList>("kept");

    // The CU-720D does not offer the enterprise security mode, so the run ends with status 6.
    // Nothing is written to the monitor.
    QTest::newRow("enterprise Wi-Fi of an AV-410 on a CU-720D")
        << "AV-410 3.1.2"
        << QStringList{"wifiSsid=Corp", "wifiSecurity=wpa2_enterprise", "wifiUsername=alice"}
        << "CU-720D 3.0.15" << 6
        << QStringList{"\u201cWPA2 Enterprise\u201d is not offered", "(wifiSecurity)"}
        << QStringList{};
    // Besides the missing WPA3 option, the line also names the Wi-Fi password. The profile has
    // none, and no password is put into the MemoryVault here.
    QTest::newRow("WPA3 of an AV-410 on an AV-410P")
        << "AV-410 3.1.2" << QStringList{"wifiSsid=Home", "wifiSecurity=wpa3_psk"}
        << "AV-410P 3.1.2" << 6
        << QStringList{"\u201cWPA3 PSK\u201d is not offered", "Wi-Fi: Password: required"}
        << QStringList{};
    QTest::newRow("BACnet/IPv6 on firmware before it")
        << "AV-410 3.1.2" << QStringList{"activeDatalink=2", "ipv6MulticastAddress=3"}
        << "AV-410 3.0.12" << 6 << QStringList{"\u201cBACnet/IPv6\u201d is not offered"}
        << QStringList{};
    // The CU-720 accepts the run (status 0) but drops all four keys and names them. The kept list
    // checks that the monitor's own values stay, for example bacnet/active_datalink stays 0.
    QTest::newRow("MS/TP of an AV-410 on a CU-720")
        << "AV-410 3.1.2"
        << QStringList{"activeDatalink=1", "mstpBaudrate=76800", "mstpMaxMaster=64",
                       "ipv6Force=true"}
        << "CU-720 3.1.2" << 0
        << QStringList{"activeDatalink", "mstpBaudrate", "mstpMaxMaster", "ipv6Force"}
        << QStringList{"bacnet/active_datalink=0", "bacnet/mstp_baudrate=38400",
                       "bacnet/mstp_max_master=127", "dipv6_force=false"};
    // AV-410P 2.2.5 takes the proxy and broker settings, but not the time server. So only
    // ntpHostname is named, and ntp/hostname stays an empty JSON string.
    QTest::newRow("time server and proxy on AV-410P 2.2.5")
        << "AV-410 3.1.2"
        << QStringList{"ntpHostname=ntp.example.com", "proxyHostname=proxy.example.com",
                       "proxyPort=3128", "brokerUri=mqtt.example.com"}
        << "AV-410P 2.2.5" << 0 << QStringList{"ntpHostname"} << QStringList{"ntp/hostname=\"\""};
    QTest::newRow("client id on a CU-720 2.3.33")
        << "CU-720D 3.0.15"
        << QStringList{"brokerUri=mqtt.example.com", "mqtt2ndClientId=room-{sn}"} << "CU-720 2.3.33"
        << 0 << QStringList{"mqtt2ndClientId"} << QStringList{"dmqtt2nd/client_id=\"\""};
    // Nothing is named here, so the outcome line must end in "unsupported: none".
    QTest::newRow("an old CU-720D's profile on an AV-410 3.1.2")
        << "CU-720D 2.2.5" << QStringList{"brokerUri=10.0.0.7", "brokerPort=1884"} << "AV-410 3.1.2"
        << 0 << QStringList{} << QStringList{};
    QTest::newRow("same model and firmware")
        << "AV-410P 3.0.15" << QStringList{"modbusRate=19200", "bacnetPort=47809"}
        << "AV-410P 3.0.15" << 0 << QStringList{} << QStringList{};
}

// Works in three stages: build and save the profile, start the simulated monitor and snapshot its
// state, then apply the profile and check either that nothing was sent or exactly what arrived.
void TestBatchModel::profilesAcrossModels() {
    QFETCH(QString, madeOn);
    QFETCH(QStringList, typed);
    QFETCH(QString, monitor);
    QFETCH(int, status);
    QFETCH(QStringList, named);
    QFETCH(QStringList, kept);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    Store store;
    store.init(home.filePath(QStringLiteral("store")));
    {
        // The profile as that model's page makes it: its own values, with what was typed.
        Device made;
        made.dmodel = madeOn.section(QLatin1Char(' '), 0, 0);
        made.dfwv = madeOn.section(QLatin1Char(' '), 1, 1);
        made.dethmac = QStringLiteral("3C:61:05:00:00:0F");
        SetupController page(made, store);
        // Loads that model's defaults before the typed values go on top. The captured profile
        // therefore carries the page's own values as well as what was typed.
        page.initByModelFW();
        for (const QString &entry : typed) {
            const QString key = entry.section(QLatin1Char('='), 0, 0);
            const Setting *setting = findSetting(key);
            QVERIFY2(setting, qPrintable(key));
            // section(..., 1) with no end index keeps everything after the first '='. For example,
            // "mqtt2ndClientId=room-{sn}" yields "room-{sn}".
            const auto value = parseValue(*setting, entry.section(QLatin1Char('='), 1));
            QVERIFY2(value, qPrintable(entry));
            setValue(page, *setting, *value);
        }
        // The block scope ends the page here. From this point the saved profile in the store is
        // the only link between the model it was made on and the monitor.
        Profiles(store).save(captureProfile(QStringLiteral("Site"), page));
    }

    MonitorSim sim;
    QVERIFY2(sim.start({"--verbose", "--state", sim.path(QStringLiteral("state.json")), "--model",
                        monitor.section(QLatin1Char(' '), 0, 0), "--firmware",
                        monitor.section(QLatin1Char(' '), 1, 1)}),
             qPrintable(sim.failure()));
    // The raw bytes are kept so a refused row can prove the state file was left unchanged byte for
    // byte.
    const QByteArray stateBefore = readFile(sim.path(QStringLiteral("state.json")));
    MemoryVault vault;
    DeviceLink link(sim.host(), sim.toolConfig(), Timing{});
    AppContext context;
    context.store = &store;
    context.vault = &vault;
    context.link = &link;
    const BatchOutcome outcome =
        awaitSync(applyProfileBatch(context, QStringLiteral("Site"), std::nullopt));
    QCOMPARE(int(outcome.status), status);

    if (status != 0) {
        for (const QString &part : named)
            QVERIFY2(outcome.line.contains(part), qPrintable(outcome.line));
        // QTRY_COMPARE polls, because the simulator's request count may lag behind the outcome. A
        // refusal still costs exactly one read and no configuration write.
        QTRY_COMPARE(requests(sim, QStringLiteral("get")), 1);
        QCOMPARE(requests(sim, QStringLiteral("dconfig")), 0);
        QCOMPARE(readFile(sim.path(QStringLiteral("state.json"))), stateBefore);
        return;
    }
    // Takes the text after "unsupported: ". For example, a line ending "unsupported: ntpHostname"
    // gives "ntpHostname", which is then compared with the comma-joined named list or "none".
    const QString unsupported = outcome.line.section(QStringLiteral("unsupported: "), 1);
    QCOMPARE(unsupported, named.isEmpty() ? QStringLiteral("none") : named.join(QLatin1Char(',')));
    const Json after = stateOf(sim)["dconfig"];
    const Json before = Json::parse(stateBefore.toStdString())["dconfig"];
    for (const QString &member : kept) {
        // "bacnet/mstp_baudrate=38400" becomes the pointer "/bacnet/mstp_baudrate" with the
        // expected JSON value 38400. Because the value is parsed as JSON, strings need their
        // quotes, as in ntp/hostname="".
        const Json::json_pointer at("/" + member.section(QLatin1Char('='), 0, 0).toStdString());
        const Json expected = Json::parse(member.section(QLatin1Char('='), 1).toStdString());
        QVERIFY2(after.contains(at) && after.at(at) == expected,
                 qPrintable(member + QStringLiteral(" after: ") +
                            QString::fromStdString(after.contains(at) ? after.at(at).dump()
                                                                      : "(absent)")));
        // The value must also already have been there before, or been absent. This shows the kept
        // value is the monitor's own and was not produced by the profile's write.
        QVERIFY2(!before.contains(at) || before.at(at) == expected, qPrintable(member));
    }
    // What the monitor does take arrived.
    for (const QString &entry : typed) {
        const Setting *setting = findSetting(entry.section(QLatin1Char('='), 0, 0));
        QVERIFY(setting);
        // Of the settings that arrived, only the broker URI is checked against the value typed on
        // the page.
        if (!named.contains(QString::fromLatin1(setting->key)) &&
            QLatin1String(setting->key) == QLatin1String("brokerUri"))
            QCOMPARE(after["dbroker_uri"], Json(entry.section(QLatin1Char('='), 1).toStdString()));
    }
}

QTEST_GUILESS_MAIN(TestBatchModel)
#include "tst_batchmodel.moc"

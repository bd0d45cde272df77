/*
 * Tests how a profile carries the shared settings of one monitor's setup page to others. Helpers
 * fill a SetupController's shared, per-device and secret fields with distinct values;
 * captureProfile and captureSecrets read them, Profiles saves and reads profiles in a Store,
 * profileToJson, profileFromJson and the file functions move them through JSON, and applyProfile
 * writes them onto a second controller whose toDconfig JSON is compared with an expected one.
 * Other cases feed raw stored records and hostile JSON, checking that bad input is refused whole
 * with short, escaped messages, and that unsupportedSettings reports what a model or firmware
 * lacks. Stores are opened inside a scope and reopened, so reading back goes through the saved
 * file.
 */
#include "base/errors.h"
#include "base/messages.h"
#include "db/store.h"
#include "pages/setup/setupcontroller.h"
#include "profiles/profile.h"
#include "profiles/profilefile.h"
#include "profiles/profiles.h"
#include "widgets/secretfields.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Registers StoredValue with Qt's type system so a data table can carry it in a column and QFETCH
// can read it back.
Q_DECLARE_METATYPE(StoredValue)

namespace {

// A device with fixed identity fields; only model and firmware vary, which is all the
// unsupported-setting checks need.
Device monitor(const QString &model = QStringLiteral("AV-410"),
               const QString &firmware = QStringLiteral("3.1.2")) {
    Device device;
    device.dudid = QStringLiteral("udid-1");
    device.dmodel = model;
    device.dsn = QStringLiteral("SN1");
    device.dfwv = firmware;
    device.dmac = QStringLiteral("AA:BB:CC:DD:EE:01");
    return device;
}

// Every shared setting away from its initial value, as an installer would type them.
void fillShared(SetupController &c) {
    c.preferredConnection = 2;
    c.wifiEnabled = false;
    // The blanks around this value, brokerUri and bacnetForeignIp test that capture trims them as
    // the page does.
    c.wifiSsid = QStringLiteral("  Building-7  ");
    c.wifiSecurity = QStringLiteral("wpa2_enterprise");
    c.wifiUsername = QStringLiteral("installer");
    c.wifiCertificate =
        QStringLiteral("-----BEGIN CERTIFICATE-----\nCA\n-----END CERTIFICATE-----");
    c.wifiDhcp = false;
    c.ethernetDhcp = false;
    c.primaryMqttAutoReboot = false;
    c.primaryMqttEnabled = false;
    c.brokerUri = QStringLiteral(" mqtt.site.example ");
    c.brokerPort = 8883;
    c.brokerFreqSec = 30;
    c.mqtt2ndTlsEnabled = true;
    c.mqtt2ndServerCertificate =
        QStringLiteral("-----BEGIN CERTIFICATE-----\nSRV\n-----END CERTIFICATE-----");
    c.mqtt2ndUsername = QStringLiteral("broker-user");
    c.mqtt2ndFormat = 2;
    c.mqtt2ndTopicData = QStringLiteral("site/{udid}/data");
    c.mqtt2ndTopicInfo = QStringLiteral("site/{udid}/info");
    c.mqtt2ndDeviceCertificate =
        QStringLiteral("-----BEGIN CERTIFICATE-----\nDEV\n-----END CERTIFICATE-----");
    c.mqtt2ndClientId = QStringLiteral("{model}-{mac_last6}");
    c.modbusRate = 19200;
    c.modbusParity = 0;
    c.aqiStandard = QStringLiteral("cn");
    c.pm25AqiEnabled = false;
    c.tvocAqiEnabled = false;
    c.co2AqiEnabled = false;
    c.coAqiEnabled = false;
    c.hchoAqiEnabled = false;
    c.standby = true;
    c.apTimeoutSecs = 0;
    c.ipv6Force = true;
    c.insecureDownloadsAllowed = true;
    // Fractional offsets check that reals keep their fraction through capture, storage and apply.
    c.tempOffset = -1.5;
    c.humidOffset = 2.25;
    c.bacnetPort = 47809;
    c.bacnetForeignIp = QStringLiteral(" 10.0.0.9 ");
    c.bacnetBbmdTime = 120;
    c.bacnetCo2Cov = 11;
    c.bacnetHumidCov = 6;
    c.bacnetO3Cov = 12;
    c.bacnetPm10Cov = 7;
    c.bacnetPm25Cov = 3;
    c.bacnetTempCov = 0.1;
    c.bacnetTvocCov = 21;
    c.bacnetSensor0LifespanCov = 0.2;
    c.bacnetSensor1LifespanCov = 0.3;
    c.mstpBaudrate = 76800;
    c.mstpMaxMaster = 64;
    c.activeDatalink = 1;
    c.ipv6MulticastAddress = 3;
    c.ntpHostname = QStringLiteral("ntp.site.example");
    c.ntpPort = 1123;
    c.ntpDhcpEnabled = false;
    c.proxyHostname = QStringLiteral("proxy.site.example");
    c.proxyPort = 3128;
    c.proxyCertificate =
        QStringLiteral("-----BEGIN CERTIFICATE-----\nPX\n-----END CERTIFICATE-----");
}

// The fields that belong to one monitor, distinct per `n`.
void fillPerDevice(SetupController &c, int n) {
    const QString s = QString::number(n);
    c.projectName = QStringLiteral("project-") + s;
    c.deviceName = QStringLiteral("Room ") + s;
    c.wifiStaticIp = QStringLiteral("192.168.1.") + s;
    c.wifiStaticSubmask = QStringLiteral("255.255.255.0");
    c.wifiStaticGateway = QStringLiteral("192.168.1.25") + s;
    c.wifiStaticDns = QStringLiteral("192.168.1.20") + s;
    c.ethernetStaticIp = QStringLiteral("10.1.0.") + s;
    c.ethernetStaticSubmask = QStringLiteral("255.255.0.0");
    c.ethernetStaticGateway = QStringLiteral("10.1.0.25") + s;
    c.ethernetStaticDns = QStringLiteral("10.1.0.20") + s;
    c.bacnetId = 1000 + n;
    c.bacnetName = QStringLiteral("AQ-") + s;
    c.mstpMacAddr = 10 + n;
    c.modbusAddress = 20 + n;
}

// The tag goes into every secret, so a result shows which controller it came from: roundTrip gives
// the first controller "A" and the second "B".
void fillSecrets(SetupController &c, const QString &tag) {
    c.wifiPassword = QStringLiteral("wifi-pass-") + tag;
    c.wifiKey = QStringLiteral("wifi-key-") + tag;
    c.mqtt2ndPassword = QStringLiteral("mqtt-pass-") + tag;
    c.mqtt2ndDevicePrivateKey = QStringLiteral("mqtt-key-") + tag;
}

// All controllers a test makes are built on this one shared store member.
struct Controllers {
    Store store; // never opened: a controller's constructor does not touch it
    // Without an argument the controller is built for the AV-410 on firmware 3.1.2.
    std::unique_ptr<SetupController> make(const Device &device = monitor()) {
        return std::make_unique<SetupController>(device, store);
    }
};

// The store is held by a unique_ptr so a test can end its scope to close it and then open the same
// directory again.
std::unique_ptr<Store> openStore(const QString &dir) {
    auto store = std::make_unique<Store>();
    store->init(dir);
    return store;
}

// Runs `call`, which must throw E with every part of `expected` in its message.
template <typename E, typename Call> QString errorOf(Call call) {
    // Any exception that is not an E escapes and fails the test; no exception at all returns the
    // "<no error>" marker, which callers check against.
    try {
        call();
    } catch (const E &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// settings and head are pasted in as raw text, so test data may hold invalid JSON;
// profileDocument(R"("brokerPort": 1883)") gives {"format": "norvessa-profile", "version": 1,
// "name": "Site A", "settings": {"brokerPort": 1883}}, and an empty settings argument gives an
// empty settings object.
QByteArray profileDocument(
    const QByteArray &settings,
    const QByteArray &head = R"("format": "norvessa-profile", "version": 1, "name": "Site A")") {
    return "{" + head + ", \"settings\": {" + settings + "}}";
}

} // namespace

// Test slots; each one ending in _data feeds the case of the same name with rows.
class TestProfiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingTable();
    void roundTrip_data();
    void roundTrip();
    void secretsNotCaptured();
    void applyRefusesBadValuesWhole();
    void storedRecord_data();
    void storedRecord();
    void unsupported_data();
    void unsupported();
    void unsupportedBadFirmware();
    void describeUnsupportedText();
    void importFile_data();
    void importFile();
    void importValid();
    void profileNames_data();
    void profileNames();
    void importQuotesLittleOfForeignText_data();
    void importQuotesLittleOfForeignText();
    void exportImportRoundTrip();
    void exportHoldsNoSecrets();
    void fileSizeCap();
    void storeFile();
};

// Each entry's field number equals its index and its key is unique, and findProfileSetting returns
// the address of that very entry; preferredConnection is the only nullable setting.
void TestProfiles::settingTable() {
    const std::vector<ProfileSetting> &settings = profileSettings();
    // The table must hold more than forty settings.
    QVERIFY(settings.size() > 40);
    QSet<QString> keys;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const ProfileSetting &s = settings[i];
        QCOMPARE(std::size_t(s.field), i);
        QVERIFY2(!keys.contains(s.key), qPrintable(s.key));
        keys.insert(s.key);
        QVERIFY2(!s.label.isEmpty() && !s.label.startsWith(QLatin1Char('/')), qPrintable(s.key));
        QCOMPARE(findProfileSetting(s.key), &s);
        QCOMPARE(s.nullable, s.key == QLatin1String("preferredConnection"));
    }
    // Stable numbers of released settings: the first and the last of the page.
    QCOMPARE(settings.front().key, QStringLiteral("preferredConnection"));
    // Stored records address settings by these numbers, so a number must not change: wifiSsid
    // stays 2, which storedRecord_data relies on.
    QCOMPARE(findProfileSetting(QStringLiteral("wifiSsid"))->field, std::uint8_t(2));
    QCOMPARE(findProfileSetting(QStringLiteral("wifiSsid"))->label, QStringLiteral("Wi-Fi: SSID"));
    QCOMPARE(findProfileSetting(QStringLiteral("proxyPort"))->label, QStringLiteral("Proxy: Port"));
    QCOMPARE(findProfileSetting(QStringLiteral("standby"))->label,
             QStringLiteral("System: Sleep Mode"));
    // The "*" case of unsupported counts exactly the settings that have a feature; wifiSsid has
    // none, so it is never among them.
    QCOMPARE(findProfileSetting(QStringLiteral("ntpHostname"))->feature,
             std::optional(DCONFIG_FEATURE::NTP));
    QVERIFY(!findProfileSetting(QStringLiteral("wifiSsid"))->feature);

    // Labels follow the language; what was handed out before stays valid.
    const ProfileSetting *standby = findProfileSetting(QStringLiteral("standby"));
    // Switching the language changes the label findProfileSetting shows, while the entry stays at
    // the same address, so a pointer taken before stays usable.
    Messages::instance().setLanguage(QStringLiteral("fr_FR"));
    QCOMPARE(findProfileSetting(QStringLiteral("standby"))->label,
             QStringLiteral("Syst\u00e8me: Mode veille"));
    // Back to English, so later checks of English labels hold.
    Messages::instance().setLanguage(QStringLiteral("en_US"));
    QCOMPARE(standby->label, QStringLiteral("System: Sleep Mode"));
    QCOMPARE(findProfileSetting(QStringLiteral("standby")), standby);

    // Neither what belongs to one monitor, nor a secret, nor the page's own state.
    for (const char *key : {"projectName",
                            "deviceName",
                            "wifiStaticIp",
                            "wifiStaticSubmask",
                            "wifiStaticGateway",
                            "wifiStaticDns",
                            "ethernetStaticIp",
                            "ethernetStaticSubmask",
                            "ethernetStaticGateway",
                            "ethernetStaticDns",
                            "bacnetId",
                            "bacnetName",
                            "mstpMacAddr",
                            "modbusAddress",
                            "wifiPassword",
                            "wifiKey",
                            "mqtt2ndPassword",
                            "mqtt2ndDevicePrivateKey",
                            "loaded",
                            "historyReadFailed",
                            "wifiSecurityOptions"})
        QVERIFY2(!findProfileSetting(QString::fromLatin1(key)), key);
}

// Three ways a profile can reach a monitor: captured from the page with the first monitor's
// secrets, captured with no secrets at hand, or cut down to three settings as an imported file
// might be.
void TestProfiles::roundTrip_data() {
    QTest::addColumn<bool>("withSecrets");
    QTest::addColumn<bool>("partial");
    QTest::newRow("page profile, secrets from the vault") << true << false;
    QTest::newRow("page profile, no secrets known") << false << false;
    QTest::newRow("imported profile with three settings") << false << true;
}

// capture -> store -> read back -> apply: the second monitor ends with the first one's shared
// settings and its own per-device ones.
void TestProfiles::roundTrip() {
    QFETCH(bool, withSecrets);
    QFETCH(bool, partial);
    Controllers controllers;
    auto first = controllers.make();
    fillShared(*first);
    fillPerDevice(*first, 1);
    fillSecrets(*first, QStringLiteral("A"));

    // captureProfile takes every table setting from the page under the given name, and
    // captureSecrets takes the secrets apart, since the profile never holds them.
    Profile profile = captureProfile(QStringLiteral("Site A"), *first);
    const ProfileSecrets secrets = captureSecrets(*first);
    // One value per table setting, none left out.
    QCOMPARE(profile.values.size(), qsizetype(profileSettings().size()));
    // Saved as the page saves them: trimmed where it trims.
    QCOMPARE(std::get<QString>(profile.values.value(QStringLiteral("wifiSsid"))),
             QStringLiteral("Building-7"));
    QCOMPARE(std::get<QString>(profile.values.value(QStringLiteral("bacnetForeignIp"))),
             QStringLiteral("10.0.0.9"));
    // Only ntpHostname, brokerPort and preferredConnection remain, so applying must leave every
    // other shared setting of the second monitor as it was.
    if (partial) {
        const QStringList kept = {QStringLiteral("ntpHostname"), QStringLiteral("brokerPort"),
                                  QStringLiteral("preferredConnection")};
        for (const QString &key : profile.values.keys()) {
            if (!kept.contains(key))
                profile.values.remove(key);
        }
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The store lives only in this block; readBack is compared after the store is closed.
    Profile readBack;
    {
        auto store = openStore(dir.path());
        Profiles(*store).save(profile);
        readBack = *Profiles(*store).get(QStringLiteral("Site A"));
    }
    QCOMPARE(readBack, profile);

    // The second monitor has another model and firmware, yet the profile applies to it without
    // complaint.
    auto second = controllers.make(monitor(QStringLiteral("CU-720"), QStringLiteral("3.0.15")));
    fillPerDevice(*second, 2);
    fillSecrets(*second, QStringLiteral("B"));
    // before lets the partial case check that applying three settings changed something.
    const Dconfig before = second->toDconfig();
    // An empty ProfileSecrets leaves the second monitor's own secrets in place, which is why
    // expected then carries "B" secrets.
    applyProfile(readBack, withSecrets ? secrets : ProfileSecrets{}, *second);

    // The expected result: the first monitor's configuration with the second's own fields.
    auto expected = controllers.make();
    if (partial) {
        fillPerDevice(*expected, 2);
        fillSecrets(*expected, QStringLiteral("B"));
        expected->ntpHostname = first->ntpHostname;
        expected->brokerPort = first->brokerPort;
        expected->preferredConnection = first->preferredConnection;
        QVERIFY(second->toDconfig() != before);
    } else {
        fillShared(*expected);
        // The captured text values were trimmed, so the expected ones are trimmed the same way.
        expected->wifiSsid = expected->wifiSsid.trimmed();
        expected->brokerUri = expected->brokerUri.trimmed();
        expected->bacnetForeignIp = expected->bacnetForeignIp.trimmed();
        fillPerDevice(*expected, 2);
        // With secrets applied, the first monitor's "A" secrets replace the second's own.
        fillSecrets(*expected, withSecrets ? QStringLiteral("A") : QStringLiteral("B"));
    }
    // Comparing the serialized JSON of the whole configuration covers every field, not only those
    // checked by name below.
    QCOMPARE(second->toDconfig().toJson().dump(), expected->toDconfig().toJson().dump());
    QCOMPARE(second->deviceName, QStringLiteral("Room 2"));
    QCOMPARE(second->projectName, QStringLiteral("project-2"));
}

// A secret field set to keepSentinel is not taken as a secret and comes back empty; labels() lists
// only the secrets that hold text, the Wi-Fi key before the MQTT password.
void TestProfiles::secretsNotCaptured() {
    Controllers controllers;
    auto c = controllers.make();
    fillShared(*c);
    fillSecrets(*c, QStringLiteral("S"));
    c->wifiPassword = keepSentinel;
    c->mqtt2ndDevicePrivateKey = keepSentinel;

    const ProfileSecrets secrets = captureSecrets(*c);
    QCOMPARE(secrets.wifiPassword, QString());
    QCOMPARE(secrets.wifiKey, QStringLiteral("wifi-key-S"));
    QCOMPARE(secrets.mqtt2ndPassword, QStringLiteral("mqtt-pass-S"));
    QCOMPARE(secrets.mqtt2ndDevicePrivateKey, QString());
    QCOMPARE(secrets.labels(), QStringList({QStringLiteral("Wi-Fi: Key"),
                                            QStringLiteral("Secondary MQTT: Password")}));
    QVERIFY(ProfileSecrets{}.isEmpty());
    QVERIFY(ProfileSecrets{}.labels().isEmpty());

    // The profile itself holds none of them, in any value.
    const Profile profile = captureProfile(QStringLiteral("p"), *c);
    // Every text value is searched for the "-S" ending of the secrets and for the sentinel itself.
    for (const StoredValue &value : profile.values) {
        if (const QString *text = std::get_if<QString>(&value)) {
            QVERIFY(!text->contains(QStringLiteral("-S")));
            QVERIFY(!text->contains(keepSentinel));
        }
    }
}

void TestProfiles::applyRefusesBadValuesWhole() {
    Controllers controllers;
    auto c = controllers.make();
    Profile profile;
    profile.name = QStringLiteral("bad");
    profile.values.insert(QStringLiteral("brokerPort"), qint64(1884));
    profile.values.insert(QStringLiteral("wifiSsid"), qint64(7));
    // brokerPort is valid but wifiSsid holds an integer, so the whole profile is refused and the
    // error names wifiSsid.
    const QString message = errorOf<FormatError>([&] { applyProfile(profile, {}, *c); });
    QVERIFY2(message.contains(QStringLiteral("wifiSsid")), qPrintable(message));
    // brokerPort keeping its initial 5300 shows that every value is checked before any is written.
    QCOMPARE(c->brokerPort, qint64(5300)); // nothing written
    // toStoredValue checks the types the same way and names the setting too.
    QVERIFY2(errorOf<FormatError>([&] {
                 (void)profile.toStoredValue();
             }).contains(QStringLiteral("wifiSsid")),
             "toStoredValue names the setting");
}

// Each row stores a raw value and says whether Profiles::get reads it; field numbers index the
// settings table, so 0 is preferredConnection, 1 wifiEnabled, 2 wifiSsid, 9 brokerPort and 30
// bacnetCo2Cov.
void TestProfiles::storedRecord_data() {
    QTest::addColumn<StoredValue>("value");
    QTest::addColumn<QString>("error"); // empty: reads
    QTest::addColumn<int>("settings");  // how many settings the read profile carries

    // A record carries its type and its fields; a profile record must have type 2, and the device
    // record row gives 1.
    const auto record = [](std::vector<StoredField> fields, std::uint8_t type = 2) {
        return StoredValue(StoredRecord{type, std::move(fields)});
    };
    QTest::newRow("two settings") << record({{2, QStringLiteral("Net")}, {9, qint64(1883)}})
                                  << QString() << 2;
    // Field 250 lies beyond the table, so it is skipped and only wifiSsid is read.
    QTest::newRow("unknown field from a newer tool is ignored")
        << record({{2, QStringLiteral("Net")}, {250, QStringLiteral("future")}}) << QString() << 1;
    QTest::newRow("null preferred connection") << record({{0, std::monostate{}}}) << QString() << 1;
    QTest::newRow("text as an integer")
        << record({{9, QStringLiteral("1883")}}) << QStringLiteral("brokerPort") << 0;
    QTest::newRow("integer as text") << record({{2, qint64(5)}}) << QStringLiteral("wifiSsid") << 0;
    QTest::newRow("null for a boolean")
        << record({{1, std::monostate{}}}) << QStringLiteral("wifiEnabled") << 0;
    // A real setting stored as an integer is refused here, whereas JSON import turns 12 into 12.0.
    QTest::newRow("integer as a real")
        << record({{30, qint64(11)}}) << QStringLiteral("bacnetCo2Cov") << 0;
    QTest::newRow("device record")
        << record({{2, QStringLiteral("Net")}}, 1) << QStringLiteral("record type 2, found 1") << 0;
    QTest::newRow("not a record") << StoredValue(QStringLiteral("x"))
                                  << QStringLiteral("expected a profile record") << 0;
}

void TestProfiles::storedRecord() {
    QFETCH(StoredValue, value);
    QFETCH(QString, error);
    QFETCH(int, settings);
    QTemporaryDir dir;
    auto store = openStore(dir.path());
    // The value goes straight into the store's profiles table, past Profiles::save, so get sees
    // exactly this value.
    store->profiles().put(QStringLiteral("Site"), value);
    if (error.isEmpty()) {
        const std::optional<Profile> profile = Profiles(*store).get(QStringLiteral("Site"));
        QVERIFY(profile);
        QCOMPARE(profile->name, QStringLiteral("Site"));
        QCOMPARE(profile->values.size(), qsizetype(settings));
        return;
    }
    try {
        (void)Profiles(*store).get(QStringLiteral("Site"));
        QFAIL("no error");
    } catch (const FormatError &e) {
        // member() names the stored entry that failed, here "Site".
        QCOMPARE(QString::fromStdString(e.member()), QStringLiteral("Site"));
        QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
    }
}

// expected lists "key firmware" for each setting the monitor cannot take, firmware being the
// version the setting needs.
void TestProfiles::unsupported_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("changed"); // the profile of a configured monitor, or of a new one
    QTest::addColumn<QStringList>("expected"); // "key firmware"

    QTest::newRow("AV-410 3.1.2 takes everything")
        << QStringLiteral("AV-410") << QStringLiteral("3.1.2") << true << QStringList{};
    // For 2.3.1 every changed setting that needs a newer version is listed, in table order.
    QTest::newRow("CU-720 2.3.1") << QStringLiteral("CU-720") << QStringLiteral("2.3.1") << true
                                  << QStringList{
                                         QStringLiteral("wifiUsername 3.0.4"),
                                         QStringLiteral("wifiCertificate 3.0.4"),
                                         QStringLiteral("mqtt2ndClientId 2.3.35"),
                                         QStringLiteral("mqtt2ndDeviceCertificate 2.3.33"),
                                         QStringLiteral("bacnetCo2Cov 2.3.3"),
                                         QStringLiteral("bacnetHumidCov 2.3.3"),
                                         QStringLiteral("bacnetO3Cov 2.3.3"),
                                         QStringLiteral("bacnetPm10Cov 2.3.3"),
                                         QStringLiteral("bacnetPm25Cov 2.3.3"),
                                         QStringLiteral("bacnetSensor0LifespanCov 2.3.3"),
                                         QStringLiteral("bacnetSensor1LifespanCov 2.3.3"),
                                         QStringLiteral("bacnetTempCov 2.3.3"),
                                         QStringLiteral("bacnetTvocCov 2.3.3"),
                                         QStringLiteral("activeDatalink 3.0.4"),
                                         QStringLiteral("ipv6MulticastAddress 3.0.15"),
                                         QStringLiteral("mstpBaudrate 3.0.4"),
                                         QStringLiteral("mstpMaxMaster 3.0.4"),
                                         QStringLiteral("ipv6Force 3.0.12"),
                                         QStringLiteral("insecureDownloadsAllowed 2.4.6"),
                                     };
    // Model text is matched regardless of case; 3.0.12 meets ipv6Force's 3.0.12, so only
    // ipv6MulticastAddress at 3.0.15 remains.
    QTest::newRow("model in any case, firmware with three parts")
        << QStringLiteral("cu-720d") << QStringLiteral("3.0.12") << true
        << QStringList{QStringLiteral("ipv6MulticastAddress 3.0.15")};
    // A profile from an untouched controller holds only initial values, and those are not reported
    // even on 1.0.25.
    QTest::newRow("initial values are never reported")
        << QStringLiteral("CU-720") << QStringLiteral("1.0.25") << false << QStringList{};
    // "*" stands for every setting with a feature and an empty firmware, expanded in unsupported.
    QTest::newRow("unknown model, no firmware")
        << QStringLiteral("XR-1") << QString() << true << QStringList{QStringLiteral("*")};
}

void TestProfiles::unsupported() {
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(bool, changed);
    QFETCH(QStringList, expected);
    Controllers controllers;
    auto c = controllers.make();
    // Only settings changed from their initial values are reported, so changed decides whether
    // fillShared runs first.
    if (changed)
        fillShared(*c);
    Profile profile = captureProfile(QStringLiteral("p"), *c);

    const QList<UnsupportedSetting> result = unsupportedSettings(profile, model, firmware);
    QStringList found;
    for (const UnsupportedSetting &s : result) {
        found << s.key + QLatin1Char(' ') + s.firmware;
        // Each reported label is the one the table holds for its key.
        QCOMPARE(s.label, findProfileSetting(s.key)->label);
    }
    if (expected == QStringList{QStringLiteral("*")}) {
        // Nothing is known of the model: every changed setting with a feature, none with a
        // firmware that would bring it.
        QStringList all;
        // This relies on fillShared changing every shared setting, so each one with a feature
        // counts as changed.
        for (const ProfileSetting &s : profileSettings()) {
            if (s.feature)
                all << s.key + QLatin1Char(' ');
        }
        QCOMPARE(found, all);
        return;
    }
    QCOMPARE(found, expected);
}

// Even an untouched profile makes unsupportedSettings throw when the firmware cannot be read, or
// is missing for a known model; an unknown model with no firmware does not throw.
void TestProfiles::unsupportedBadFirmware() {
    Controllers controllers;
    const Profile profile = captureProfile(QStringLiteral("p"), *controllers.make());
    QVERIFY_THROWS_EXCEPTION(
        FormatError, unsupportedSettings(profile, QStringLiteral("AV-410"), QStringLiteral("3.x")));
    QVERIFY_THROWS_EXCEPTION(FormatError,
                             unsupportedSettings(profile, QStringLiteral("CU-720"), QString()));
}

void TestProfiles::describeUnsupportedText() {
    // No settings give an empty text.
    QCOMPARE(describeUnsupported({}), QString());
    // One setting takes the singular wording; a setting with an empty firmware is described as not
    // on this model.
    QCOMPARE(describeUnsupported({{QStringLiteral("ntpHostname"), QStringLiteral("NTP: Hostname"),
                                   QStringLiteral("2.2.6")}}),
             QStringLiteral("1 setting needs newer firmware: NTP: Hostname (2.2.6)"));
    QCOMPARE(
        describeUnsupported(
            {{QStringLiteral("proxyPort"), QStringLiteral("Proxy: Port"), QStringLiteral("2.2.5")},
             {QStringLiteral("ipv6Force"), QStringLiteral("System: IPv6"), QString()}}),
        QStringLiteral("2 settings need newer firmware: Proxy: Port (2.2.5), System: IPv6 "
                       "(not on this model)"));
}

// Each row is a document profileFromJson must refuse, with a part of the message it must give.
void TestProfiles::importFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("not JSON") << QByteArray("format: norvessa-profile")
                              << QStringLiteral("not a JSON document");
    // chopped(3) cuts off the closing braces, so the document ends early.
    QTest::newRow("truncated") << profileDocument(R"("brokerPort": 1883)").chopped(3)
                               << QStringLiteral("not a JSON document");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("empty");
    QTest::newRow("white space") << QByteArray(" \n\t ") << QStringLiteral("empty");
    QTest::newRow("array at the top")
        << QByteArray(R"([{"format": "norvessa-profile"}])") << QStringLiteral("a list");
    QTest::newRow("other format")
        << profileDocument({}, R"("format": "norvessa-backup", "version": 1, "name": "A")")
        << QStringLiteral("\"format\" is not \"norvessa-profile\"");
    QTest::newRow("no format") << profileDocument({}, R"("version": 1, "name": "A")")
                               << QStringLiteral("\"format\"");
    QTest::newRow("newer version")
        << profileDocument({}, R"("format": "norvessa-profile", "version": 2, "name": "A")")
        << QStringLiteral("profile version 2 is not supported");
    QTest::newRow("version as text")
        << profileDocument({}, R"("format": "norvessa-profile", "version": "1", "name": "A")")
        << QStringLiteral("\"version\"");
    QTest::newRow("missing name") << profileDocument(
                                         {}, R"("format": "norvessa-profile", "version": 1)")
                                  << QStringLiteral("no \"name\"");
    QTest::newRow("blank name")
        << profileDocument({}, R"("format": "norvessa-profile", "version": 1, "name": "  ")")
        << QStringLiteral("\"name\" is empty");
    QTest::newRow("name not text")
        << profileDocument({}, R"("format": "norvessa-profile", "version": 1, "name": 5)")
        << QStringLiteral("\"name\" must be text, found an integer");
    QTest::newRow("missing settings")
        << QByteArray(R"({"format": "norvessa-profile", "version": 1, "name": "A"})")
        << QStringLiteral("no \"settings\"");
    QTest::newRow("unknown top member")
        << profileDocument(
               {}, R"("format": "norvessa-profile", "version": 1, "name": "A", "secrets": {})")
        << QStringLiteral("unknown member \"secrets\"");
    QTest::newRow("unknown setting") << profileDocument(R"("brokerPortt": 1883)")
                                     << QStringLiteral("unknown setting \"brokerPortt\"");
    QTest::newRow("secret setting") << profileDocument(R"("wifiPassword": "hunter2")")
                                    << QStringLiteral("profiles never hold secrets");
    QTest::newRow("secret key setting") << profileDocument(R"("mqtt2ndDevicePrivateKey": "")")
                                        << QStringLiteral("profiles never hold secrets");
    QTest::newRow("per-device setting")
        << profileDocument(R"("bacnetId": 5)") << QStringLiteral("belongs to one monitor");
    QTest::newRow("string for int")
        << profileDocument(R"("brokerPort": "1883")")
        << QStringLiteral("setting \"brokerPort\" (Secondary MQTT: Broker port) must be an "
                          "integer, found text");
    QTest::newRow("float for int") << profileDocument(R"("brokerPort": 1883.5)")
                                   << QStringLiteral("must be an integer, found a number");
    // 1883.0 is refused although its value is whole: an integer setting takes only JSON integers.
    QTest::newRow("float with zero fraction for int")
        << profileDocument(R"("brokerPort": 1883.0)") << QStringLiteral("must be an integer");
    QTest::newRow("bool for int") << profileDocument(R"("brokerPort": true)")
                                  << QStringLiteral("must be an integer, found a boolean");
    // 18446744073709551615 does not fit a signed 64-bit integer and is refused, naming the
    // setting.
    QTest::newRow("int beyond 64 bits") << profileDocument(R"("brokerPort": 18446744073709551615)")
                                        << QStringLiteral("\"brokerPort\"");
    QTest::newRow("int as bool") << profileDocument(R"("standby": 1)")
                                 << QStringLiteral("must be true or false, found an integer");
    QTest::newRow("null for non-nullable")
        << profileDocument(R"("wifiSsid": null)")
        << QStringLiteral("\"wifiSsid\" (Wi-Fi: SSID) must be text, found null");
    QTest::newRow("object for text") << profileDocument(R"("ntpHostname": {"a": 1})")
                                     << QStringLiteral("must be text, found an object");
    QTest::newRow("text for real") << profileDocument(R"("tempOffset": "1.5")")
                                   << QStringLiteral("must be a number, found text");
    QTest::newRow("value outside the drop-down")
        << profileDocument(R"("modbusRate": 1234)") << QStringLiteral("must be one of 1200");
    QTest::newRow("unknown security")
        << profileDocument(R"("wifiSecurity": "wpa9")") << QStringLiteral("\"wifiSecurity\"");
    // Length limits follow the setting: 128 characters for the SSID, 253 for a hostname, 16384 for
    // a certificate, and a 900 KB string is refused by length.
    QTest::newRow("SSID longer than the page takes")
        << profileDocument("\"wifiSsid\": \"" + QByteArray(129, 'w') + "\"")
        << QStringLiteral("longer than 128 characters (found 129)");
    QTest::newRow("huge string")
        << profileDocument("\"ntpHostname\": \"" + QByteArray(900 * 1024, 'h') + "\"")
        << QStringLiteral("\"ntpHostname\" (NTP: Hostname) is longer than 253 characters");
    QTest::newRow("huge certificate")
        << profileDocument("\"proxyCertificate\": \"" + QByteArray(16 * 1024 + 1, 'c') + "\"")
        << QStringLiteral("\"proxyCertificate\" (Proxy: Certificate) is longer than 16384");
    // A hundred thousand nested levels must be refused with a nesting message, inside a setting,
    // unterminated, or as objects.
    QTest::newRow("deep nesting in a setting")
        << profileDocument("\"ntpHostname\": " + QByteArray(100000, '[') + QByteArray(100000, ']'))
        << QStringLiteral("nested deeper");
    QTest::newRow("deep nesting, unterminated")
        << QByteArray(100000, '[') << QStringLiteral("nested deeper");
    QTest::newRow("deep objects") << QByteArray("{\"a\": ").repeated(100000)
                                  << QStringLiteral("nested deeper");
    // The lead byte 0xC3 is not followed by a continuation byte, so the text is not valid UTF-8.
    QTest::newRow("invalid UTF-8")
        << profileDocument("\"wifiSsid\": \"caf\xC3\x28\"") << QStringLiteral("not a JSON");
}

void TestProfiles::importFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // Every row must throw a ProfileFileError whose message holds the expected text.
    const QString message = errorOf<ProfileFileError>([&] { (void)profileFromJson(bytes); });
    QVERIFY2(message != QLatin1String("<no error>"), "accepted");
    QVERIFY2(message.contains(error), qPrintable(message));
    // Messages name what is wrong, never a value that could be a secret.
    QVERIFY(!message.contains(QStringLiteral("hunter2")));
}

// Lengths count characters, not UTF-16 units: 64 emoji, 128 units, are accepted while 65 letters
// are not; positions in messages count from 1.
void TestProfiles::profileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem"); // empty: accepted
    QTest::newRow("plain") << "Building 7"
                           << "";
    QTest::newRow("non-ASCII") << QStringLiteral("B\u00e2timent \u00c9 \u6771\u4eac \U0001F3E2")
                               << "";
    QTest::newRow("64 characters") << QString(64, 'a') << "";
    QTest::newRow("64 characters beyond the BMP")
        << QString(QStringLiteral("\U0001F3E2")).repeated(64) << "";
    // ".." holds neither a slash nor a backslash, the only characters the path rows are refused
    // for.
    QTest::newRow("dots") << ".."
                          << "";
    QTest::newRow("65 characters") << QString(65, 'a') << "at most 64 characters; this one has 65";
    QTest::newRow("empty") << ""
                           << "cannot be empty";
    QTest::newRow("path up") << "../../../../etc/x"
                             << "\"/\" or \"\\\"";
    QTest::newRow("absolute path") << "/etc/passwd"
                                   << "\"/\" or \"\\\"";
    QTest::newRow("backslash") << "a\\b"
                               << "\"/\" or \"\\\"";
    // The override is character 6, after the five characters of "Site ".
    QTest::newRow("right-to-left override")
        << QStringLiteral("Site \u202eexe.txt")
        << "control or invisible characters (U+202E at position 6)";
    QTest::newRow("line feed") << "Site\nB"
                               << "(U+000A at position 5)";
    QTest::newRow("escape") << "\x1b[2J"
                            << "(U+001B at position 1)";
    QTest::newRow("DEL") << "a\x7f"
                         << "(U+007F at position 2)";
    QTest::newRow("zero-width joiner alone")
        << QStringLiteral("a\u200db") << "(U+200D at position 2)";
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << "(U+2028 at position 2)";
}

void TestProfiles::profileNames() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    const QString found = profileNameProblem(name);
    if (problem.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found));
        // An accepted name comes back from a file as it went in.
        Profile profile;
        profile.name = name;
        // An accepted name comes back unchanged through export and import.
        QCOMPARE(profileFromJson(profileToJson(profile)).name, name);
        return;
    }
    QVERIFY2(found.contains(problem), qPrintable(found));
    // An empty name has nothing to escape, so the file check is skipped.
    if (name.isEmpty())
        return;
    // A file with such a name is refused, its message escaped and short.
    Profile profile;
    profile.name = name;
    const QString message =
        errorOf<ProfileFileError>([&] { (void)profileFromJson(profileToJson(profile)); });
    QVERIFY2(message.contains(problem), qPrintable(message));
    // The import message holds no character below U+0020 and no right-to-left override, so a
    // hostile name is shown escaped.
    for (const QChar c : message)
        QVERIFY2(c.unicode() >= 0x20 && c != QChar(0x202e), qPrintable(message));
}

// Foreign names are quoted up to 80 characters and an ellipsis; a choice value up to 40, so the
// 500-character value shows 40 and "460 more characters".
void TestProfiles::importQuotesLittleOfForeignText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("quoted"); // the start of what the message quotes
    const QByteArray huge(900 * 1024, 'k');
    QTest::newRow("unknown setting of 900 KB")
        << profileDocument("\"" + huge + "\": 1")
        << "unknown setting \"" + QString(80, 'k') + QStringLiteral("\u2026 (");
    QTest::newRow("unknown member of 900 KB")
        << profileDocument({}, R"("format": "norvessa-profile", "version": 1, "name": "A", ")" +
                                   huge + "\": 1")
        << "unknown member \"" + QString(80, 'k') + QStringLiteral("\u2026 (");
    QTest::newRow("unknown setting with escapes") << profileDocument(R"("a\u001b[2J\u202eb": 1)")
                                                  << "unknown setting \"a\\u{001B}[2J\\u{202E}b\"";
    QTest::newRow("secret setting name")
        << profileDocument(R"("wifiPassword": "x")") << "setting \"wifiPassword\" is a secret";
    QTest::newRow("choice of 900 KB")
        << profileDocument("\"wifiSecurity\": \"" + huge.left(500) + "\"")
        << "found \"" + QString(40, 'k') + QStringLiteral("\u2026 (460 more characters)\"");
}

void TestProfiles::importQuotesLittleOfForeignText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, quoted);
    const QString message = errorOf<ProfileFileError>([&] { (void)profileFromJson(bytes); });
    QVERIFY2(message.contains(quoted), qPrintable(message.left(500)));
    // Messages stay under 600 characters whatever the size of the input.
    QVERIFY2(message.size() < 600, qPrintable(QString::number(message.size())));
}

void TestProfiles::importValid() {
    const QByteArray bytes = profileDocument(
        R"("preferredConnection": null, "wifiSsid": "Net", "brokerPort": 1883,
           "bacnetCo2Cov": 12, "tempOffset": -0.5, "standby": true, "wifiSecurity": "wpa2_enterprise")",
        R"("format": "norvessa-profile", "version": 1, "name": "  Site B ")");
    // Import trims the name and takes null only where the setting is nullable.
    const Profile profile = profileFromJson(bytes);
    QCOMPARE(profile.name, QStringLiteral("Site B"));
    QCOMPARE(profile.values.size(), qsizetype(7));
    QCOMPARE(profile.values.value(QStringLiteral("preferredConnection")),
             StoredValue(std::monostate{}));
    QCOMPARE(profile.values.value(QStringLiteral("brokerPort")), StoredValue(qint64(1883)));
    // A real setting takes an integer.
    QCOMPARE(profile.values.value(QStringLiteral("bacnetCo2Cov")), StoredValue(12.0));
    QCOMPARE(profile.values.value(QStringLiteral("tempOffset")), StoredValue(-0.5));
    QCOMPARE(profile.values.value(QStringLiteral("standby")), StoredValue(true));
}

void TestProfiles::exportImportRoundTrip() {
    Controllers controllers;
    auto c = controllers.make();
    fillShared(*c);
    // A null preferredConnection, non-ASCII text and a name with quotes all have to survive the
    // JSON round trip.
    c->preferredConnection = std::nullopt;
    c->ntpHostname = QStringLiteral("zeit.example \u00e9\u6642");
    c->bacnetTempCov = 0.1 + 0.2; // not a short decimal
    Profile profile = captureProfile(QStringLiteral("Site \u00c9 \"quoted\""), *c);
    const QByteArray json = profileToJson(profile);
    // Equality after the round trip means the real is written with enough digits to read back
    // exactly.
    QCOMPARE(profileFromJson(json), profile);

    // Settings in the page's order.
    const qsizetype first = json.indexOf("\"preferredConnection\"");
    const qsizetype last = json.indexOf("\"humidOffset\"");
    QVERIFY(first > 0 && last > first);
    // The output is indented by four spaces and begins with the format member.
    QVERIFY(json.startsWith("{\n    \"format\": \"norvessa-profile\""));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.json"));
    writeProfileFile(path, profile);
    QCOMPARE(readProfileFile(path), profile);
    // Written whole or not at all: no temporary file left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("site.json")});
    // The directories do not exist, so writing fails with "cannot write".
    const QString unwritable = dir.filePath(QStringLiteral("missing/dir/site.json"));
    QVERIFY(errorOf<ProfileFileError>([&] {
                writeProfileFile(unwritable, profile);
            }).contains(QStringLiteral("cannot write")));
}

// Both the values and the member names of secrets must be absent from the written file;
// "PrivateKey" covers mqtt2ndDevicePrivateKey.
void TestProfiles::exportHoldsNoSecrets() {
    Controllers controllers;
    auto c = controllers.make();
    fillShared(*c);
    fillSecrets(*c, QStringLiteral("zq81"));
    const Profile profile = captureProfile(QStringLiteral("Site"), *c);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.json"));
    writeProfileFile(path, profile);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Building-7 shows the file holds shared settings at all, so the absence checks mean
    // something.
    QVERIFY(bytes.contains("Building-7"));
    for (const char *secret :
         {"wifi-pass-zq81", "wifi-key-zq81", "mqtt-pass-zq81", "mqtt-key-zq81"})
        QVERIFY2(!bytes.contains(secret), secret);
    for (const char *member : {"wifiPassword", "wifiKey", "mqtt2ndPassword", "PrivateKey"})
        QVERIFY2(!bytes.contains(member), member);
}

void TestProfiles::fileSizeCap() {
    QTemporaryDir dir;
    // A valid profile padded with blanks past the limit is refused before it is parsed.
    const QByteArray valid = profileDocument(R"("brokerPort": 1883)");
    QVERIFY(profileFromJson(valid).values.size() == 1);
    // Blank padding keeps the document valid JSON, so only its size refuses it:
    // kMaxProfileFileBytes + 1 bytes fail, exactly kMaxProfileFileBytes pass.
    const QByteArray big = valid + QByteArray(kMaxProfileFileBytes - valid.size() + 1, ' ');
    QVERIFY(errorOf<ProfileFileError>([&] {
                (void)profileFromJson(big);
            }).contains(QStringLiteral("too large")));
    const QByteArray atLimit = valid + QByteArray(kMaxProfileFileBytes - valid.size(), ' ');
    QCOMPARE(profileFromJson(atLimit).values.size(), qsizetype(1));

    const QString path = dir.filePath(QStringLiteral("big.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(big);
    file.close();
    // readProfileFile applies the same cap and names the file in its message.
    const QString message = errorOf<ProfileFileError>([&] { (void)readProfileFile(path); });
    QVERIFY2(message.contains(QStringLiteral("too large")) &&
                 message.contains(QStringLiteral("big.json")),
             qPrintable(message));
    // A file that does not exist gives "cannot read".
    QVERIFY(errorOf<ProfileFileError>([&] {
                (void)readProfileFile(dir.filePath(QStringLiteral("none.json")));
            }).contains(QStringLiteral("cannot read")));
}

// save under an existing name replaces that profile, and removing a name that was never saved is
// not an error.
void TestProfiles::storeFile() {
    QTemporaryDir dir;
    Controllers controllers;
    auto c = controllers.make();
    fillShared(*c);
    const Profile site = captureProfile(QStringLiteral("Site"), *c);
    Profile other = captureProfile(QStringLiteral("Annex"), *controllers.make());
    {
        auto store = openStore(dir.path());
        Profiles profiles(*store);
        profiles.save(site);
        profiles.save(other);
        other.values.insert(QStringLiteral("brokerPort"), qint64(1));
        profiles.save(other); // replaces
        profiles.save(captureProfile(QStringLiteral("Gone"), *c));
        profiles.remove(QStringLiteral("Gone"));
        profiles.remove(QStringLiteral("never there"));
    }
    const QString path = Store::filePath(dir.path(), QStringLiteral("profiles"));
    // The profiles live in profiles.sqlite in the given directory, readable and writable by its
    // owner only.
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("profiles.sqlite"));
    QCOMPARE(QFileInfo(path).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Reopening reads the file anew, so the checks below see what was saved, not what a live store
    // kept.
    auto reopened = openStore(dir.path());
    Profiles profiles(*reopened);
    // Annex comes before Site, although Site was saved first.
    QCOMPARE(profiles.names(), QStringList({QStringLiteral("Annex"), QStringLiteral("Site")}));
    QVERIFY(profiles.contains(QStringLiteral("Site")));
    QVERIFY(!profiles.contains(QStringLiteral("Gone")));
    QCOMPARE(*profiles.get(QStringLiteral("Site")), site);
    // The replaced Annex, with brokerPort 1, is what comes back.
    QCOMPARE(*profiles.get(QStringLiteral("Annex")), other);
    // A removed profile reads as no profile rather than an error.
    QVERIFY(!profiles.get(QStringLiteral("Gone")));
}

QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"

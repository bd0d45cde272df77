/*
 * Checks the firmware-version helpers and the feature gates built on them. versionKey turns a
 * dotted version of up to four parts into three-digit groups, and compareVersion and
 * isMinimumFirmware compare through it, throwing FormatError on malformed text.
 * hasDconfigFeatureCheck and getFeatureVersion look a feature and model code up in a table of
 * first firmware versions, matching the code in any letter case. hasAppFeatureCheck, isESP32Model
 * and isModelFWCompatible gate on model and version the same way. Each _data slot fills rows, and
 * its partner slot runs once per row.
 */
#include "base/device_support.h"
#include "base/errors.h"

#include <QtTest>

// QTest runs the private slots in declaration order, and a slot named X_data supplies the rows for
// slot X.
class TestDeviceSupport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionKeyIsTwelveDigits_data();
    void versionKeyIsTwelveDigits();
    void compareVersion_data();
    void compareVersion();
    void malformedVersionsFail_data();
    void malformedVersionsFail();
    void minimumFirmware_data();
    void minimumFirmware();
    void dconfigFeatureGates_data();
    void dconfigFeatureGates();
    void unknownModelHasNoFeature();
    void malformedVersionFailsTheGateOfAKnownModel();
    void appFeatureGates_data();
    void appFeatureGates();
    void esp32Models_data();
    void esp32Models();
    void extendedWifiSecurityList_data();
    void extendedWifiSecurityList();
};

// Each part becomes three zero-padded digits, and parts missing up to four are filled with zero
// groups, so "2.3.33" gives 002, 003, 033, 000. A four-digit part is neither cut nor refused:
// "2.1000" gives 002, 1000, 000, 000, which is thirteen characters.
void TestDeviceSupport::versionKeyIsTwelveDigits_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("key");
    QTest::newRow("three parts") << "2.3.33"
                                 << "002003033000";
    QTest::newRow("one part") << "3"
                              << "003000000000";
    QTest::newRow("four parts") << "1.2.3.4"
                                << "001002003004";
    QTest::newRow("leading zeros dropped") << "02.003.0"
                                           << "002003000000";
    QTest::newRow("three-digit parts") << "999.0.10"
                                       << "999000010000";
    QTest::newRow("a part of 1000 is longer") << "2.1000"
                                              << "0021000000000";
}

void TestDeviceSupport::versionKeyIsTwelveDigits() {
    QFETCH(QString, version);
    QFETCH(QString, key);
    QCOMPARE(versionKey(version), key);
}

// atLeast is the expected result of compareVersion(version, minimum), which is true when version
// is at or above minimum. The rows cover a two-digit part beating a one-digit one (10 over 9),
// zero filling on either side, and a deciding fourth part.
void TestDeviceSupport::compareVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<bool>("atLeast");
    QTest::newRow("2.10.0 >= 2.9.9") << "2.10.0"
                                     << "2.9.9" << true;
    QTest::newRow("2.3.1 < 2.3.33") << "2.3.1"
                                    << "2.3.33" << false;
    QTest::newRow("3 >= 2.99.99") << "3"
                                  << "2.99.99" << true;
    QTest::newRow("equal") << "2.3.33"
                           << "2.3.33" << true;
    QTest::newRow("missing parts are zero") << "3.0"
                                            << "3.0.0" << true;
    QTest::newRow("missing parts are zero, other side") << "3.0.0"
                                                        << "3" << true;
    QTest::newRow("fourth part counts") << "1.2.3.4"
                                        << "1.2.3.5" << false;
    QTest::newRow("fourth part above") << "1.2.3.5"
                                       << "1.2.3" << true;
    QTest::newRow("older major") << "1.99.99"
                                 << "2.0.0" << false;
    QTest::newRow("zero-filled parts are numbers") << "2.03"
                                                   << "2.3" << true;
    // Parts are limited to three digits: 1000 sorts as text, below 999.
    QTest::newRow("1000 does not compare as a number") << "2.1000"
                                                       << "2.999" << false;
}

// The last row follows from the keys: "2.1000" gives 0021000000000 and "2.999" gives 002999000000.
// Their fourth characters are '1' and '9', so the first is lower and compareVersion returns false.
void TestDeviceSupport::compareVersion() {
    QFETCH(QString, version);
    QFETCH(QString, minimum);
    QFETCH(bool, atLeast);
    QCOMPARE(::compareVersion(version, minimum), atLeast);
}

// Each row must be refused wherever a version is parsed: as either argument of compareVersion and
// by isMinimumFirmware. The rows cover more than four parts, an empty part, a non-digit, a sign
// and a leading blank.
void TestDeviceSupport::malformedVersionsFail_data() {
    QTest::addColumn<QString>("version");
    QTest::newRow("five parts") << "1.2.3.4.5";
    QTest::newRow("empty") << "";
    QTest::newRow("empty part") << "1..2";
    QTest::newRow("trailing dot") << "3.";
    QTest::newRow("letters") << "2.3.x";
    QTest::newRow("suffix") << "2.3.1-beta";
    QTest::newRow("sign") << "-1.0";
    QTest::newRow("blank") << " 2.3";
}

void TestDeviceSupport::malformedVersionsFail() {
    QFETCH(QString, version);
    QVERIFY_THROWS_EXCEPTION(FormatError, ::compareVersion(version, "1.0.0"));
    QVERIFY_THROWS_EXCEPTION(FormatError, ::compareVersion("1.0.0", version));
    QVERIFY_THROWS_EXCEPTION(FormatError, isMinimumFirmware(version));
}

// Only 1.0.25 and later pass. 1.0.24 and 0.9.99 fail, and so does 1.0.0. 1.1 passes because its
// second part, 1, beats 0 before the missing third part matters.
void TestDeviceSupport::minimumFirmware_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("1.0.24") << "1.0.24" << false;
    QTest::newRow("1.0.25") << "1.0.25" << true;
    QTest::newRow("1.1") << "1.1" << true;
    QTest::newRow("0.9.99") << "0.9.99" << false;
    QTest::newRow("1.0.0 (no dfwv in reply)") << "1.0.0" << false;
}

void TestDeviceSupport::minimumFirmware() {
    QFETCH(QString, version);
    QFETCH(bool, accepted);
    QCOMPARE(isMinimumFirmware(version), accepted);
}

// Each feature with its first firmware and the last one without it, for every model code.
void TestDeviceSupport::dconfigFeatureGates_data() {
    using F = DCONFIG_FEATURE;
    // The feature goes into its column as an int and is cast back with DCONFIG_FEATURE(feature) in
    // the test slot.
    QTest::addColumn<int>("feature");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("before");
    const struct {
        F feature;
        const char *first;
        const char *before;
    } gates[] = {
        {F::MQTT_SERVER_CERTS, "2.1.4", "2.1.3"},
        {F::MQTT_DEVICE_CERTS, "2.3.33", "2.3.32"},
        {F::MQTT_CUSTOM_FORMAT, "2.2.2", "2.2.1"},
        {F::MQTT_CLIENT_ID, "2.3.35", "2.3.34"},
        {F::PREFERRED_CONNECTION, "2.1.3", "2.1.2"},
        {F::AUTO_REBOOT_MQTT, "2.1.0", "2.0.99"},
        {F::BACNET, "2.1.0", "2.0.999"},
        {F::BACNET_BBMD, "2.1.10", "2.1.9"},
        {F::DAP_TIMEOUT, "2.2.5", "2.2.4"},
        {F::PROXY, "2.2.5", "2.2.4"},
        {F::MQTT_PRIMARY_ENABLE, "2.2.5", "2.2.4"},
        {F::NTP, "2.2.6", "2.2.5"},
        {F::WIFI_STATIC_DNS, "3.0.0", "2.99.99"},
        {F::BACNET_MSTP, "3.0.4", "3.0.3"},
        {F::NTP_DHCP_ENABLE, "2.3.1", "2.3.0"},
        {F::TEMP_OFFSET, "2.3.1", "2.3"},
        {F::HUMID_OFFSET, "2.3.1", "2.3.0.9"},
        {F::WIFI_ENABLED, "2.3.1", "2.3.0"},
        {F::BACNET_COV, "2.3.3", "2.3.2"},
        {F::BACNET_NAME, "2.3.3", "2.3.2"},
        {F::WIFI_ENTERPISE, "3.0.4", "3.0.3"},
        {F::IPV6, "3.0.12", "3.0.11"},
        {F::BACNET_IPV6, "3.0.15", "3.0.14"},
        {F::INSECURE_DOWNLOADS_ALLOWED, "2.4.6", "2.4.5"},
    };
    for (const auto &gate : gates) {
        // The six spellings cover the four model codes, including a lower-case and a mixed-case
        // spelling, so every gate is checked for case-insensitive model matching.
        for (const char *model : {"AV-410", "AV-410P", "CU-720", "CU-720D", "cu-720d", "Av-410p"}) {
            QTest::addRow("%s %s", qPrintable(dconfigFeatureName(gate.feature)), model)
                << int(gate.feature) << model << gate.first << gate.before;
        }
    }
}

// For a known model, the gate holds at first and far above it, and fails just below it and at the
// minimum firmware 1.0.25. getFeatureVersion must return first exactly as the table spells it.
void TestDeviceSupport::dconfigFeatureGates() {
    QFETCH(int, feature);
    QFETCH(QString, model);
    QFETCH(QString, first);
    QFETCH(QString, before);
    const auto gate = DCONFIG_FEATURE(feature);
    QVERIFY(hasDconfigFeatureCheck(gate, model, first));
    QVERIFY(hasDconfigFeatureCheck(gate, model, "99.0.0"));
    QVERIFY(!hasDconfigFeatureCheck(gate, model, before));
    QVERIFY(!hasDconfigFeatureCheck(gate, model, "1.0.25"));
    QCOMPARE(getFeatureVersion(gate, model), first);
}

// The whole code must match. An unknown code, an empty one, one with a trailing blank and a bare
// prefix all find no entry, so the gate is false even at 99.0.0, and getFeatureVersion gives an
// empty QString.
void TestDeviceSupport::unknownModelHasNoFeature() {
    for (DCONFIG_FEATURE feature : dconfigFeatureTable().keys()) {
        for (const char *model : {"AV-999", "", "AV-410 ", "AV-41"}) {
            QVERIFY2(!hasDconfigFeatureCheck(feature, model, "99.0.0"), model);
            QCOMPARE(getFeatureVersion(feature, model), QString());
        }
    }
    // Pins the table to the 24 features listed in dconfigFeatureGates_data, so any new table entry
    // also needs a row there.
    QCOMPARE(dconfigFeatureTable().size(), 24);
    for (APP_FEATURE feature : {APP_FEATURE::DIAGNOSTICS, APP_FEATURE::LOGGER})
        QVERIFY(!hasAppFeatureCheck(feature, "XY-1", "99.0.0"));
}

// A version is parsed only once the model has an entry. So CU-720 and AV-410 throw here on "2.x"
// and on a five-part version.
void TestDeviceSupport::malformedVersionFailsTheGateOfAKnownModel() {
    QVERIFY_THROWS_EXCEPTION(FormatError,
                             hasDconfigFeatureCheck(DCONFIG_FEATURE::NTP, "CU-720", "2.x"));
    QVERIFY_THROWS_EXCEPTION(FormatError,
                             hasAppFeatureCheck(APP_FEATURE::LOGGER, "AV-410", "1.2.3.4.5"));
    // A model without entries never compares the version.
    QVERIFY(!hasDconfigFeatureCheck(DCONFIG_FEATURE::NTP, "XY-1", "2.x"));
}

// On these rows DIAGNOSTICS starts at 2.0.7 and LOGGER at 2.3.8. The lower-case row shows that app
// gates also ignore letter case.
void TestDeviceSupport::appFeatureGates_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("diagnostics");
    QTest::addColumn<bool>("logger");
    QTest::newRow("2.3.8 has both") << "AV-410"
                                    << "2.3.8" << true << true;
    QTest::newRow("2.3.7 diagnostics only") << "CU-720D"
                                            << "2.3.7" << true << false;
    QTest::newRow("2.0.7 diagnostics only") << "AV-410P"
                                            << "2.0.7" << true << false;
    QTest::newRow("2.0.6 neither") << "CU-720"
                                   << "2.0.6" << false << false;
    QTest::newRow("lower case model") << "cu-720"
                                      << "3.0.0" << true << true;
}

void TestDeviceSupport::appFeatureGates() {
    QFETCH(QString, model);
    QFETCH(QString, version);
    QFETCH(bool, diagnostics);
    QFETCH(bool, logger);
    QCOMPARE(hasAppFeatureCheck(APP_FEATURE::DIAGNOSTICS, model, version), diagnostics);
    QCOMPARE(hasAppFeatureCheck(APP_FEATURE::LOGGER, model, version), logger);
}

// isESP32Model is true for AV-410 and AV-410P from 3.0.0 on and false for both CU models shown.
// Unlike the feature gates, it matches the model case-sensitively, so "av-410" is false.
void TestDeviceSupport::esp32Models_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("esp32");
    QTest::newRow("AV-410 3.0.0") << "AV-410"
                                  << "3.0.0" << true;
    QTest::newRow("AV-410P 3.1") << "AV-410P"
                                 << "3.1" << true;
    QTest::newRow("AV-410 2.99.99") << "AV-410"
                                    << "2.99.99" << false;
    QTest::newRow("lower case is not") << "av-410"
                                       << "3.0.0" << false;
    QTest::newRow("CU-720 3.0.4") << "CU-720"
                                  << "3.0.4" << false;
    QTest::newRow("CU-720D 4.0") << "CU-720D"
                                 << "4.0" << false;
}

void TestDeviceSupport::esp32Models() {
    QFETCH(QString, model);
    QFETCH(QString, version);
    QFETCH(bool, esp32);
    QCOMPARE(isESP32Model(model, version), esp32);
}

// isModelFWCompatible is true for AV-410 from 3.0.4 on, in any letter case. It is false for
// AV-410P and CU-720 at that same version.
void TestDeviceSupport::extendedWifiSecurityList_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("extended");
    QTest::newRow("AV-410 3.0.4") << "AV-410"
                                  << "3.0.4" << true;
    QTest::newRow("av-410 3.1") << "av-410"
                                << "3.1" << true;
    QTest::newRow("AV-410 3.0.3") << "AV-410"
                                  << "3.0.3" << false;
    QTest::newRow("AV-410P 3.0.4") << "AV-410P"
                                   << "3.0.4" << false;
    // Has WIFI_ENTERPISE but is neither ESP32-based nor on the list.
    QTest::newRow("CU-720 3.0.4") << "CU-720"
                                  << "3.0.4" << false;
}

void TestDeviceSupport::extendedWifiSecurityList() {
    QFETCH(QString, model);
    QFETCH(QString, version);
    QFETCH(bool, extended);
    QCOMPARE(isModelFWCompatible(model, version), extended);
    // For the CU-720 row, this confirms the premise of the comment above it: the feature gate
    // passes and the model is not ESP32-based, so the false result cannot come from either check.
    if (model == "CU-720") {
        QVERIFY(hasDconfigFeatureCheck(DCONFIG_FEATURE::WIFI_ENTERPISE, model, version));
        QVERIFY(!isESP32Model(model, version));
    }
}

// Runs the slots under a QCoreApplication without a GUI. The .moc include is needed because a
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDeviceSupport)
#include "tst_device_support.moc"

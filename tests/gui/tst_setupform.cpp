// The Configure tab against a loopback monitor: which controls each monitor gets, how the
// Wi-Fi and Ethernet sections show and hide their steps, the checks, and the save flow with
// exactly what reaches the monitor.

#include "base/messages.h"
#include "configurepage.h"
#include "db/devices.h"
#include "pages/setup/ethernetform.h"
#include "pages/setup/ntpform.h"
#include "pages/setup/preferredconnectionform.h"
#include "pages/setup/setupfields.h"
#include "pages/setup/systemform.h"
#include "pages/setup/wifiform.h"
#include "widgets/checkboxtext.h"
#include "widgets/featurewarning.h"
#include "widgets/secretfields.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Same dudid as the identity the loopback monitor reports. Used to look up the history record that
// a successful save writes.
const char *const udid = "e4b0c1a27f3d4c5a9b1e6d2f";

// A WPA2 Enterprise network whose password is the keep sentinel. The gating tests use it because
// enterprise is not offered on every model and firmware, so the same read config reaches both the
// accepted and the refused paths.
const Json siteWifi = Json::parse(R"({"dwifi": {"networks": [{"ssid": "Site",
    "security": "wpa2_enterprise"}], "passwords": {"Site": {"plaintext":
    "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}}, "enabled": true}})");

// The members of the configuration that each feature brings, as paths into the sent JSON.
const QList<QPair<DCONFIG_FEATURE, QStringList>> &featureMembers() {
    using F = DCONFIG_FEATURE;
    // Maps each feature to the paths that must be missing from the sent dconfig when
    // hasDconfigFeatureCheck reports the monitor lacks it. A slash descends one object level, and
    // each listed path is checked on its own. The function-local static is built on first use.
    static const QList<QPair<DCONFIG_FEATURE, QStringList>> members = {
        {F::MQTT_SERVER_CERTS, {"dmqtt2nd"}},
        {F::MQTT_DEVICE_CERTS,
         {"dmqtt2nd/tls_device_certificate", "dmqtt2nd/tls_device_private_key"}},
        {F::MQTT_CLIENT_ID, {"dmqtt2nd/client_id"}},
        {F::PREFERRED_CONNECTION, {"preferred_connection"}},
        {F::AUTO_REBOOT_MQTT, {"dauto_reboot_primary_mqtt"}},
        {F::BACNET, {"bacnet"}},
        {F::BACNET_BBMD, {"bacnet/dbacnet_bbmd_time"}},
        {F::DAP_TIMEOUT, {"dap_timeout_secs"}},
        {F::PROXY, {"proxy"}},
        {F::MQTT_PRIMARY_ENABLE, {"dprimary_mqtt_enable"}},
        {F::NTP, {"ntp"}},
        {F::NTP_DHCP_ENABLE, {"ntp/dhcp_enable"}},
        {F::WIFI_STATIC_DNS, {"dwifi/static/dns"}},
        {F::BACNET_MSTP, {"bacnet/mstp_baudrate", "bacnet/mstp_max_master"}},
        {F::TEMP_OFFSET, {"dtemp_offset"}},
        {F::HUMID_OFFSET, {"dhumid_offset"}},
        {F::WIFI_ENABLED, {"dwifi/enabled"}},
        {F::BACNET_COV, {"bacnet/dbacnet_co2_cov"}},
        {F::BACNET_NAME, {"bacnet/dbacnet_name"}},
        {F::IPV6, {"dipv6_force"}},
        {F::INSECURE_DOWNLOADS_ALLOWED, {"insecure_downloads_allowed"}},
    };
    // Returned by reference: the static outlives every caller, so the loop in
    // gatesByModelAndFirmware can bind to it directly.
    return members;
}

} // namespace

class TestSetupForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Theme and language are set once for the run. Every English string compared below, from
    // headings to notices and field errors, depends on en_US.
    void initTestCase() {
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    // QtTest runs private slots in declaration order, and pairs each name_data slot with the test
    // of the same name, running its rows before that test.
    void pageShowsSectionsInOrder();
    void gatesByModelAndFirmware_data();
    void gatesByModelAndFirmware();
    void wifiStepsShowAndHide();
    void ethernetStaticAndBlankGateway();
    void failedCheckSendsNothingAndFocusesField();
    void savesAndReturnsToConnectionScreen();
    void keepSentinelGoesBackUntouched();
    void failedSendKeepsEditsAndMonitor();
    void leavingTheTabDiscardsEdits();
    void fieldsAreLabelledForAssistiveTechnology();
    void changedNetworkAsksForItsPassword_data();
    void changedNetworkAsksForItsPassword();
    void assistiveTechnologyDrivesTheControls();
};

void TestSetupForm::pageShowsSectionsInOrder() {
    // monitorWith takes the model, the firmware, whether the monitor has an Ethernet port, and the
    // reported dconfig, where nullptr means none.
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    QStringList sections;
    // Class names check the section order independently of their headings; the headings are then
    // checked separately through the visible text.
    for (SetupSection *section : form->sections())
        sections << QString::fromLatin1(section->metaObject()->className());
    QCOMPARE(sections, (QStringList{"ProjectForm", "PreferredConnectionForm", "WifiForm",
                                    "EthernetForm", "MQTTSecondaryForm", "ModbusForm", "BacnetForm",
                                    "NTPForm", "ProxyForm", "SystemForm"}));
    const QStringList texts = visibleTexts(form);
    QCOMPARE(texts.first(), QStringLiteral("Configure"));
    QStringList headings;
    for (const char *heading : {"Information", "Preferred Connection", "Wi-Fi", "Ethernet",
                                "Secondary MQTT", "Modbus", "BACnet", "NTP", "Proxy", "System"})
        headings << QString::fromLatin1(heading);
    // Pairwise ordering: each heading's first visible position must come after the previous
    // heading's.
    for (qsizetype i = 1; i < headings.size(); ++i)
        QVERIFY2(texts.indexOf(headings.at(i - 1)) < texts.indexOf(headings.at(i)),
                 qPrintable(headings.at(i)));
    QCOMPARE(texts.last(), QStringLiteral("Configure Device"));
    // The scroll bar is always shown, not only when the content overflows.
    QCOMPARE(form->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Without an Ethernet port, neither the preferred interface nor Ethernet.
    LoopbackMonitor wifiOnly(monitorWith("AV-410", "3.1.2", false, nullptr));
    TestApp wifiApp(wifiOnly.server.hostPort(), testConfig());
    form = openConfigure(wifiApp);
    QVERIFY(form);
    // The ten sections minus PreferredConnectionForm and EthernetForm leave 8.
    QCOMPARE(form->sections().size(), 8);
    QVERIFY(!form->section<PreferredConnectionForm>());
    QVERIFY(!form->section<EthernetForm>());
}

void TestSetupForm::gatesByModelAndFirmware_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("ethernet");
    // What the page offers: "Disable Wi-Fi" enabled, the Wi-Fi DNS field, the enterprise
    // fields (shown, enabled), the preferred interface (shown, enabled).
    QTest::addColumn<bool>("canDisableWifi");
    QTest::addColumn<bool>("wifiDns");
    QTest::addColumn<bool>("enterpriseShown");
    QTest::addColumn<bool>("enterpriseEnabled");
    QTest::addColumn<bool>("preferredShown");
    QTest::addColumn<bool>("preferredEnabled");
    QTest::addColumn<QString>("notice");

    QTest::newRow("AV-410 3.1.2, every feature")
        << "AV-410"
        << "3.1.2" << true << true << true << true << true << true << true << "";
    QTest::newRow("AV-410 3.0.3, enterprise too new")
        << "AV-410"
        << "3.0.3" << true << true << true << true << false << true << true
        << "This feature is available on firmware version 3.0.4 or later. This device has "
           "3.0.3.";
    QTest::newRow("AV-410P 3.0.15 without Ethernet")
        << "AV-410P"
        << "3.0.15" << false << true << true << true << true << false << false << "";
    QTest::newRow("CU-720 2.3.1, not ESP32")
        << "CU-720"
        << "2.3.1" << true << true << false << false << false << true << true << "";
    QTest::newRow("CU-720D 2.1.0, older than most")
        << "CU-720D"
        << "2.1.0" << true << false << false << false << false << true << false
        << "This feature is available on firmware version 2.3.1 or later. This device has "
           "2.1.0.";
}

void TestSetupForm::gatesByModelAndFirmware() {
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(bool, ethernet);
    QFETCH(bool, canDisableWifi);
    QFETCH(bool, wifiDns);
    QFETCH(bool, enterpriseShown);
    QFETCH(bool, enterpriseEnabled);
    QFETCH(bool, preferredShown);
    QFETCH(bool, preferredEnabled);
    QFETCH(QString, notice);

    // Reported static addresses put the Wi-Fi section in static mode, so the DNS field is shown
    // exactly when the monitor supports it.
    Json config = siteWifi;
    config["dwifi"]["static"] =
        Json::parse(R"({"ip": "10.0.0.5", "submask": "255.0.0.0", "gateway": "10.0.0.1",
                        "dns": "10.0.0.2"})");
    LoopbackMonitor monitor(monitorWith(model.toLatin1().constData(),
                                        firmware.toLatin1().constData(), ethernet, config));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *wifi = form->section<WifiForm>();
    // The disable box is present on every monitor; the row only decides whether it can be ticked.
    QCOMPARE(wifi->disableBox()->isEnabled(), canDisableWifi);
    QCOMPARE(visibleField(wifi, QStringLiteral("DNS")) != nullptr, wifiDns);
    auto *username = visibleField<TextField>(wifi, QStringLiteral("Username"));
    QCOMPARE(username != nullptr, enterpriseShown);
    // The enabled state is only checked when the username field is shown, since a hidden field has
    // no line edit to query.
    if (username)
        QCOMPARE(username->lineEdit()->isEnabled(), enterpriseEnabled);
    // Off ESP32 hardware a reported enterprise network shows no password either.
    QCOMPARE(wifi->passwordField()->isVisible(), enterpriseShown);
    // Present only on monitors with Ethernet. When present, it may still be disabled by firmware,
    // as in the CU-720D row.
    auto *preferred = form->section<PreferredConnectionForm>();
    QCOMPARE(preferred != nullptr, preferredShown);
    if (preferred)
        QCOMPARE(preferred->interfaceField()->comboBox()->isEnabled(), preferredEnabled);
    QCOMPARE(form->section<EthernetForm>() != nullptr, ethernet);
    // An empty notice column skips the check. Only visible FeatureWarning texts are collected, and
    // a failure prints all of them.
    if (!notice.isEmpty()) {
        QStringList notices;
        for (auto *warning : form->findChildren<FeatureWarning *>())
            if (warning->isVisible())
                notices << warning->text();
        QVERIFY2(notices.contains(notice), qPrintable(notices.join(QLatin1Char('\n'))));
    }

    // A security this monitor's list does not offer (the enterprise network it reported) is
    // refused by name until another is chosen.
    if (!isModelFWCompatible(model, firmware)) {
        // On a pair that fails isModelFWCompatible, the reported enterprise network blocks the
        // first save and nothing is sent. Choosing WPA2 PSK then lets the later save through.
        pressSave(form);
        QTRY_COMPARE(app.notice(), QStringLiteral("Please check your inputs."));
        QCOMPARE(wifi->securityField()->errorText(),
                 QStringLiteral("\u201cWPA2 Enterprise\u201d is not offered by this monitor"));
        QVERIFY(monitor.sent("dconfig").isEmpty());
        QVERIFY(chooseOption(wifi->securityField(), QStringLiteral("WPA2 PSK")));
    }

    // Whatever the form holds, nothing the firmware lacks reaches the monitor.
    pressSave(form);
    // Waits up to five seconds for exactly one dconfig request, which also proves the refused
    // press above sent none.
    QTRY_COMPARE_WITH_TIMEOUT(monitor.sent("dconfig").size(), 1, 5000);
    const Json sent = monitor.sent("dconfig").first();
    // For each feature the monitor lacks, every one of its paths must be absent. Features it has
    // are skipped, not required to be present.
    for (const auto &[feature, members] : featureMembers()) {
        if (hasDconfigFeatureCheck(feature, model, firmware))
            continue;
        for (const QString &member : members)
            QVERIFY2(!memberAt(sent, member), qPrintable(member));
    }
    // The network itself is sent in every row, whatever else was gated out.
    QVERIFY(memberAt(sent, QStringLiteral("dwifi/networks")));
    // A successful save leaves the Configure page for the NoConnected screen.
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 5000);
}

void TestSetupForm::wifiStepsShowAndHide() {
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *wifi = form->section<WifiForm>();

    // No SSID yet: nothing past the name.
    QVERIFY(wifi->ssidField()->isVisible());
    // Before any SSID is typed, the security and network type steps stay hidden.
    QVERIFY(!wifi->securityField()->isVisible());
    QVERIFY(!wifi->networkTypeField()->isVisible());

    // The first character, even a blank, brings the rest, and the field keeps the keyboard.
    QLineEdit *ssid = wifi->ssidField()->lineEdit();
    // Focus is set first, so hasFocus afterwards shows that revealing the other fields did not
    // take the keyboard away.
    ssid->setFocus();
    QTest::keyClick(ssid, Qt::Key_Space);
    QVERIFY(wifi->securityField()->isVisible());
    QVERIFY(wifi->passwordField()->isVisible());
    QVERIFY(wifi->networkTypeField()->isVisible());
    QVERIFY(ssid->hasFocus());
    // The network type as first shown does not reveal the address fields; they appear only once
    // Static is chosen below.
    QVERIFY(!visibleField(wifi, QStringLiteral("IP Address")));

    // "None" hides the password. WPA2 Enterprise then adds username, certificate and key, and
    // brings the password back.
    QVERIFY(chooseOption(wifi->securityField(), QStringLiteral("None")));
    QVERIFY(!wifi->passwordField()->isVisible());
    QVERIFY(chooseOption(wifi->securityField(), QStringLiteral("WPA2 Enterprise")));
    QVERIFY(visibleField(wifi, QStringLiteral("Username")));
    QVERIFY(visibleField(wifi, QStringLiteral("Certificate")));
    QVERIFY(visibleField(wifi, QStringLiteral("Key")));
    QVERIFY(wifi->passwordField()->isVisible());

    QVERIFY(chooseOption(wifi->networkTypeField(), QStringLiteral("Static")));
    for (const char *name : {"IP Address", "Submask", "Gateway", "DNS"})
        QVERIFY2(visibleField(wifi, QString::fromLatin1(name)), name);

    // Off hides every other Wi-Fi control; the blank name then saves no network at all.
    QTest::mouseClick(wifi->disableBox(), Qt::LeftButton, {},
                      QPoint(8, wifi->disableBox()->height() / 2));
    // The click lands 8 pixels from the left at half height, inside the box's own area.
    QVERIFY(wifi->disableBox()->isChecked());
    QVERIFY(!wifi->ssidField()->isVisible());
    QVERIFY(!visibleField(wifi, QStringLiteral("IP Address")));
    QTest::mouseClick(wifi->disableBox(), Qt::LeftButton, {},
                      QPoint(8, wifi->disableBox()->height() / 2));
    // Unticking restores the SSID and the Static address fields chosen earlier, so the choice
    // survives turning Wi-Fi off and on.
    QVERIFY(wifi->ssidField()->isVisible());
    QVERIFY(visibleField(wifi, QStringLiteral("IP Address")));
}

void TestSetupForm::ethernetStaticAndBlankGateway() {
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *ethernet = form->section<EthernetForm>();
    // The Ethernet warning is shown only in static mode.
    QVERIFY(!ethernet->warning()->isVisible());
    QVERIFY(chooseOption(ethernet->networkTypeField(), QStringLiteral("Static")));
    QVERIFY(ethernet->warning()->isVisible());
    typeInto(visibleField<TextField>(ethernet, QStringLiteral("IP Address"))->lineEdit(),
             QStringLiteral("10.1.0.9"));
    typeInto(visibleField<TextField>(ethernet, QStringLiteral("Submask"))->lineEdit(),
             QStringLiteral("255.255.0.0"));
    // A blank before the gateway passes here (it is trimmed), and an empty DNS is "none".
    typeInto(visibleField<TextField>(ethernet, QStringLiteral("Gateway"))->lineEdit(),
             QStringLiteral(" 10.1.0.1"));
    pressSave(form);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.sent("dconfig").size(), 1, 5000);
    QCOMPARE(QString::fromStdString(monitor.sent("dconfig").first()["dethernet"].dump()),
             QStringLiteral(R"({"static":{"ip":"10.1.0.9","submask":"255.255.0.0",)"
                            R"("gateway":"10.1.0.1","dns":"0.0.0.0"}})"));
    // Ethernet fields pass their checks here, so the save completes and the page moves on.
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 5000);
}

void TestSetupForm::failedCheckSendsNothingAndFocusesField() {
    Json config = Json::parse(R"({"dwifi": {"networks": [{"ssid": "Site",
        "security": "wpa2_psk"}], "passwords": {"Site": {"plaintext":
        "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}}, "enabled": true}})");
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, config));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    // The window must be exposed and active before the focus assertions can hold, since keyboard
    // focus is tracked only for the active window.
    QVERIFY(QTest::qWaitForWindowExposed(form->window()));
    QApplication::setActiveWindow(form->window());
    auto *wifi = form->section<WifiForm>();
    // Static mode shows the address fields that the check below rejects.
    QVERIFY(chooseOption(wifi->networkTypeField(), QStringLiteral("Static")));
    auto *ip = visibleField<TextField>(wifi, QStringLiteral("IP Address"));
    // A leading blank fails the Wi-Fi check, which reads the text as typed.
    typeInto(ip->lineEdit(), QStringLiteral(" 192.168.0.20"));
    // Nothing is checked while typing.
    QCOMPARE(ip->errorText(), QString());
    // Focus elsewhere, so that the check visibly moves it.
    form->saveForm()->button()->setFocus();
    // The request count is taken before the press, so any request the failed check still caused
    // would show up in the later comparison.
    const int requestsBefore = monitor.server.requests.size();
    pressSave(form);
    QTRY_COMPARE(app.notice(), QStringLiteral("Please check your inputs."));
    // The Submask was left empty and fails with the same "invalid IP" text, so an empty address
    // counts as invalid.
    QCOMPARE(ip->errorText(), QStringLiteral("invalid IP"));
    QCOMPARE(visibleField<TextField>(wifi, QStringLiteral("Submask"))->errorText(),
             QStringLiteral("invalid IP"));
    // Focus moves to the first failing field, the IP address, even though the Submask also failed.
    QVERIFY(ip->lineEdit()->hasFocus());
    // The error is also the field's accessible description, so a screen reader announces it with
    // the field.
    QCOMPARE(QAccessible::queryAccessibleInterface(ip->lineEdit())->text(QAccessible::Description),
             QStringLiteral("invalid IP"));
    // The save form is idle again. After a 200 ms wait the request count is unchanged and the
    // Index page is still current.
    QVERIFY(!form->saveForm()->busy());
    QTest::qWait(200);
    QCOMPARE(monitor.server.requests.size(), requestsBefore);
    QVERIFY(app.currentAs<Index>());
}

void TestSetupForm::savesAndReturnsToConnectionScreen() {
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *wifi = form->section<WifiForm>();
    // The blanks around "Site" are trimmed before sending.
    typeInto(wifi->ssidField()->lineEdit(), QStringLiteral("  Site  "));
    typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("s3cret"));
    QSignalSpy finished(form, &SetupFormBuild::saveFinished);
    pressSave(form);
    // The form is busy from the press onward, while the requests are in flight.
    QVERIFY(form->saveForm()->busy());
    // A second press while saving starts nothing.
    form->startSave();
    // Completion shows the success notice, moves to NoConnected and emits saveFinished once.
    QTRY_COMPARE_WITH_TIMEOUT(app.notice(), QStringLiteral("Your device has been configured."),
                              5000);
    QTRY_VERIFY(app.currentAs<NoConnected>());
    QCOMPARE(finished.count(), 1);

    // Exactly one dconfig request despite the second startSave. The security is wpa_psk, the
    // initial choice on an AV-410 3.1.2 list, and the unset enterprise members go as null.
    QCOMPARE(monitor.sent("dconfig").size(), 1);
    const Json wifiSent = monitor.sent("dconfig").first()["dwifi"];
    QCOMPARE(QString::fromStdString(wifiSent.dump()),
             QStringLiteral(R"({"networks":[{"ssid":"Site","security":"wpa_psk",)"
                            R"("hidden_ssid":false,"username":null,"crt":null,"key":null}],)"
                            R"("static":null,)"
                            R"("passwords":{"Site":{"plaintext":"s3cret"}},"enabled":true})"));
    // The configuration first, then the access point.
    QList<QByteArray> verbs;
    // Each request body is decrypted and classified as get, dconfig or, failing both, set. The
    // order read, write, then access point shows the configuration is sent before the access point
    // is turned off with dapoff 1.
    for (const auto &request : monitor.server.requests) {
        const Json body = decrypted(request);
        verbs << (body.contains("get") ? "get" : body.contains("dconfig") ? "dconfig" : "set");
    }
    QCOMPARE(verbs, (QList<QByteArray>{"get", "dconfig", "set"}));
    QCOMPARE(QString::fromStdString(monitor.sent("set").first().dump()),
             QStringLiteral(R"({"dapoff":1})"));

    // The history record is written only after success. The project is "default" and the Ethernet
    // MAC is stored in upper-case colon form.
    const auto record = Devices(app.store()).getDevice(QString::fromLatin1(udid));
    QVERIFY(record);
    QCOMPARE(record->project, QStringLiteral("default"));
    QCOMPARE(record->ethernet_mac, std::optional<QString>(QStringLiteral("3C:61:05:2A:9F:1F")));
}

// The reported password arrives as the keep sentinel and is never shown.
void TestSetupForm::keepSentinelGoesBackUntouched() {
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, siteWifi));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *password = form->section<WifiForm>()->passwordField();
    // Keep mode leaves the field empty, yet the save sends the sentinel back unchanged so the
    // monitor keeps its stored password.
    QVERIFY(password->isKeepMode());
    QCOMPARE(password->lineEdit()->text(), QString());
    pressSave(form);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.sent("dconfig").size(), 1, 5000);
    QCOMPARE(monitor.sent("dconfig").first()["dwifi"]["passwords"]["Site"]["plaintext"],
             Json("{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"));
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 5000);
}

void TestSetupForm::failedSendKeepsEditsAndMonitor() {
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    // Status 500 makes the monitor refuse every dconfig until reset below.
    monitor.dconfigStatus = 500;
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *wifi = form->section<WifiForm>();
    typeInto(wifi->ssidField()->lineEdit(), QStringLiteral("Site"));
    typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("s3cret"));
    // Captures console output from here on, so the "was not saved" log written by the failed save
    // can be checked.
    ConsoleCapture console;
    pressSave(form);
    QTRY_COMPARE_WITH_TIMEOUT(
        app.notice(),
        QStringLiteral(
            "The configuration couldn't be saved. Please check if the device is online."),
        5000);
    QTRY_VERIFY(!form->saveForm()->busy());
    // After the failure the page stays on Index with the SSID as typed. No "set" is sent, so the
    // access point stays on, and no history record is written.
    QVERIFY(console.finish().contains(QStringLiteral("was not saved")));
    QVERIFY(app.currentAs<Index>());
    QCOMPARE(wifi->ssidField()->text(), QStringLiteral("Site"));
    QVERIFY(monitor.sent("set").isEmpty());
    QVERIFY(!Devices(app.store()).getDevice(QString::fromLatin1(udid)));

    // Once the monitor takes it, the same form saves.
    monitor.dconfigStatus = 200;
    // The same form, with no re-entry, saves once the monitor accepts. last() picks the request
    // from this second press.
    pressSave(form);
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 5000);
    QCOMPARE(monitor.sent("dconfig").last()["dwifi"]["networks"][0]["ssid"], Json("Site"));
}

// The monitor reports "Site", so the test can show the typed "Edited" does not survive.
void TestSetupForm::leavingTheTabDiscardsEdits() {
    Json config = Json::parse(R"({"dwifi": {"networks": [{"ssid": "Site",
        "security": "wpa2_psk"}], "enabled": true}})");
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, config));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    typeInto(form->section<WifiForm>()->ssidField()->lineEdit(), QStringLiteral("Edited"));
    auto *index = app.currentAs<Index>();
    // Switching tabs away and back discards the built form.
    index->setSelected(Index::DeviceDetailsTab);
    index->setSelected(Index::ConfigureTab);
    auto *page = qobject_cast<SetupForm *>(index->page(Index::ConfigureTab));
    QVERIFY(page && page->form());
    // A new form object is built from the monitor's configuration, so the SSID is back to the
    // reported "Site".
    QVERIFY(page->form() != form);
    QCOMPARE(page->form()->section<WifiForm>()->ssidField()->text(), QStringLiteral("Site"));
}

void TestSetupForm::fieldsAreLabelledForAssistiveTechnology() {
    // Static mode is chosen so the address fields are also visible and checked.
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, siteWifi));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    QVERIFY(chooseOption(form->section<WifiForm>()->networkTypeField(), QStringLiteral("Static")));
    int labelled = 0;
    for (auto *field : form->findChildren<FormField *>()) {
        if (!field->isVisible())
            continue;
        // Each visible field's label is the buddy of its input, which also gives the keyboard
        // shortcut its target.
        QCOMPARE(field->label()->buddy(), field->input());
        // The label is related to its input, where assistive technology looks for it; a
        // drop-down's own name is its current text, as Qt gives it on Linux.
        QAccessibleInterface *input = QAccessible::queryAccessibleInterface(field->input());
        bool related = false;
        // Passes if any Label relation points to an element whose name equals the field's label
        // text.
        for (const auto &[other, relation] : input->relations(QAccessible::Label))
            related = related || other->text(QAccessible::Name) == field->labelText();
        QVERIFY2(related, qPrintable(field->labelText()));
        // Drop-downs are excluded from the name check because their accessible name is the current
        // choice.
        if (!qobject_cast<DropdownField *>(field))
            QCOMPARE(input->text(QAccessible::Name), field->labelText());
        ++labelled;
    }
    // With static Wi-Fi there are at least ten visible fields, so the loop cannot pass by finding
    // none.
    QVERIFY(labelled >= 10);
    // Tab walks the page top to bottom.
    QWidget *previous = nullptr;
    // Starting at the preferred interface, follows up to 12 focus steps and skips hidden widgets
    // and those with Qt::NoFocus. Each visible step must sit at or below the previous one.
    QWidget *widget = form->section<PreferredConnectionForm>()->interfaceField()->input();
    for (int step = 0; step < 12 && widget; ++step) {
        if (previous && widget->isVisible() && previous->isVisible())
            QVERIFY2(widget->mapTo(form, QPoint(0, 0)).y() >=
                         previous->mapTo(form, QPoint(0, 0)).y(),
                     qPrintable(widget->accessibleName()));
        previous = widget;
        widget = widget->nextInFocusChain();
        while (widget && (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus))
            widget = widget->nextInFocusChain();
    }
}

// With " Site ", trimming gives back the reported network, so the sentinel still applies. An open
// network takes no password at all.
void TestSetupForm::changedNetworkAsksForItsPassword_data() {
    QTest::addColumn<QString>("ssid");     // typed over "Site"
    QTest::addColumn<QString>("security"); // chosen, empty for as read
    QTest::addColumn<bool>("asked");       // the blank password is refused
    QTest::newRow("another network") << "Warehouse"
                                     << "" << true;
    QTest::newRow("the same network, retyped with blanks") << " Site "
                                                           << "" << false;
    QTest::newRow("another security, same network") << "Site"
                                                    << "WPA2 PSK" << false;
    QTest::newRow("an open network asks none") << "Guest"
                                               << "None" << false;
}

// The monitor keeps the password it reported (as the keep sentinel) only under the network it
// was stored for: a blank password under another name is refused, never sent as kept.
void TestSetupForm::changedNetworkAsksForItsPassword() {
    QFETCH(QString, ssid);
    QFETCH(QString, security);
    QFETCH(bool, asked);
    Json config = siteWifi;
    // The read network is made WPA PSK, a choice this monitor offers. The password field then
    // opens in keep mode, not enterprise.
    config["dwifi"]["networks"][0]["security"] = "wpa_psk";
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, config));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    auto *wifi = form->section<WifiForm>();
    QVERIFY(wifi->passwordField()->isKeepMode());
    typeInto(wifi->ssidField()->lineEdit(), ssid);
    if (!security.isEmpty())
        QVERIFY(chooseOption(wifi->securityField(), security));
    // For another network the blank kept password is refused as "required" and nothing is sent,
    // until a real password is typed.
    if (asked) {
        pressSave(form);
        QTRY_COMPARE(app.notice(), QStringLiteral("Please check your inputs."));
        QCOMPARE(wifi->passwordField()->errorText(), QStringLiteral("required"));
        QVERIFY(monitor.sent("dconfig").isEmpty());
        typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("forklift-42"));
    }
    pressSave(form);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.sent("dconfig").size(), 1, 5000);
    const Json sent = monitor.sent("dconfig").first()["dwifi"];
    // The sent name is trimmed, so " Site " is expected as "Site", the name the sentinel was
    // stored under.
    const std::string name = ssid.trimmed().toStdString();
    QCOMPARE(sent["networks"][0]["ssid"], Json(name));
    // With "None" no passwords member is sent. Otherwise the typed password is sent, or the keep
    // sentinel where no password was asked for.
    if (security == QLatin1String("None"))
        QVERIFY(!sent.contains("passwords"));
    else
        QCOMPARE(sent["passwords"][name]["plaintext"],
                 Json(asked ? "forklift-42" : keepSentinel.toStdString()));
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<NoConnected>(), 5000);
}

// What a screen reader or an automation tool does through the accessibility interface (the
// actions the AT-SPI bridge calls) reaches the configuration, as the mouse and keyboard do.
void TestSetupForm::assistiveTechnologyDrivesTheControls() {
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form->window()));
    QApplication::setActiveWindow(form->window());
    // Returns the Qt accessibility interface for the widget, the object the AT-SPI bridge drives.
    const auto accessible = [](QWidget *widget) {
        QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(widget);
        return interface;
    };
    auto *wifi = form->section<WifiForm>();

    // Toggle ticks "Disable Wi-Fi" and hides the network; toggled again it is back.
    QAccessibleInterface *disable = accessible(wifi->disableBox());
    QVERIFY(disable && disable->actionInterface());
    // A toggle through the action interface ticks the box as a click would, and a second toggle
    // unticks it.
    disable->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(wifi->disableBox()->isChecked());
    QVERIFY(!wifi->ssidField()->isVisible());
    disable->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(wifi->ssidField()->isVisible());

    // A name set as text reveals the security, the password and the network type.
    QAccessibleInterface *ssid = accessible(wifi->ssidField()->lineEdit());
    QVERIFY(ssid && ssid->editableTextInterface());
    // Inserting text at position 0 of the empty SSID counts as typing, so the later steps appear
    // as in wifiStepsShowAndHide.
    ssid->editableTextInterface()->insertText(0, QStringLiteral("Warehouse"));
    QVERIFY(wifi->securityField()->isVisible());
    QVERIFY(wifi->passwordField()->isVisible());
    QVERIFY(wifi->networkTypeField()->isVisible());
    // Setting the Value text fills the password directly; it is what the sent passwords member
    // carries.
    accessible(wifi->passwordField()->lineEdit())
        ->setText(QAccessible::Value, QStringLiteral("forklift-42"));

    // The drop-down takes the focus when asked.
    QAccessibleInterface *security = accessible(wifi->securityField()->comboBox());
    QVERIFY(security && security->actionInterface());
    QVERIFY(security->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::setFocusAction()));
    // The focus action is one the drop-down lists among its actions, and it takes effect
    // asynchronously, hence QTRY.
    security->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    QTRY_VERIFY(wifi->securityField()->comboBox()->hasFocus());

    // "Use DHCP" by Toggle, "Sleep Mode" by Press (a click a moment later).
    auto *ntp = form->section<NTPForm>();
    // DHCP for NTP starts ticked, so one toggle leaves it off and the sent dhcp_enable is false.
    QVERIFY(ntp->dhcpBox()->isChecked());
    accessible(ntp->dhcpBox())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    QCheckBox *sleep = form->section<SystemForm>()->sleepBox()->box();
    QVERIFY(!sleep->isChecked());
    // The press action clicks a moment later, so the check waits with QTRY rather than reading at
    // once.
    accessible(sleep)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(sleep->isChecked());

    pressSave(form);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.sent("dconfig").size(), 1, 5000);
    const Json sent = monitor.sent("dconfig").first();
    // Every change made through accessibility reaches the sent configuration: Wi-Fi on, the
    // Warehouse network and its password, NTP DHCP off and standby on.
    QCOMPARE(sent["dwifi"]["enabled"], Json(true));
    QCOMPARE(sent["dwifi"]["networks"][0]["ssid"], Json("Warehouse"));
    QCOMPARE(sent["dwifi"]["passwords"]["Warehouse"]["plaintext"], Json("forklift-42"));
    QCOMPARE(sent["ntp"]["dhcp_enable"], Json(false));
    QCOMPARE(sent["dstandby"], Json(true));
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestSetupForm)
#include "tst_setupform.moc"

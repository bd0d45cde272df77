// Installer profiles on the Configure page against loopback monitors: a profile saved from one
// monitor's page and applied on another, with and without a secret service; replacing a saved
// profile; settings an older firmware does not take; export and import, bad files included;
// the profile chosen on the connection screen for the next monitors; keyboard and labels.

#include "base/messages.h"
#include "configurepage.h"
#include "memoryvault.h"
#include "pages/setup/bacnetform.h"
#include "pages/setup/modbusform.h"
#include "pages/setup/mqttsecondaryform.h"
#include "pages/setup/ntpform.h"
#include "pages/setup/profilebar.h"
#include "pages/setup/profiledialogs.h"
#include "pages/setup/projectform.h"
#include "pages/setup/proxyform.h"
#include "pages/setup/wifiform.h"
#include "profiles/profilefile.h"
#include "profiles/profiles.h"
#include "widgets/secretfields.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Runs the Configure page against LoopbackMonitor servers, whose identity can be swapped to act as
// the next monitor on the same address. Tests type a first monitor's settings, save them as a
// profile through the page's profile bar, send the configuration, then apply the profile on
// another monitor and compare what each received in "dconfig". Applying a profile builds a new
// form, so the helpers look the current form up again after every apply and wait for it to differ
// from the old one. Dialogs are found by polling the navigator's children, and file dialogs are
// replaced through profileBar()->pickPath. profileName is the name most tests save and apply.
const QString profileName = QStringLiteral("Riverside offices");

// The Configure page shown now: applying a profile builds it anew.
SetupFormBuild *currentForm(TestApp &app) {
    auto *index = app.currentAs<Index>();
    // nullptr when the current screen is not Index or its Configure tab is not a SetupForm.
    auto *setup = index ? qobject_cast<SetupForm *>(index->page(Index::ConfigureTab)) : nullptr;
    return setup ? setup->form() : nullptr;
}

// The visible dialog of type `Dialog` in the application's window, or none.
template <typename Dialog> Dialog *visibleDialog(TestApp &app) {
    // The first visible dialog in child order; nullptr when none is visible.
    for (auto *dialog : app.navigator()->findChildren<Dialog *>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// The same, once it has opened.
template <typename Dialog> Dialog *openDialog(TestApp &app) {
    // Waits with qWaitFor's default timeout and then looks the dialog up again, since the lambda
    // keeps no result.
    if (!QTest::qWaitFor([&] { return visibleDialog<Dialog>(app) != nullptr; }))
        return nullptr;
    return visibleDialog<Dialog>(app);
}

QAbstractButton *replaceButton(QMessageBox *box, bool replace) {
    // Replace is found by its object name; declining uses the standard Cancel button.
    return replace ? box->findChild<QAbstractButton *>(QStringLiteral("replaceButton"))
                   : box->button(QMessageBox::Cancel);
}

// Presses "Save as profile…" and saves under `name`; when a profile of that name exists the
// confirmation is answered with `replace`.
bool saveAsProfile(TestApp &app, const QString &name, std::optional<bool> replace = {}) {
    SetupFormBuild *form = currentForm(app);
    if (!form)
        return false;
    QTest::mouseClick(form->profileBar()->saveAsButton(), Qt::LeftButton);
    auto *dialog = openDialog<ProfileNameDialog>(app);
    if (!dialog)
        return false;
    QTest::keyClicks(dialog->nameEdit(), name);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // When `replace` is unset, no confirmation is expected; when set and none opens in time, false
    // is returned.
    if (replace) {
        auto *box = openDialog<QMessageBox>(app);
        if (!box)
            return false;
        QTest::mouseClick(replaceButton(box, *replace), Qt::LeftButton);
    }
    // True only means the steps ran; the save itself completes later, so callers wait on the
    // store.
    return true;
}

// Presses "Apply profile…", and applies `name` from the list with the keyboard.
bool applyProfileFromList(TestApp &app, const QString &name) {
    SetupFormBuild *form = currentForm(app);
    if (!form)
        return false;
    QTest::mouseClick(form->profileBar()->applyButton(), Qt::LeftButton);
    auto *dialog = openDialog<ProfileListDialog>(app);
    if (!dialog)
        return false;
    // Exact match; false when the name is not listed.
    const auto items = dialog->list()->findItems(name, Qt::MatchExactly);
    if (items.isEmpty())
        return false;
    // Making the row current and pressing Return applies it.
    dialog->list()->setCurrentItem(items.first());
    QTest::keyClick(dialog->list(), Qt::Key_Return);
    // Applying rebuilds the form, so success is a current form that is a different object; false
    // after the timeout.
    return QTest::qWaitFor([&] { return currentForm(app) && currentForm(app) != form; });
}

// The first monitor's page, typed by hand: shared settings, secrets and per-device fields.
void typeFirstMonitor(SetupFormBuild *form) {
    // The device name is per-device and is typed again on each monitor.
    typeInto(form->section<ProjectForm>()->deviceField()->lineEdit(), QStringLiteral("Lobby"));
    auto *wifi = form->section<WifiForm>();
    typeInto(wifi->ssidField()->lineEdit(), QStringLiteral("Riverside"));
    typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("wifi-Secret-9"));
    auto *mqtt = form->section<MQTTSecondaryForm>();
    typeInto(mqtt->brokerField()->lineEdit(), QStringLiteral("mqtt.riverside.example"));
    typeInto(mqtt->portField()->lineEdit(), QStringLiteral("1884"));
    // The username has no accessor of its own, so it is found by its label.
    typeInto(visibleField<TextField>(mqtt, QStringLiteral("Username"))->lineEdit(),
             QStringLiteral("fleet"));
    typeInto(mqtt->passwordField()->lineEdit(), QStringLiteral("broker-Secret-7"));
    // The Modbus address is per-device: after the profile is applied on the second monitor, the
    // field shows "1", not 17.
    typeInto(form->section<ModbusForm>()->addressField()->lineEdit(), QStringLiteral("17"));
    typeInto(form->section<BacnetForm>()->idField()->lineEdit(), QStringLiteral("1201"));
    typeInto(form->section<NTPForm>()->hostnameField()->lineEdit(),
             QStringLiteral("ntp.riverside.example"));
    auto *proxy = form->section<ProxyForm>();
    typeInto(proxy->hostnameField()->lineEdit(), QStringLiteral("proxy.riverside.example"));
    typeInto(proxy->portField()->lineEdit(), QStringLiteral("3128"));
}

// Opens the page, types the first monitor by hand and saves it as the profile.
bool profileFromFirstMonitor(TestApp &app) {
    if (!openConfigure(app))
        return false;
    typeFirstMonitor(currentForm(app));
    if (!saveAsProfile(app, profileName))
        return false;
    // Waits until the store holds the profile, since saving completes after the dialog closes.
    return QTest::qWaitFor([&] { return Profiles(app.store()).contains(profileName); });
}

// Members that every monitor of the building shares.
const QStringList sharedMembers = {
    "dwifi/networks",
    "dwifi/enabled",
    "dbroker_uri",
    "dbroker_port",
    "dmqtt2nd/username",
    "dmodbus_rate",
    "dmodbus_parity",
    "bacnet/dbacnet_port",
    "bacnet/dbacnet_co2_cov",
    "ntp/hostname",
    "ntp/port",
    "proxy/hostname",
    "proxy/port",
    "dap_timeout_secs",
    "dstandby",
};

// Presses "Configure Device" and returns the configuration the monitor then received.
std::optional<Json> saveAndSend(TestApp &app, LoopbackMonitor &monitor) {
    // Counts earlier "dconfig" messages so that only a new one counts as the answer to this save.
    const qsizetype before = monitor.sent("dconfig").size();
    pressSave(currentForm(app));
    if (!QTest::qWaitFor([&] { return monitor.sent("dconfig").size() > before; }, 10000))
        return std::nullopt;
    const Json config = monitor.sent("dconfig").last();
    // Then waits for the return to the connection screen; a timeout on either wait gives nullopt.
    if (!QTest::qWaitFor([&] { return app.currentAs<NoConnected>() != nullptr; }, 10000))
        return std::nullopt;
    return config;
}

// A saved profile in its exported form, for comparing: empty when there is none.
QByteArray savedForm(Store &store, const QString &name) {
    const std::optional<Profile> profile = Profiles(store).get(name);
    // The exported form compares every value at once; an empty array stands for no such profile.
    return profile ? profileToJson(*profile) : QByteArray();
}

QString noticeText(TestApp &app) {
    SetupFormBuild *form = currentForm(app);
    QLabel *notice = form ? form->profileBar()->notice() : nullptr;
    // Empty unless the notice is visible, so a hidden earlier text does not count.
    return notice && notice->isVisible() ? notice->text() : QString();
}

} // namespace

class TestProfilePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    void savedProfileConfiguresAnotherMonitor_data();
    void savedProfileConfiguresAnotherMonitor();
    void existingNameAsksBeforeReplacing();
    void olderFirmwareNamesWhatItDoesNotTake();
    void exportedFileImportsElsewhereWithoutSecrets();
    void badImportChangesNothing_data();
    void badImportChangesNothing();
    void nextMonitorsOpenWithTheChosenProfile();
    void listWorksFromTheKeyboard();
    void newControlsAreLabelled();
    void nameDialogTakesOnlyProfileNames_data();
    void nameDialogTakesOnlyProfileNames();
};

void TestProfilePage::savedProfileConfiguresAnotherMonitor_data() {
    QTest::addColumn<bool>("secretService");
    QTest::newRow("secret service") << true;
    QTest::newRow("no secret service") << false;
}

void TestProfilePage::savedProfileConfiguresAnotherMonitor() {
    QFETCH(bool, secretService);
    MemoryVault vault;
    // The row decides whether the vault can be used at all.
    vault.available = secretService;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    app.context.vault = &vault;

    QVERIFY(openConfigure(app));
    typeFirstMonitor(currentForm(app));
    // Saved with spaces around the name, and stored trimmed.
    QVERIFY(saveAsProfile(app, QStringLiteral("  %1 ").arg(profileName)));
    QTRY_COMPARE(Profiles(app.store()).names(), QStringList{profileName});
    // The secrets typed for the first monitor, to compare with the vault entry.
    const ProfileSecrets typedSecrets{
        QStringLiteral("wifi-Secret-9"), {}, QStringLiteral("broker-Secret-7"), {}};
    if (secretService) {
        QCOMPARE(vault.entries.value(profileName), typedSecrets);
        QCOMPARE(noticeText(app),
                 QStringLiteral("Saved the profile \u201c%1\u201d.").arg(profileName));
    } else {
        // Saved all the same, and the page says what will have to be typed.
        const QString notice = noticeText(app);
        QVERIFY2(notice.contains(QStringLiteral("without its secrets")), qPrintable(notice));
        for (const QString &label : typedSecrets.labels())
            QVERIFY2(notice.contains(label), qPrintable(notice));
    }
    // The first monitor's configuration is the reference for the shared members.
    const std::optional<Json> first = saveAndSend(app, monitor);
    QVERIFY(first);
    QTRY_VERIFY(app.currentAs<NoConnected>());

    // The next monitor on the same address: another model, without Ethernet.
    Json second = monitorWith("CU-720", "3.1.2", false, nullptr);
    // A new dudid makes the app see a different device.
    second["dudid"] = "a1b2c3d4e5f60718293a4b5c";
    monitor.identity = second;
    QVERIFY(openConfigure(app));
    QVERIFY(applyProfileFromList(app, profileName));
    SetupFormBuild *form = currentForm(app);
    QCOMPARE(form->section<WifiForm>()->ssidField()->text(), QStringLiteral("Riverside"));
    QCOMPARE(form->section<ModbusForm>()->addressField()->text(), QStringLiteral("1"));
    const QString notice = noticeText(app);
    QVERIFY2(
        notice.startsWith(QStringLiteral("Applied the profile \u201c%1\u201d.").arg(profileName)),
        qPrintable(notice));
    if (secretService) {
        // With the service, the secrets are filled in from the vault, so the notice asks for
        // nothing to be typed.
        QVERIFY2(!notice.contains(QStringLiteral("Type for this monitor")), qPrintable(notice));
    } else {
        for (const QString &label : typedSecrets.labels())
            QVERIFY2(notice.contains(label), qPrintable(notice));
    }
    // Only the per-device fields are typed.
    typeInto(form->section<ProjectForm>()->deviceField()->lineEdit(), QStringLiteral("Hall"));
    typeInto(form->section<ModbusForm>()->addressField()->lineEdit(), QStringLiteral("22"));
    typeInto(form->section<BacnetForm>()->idField()->lineEdit(), QStringLiteral("1202"));
    const std::optional<Json> sent = saveAndSend(app, monitor);
    QVERIFY(sent);

    // Each shared member must be in the first configuration and equal in the second; a member
    // missing from the second dumps as JSON null, through value_or(nullptr), and so fails.
    for (const QString &path : sharedMembers) {
        const auto expected = memberAt(*first, path);
        QVERIFY2(expected, qPrintable(path));
        QCOMPARE(QString::fromStdString(memberAt(*sent, path).value_or(nullptr).dump()),
                 QString::fromStdString(expected->dump()));
    }
    // The per-device values are the ones typed for each monitor: 22 and 1202 here, 17 for the
    // first.
    QCOMPARE(memberAt(*sent, "dmodbus"), std::optional<Json>(22));
    QCOMPARE(memberAt(*sent, "bacnet/dbacnet_id"), std::optional<Json>(1202));
    QCOMPARE(memberAt(*first, "dmodbus"), std::optional<Json>(17));
    const auto wifiPassword = memberAt(*sent, "dwifi/passwords/Riverside/plaintext");
    const auto brokerPassword = memberAt(*sent, "dmqtt2nd/password");
    if (secretService) {
        QCOMPARE(wifiPassword, std::optional<Json>("wifi-Secret-9"));
        QCOMPARE(brokerPassword, std::optional<Json>("broker-Secret-7"));
    } else {
        // Without the service, the passwords are absent, empty or null.
        QVERIFY(!wifiPassword || *wifiPassword == Json("") || wifiPassword->is_null());
        QVERIFY(!brokerPassword || *brokerPassword == Json("") || brokerPassword->is_null());
    }
}

void TestProfilePage::existingNameAsksBeforeReplacing() {
    MemoryVault vault;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    app.context.vault = &vault;
    QVERIFY(openConfigure(app));
    auto *ntp = currentForm(app)->section<NTPForm>();
    typeInto(ntp->hostnameField()->lineEdit(), QStringLiteral("ntp-one.example"));
    // The name is new, so no confirmation is expected.
    QVERIFY(saveAsProfile(app, profileName));
    QTRY_VERIFY(Profiles(app.store()).contains(profileName));
    const QByteArray original = savedForm(app.store(), profileName);
    QVERIFY(original.contains("ntp-one.example"));

    typeInto(ntp->hostnameField()->lineEdit(), QStringLiteral("ntp-two.example"));
    // Declined: the saved profile stays as it was.
    QVERIFY(saveAsProfile(app, profileName, false));
    QTest::qWait(50);
    QCOMPARE(savedForm(app.store(), profileName), original);
    // Confirmed: replaced.
    QVERIFY(saveAsProfile(app, profileName, true));
    QTRY_VERIFY(savedForm(app.store(), profileName).contains("ntp-two.example"));
    QCOMPARE(Profiles(app.store()).names(), QStringList{profileName});
}

void TestProfilePage::olderFirmwareNamesWhatItDoesNotTake() {
    MemoryVault vault;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    app.context.vault = &vault;
    QVERIFY(profileFromFirstMonitor(app));
    QVERIFY(saveAndSend(app, monitor));
    QTRY_VERIFY(app.currentAs<NoConnected>());

    // Before NTP and the proxy (2.2.6 and 2.2.5).
    monitor.identity = monitorWith("CU-720", "2.2.0", false, nullptr);
    QVERIFY(openConfigure(app));
    QVERIFY(applyProfileFromList(app, profileName));
    const Profile profile = *Profiles(app.store()).get(profileName);
    // The unsupported settings are worked out from the profile for this model and version, and
    // their keys are compared with those expected.
    const QList<UnsupportedSetting> unsupported =
        unsupportedSettings(profile, QStringLiteral("CU-720"), QStringLiteral("2.2.0"));
    QStringList keys;
    for (const UnsupportedSetting &setting : unsupported)
        keys << setting.key;
    for (const char *key : {"ntpHostname", "proxyHostname", "proxyPort"})
        QVERIFY2(keys.contains(QLatin1String(key)), qPrintable(keys.join(u',')));
    const QString notice = noticeText(app);
    // The notice holds describeUnsupported's text and the versions each setting needs.
    QVERIFY2(notice.contains(describeUnsupported(unsupported)), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("2.2.6")) && notice.contains(QStringLiteral("2.2.5")),
             qPrintable(notice));
    QAccessibleInterface *accessible =
        QAccessible::queryAccessibleInterface(currentForm(app)->profileBar()->notice());
    // A screen reader gets the same text through the notice's accessible name.
    QVERIFY(accessible->text(QAccessible::Name).contains(describeUnsupported(unsupported)));

    // The save runs as always, and the cleaning keeps those members off the wire.
    const std::optional<Json> sent = saveAndSend(app, monitor);
    QVERIFY(sent);
    // The "ntp" and "proxy" objects are absent from what was sent, while shared settings the
    // firmware takes still arrive.
    QVERIFY(!memberAt(*sent, "ntp"));
    QVERIFY(!memberAt(*sent, "proxy"));
    QCOMPARE(memberAt(*sent, "dbroker_uri"), std::optional<Json>("mqtt.riverside.example"));
}

void TestProfilePage::exportedFileImportsElsewhereWithoutSecrets() {
    MemoryVault vault;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    app.context.vault = &vault;
    QVERIFY(profileFromFirstMonitor(app));

    QTemporaryDir dir;
    QString offered;
    const QString path = dir.filePath(QStringLiteral("riverside.json"));
    // Stands in for the file dialog: records the suggested name, and gives `path` only for saving.
    currentForm(app)->profileBar()->pickPath = [&](QWidget *, bool forSaving,
                                                   const QString &suggested) {
        offered = suggested;
        return forSaving ? path : QString();
    };
    // Export is reached through the Apply profile list dialog.
    QTest::mouseClick(currentForm(app)->profileBar()->applyButton(), Qt::LeftButton);
    auto *dialog = openDialog<ProfileListDialog>(app);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
    QCOMPARE(offered, profileName + QStringLiteral(".json"));
    QVERIFY2(dialog->status()->text().startsWith(QStringLiteral("Exported")),
             qPrintable(dialog->status()->text()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray exported = file.readAll();
    // The exported file holds neither typed secret.
    for (const char *secret : {"wifi-Secret-9", "broker-Secret-7"})
        QVERIFY2(!exported.contains(secret), secret);
    dialog->reject();

    // Another installer's tool, whose secret service holds an older profile of that name.
    MemoryVault otherVault;
    // The second tool's vault holds older secrets under the same name, and its store an empty
    // profile of that name, so the import asks before replacing.
    otherVault.entries.insert(profileName, ProfileSecrets{QStringLiteral("old"), {}, {}, {}});
    LoopbackMonitor other(monitorWith("CU-720D", "3.1.2", true, nullptr));
    TestApp otherApp(other.server.hostPort(), testConfig());
    otherApp.context.vault = &otherVault;
    Profiles(otherApp.store()).save(Profile{profileName, {}});
    QVERIFY(openConfigure(otherApp));
    currentForm(otherApp)->profileBar()->pickPath =
        [&](QWidget *, bool forSaving, const QString &) { return forSaving ? QString() : path; };
    QTest::mouseClick(currentForm(otherApp)->profileBar()->applyButton(), Qt::LeftButton);
    dialog = openDialog<ProfileListDialog>(otherApp);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->importButton(), Qt::LeftButton);
    auto *box = openDialog<QMessageBox>(otherApp);
    QVERIFY(box);
    QTest::mouseClick(replaceButton(box, true), Qt::LeftButton);
    // After Replace, the second store holds exactly what the first one saved.
    QTRY_COMPARE(savedForm(otherApp.store(), profileName), savedForm(app.store(), profileName));
    // The old secrets do not stick to the imported profile.
    QTRY_VERIFY(!otherVault.entries.contains(profileName));
    QCOMPARE(dialog->chosen(), profileName);
    // Return applies the chosen profile; with no secrets stored, the notice must name each secret
    // label, taken here from secrets with the same two fields filled as those typed.
    QTest::keyClick(dialog->list(), Qt::Key_Return);
    QTRY_VERIFY(noticeText(otherApp).contains(QStringLiteral("Applied")));
    const QString notice = noticeText(otherApp);
    for (const QString &label :
         ProfileSecrets{QStringLiteral("x"), {}, QStringLiteral("x"), {}}.labels())
        QVERIFY2(notice.contains(label), qPrintable(notice));
}

void TestProfilePage::badImportChangesNothing_data() {
    QTest::addColumn<QByteArray>("content");
    // Each row must fail profileFromJson, from plain text to an oversized value.
    QTest::newRow("not JSON") << QByteArray("this is not a profile {");
    QTest::newRow("another JSON document") << QByteArray(R"({"dconfig": {"dwifi": {}}})");
    QTest::newRow("value of the wrong type")
        << QByteArray(R"({"format": "norvessa-profile", "version": 1, "name": "Bad",
                          "settings": {"brokerPort": "1884"}})");
    // 5000 nested arrays, 10000 bytes in all.
    QTest::newRow("deep nesting") << QByteArray(5000, '[') + QByteArray(5000, ']');
    // A text value of 200000 characters.
    QTest::newRow("huge text") << QByteArray(
                                      R"({"format": "norvessa-profile", "version": 1, "name": "Big",
                          "settings": {"ntpHostname": ")") +
                                      QByteArray(200000, 'a') + QByteArray("\"}}");
}

void TestProfilePage::badImportChangesNothing() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile.json"));
    QVERIFY(writeFile(path, content));
    QString expected;
    // The expected message is taken from profileFromJson's own error, so the dialog must show the
    // same text; if the content parses, the test fails.
    try {
        profileFromJson(content);
        QFAIL("the file reads as a profile");
    } catch (const ProfileFileError &error) {
        expected = QString::fromStdString(error.what());
    }

    MemoryVault vault;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    app.context.vault = &vault;
    // One profile that must stay the only one after the failed import.
    Profiles(app.store()).save(Profile{QStringLiteral("Kept"), {}});
    QVERIFY(openConfigure(app));
    // The picker gives the bad file for any request.
    currentForm(app)->profileBar()->pickPath = [&](QWidget *, bool, const QString &) {
        return path;
    };
    QTest::mouseClick(currentForm(app)->profileBar()->applyButton(), Qt::LeftButton);
    auto *dialog = openDialog<ProfileListDialog>(app);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->importButton(), Qt::LeftButton);
    // The error shows in the dialog's status, the store and the list are unchanged, and the dialog
    // stays open.
    QVERIFY2(dialog->status()->isVisible() && dialog->status()->text().contains(expected),
             qPrintable(dialog->status()->text()));
    QCOMPARE(Profiles(app.store()).names(), QStringList{QStringLiteral("Kept")});
    QCOMPARE(dialog->list()->count(), 1);
    QVERIFY(dialog->isVisible());
}

void TestProfilePage::nextMonitorsOpenWithTheChosenProfile() {
    MemoryVault vault;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    app.context.vault = &vault;
    QVERIFY(profileFromFirstMonitor(app));
    QVERIFY(saveAndSend(app, monitor));
    QTRY_VERIFY(app.currentAs<NoConnected>());

    auto *screen = app.currentAs<NoConnected>();
    DropdownField *choice = screen->profileField();
    QCOMPARE(choice->labelText(), QStringLiteral("Profile for the next monitors"));
    QCOMPARE(choice->comboBox()->itemText(0), QStringLiteral("None"));
    // "None" is the first option and is selected after the first configuration.
    QCOMPARE(choice->comboBox()->currentIndex(), 0);
    QVERIFY(chooseOption(choice, profileName));

    Json second = monitorWith("AV-410P", "3.1.2", false, nullptr);
    // A new dudid makes the next connection a different monitor.
    second["dudid"] = "0f1e2d3c4b5a69788796a5b4";
    monitor.identity = second;
    QTest::mouseClick(screen->connectButton()->button(), Qt::LeftButton);
    // Configure opens by itself, with the profile applied.
    QTRY_VERIFY_WITH_TIMEOUT(
        app.currentAs<Index>() && app.currentAs<Index>()->selected() == Index::ConfigureTab, 10000);
    // Once Configure is open, the notice says that the profile was applied.
    QTRY_VERIFY_WITH_TIMEOUT(noticeText(app).startsWith(QStringLiteral("Applied")), 10000);
    SetupFormBuild *form = currentForm(app);
    QCOMPARE(form->section<NTPForm>()->hostnameField()->text(),
             QStringLiteral("ntp.riverside.example"));
    // The Wi-Fi password is filled from the vault entry saved with the profile.
    QCOMPARE(form->section<WifiForm>()->passwordField()->lineEdit()->text(),
             QStringLiteral("wifi-Secret-9"));
    typeInto(form->section<ProjectForm>()->deviceField()->lineEdit(), QStringLiteral("Hall"));
    const std::optional<Json> sent = saveAndSend(app, monitor);
    QVERIFY(sent);
    QCOMPARE(memberAt(*sent, "proxy/hostname"), std::optional<Json>("proxy.riverside.example"));

    // The choice holds for the run: the connection screen shows it again.
    QTRY_VERIFY(app.currentAs<NoConnected>());
    // Back on the connection screen, the choice is still shown and is still the controller's next
    // profile.
    QCOMPARE(app.currentAs<NoConnected>()->profileField()->comboBox()->currentText(), profileName);
    QCOMPARE(app.controller.nextProfile(), profileName);
}

void TestProfilePage::listWorksFromTheKeyboard() {
    MemoryVault vault;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    app.context.vault = &vault;
    // Annex is saved directly with no values, and Barn is saved from the page with an NTP host.
    Profile first{QStringLiteral("Annex"), {}};
    Profile second = first;
    second.name = QStringLiteral("Barn");
    Profiles(app.store()).save(first);
    QVERIFY(openConfigure(app));
    typeInto(currentForm(app)->section<NTPForm>()->hostnameField()->lineEdit(),
             QStringLiteral("ntp.barn.example"));
    QVERIFY(saveAsProfile(app, QStringLiteral("Barn")));
    QTRY_VERIFY(Profiles(app.store()).contains(QStringLiteral("Barn")));
    // A different NTP host typed after saving shows whether applying overwrote it or Escape kept
    // it.
    typeInto(currentForm(app)->section<NTPForm>()->hostnameField()->lineEdit(),
             QStringLiteral("typed.example"));
    // Per-device fields typed before applying, not yet written into the controller.
    typeInto(currentForm(app)->section<ProjectForm>()->deviceField()->lineEdit(),
             QStringLiteral("Barn east"));
    // These per-device values must survive applying Barn, since the profile does not carry them.
    typeInto(currentForm(app)->section<ModbusForm>()->addressField()->lineEdit(),
             QStringLiteral("42"));

    // Escape closes the list and changes nothing.
    SetupFormBuild *form = currentForm(app);
    QTest::mouseClick(form->profileBar()->applyButton(), Qt::LeftButton);
    auto *dialog = openDialog<ProfileListDialog>(app);
    QVERIFY(dialog);
    // The list should have focus when opened; if not at once, the test waits for it.
    QVERIFY(dialog->list()->hasFocus() ||
            QTest::qWaitFor([&] { return dialog->list()->hasFocus(); }));
    // Annex, first in order, is chosen when the list opens.
    QCOMPARE(dialog->chosen(), QStringLiteral("Annex"));
    QTest::keyClick(dialog->list(), Qt::Key_Escape);
    QTRY_VERIFY(!visibleDialog<ProfileListDialog>(app));
    // After Escape the form is the same object and keeps the typed NTP host.
    QCOMPARE(currentForm(app), form);
    QCOMPARE(form->section<NTPForm>()->hostnameField()->text(), QStringLiteral("typed.example"));

    // Down moves to the next profile; Enter applies it.
    QTest::mouseClick(form->profileBar()->applyButton(), Qt::LeftButton);
    dialog = openDialog<ProfileListDialog>(app);
    QVERIFY(dialog);
    // Down moves from Annex to Barn.
    QTest::keyClick(dialog->list(), Qt::Key_Down);
    QCOMPARE(dialog->chosen(), QStringLiteral("Barn"));
    QTest::keyClick(dialog->list(), Qt::Key_Return);
    // Applying Barn builds a new form with its NTP host and keeps the typed per-device fields.
    QTRY_VERIFY(currentForm(app) != form);
    QCOMPARE(currentForm(app)->section<NTPForm>()->hostnameField()->text(),
             QStringLiteral("ntp.barn.example"));
    QCOMPARE(currentForm(app)->section<ProjectForm>()->deviceField()->text(),
             QStringLiteral("Barn east"));
    QCOMPARE(currentForm(app)->section<ModbusForm>()->addressField()->text(), QStringLiteral("42"));
    QVERIFY(noticeText(app).contains(QStringLiteral("\u201cBarn\u201d")));
}

void TestProfilePage::newControlsAreLabelled() {
    MemoryVault vault;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    app.context.vault = &vault;
    Profiles(app.store()).save(Profile{profileName, {}});

    // The connection screen's choice is found by its label.
    auto *screen = app.currentAs<NoConnected>();
    QVERIFY(screen);
    QAccessibleInterface *choice =
        QAccessible::queryAccessibleInterface(screen->profileField()->comboBox());
    // On Linux a drop-down's name is its current text; its label comes as a relation.
    QStringList labels;
    // The labels come from the combo box's Label relations, each read by its name.
    for (const auto &[other, relation] : choice->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{QStringLiteral("Profile for the next monitors")});

    QVERIFY(openConfigure(app));
    ProfileBar *bar = currentForm(app)->profileBar();
    // The accessible name a screen reader reads for `widget`.
    const auto nameOf = [](QWidget *widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    QCOMPARE(nameOf(bar->saveAsButton()), QStringLiteral("Save as profile"));
    QCOMPARE(nameOf(bar->applyButton()), QStringLiteral("Apply profile"));

    QTest::mouseClick(bar->saveAsButton(), Qt::LeftButton);
    auto *nameDialog = openDialog<ProfileNameDialog>(app);
    QVERIFY(nameDialog);
    QCOMPARE(nameOf(nameDialog->nameEdit()), QStringLiteral("Profile name"));
    // Nothing but spaces is no name.
    QTest::keyClicks(nameDialog->nameEdit(), QStringLiteral("   "));
    QVERIFY(!nameDialog->saveButton()->isEnabled());
    QTest::keyClick(nameDialog->nameEdit(), Qt::Key_Escape);
    QTRY_VERIFY(!visibleDialog<ProfileNameDialog>(app));

    QTest::mouseClick(bar->applyButton(), Qt::LeftButton);
    auto *list = openDialog<ProfileListDialog>(app);
    QVERIFY(list);
    QCOMPARE(nameOf(list->list()), QStringLiteral("Saved profiles"));
    QCOMPARE(nameOf(list->exportButton()), QStringLiteral("Export profile"));
    QCOMPARE(nameOf(list->importButton()), QStringLiteral("Import profile"));
    QCOMPARE(nameOf(list->applyButton()), QStringLiteral("Apply"));
    list->reject();
}

void TestProfilePage::nameDialogTakesOnlyProfileNames_data() {
    QTest::addColumn<QString>("typed");
    // An empty problem means no problem is shown; Save is still disabled for an empty name.
    QTest::addColumn<QString>("problem"); // empty: Save is enabled
    QTest::newRow("plain") << "Building 7"
                           << "";
    QTest::newRow("nothing") << ""
                             << "";
    QTest::newRow("path") << "../../../../etc/x"
                          << "cannot contain \"/\"";
    QTest::newRow("right-to-left override")
        << QStringLiteral("Site \u202eexe") << "invisible characters (U+202E at position 6)";
    // 65 characters, one over the limit of 64.
    QTest::newRow("too long") << QString(65, 'n') << "at most 64 characters";
}

void TestProfilePage::nameDialogTakesOnlyProfileNames() {
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    ProfileNameDialog dialog;
    dialog.show();
    // Pasted, as control characters cannot be typed.
    dialog.nameEdit()->setText(QStringLiteral("x"));
    dialog.nameEdit()->setText(typed);
    // Save is enabled only for a non-empty name with no problem.
    QCOMPARE(dialog.saveButton()->isEnabled(), !typed.isEmpty() && problem.isEmpty());
    QCOMPARE(dialog.problemLabel()->isVisible(), !problem.isEmpty());
    QVERIFY2(dialog.problemLabel()->text().contains(problem),
             qPrintable(dialog.problemLabel()->text()));
    // A screen reader tells it on the field.
    QCOMPARE(dialog.nameEdit()->accessibleDescription(), dialog.problemLabel()->text());
}

QTEST_MAIN(TestProfilePage)
#include "tst_profilepage.moc"

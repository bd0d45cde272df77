// An installer profile across two simulated monitors on the site's one address: the first
// configured by hand and saved as a profile, the second (another model) configured from it by
// typing only its name and numbers. What each monitor then stores is read from its state file.

#include "base/messages.h"
#include "configurepage.h"
#include "db/devices.h"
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
#include "profiles/profiles.h"
#include "widgets/secretfields.h"
#include "widgets/theme.h"

#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QTcpSocket>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Returns null when the state file can't be opened. Parsing runs with exceptions off, so a caller
// indexing the result must check the type of what it gets back, as the test does with is_object.
Json stateFile(MonitorSim &sim) {
    QFile file(sim.path(QStringLiteral("state.json")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

// True when something accepts a TCP connection on "host:port" within 300 ms. The test polls this
// after a save until the first simulator has stopped listening, so the second simulator can take
// the same address.
bool accepting(const QString &hostPort) {
    QTcpSocket socket;
    const auto parts = hostPort.split(QLatin1Char(':'));
    socket.connectToHost(parts[0], parts[1].toUShort());
    return socket.waitForConnected(300);
}

// Walks from the current Index page through its Configure tab to the setup form. Each step yields
// null while that page isn't shown yet, so QTRY loops can poll this until the form appears.
SetupFormBuild *currentForm(TestApp &app) {
    auto *index = app.currentAs<Index>();
    auto *setup = index ? qobject_cast<SetupForm *>(index->page(Index::ConfigureTab)) : nullptr;
    return setup ? setup->form() : nullptr;
}

// Polls with qWaitFor's default timeout until a visible dialog of this type is a child of the
// navigator. It returns the last visible one found, or null on timeout. Hidden dialogs left over
// from earlier steps are passed over by the isVisible check.
template <typename Dialog> Dialog *openDialog(TestApp &app) {
    Dialog *found = nullptr;
    const bool open = QTest::qWaitFor([&] {
        for (auto *dialog : app.navigator()->findChildren<Dialog *>())
            if (dialog->isVisible())
                found = dialog;
        return found != nullptr;
    });
    return open ? found : nullptr;
}

// Every file under `directory` whose bytes contain `text`.
QStringList filesHolding(const QString &directory, const QByteArray &text) {
    QStringList found;
    // Hidden is included so dot-files are searched too, and subdirectories are descended.
    QDirIterator files(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that can't be opened is skipped, not reported, so it never counts as holding the
        // text.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << file.fileName();
    }
    return found;
}

// One name serves three checks: it is typed when the profile is saved, expected preselected in the
// list dialog, and looked up in the vault's entries.
const QString profileName = QStringLiteral("Harbour building");

} // namespace

class TestProfilesSim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme and US English messages are set once, so the notice texts compared below match
    // exactly.
    void initTestCase() {
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    // Saves a profile from a hand-filled form on one simulated monitor. It then applies the
    // profile to a second monitor of another model at the same host:port, typing only the device
    // name, Modbus address and BACnet id, and compares what each monitor stored.
    void secondMonitorFromTheFirstOnesProfile() {
        const QString host = closedHostPort();
        MemoryVault vault;
        TestApp app(host, testConfig());
        // Secrets the app saves go to this MemoryVault, whose entries are checked at the end.
        app.context.vault = &vault;

        // The first monitor, typed by hand.
        Json first;
        {
            MonitorSim sim;
            QVERIFY2(sim.start({"--listen", host, "--state", sim.path(QStringLiteral("state.json")),
                                "--model", "AV-410", "--udid", "udid-first"}),
                     qPrintable(sim.failure()));
            SetupFormBuild *form = openConfigure(app);
            QVERIFY(form);
            typeInto(form->section<ProjectForm>()->deviceField()->lineEdit(),
                     QStringLiteral("Quay 1"));
            auto *wifi = form->section<WifiForm>();
            typeInto(wifi->ssidField()->lineEdit(), QStringLiteral("Harbour"));
            typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("tide-Secret-31"));
            auto *mqtt = form->section<MQTTSecondaryForm>();
            typeInto(mqtt->brokerField()->lineEdit(), QStringLiteral("mqtt.harbour.example"));
            // The MQTT username field has no accessor of its own, so it is found by its visible
            // label.
            typeInto(visibleField<TextField>(mqtt, QStringLiteral("Username"))->lineEdit(),
                     QStringLiteral("quay"));
            typeInto(mqtt->passwordField()->lineEdit(), QStringLiteral("broker-Secret-5"));
            typeInto(form->section<ModbusForm>()->addressField()->lineEdit(), QStringLiteral("31"));
            typeInto(form->section<BacnetForm>()->idField()->lineEdit(), QStringLiteral("3101"));
            typeInto(form->section<NTPForm>()->hostnameField()->lineEdit(),
                     QStringLiteral("ntp.harbour.example"));
            typeInto(form->section<ProxyForm>()->hostnameField()->lineEdit(),
                     QStringLiteral("proxy.harbour.example"));
            typeInto(form->section<ProxyForm>()->portField()->lineEdit(), QStringLiteral("3128"));

            // Save As opens a name dialog, and Return accepts it. The profile reaches the store
            // asynchronously, hence the QTRY.
            QTest::mouseClick(form->profileBar()->saveAsButton(), Qt::LeftButton);
            auto *dialog = openDialog<ProfileNameDialog>(app);
            QVERIFY(dialog);
            QTest::keyClicks(dialog->nameEdit(), profileName);
            QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
            QTRY_VERIFY(Profiles(app.store()).contains(profileName));

            pressSave(currentForm(app));
            QTRY_COMPARE_WITH_TIMEOUT(app.notice(),
                                      QStringLiteral("Your device has been configured."), 10000);
            // The test waits until the app is back on NoConnected and the monitor has stopped
            // accepting. Only then is the state file read, so it holds the saved config and the
            // port is free.
            QTRY_VERIFY(app.currentAs<NoConnected>());
            QTRY_VERIFY(!accepting(host));
            first = stateFile(sim)["dconfig"];
        }
        QVERIFY(first.is_object());

        // The second: another model on the same address, from the profile.
        MonitorSim sim;
        // A different model, udid and serial number make the second simulator a separate device on
        // the same address.
        QVERIFY2(sim.start({"--listen", host, "--state", sim.path(QStringLiteral("state.json")),
                            "--model", "CU-720", "--udid", "udid-second", "--eth-mac", "", "--sn",
                            "CU72000000009"}),
                 qPrintable(sim.failure()));
        QVERIFY(openConfigure(app));
        SetupFormBuild *form = currentForm(app);
        // Apply opens the profile list. The one saved profile must be preselected, and Return
        // applies it.
        QTest::mouseClick(form->profileBar()->applyButton(), Qt::LeftButton);
        auto *list = openDialog<ProfileListDialog>(app);
        QVERIFY(list);
        QCOMPARE(list->chosen(), profileName);
        QTest::keyClick(list->list(), Qt::Key_Return);
        // Applying a profile replaces the setup form, so the test waits for a new form object
        // before typing. The old pointer is not used after this.
        QTRY_VERIFY(currentForm(app) && currentForm(app) != form);
        form = currentForm(app);
        typeInto(form->section<ProjectForm>()->deviceField()->lineEdit(), QStringLiteral("Quay 2"));
        typeInto(form->section<ModbusForm>()->addressField()->lineEdit(), QStringLiteral("32"));
        typeInto(form->section<BacnetForm>()->idField()->lineEdit(), QStringLiteral("3102"));
        pressSave(form);
        QTRY_COMPARE_WITH_TIMEOUT(app.notice(), QStringLiteral("Your device has been configured."),
                                  10000);
        QTRY_VERIFY(app.currentAs<NoConnected>());

        const Json second = stateFile(sim)["dconfig"];
        QVERIFY(second.is_object());
        // Paths are slash-separated and read by memberAt. Each must exist in the first config and
        // dump to the same JSON text in the second. A member missing from the second dumps as null
        // and fails the comparison.
        for (const char *path :
             {"dwifi/networks", "dwifi/enabled", "dbroker_uri", "dbroker_port", "dbroker_freq_sec",
              "dmqtt2nd/username", "dmodbus_rate", "dmodbus_parity", "bacnet/dbacnet_port",
              "ntp/hostname", "ntp/port", "proxy/hostname", "proxy/port", "dap_timeout_secs"}) {
            const auto expected = memberAt(first, QString::fromLatin1(path));
            QVERIFY2(expected, path);
            QCOMPARE(QString::fromStdString(
                         memberAt(second, QString::fromLatin1(path)).value_or(nullptr).dump()),
                     QString::fromStdString(expected->dump()));
        }
        // The per-device values differ between the two monitors and are stored as numbers: 31 and
        // 32 for Modbus, 3102 for BACnet.
        QCOMPARE(memberAt(first, "dmodbus"), std::optional<Json>(31));
        QCOMPARE(memberAt(second, "dmodbus"), std::optional<Json>(32));
        QCOMPARE(memberAt(second, "bacnet/dbacnet_id"), std::optional<Json>(3102));
        // Neither password was typed for the second monitor, so these values reached it only
        // through the applied profile.
        QCOMPARE(memberAt(second, "dwifi/passwords/Harbour/plaintext"),
                 std::optional<Json>("tide-Secret-31"));
        QCOMPARE(memberAt(second, "dmqtt2nd/password"), std::optional<Json>("broker-Secret-5"));
        // The device record is keyed by the second udid, with the typed name and the model the
        // simulator reported.
        const auto record = Devices(app.store()).getDevice(QStringLiteral("udid-second"));
        QVERIFY(record);
        QCOMPARE(record->name, QStringLiteral("Quay 2"));
        QCOMPARE(record->model, QStringLiteral("CU-720"));

        // The secrets went to the secret service, never to the tool's files.
        QVERIFY(vault.entries.contains(profileName));
        const QString storeDirectory = app.store().directory();
        for (const char *secret : {"tide-Secret-31", "broker-Secret-5"})
            QVERIFY2(filesHolding(storeDirectory, secret).isEmpty(), secret);
    }
};

QTEST_MAIN(TestProfilesSim)
#include "tst_profiles_sim.moc"

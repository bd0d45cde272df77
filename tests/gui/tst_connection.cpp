// The connection screen and the main screen, driven as a user would: pressing Configure
// against a loopback monitor or the monitor simulator, reading the notices, switching tabs,
// disconnecting and opening the drawer.

#include "appfixture.h"
#include "base/errors.h"
#include "base/messages.h"
#include "db/settings.h"
#include "index.h"
#include "indextabbar.h"
#include "pages/connect/devicekeydialog.h"
#include "pages/connect/noconnected.h"
#include "pages/connect/noconnectedbutton.h"
#include "pages/info/devicedetailspage.h"
#include "widgets/appdrawer.h"
#include "widgets/drawericon.h"
#include "widgets/errorbox.h"
#include "widgets/formfield.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

const QString cantConnect = QStringLiteral(
    "Device not found. Connect to a Wi-Fi network that starts with \"Norvessa\". When you have "
    "connected, press Configure.");
const QString oldFirmware =
    QStringLiteral("You need to update the device firmware in order to use this tool.");

// Returns an empty string when the widget has no accessible interface, so a name check then fails
// as a plain mismatch instead of dereferencing null.
QString accessibleName(QWidget *widget) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The texts of the drawer's visible entries, top to bottom.
QStringList drawerEntries(AppDrawer *drawer) {
    // Only visible entries are kept, so an entry that exists as a child but is hidden is left out
    // of the list the tests compare.
    QList<QPushButton *> entries;
    for (auto *entry : drawer->findChildren<QPushButton *>(QStringLiteral("drawerEntry")))
        if (entry->isVisible())
            entries.append(entry);
    // findChildren gives no layout order, so the entries are sorted by their vertical position to
    // get the top-to-bottom order the drawer shows.
    std::sort(entries.begin(), entries.end(),
              [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    QStringList texts;
    for (auto *entry : entries)
        texts.append(entry->text());
    return texts;
}

// The request the tool sent, decrypted.
Json decrypted(const FakeHttpServer::Request &request) {
    // The parse has no callback and exceptions switched off, so a body that does not decrypt to
    // JSON gives a discarded value instead of throwing. The comparison that follows then fails and
    // the test run is not aborted.
    return Json::parse(decryptBody(request.body, testAes()), nullptr, false);
}

// Presses Configure on the connection screen that `app` shows.
bool pressConfigure(TestApp &app) {
    // Returns false when the current screen is not the connection screen or when Configure is
    // hidden, for example while an attempt is busy. Callers wrap it in QVERIFY, so that case fails
    // the test instead of clicking nothing.
    auto *screen = app.currentAs<NoConnected>();
    if (!screen || !screen->connectButton()->button()->isVisible())
        return false;
    QTest::mouseClick(screen->connectButton()->button(), Qt::LeftButton);
    return true;
}

} // namespace

// Waits, failing the test, until the connection attempt on `app`'s connection screen is over.
#define WAIT_UNTIL_IDLE(app)                                                                       \
    QTRY_VERIFY_WITH_TIMEOUT(!(app).currentAs<NoConnected>() ||                                    \
                                 !(app).currentAs<NoConnected>()->connectButton()->busy(),         \
                             10000)

// Presses Configure and waits up to ten seconds for the main screen to be current and shown. The
// do/while(false) makes the macro a single statement, so it can follow an unbraced if, as in
// drawerDebugEntry. A failing QVERIFY inside it returns from the calling test function.
#define CONNECT(app)                                                                               \
    do {                                                                                           \
        QVERIFY(pressConfigure(app));                                                              \
        QTRY_VERIFY_WITH_TIMEOUT((app).currentAs<Index>() && (app).current()->isVisible(), 10000); \
    } while (false)

// Each slot whose name ends in _data supplies the rows for the slot of the same name without it.
// QtTest runs that slot once per row and reads the columns with QFETCH.
class TestConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void connectionScreenShowsHintAndConfigure();
    void busyForAtLeastTheConnectDelay();
    void firmwareDecides_data();
    void firmwareDecides();
    void simulatorMonitor_data();
    void simulatorMonitor();
    void failedReadsSayWhatWentWrong_data();
    void failedReadsSayWhatWentWrong();
    void failureNoticesAreTranslated();
    void missingAesSettingsNamed_data();
    void missingAesSettingsNamed();
    void deviceKeyEnteredOnFirstUse_data();
    void deviceKeyEnteredOnFirstUse();
    void keyFileWithoutDeviceGroupRefused();
    void screenGoneDuringAttempt_data();
    void screenGoneDuringAttempt();
    void errorNoticeStaysAndCopies();

    void mainScreenTabs();
    void tabsByKeyboard();
    void disconnectAndReconnectOpensFirstTab();

    void drawerDebugEntry_data();
    void drawerDebugEntry();
    void drawerSeesDeveloperModeSwitchedOn();
    void drawerOpensRoute();
};

// Runs once before any test. It applies the theme and sets English, so every exact text comparison
// below matches the English messages.
void TestConnection::initTestCase() {
    applyTheme(*qApp);
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

void TestConnection::connectionScreenShowsHintAndConfigure() {
    // A closed port means nothing can answer. This test only looks at the idle screen and never
    // presses Configure.
    TestApp app(closedHostPort(), testConfig());
    auto *screen = app.currentAs<NoConnected>();
    QVERIFY(screen);
    QCOMPARE(screen->titleBar()->title(), QStringLiteral("Norvessa Enterprise Configuration"));
    QVERIFY(qobject_cast<DrawerIcon *>(screen->titleBar()->leading()));
    auto *hint = screen->findChild<QLabel *>(QStringLiteral("connectHint"));
    QVERIFY(hint && hint->isVisible());
    QCOMPARE(hint->text(),
             QStringLiteral("To set up your device, open your network settings, and look for a "
                            "Wi-Fi network that starts with “Norvessa”. When you have connected, "
                            "press Configure."));
    QPushButton *configure = screen->connectButton()->button();
    QVERIFY(configure->isVisible());
    QCOMPARE(configure->text(), QStringLiteral("Configure"));
    QVERIFY(!screen->connectButton()->busyIndicator()->isVisible());
    // Below the hint, and within the 1024-wide centred content even in a wide window.
    app.navigator()->resize(1400, 700);
    QTRY_VERIFY(hint->width() <= Theme::maxContentWidth);
    // Both points are mapped into the screen's coordinates, so the button's top edge can be
    // compared with the hint's bottom edge.
    QVERIFY(configure->mapTo(screen, QPoint(0, 0)).y() >
            hint->mapTo(screen, QPoint(0, hint->height())).y());
}

// Every time here is read from the fake server's clock, monitor.elapsedMs. That way the press, the
// arrival of the request and the handover to the controller share one time base.
void TestConnection::busyForAtLeastTheConnectDelay() {
    FakeHttpServer monitor;
    QVERIFY(monitor.isListening());
    monitor.respond = [](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity());
    };
    TestApp app(monitor.hostPort(), testConfig());
    auto *screen = app.currentAs<NoConnected>();
    NoConnectedButton *button = screen->connectButton();

    // -1 means busyChanged(false) has not been seen. It can stay -1 if the screen is replaced
    // before the button goes idle, and the final check allows that.
    qint64 idleAt = -1;
    connect(button, &NoConnectedButton::busyChanged, this, [&](bool busy) {
        if (!busy)
            idleAt = monitor.elapsedMs();
    });
    qint64 connectedAt = -1;
    // Holds the time AppController::changed last fired, which is when the read device was handed
    // over.
    connect(&app.controller, &AppController::changed, this,
            [&] { connectedAt = monitor.elapsedMs(); });

    const qint64 pressedAt = monitor.elapsedMs();
    QVERIFY(pressConfigure(app));
    // The indicator stands where the button was: nothing left to press twice.
    QVERIFY(button->busy());
    QVERIFY(button->busyIndicator()->isVisible());
    QVERIFY(!button->button()->isVisible());
    // A second load is started while the first attempt is still running. The single request
    // counted below shows it does not cause a second read.
    screen->loadDevice();
    // The pause is read from the app's own timing, so the checks follow whatever testTiming
    // configures instead of a fixed number.
    const qint64 delay = app.context.timing.connectDelay.count();
    // Half-way through the pause nothing has been asked yet and the indicator still turns.
    QTest::qWait(int(delay / 2));
    QVERIFY(monitor.requests.isEmpty());
    QVERIFY(button->busyIndicator()->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<Index>(), 10000);
    QCOMPARE(monitor.requests.size(), 1);
    // On failure the actual gap between press and request is printed, to show how short of the
    // pause it was.
    QVERIFY2(monitor.requests[0].receivedMs - pressedAt >= delay,
             qPrintable(QString::number(monitor.requests[0].receivedMs - pressedAt)));
    QVERIFY(connectedAt - pressedAt >= delay);
    // Busy ended only after the monitor was handed over, never before the pause was over.
    QVERIFY(idleAt < 0 || idleAt >= connectedAt);

    // The request body is encrypted with the test key. After decryption the "get" list must match
    // this exact list, and ordered_json keeps the array order in the comparison.
    const Json request = decrypted(monitor.requests[0]);
    QCOMPARE(request["get"], Json::parse(R"(["dudid", "dsn", "dmodel", "dmac", "dethmac",
                                             "dfwv", "slife", "dconfig"])"));
    QVERIFY(app.controller.device());
    // The expected dudid is the one monitorIdentity() reports when called without arguments.
    QCOMPARE(app.controller.device()->dudid, QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f"));
}

// Rows around the minimum version 1.0.25. "1.1" connects because its second part, 1, is above the
// 0 of 1.0.25. A reply with no dfwv counts as 1.0.0 and is refused as too old. Versions that
// cannot be compared give the unreadable-reply notice instead.
void TestConnection::firmwareDecides_data() {
    QTest::addColumn<QString>("firmware"); // null: no "dfwv" in the reply
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("notice");

    QTest::newRow("minimum 1.0.25") << QStringLiteral("1.0.25") << true << QString();
    QTest::newRow("newer 2.10.0") << QStringLiteral("2.10.0") << true << QString();
    QTest::newRow("short form 1.1") << QStringLiteral("1.1") << true << QString();
    QTest::newRow("too old 1.0.24") << QStringLiteral("1.0.24") << false << oldFirmware;
    // A null QString leaves dfwv out of the reply, while the empty row further down sends an empty
    // version. The two cases give different notices.
    QTest::newRow("no dfwv is 1.0.0") << QString() << false << oldFirmware;
    // A version that cannot be compared is a reply that cannot be read: the monitor answered.
    const QString unreadable = QStringLiteral("The device answered, but its reply cannot be read. "
                                              "If every device does this, check the device key "
                                              "in %1.")
                                   .arg(ToolConfig::userFilePath());
    QTest::newRow("unreadable version") << QStringLiteral("1.0.x") << false << unreadable;
    QTest::newRow("five parts") << QStringLiteral("1.0.25.0.1") << false << unreadable;
    // An empty version text is treated as unreadable, not as a missing version.
    QTest::newRow("empty version") << QStringLiteral("") << false << unreadable;
}

void TestConnection::firmwareDecides() {
    QFETCH(QString, firmware);
    QFETCH(bool, connects);
    QFETCH(QString, notice);

    FakeHttpServer monitor;
    monitor.respond = [firmware](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity(firmware));
    };
    TestApp app(monitor.hostPort(), testConfig());
    QVERIFY(pressConfigure(app));
    // On success, the reported firmware must reach the controller unchanged and no notice may be
    // left.
    if (connects) {
        QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<Index>(), 10000);
        QCOMPARE(app.controller.device()->dfwv, firmware);
        QVERIFY(app.notice().isEmpty());
        return;
    }
    // A refusal first shows the notice, then the attempt ends. The screen goes back to an idle
    // Configure button with no device and exactly one request, so a refused reply is not retried.
    QTRY_COMPARE_WITH_TIMEOUT(app.notice(), notice, 10000);
    WAIT_UNTIL_IDLE(app);
    QVERIFY(!app.controller.device());
    auto *screen = app.currentAs<NoConnected>();
    QVERIFY(screen);
    QVERIFY(screen->connectButton()->button()->isVisible());
    QVERIFY(!screen->connectButton()->busyIndicator()->isVisible());
    QCOMPARE(monitor.requests.size(), 1);
}

// The two boundary rows, run against the external simulator instead of the in-process fake server.
void TestConnection::simulatorMonitor_data() {
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("connects");

    QTest::newRow("1.0.25 connects") << QStringLiteral("1.0.25") << true;
    QTest::newRow("1.0.24 is refused") << QStringLiteral("1.0.24") << false;
}

void TestConnection::simulatorMonitor() {
    QFETCH(QString, firmware);
    QFETCH(bool, connects);

    // The simulator is started with a fixed firmware, model and MAC, and zero log lines per
    // second. If it cannot start, its failure text is printed.
    MonitorSim simulator;
    QVERIFY2(simulator.start({QStringLiteral("--firmware"), firmware, QStringLiteral("--model"),
                              QStringLiteral("CU-720"), QStringLiteral("--mac"),
                              QStringLiteral("3c61052a0042"),
                              QStringLiteral("--log-lines-per-second"), QStringLiteral("0")}),
             qPrintable(simulator.failure()));
    TestApp app(simulator.host(), testConfig());
    QVERIFY(pressConfigure(app));
    if (!connects) {
        QTRY_COMPARE_WITH_TIMEOUT(app.notice(), oldFirmware, 10000);
        WAIT_UNTIL_IDLE(app);
        QVERIFY(!app.controller.device());
        QVERIFY(app.currentAs<NoConnected>()->connectButton()->button()->isVisible());
        return;
    }
    // The main screen must both be current and shown before its pages are inspected.
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<Index>() && app.current()->isVisible(), 10000);
    auto *index = app.currentAs<Index>();
    QCOMPARE(index->selected(), 0);
    QVERIFY(index->page(0)->isVisible());
    QVERIFY(qobject_cast<DeviceDetailsPage *>(index->page(0)));
    // The details page shows what the monitor reported.
    auto *ssid = index->page(0)->findChild<QLineEdit *>();
    QVERIFY(ssid);
    // The expected SSID is built from the model CU-720 and the last six hex digits of the MAC
    // 3c61052a0042, upper-cased: 2A0042.
    QCOMPARE(ssid->text(), QStringLiteral("Norvessa-CU-720-2A0042"));
    QCOMPARE(app.controller.device()->dfwv, firmware);
    // The configuration the simulator reports must be present in the device the controller holds.
    QVERIFY(app.controller.device()->dconfig.has_value());
}

// kind selects how the responder below misbehaves. "@file" in a notice is replaced at run time,
// because the temporary file's path is only known then.
void TestConnection::failedReadsSayWhatWentWrong_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("notice"); // "@file": the configuration file that gave the key

    const QString unreadable = QStringLiteral("The device answered, but its reply cannot be read. "
                                              "If every device does this, check the device key "
                                              "in @file.");
    // Nothing answers: the monitor's own notice.
    QTest::newRow("nothing listening") << QStringLiteral("refused") << cantConnect;
    QTest::newRow("no answer within the time-outs") << QStringLiteral("silent") << cantConnect;
    // It answers, but the exchange fails: the window says which way.
    QTest::newRow("HTTP 400: the request could not be read")
        << QStringLiteral("status400")
        << QStringLiteral("The device answered but could not read the request. Check the device "
                          "key (device/aes_key and device/aes_iv) in @file.");
    // An HTTP 500 gets its own notice, which carries the status code and does not mention the key
    // file.
    QTest::newRow("HTTP 500") << QStringLiteral("status500")
                              << QStringLiteral("The device answered with an error (HTTP status "
                                                "500).");
    // "garbage" returns a 10-byte body, and 10 is not a multiple of the 16-byte AES block.
    QTest::newRow("body not whole blocks") << QStringLiteral("garbage") << unreadable;
    QTest::newRow("reply not JSON") << QStringLiteral("notjson") << unreadable;
    QTest::newRow("reply without resp") << QStringLiteral("noresp") << unreadable;
    QTest::newRow("reply without dudid") << QStringLiteral("nodudid") << unreadable;
    QTest::newRow("dmac not a text") << QStringLiteral("badmac") << unreadable;
    QTest::newRow("firmware that cannot be compared")
        << QStringLiteral("badfirmware") << unreadable;
}

void TestConnection::failedReadsSayWhatWentWrong() {
    QFETCH(QString, kind);
    QFETCH(QString, notice);

    FakeHttpServer monitor;
    if (kind == QLatin1String("silent"))
        monitor.mode = FakeHttpServer::Mode::Silent;
    // Each kind returns at once or edits the identity values. nodudid, badmac and badfirmware fall
    // through to monitorReply with one field removed or given a wrong type or format.
    monitor.respond = [kind](const FakeHttpServer::Request &) -> FakeHttpServer::Response {
        Json values = monitorIdentity();
        if (kind == QLatin1String("status400"))
            return {400, "cannot decrypt"};
        if (kind == QLatin1String("status500"))
            return {500, "internal error"};
        if (kind == QLatin1String("garbage"))
            return {200, "0123456789"};
        if (kind == QLatin1String("notjson"))
            return {200, encryptBody("resp: not json", testAes())};
        // The identity values are encrypted directly instead of going through monitorReply, which
        // gives the reply the row calls "without resp".
        if (kind == QLatin1String("noresp"))
            return {200, encryptBody(values.dump(), testAes())};
        if (kind == QLatin1String("nodudid"))
            values.erase("dudid");
        if (kind == QLatin1String("badmac"))
            values["dmac"] = 42;
        if (kind == QLatin1String("badfirmware"))
            values["dfwv"] = "3.1.2-rc1";
        return monitorReply(values);
    };
    // The key comes from a file, which the notices name.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("configuration-tool.ini"));
    QVERIFY(writeFile(file, "[device]\naes_key=" + testAesKey.toBase64() +
                                "\naes_iv=" + testAesIv.toBase64() + "\n"));
    // "refused" uses a closed port. "silent" uses the server in Silent mode, which accepts the
    // request but never answers.
    const QString host = kind == QLatin1String("refused") ? closedHostPort() : monitor.hostPort();
    Timing timing = testTiming();
    // The receive time-out is cut to 400 ms, so the silent row fails well inside the ten-second
    // wait.
    timing.deviceReceive = 400ms;
    // The configuration is read from the temporary file, so the notices name that file and not the
    // user's file.
    TestApp app(host, ToolConfig::fromFile(file), timing);

    QVERIFY(pressConfigure(app));
    // The notice is copied before replace, which changes the string in place, and @file becomes
    // the temporary file's path.
    QTRY_COMPARE_WITH_TIMEOUT(app.notice(), QString(notice).replace(QStringLiteral("@file"), file),
                              10000);
    WAIT_UNTIL_IDLE(app);
    QVERIFY(!app.controller.device());
    auto *screen = app.currentAs<NoConnected>();
    QVERIFY(screen);
    QVERIFY(screen->connectButton()->button()->isVisible());

    // Another attempt can follow at once.
    QVERIFY(pressConfigure(app));
    // Busy right after the press shows that the new attempt started without waiting for anything
    // from the failed one.
    QVERIFY(screen->connectButton()->busy());
    WAIT_UNTIL_IDLE(app);
}

// failureNotice is called directly with exceptions built here, so no network is involved. The
// language is reset to English before any comparison, because a failing QCOMPARE returns at once
// and would otherwise leave later tests in French.
void TestConnection::failureNoticesAreTranslated() {
    Messages::instance().setLanguage(QStringLiteral("fr_FR"));
    // The key is set in memory with setAes instead of loaded from a file.
    ToolConfig config;
    config.setAes(QString::fromLatin1(testAesKey.toBase64()),
                  QString::fromLatin1(testAesIv.toBase64()));
    const QString status = NoConnected::failureNotice(
        std::make_exception_ptr(TransportError(TransportErrorKind::BadStatus, "HTTP 503", 503)),
        config);
    const QString unreadable =
        NoConnected::failureNotice(std::make_exception_ptr(FormatError("resp", "missing")), config);
    Messages::instance().setLanguage(QStringLiteral("en_US"));
    QCOMPARE(status, QStringLiteral("L'appareil a répondu par une erreur (statut HTTP 503)."));
    QVERIFY2(unreadable.startsWith(QStringLiteral("L'appareil a répondu, mais sa réponse est "
                                                  "illisible.")),
             qPrintable(unreadable));
    // Without a file of its own, the key is looked for in the user's file.
    QVERIFY2(unreadable.contains(ToolConfig::userFilePath()), qPrintable(unreadable));
}

// Each ini lacks or spoils one setting, and key is the setting name that both the box and the
// notice must mention.
void TestConnection::missingAesSettingsNamed_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");

    const QByteArray key = "aes_key=" + testAesKey.toBase64() + "\n";
    const QByteArray iv = "aes_iv=" + testAesIv.toBase64() + "\n";
    // The file has a section, but not [device], so the key is reported as the first thing missing.
    QTest::newRow("no device section")
        << QByteArray("[services]\nrelease_base_url=x\n") << QStringLiteral("device/aes_key");
    QTest::newRow("no vector") << QByteArray("[device]\n" + key) << QStringLiteral("device/aes_iv");
    QTest::newRow("no key") << QByteArray("[device]\n" + iv) << QStringLiteral("device/aes_key");
    // The key is present but too short, and it is reported under device/aes_key like a missing
    // key.
    QTest::newRow("short key") << QByteArray("[device]\naes_key=c2hvcnQ=\n" + iv)
                               << QStringLiteral("device/aes_key");
}

void TestConnection::missingAesSettingsNamed() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("configuration-tool.ini"));
    QVERIFY(writeFile(file, ini));
    FakeHttpServer monitor;
    monitor.respond = [](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity());
    };
    TestApp app(monitor.hostPort(), ToolConfig::fromFile(file));

    // Said before anything is sent, with the file to edit.
    auto *box = app.currentAs<NoConnected>()->deviceKeyBox();
    QVERIFY(box->isVisible());
    QVERIFY2(box->message().contains(file) && box->message().contains(key),
             qPrintable(box->message()));
    QVERIFY(app.currentAs<NoConnected>()->enterDeviceKeyButton()->isVisible());

    // Pressing Configure anyway still fails with a notice naming the file and the setting. It must
    // not be the generic can't-connect notice, and no request may reach the monitor.
    QVERIFY(pressConfigure(app));
    QTRY_VERIFY_WITH_TIMEOUT(!app.notice().isEmpty(), 10000);
    const QString notice = app.notice();
    QVERIFY2(notice.contains(file), qPrintable(notice));
    QVERIFY2(notice.contains(key), qPrintable(notice));
    QVERIFY(notice != cantConnect);
    WAIT_UNTIL_IDLE(app);
    QVERIFY(!app.controller.device());
    QVERIFY(monitor.requests.isEmpty());
    QVERIFY(app.currentAs<NoConnected>()->connectButton()->button()->isVisible());
}

void TestConnection::deviceKeyEnteredOnFirstUse_data() {
    QTest::addColumn<bool>("fromKeyFile"); // else pasted into the fields
    QTest::newRow("pasted") << false;
    QTest::newRow("from a key file") << true;
}

// A fresh installation: the shipped file holds the keys empty. The screen says so before
// anything is sent, the values entered are checked and saved privately, and Configure then reads
// the monitor.
void TestConnection::deviceKeyEnteredOnFirstUse() {
    QFETCH(bool, fromKeyFile);

    QTemporaryDir dir;
    // The file sits in a subdirectory that is created first, so it can be written there.
    const QString file = dir.filePath(QStringLiteral("norvessa/configuration-tool.ini"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("norvessa"))));
    // The shipped contents are kept for two checks: a refused save must leave these exact bytes,
    // and the services value must survive a successful save.
    const QByteArray shipped = "; where the values come from\n[device]\naes_key=\naes_iv=\n\n"
                               "[services]\nsupport_base_url=https://support.example.test\n";
    QVERIFY(writeFile(file, shipped));
    FakeHttpServer monitor;
    monitor.respond = [](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity());
    };
    // Output capture starts before the app exists, so everything printed during the whole run is
    // searched for the key at the end.
    ConsoleCapture console;
    TestApp app(monitor.hostPort(), ToolConfig::fromFile(file));
    auto *screen = app.currentAs<NoConnected>();
    QVERIFY(screen->deviceKeyBox()->isVisible());
    QVERIFY2(screen->deviceKeyBox()->message().contains(
                 QStringLiteral("device/aes_key is empty in ") + file),
             qPrintable(screen->deviceKeyBox()->message()));

    QTest::mouseClick(screen->enterDeviceKeyButton(), Qt::LeftButton);
    // The dialog is looked up as a child of the connection screen once the button has opened it.
    auto *dialog = screen->findChild<DeviceKeyDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->target(), file);
    // Both fields hide what is typed.
    QCOMPARE(dialog->keyField()->lineEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->ivField()->lineEdit()->echoMode(), QLineEdit::Password);

    // A key that does not decode to 16 bytes is refused under its field; nothing is written.
    QTest::keyClicks(dialog->keyField()->lineEdit(), QStringLiteral("AAECAwQFBgcICQoLDA0ODxA="));
    QTest::keyClicks(dialog->ivField()->lineEdit(), QString::fromLatin1(testAesIv.toBase64()));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The error appears under the key field only, while the valid vector field has none. Each
    // field is checked on its own.
    QCOMPARE(dialog->keyField()->errorText(),
             QStringLiteral("Must be 24 Base64 characters that decode to 16 bytes."));
    QVERIFY(dialog->ivField()->errorText().isEmpty());
    QVERIFY(dialog->isVisible());
    // The file is read back byte for byte to show that the refused save wrote nothing.
    QFile unchanged(file);
    QVERIFY(unchanged.open(QIODevice::ReadOnly));
    QCOMPARE(unchanged.readAll(), shipped);
    unchanged.close();

    const QString key = QString::fromLatin1(testAesKey.toBase64());
    if (fromKeyFile) {
        const QString keyFile = dir.filePath(QStringLiteral("monitors.key"));
        QVERIFY(writeFile(keyFile, "[device]\naes_key=" + testAesKey.toBase64() +
                                       "\naes_iv=" + testAesIv.toBase64() + "\n"));
        // loadKeyFile reads the [device] group of a separate file into the dialog, and it must
        // report success.
        QVERIFY(dialog->loadKeyFile(keyFile));
    } else {
        // The field is cleared first because keyClicks appends to the refused text already in it.
        dialog->keyField()->lineEdit()->clear();
        QTest::keyClicks(dialog->keyField()->lineEdit(), key);
    }
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The dialog closes after a valid save.
    QTRY_VERIFY(!dialog || !dialog->isVisible());

    // Saved privately beside what the file held; the box is gone and the notice names the file.
    const ToolConfig saved = ToolConfig::fromFile(file);
    QCOMPARE(saved.aesKey(), testAesKey);
    QCOMPARE(saved.aesIv(), testAesIv);
    QCOMPARE(saved.supportBaseUrl(), QStringLiteral("https://support.example.test"));
    // None of the group or other read and write bits may be set on the saved file.
    QCOMPARE(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(!screen->deviceKeyBox()->isVisible());
    // Saving reports the file it wrote to, and it does not contact the monitor.
    QCOMPARE(app.notice(), QStringLiteral("The device key was saved in %1.").arg(file));
    QVERIFY(monitor.requests.isEmpty());

    CONNECT(app);
    // Exactly one request after connecting shows the saved key was used for the read.
    QCOMPARE(monitor.requests.size(), 1);
    // The key was never shown or printed.
    const QString everything =
        visibleTexts(app.window()).join(QLatin1Char('\n')) + console.finish();
    QVERIFY(!everything.contains(key));
}

// The dialog is built on its own, with a target path in the temporary directory. A key file that
// puts aes_key under [services] is refused, and its key field stays empty. A path that does not
// exist is refused as well. In neither case is the target file created.
void TestConnection::keyFileWithoutDeviceGroupRefused() {
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("other.ini"));
    QVERIFY(writeFile(keyFile, "[services]\naes_key=" + testAesKey.toBase64() + "\n"));
    DeviceKeyDialog dialog(dir.filePath(QStringLiteral("configuration-tool.ini")));
    QVERIFY(!dialog.loadKeyFile(keyFile));
    QVERIFY(dialog.keyField()->text().isEmpty());
    QVERIFY2(
        dialog.problem()->text().contains(keyFile + QStringLiteral(" holds no [device] group")),
        qPrintable(dialog.problem()->text()));
    QVERIFY(!dialog.loadKeyFile(dir.filePath(QStringLiteral("missing.ini"))));
    QVERIFY(dialog.problem()->text().contains(QStringLiteral("does not exist")));
    QVERIFY(!QFileInfo::exists(dialog.target()));
}

// duringRequest false rebuilds during the pause, before any request. true waits until the request
// has arrived. The old-firmware row checks that a refusal arriving after the rebuild is dropped
// too.
void TestConnection::screenGoneDuringAttempt_data() {
    QTest::addColumn<bool>("duringRequest"); // else during the pause before it
    QTest::addColumn<QString>("firmware");

    QTest::newRow("gone in the pause") << false << QStringLiteral("3.1.2");
    QTest::newRow("gone during the read") << true << QStringLiteral("3.1.2");
    QTest::newRow("gone during the read, old firmware") << true << QStringLiteral("1.0.1");
}

void TestConnection::screenGoneDuringAttempt() {
    QFETCH(bool, duringRequest);
    QFETCH(QString, firmware);

    FakeHttpServer monitor;
    // The 300 ms reply delay keeps the read open while the screens are rebuilt.
    monitor.replyDelay = 300ms;
    monitor.respond = [firmware](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity(firmware));
    };
    TestApp app(monitor.hostPort(), testConfig());
    // QPointer becomes null when the first screen is destroyed, which QTRY_VERIFY(!first) waits
    // for.
    QPointer<NoConnected> first = app.currentAs<NoConnected>();
    QVERIFY(pressConfigure(app));
    // In the read rows, the rebuild waits until the request has actually arrived.
    if (duringRequest)
        QTRY_COMPARE_WITH_TIMEOUT(monitor.requests.size(), 1, 10000);

    // Everything is built anew, as after a language change.
    app.navigator()->rebuild();
    QTRY_VERIFY(!first);
    auto *second = app.currentAs<NoConnected>();
    QVERIFY(second && second != first);

    // Well past the pause and the reply: the old attempt ends without a trace.
    QTest::qWait(int(app.context.timing.connectDelay.count() + monitor.replyDelay.count()) + 400);
    // No request when rebuilt in the pause: the abandoned attempt never sends.
    QCOMPARE(monitor.requests.size(), duringRequest ? 1 : 0);
    QVERIFY(!app.controller.device());
    // Neither a device nor a notice appears, even in the old-firmware row, so the old attempt's
    // result is discarded.
    QVERIFY(app.notice().isEmpty());
    QVERIFY(!second->connectButton()->busy());
    QVERIFY(second->connectButton()->button()->isVisible());
}

void TestConnection::errorNoticeStaysAndCopies() {
    // Notices that go by themselves go in a fifth of a second here.
    Timing timing = testTiming();
    timing.noticeDuration = 200ms;
    TestApp app(closedHostPort(), testConfig(), timing);
    // The window is activated so the focus checks below see real keyboard focus.
    QVERIFY(app.activate());
    QVERIFY(pressConfigure(app));
    QTRY_COMPARE_WITH_TIMEOUT(app.notice(), cantConnect, 10000);
    WAIT_UNTIL_IDLE(app);
    auto *notice = app.window()->findChild<Snackbar *>();
    QVERIFY(notice);
    // The keyboard stays where it was.
    QVERIFY(!notice->isAncestorOf(QApplication::focusWidget()));

    // Well past the time a confirmation stays, the error is still there.
    QTest::qWait(int(timing.noticeDuration.count() + 2 * timing.noticeSlide.count()) + 300);
    QCOMPARE(app.notice(), cantConnect);

    // Its text can be selected and copied, with the keyboard as with the mouse.
    QLabel *text = notice->label();
    QVERIFY(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QVERIFY(!notice->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The clipboard is cleared, so the comparison can only pass if the copy took place.
    QGuiApplication::clipboard()->clear();
    text->setFocus(Qt::TabFocusReason);
    QTest::keySequence(text, QKeySequence::SelectAll);
    QTest::keySequence(text, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), cantConnect);

    // Dismissed as a screen reader does it: pressing Dismiss.
    QAbstractButton *dismiss = notice->dismissButton();
    QVERIFY(dismiss && dismiss->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(dismiss)->text(QAccessible::Name),
             QStringLiteral("Dismiss"));
    // Dismiss is pressed through the accessibility action interface, not with a mouse click.
    QAccessible::queryAccessibleInterface(dismiss)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(app.notice().isEmpty());
    QVERIFY(!notice->isAncestorOf(QApplication::focusWidget()));

    // A new attempt dismisses the notice of the last one at once.
    QVERIFY(pressConfigure(app));
    QTRY_COMPARE_WITH_TIMEOUT(app.notice(), cantConnect, 10000);
    WAIT_UNTIL_IDLE(app);
    QVERIFY(pressConfigure(app));
    // The second press clears the old notice before its own attempt fails. The final wait ensures
    // no attempt is still running when the test ends.
    QTRY_VERIFY(app.notice().isEmpty());
    WAIT_UNTIL_IDLE(app);
}

void TestConnection::mainScreenTabs() {
    FakeHttpServer monitor;
    monitor.respond = [](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity());
    };
    TestApp app(monitor.hostPort(), testConfig());
    CONNECT(app);
    auto *index = app.currentAs<Index>();

    QCOMPARE(index->titleBar()->title(), QStringLiteral("Norvessa Enterprise Configuration"));
    QVERIFY(qobject_cast<DrawerIcon *>(index->titleBar()->leading()));
    // The button is found by its object name.
    QToolButton *unlink = index->findChild<QToolButton *>(QStringLiteral("unlinkButton"));
    QVERIFY(unlink && unlink->isVisible());
    QCOMPARE(unlink->toolTip(), QStringLiteral("Disconnect"));
    QCOMPARE(accessibleName(unlink), QStringLiteral("Disconnect"));
    QVERIFY(unlink->autoRaise());
    // At the right end of the title bar.
    QVERIFY(unlink->mapTo(index, QPoint(unlink->width(), 0)).x() > index->width() - 24);

    IndexTabBar *tabs = index->tabBar();
    QCOMPARE(tabs->count(), 3);
    const QStringList labels = {QStringLiteral("Device Details"), QStringLiteral("Configure"),
                                QStringLiteral("Diagnostics")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(tabs->tab(i)->text(), labels[i]);
        // Side by side across the width, in order.
        if (i > 0)
            QVERIFY(tabs->tab(i)->x() > tabs->tab(i - 1)->x());
    }
    // The tab bar spans the whole width of the main screen.
    QCOMPARE(tabs->width(), index->width());
    QCOMPARE(index->selected(), 0);

    // The sequence 2, 1, 0, 1 visits every tab and comes back. After each click exactly one page
    // is visible and exactly one tab is checked.
    for (int chosen : {2, 1, 0, 1}) {
        QTest::mouseClick(tabs->tab(chosen), Qt::LeftButton);
        QCOMPARE(index->selected(), chosen);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(index->page(i)->isVisible(), i == chosen);
            QCOMPARE(tabs->tab(i)->isChecked(), i == chosen);
        }
    }
    // A click on the selected tab keeps it selected.
    QTest::mouseClick(tabs->tab(1), Qt::LeftButton);
    QCOMPARE(index->selected(), 1);
    QVERIFY(tabs->tab(1)->isChecked());
}

void TestConnection::tabsByKeyboard() {
    FakeHttpServer monitor;
    monitor.respond = [](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity());
    };
    // The window is activated before connecting, so key presses reach the real focus widget.
    TestApp app(monitor.hostPort(), testConfig());
    QApplication::setActiveWindow(app.navigator());
    QVERIFY(QTest::qWaitForWindowActive(app.navigator()));
    CONNECT(app);
    auto *index = app.currentAs<Index>();
    IndexTabBar *tabs = index->tabBar();
    // Each key goes to whatever has focus at that moment, so every step follows the focus the
    // previous step left.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };

    // Title bar first, then the tabs as one stop (the selected tab), as in any tab list.
    index->titleBar()->leading()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    // The Tab order is the leading drawer icon, then the disconnect button, then the selected tab.
    QCOMPARE(QApplication::focusWidget(), index->unlinkButton());
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), tabs->tab(0));

    // The arrows move the selection, wrapping at the ends.
    press(Qt::Key_Right);
    QCOMPARE(index->selected(), 1);
    QCOMPARE(QApplication::focusWidget(), tabs->tab(1));
    // From tab 1, the first Left goes to 0 and the second wraps round to 2.
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    QCOMPARE(index->selected(), 2);
    QCOMPARE(QApplication::focusWidget(), tabs->tab(2));
    QVERIFY(index->page(2)->isVisible());
    QVERIFY(!index->page(0)->isVisible());

    // From the tabs into the page (the details page has its fields), and back.
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    QCOMPARE(index->selected(), 0);
    press(Qt::Key_Tab);
    QVERIFY(index->page(0)->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), tabs->tab(0));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), index->unlinkButton());
}

void TestConnection::disconnectAndReconnectOpensFirstTab() {
    FakeHttpServer monitor;
    monitor.respond = [](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity());
    };
    TestApp app(monitor.hostPort(), testConfig());
    CONNECT(app);
    QPointer<Index> first = app.currentAs<Index>();
    // Tab 2 is selected before disconnecting, to show that reconnecting does not keep this choice.
    QTest::mouseClick(first->tabBar()->tab(2), Qt::LeftButton);
    QCOMPARE(first->selected(), 2);

    // Nothing is asked and nothing is sent.
    QTest::mouseClick(first->unlinkButton(), Qt::LeftButton);
    QVERIFY(!app.controller.device());
    QTRY_VERIFY(app.currentAs<NoConnected>());
    QTRY_VERIFY(!first);
    // Still the single request from the first connection, so disconnecting sends nothing to the
    // monitor.
    QCOMPARE(monitor.requests.size(), 1);
    QVERIFY(!app.currentAs<NoConnected>()->connectButton()->busy());

    CONNECT(app);
    auto *second = app.currentAs<Index>();
    // The new main screen opens on tab 0 even though the old one showed tab 2. The second
    // connection is the second request.
    QCOMPARE(second->selected(), 0);
    QVERIFY(second->page(0)->isVisible());
    QVERIFY(!second->page(2)->isVisible());
    QVERIFY(second->tabBar()->tab(0)->isChecked());
    QCOMPARE(monitor.requests.size(), 2);
}

// "unreadable" stores the text "yes" under debug instead of the value setDebug writes, and the
// drawer then shows the plain entries.
void TestConnection::drawerDebugEntry_data() {
    QTest::addColumn<QString>("stored"); // "" for never stored
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("entries");

    const QStringList plain = {QStringLiteral("History"), QStringLiteral("Profiles"),
                               QStringLiteral("Settings")};
    const QStringList developer = {QStringLiteral("History"), QStringLiteral("Profiles"),
                                   QStringLiteral("Debug"), QStringLiteral("Settings")};
    QTest::newRow("connection screen, never set") << QString() << false << plain;
    QTest::newRow("connection screen, developer") << QStringLiteral("on") << false << developer;
    QTest::newRow("main screen, never set") << QString() << true << plain;
    QTest::newRow("main screen, developer") << QStringLiteral("on") << true << developer;
    QTest::newRow("unreadable flag") << QStringLiteral("unreadable") << false << plain;
}

void TestConnection::drawerDebugEntry() {
    QFETCH(QString, stored);
    QFETCH(bool, connected);
    QFETCH(QStringList, entries);

    FakeHttpServer monitor;
    monitor.respond = [](const FakeHttpServer::Request &) {
        return monitorReply(monitorIdentity());
    };
    TestApp app(monitor.hostPort(), testConfig());
    // Developer mode is stored before the screens are looked at, in the app's own store.
    if (stored == QLatin1String("on"))
        Settings(app.store()).setDebug();
    else if (stored == QLatin1String("unreadable"))
        app.store().settings().put(QStringLiteral("debug"), QStringLiteral("yes"));
    // This unbraced if relies on CONNECT being a single statement.
    if (connected)
        CONNECT(app);

    QWidget *screen = app.current();
    auto *menu =
        qobject_cast<DrawerIcon *>(connected ? app.currentAs<Index>()->titleBar()->leading()
                                             : app.currentAs<NoConnected>()->titleBar()->leading());
    QVERIFY(menu);
    QTest::mouseClick(menu, Qt::LeftButton);
    AppDrawer *drawer = menu->drawer();
    QVERIFY(drawer && drawer->isOpen());
    // The drawer is a child of the screen currently shown, whether that is the connection screen
    // or the main screen.
    QCOMPARE(drawer->parentWidget(), screen);
    QCOMPARE(drawerEntries(drawer), entries);
    auto *version = drawer->findChild<QLabel *>(QStringLiteral("drawerVersion"));
    QVERIFY(version && version->isVisible());
    // The version label is checked for its exact text.
    QCOMPARE(version->text(), QStringLiteral("v2.6.2 (539)"));
}

// The same drawer is opened twice. The Debug entry appears after setDebug without rebuilding the
// screen, so the setting is read again when the drawer opens. A zero slide duration makes open and
// close take effect at once.
void TestConnection::drawerSeesDeveloperModeSwitchedOn() {
    TestApp app(closedHostPort(), testConfig());
    auto *screen = app.currentAs<NoConnected>();
    AppDrawer *drawer = screen->drawer();
    drawer->setSlideDuration(0ms);
    drawer->openDrawer();
    QCOMPARE(drawerEntries(drawer), QStringList({"History", "Profiles", "Settings"}));
    drawer->closeDrawer();

    Settings(app.store()).setDebug();
    drawer->openDrawer();
    QCOMPARE(drawerEntries(drawer), QStringList({"History", "Profiles", "Debug", "Settings"}));
}

// The variable settings holds the Debug entry. Clicking it closes the drawer and pushes /debug as
// the only route, while the connection screen stays the same object.
void TestConnection::drawerOpensRoute() {
    TestApp app(closedHostPort(), testConfig());
    Settings(app.store()).setDebug();
    auto *screen = app.currentAs<NoConnected>();
    AppDrawer *drawer = screen->drawer();
    drawer->openDrawer();
    QPushButton *settings = nullptr;
    for (auto *entry : drawer->findChildren<QPushButton *>(QStringLiteral("drawerEntry")))
        if (entry->text() == QLatin1String("Debug"))
            settings = entry;
    QVERIFY(settings);
    QTest::mouseClick(settings, Qt::LeftButton);
    QVERIFY(!drawer->isOpen());
    QCOMPARE(app.navigator()->routes(), QStringList{QStringLiteral("/debug")});
    // The connection screen stays beneath, unchanged.
    QCOMPARE(app.currentAs<NoConnected>(), screen);
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestConnection)
#include "tst_connection.moc"

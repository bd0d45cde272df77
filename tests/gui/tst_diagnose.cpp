// The Diagnostics tab and the network self-test screen, driven as an installer would: which
// tools the tab offers for a firmware, Start Test against a loopback monitor that answers the
// self-test, the result per interface with its marks, the raw result with and without
// credentials, the error view, and a screen closed while a run is under way.

#include "appfixture.h"
#include "base/messages.h"
#include "index.h"
#include "indextabbar.h"
#include "net/analytics.h"
#include "pages/diagnose/diagnoseoption.h"
#include "pages/diagnose/diagnosepage.h"
#include "pages/diagnose/diagnosewidgets.h"
#include "pages/diagnose/network.h"
#include "pages/diagnose/networkcontroller.h"
#include "scriptedmonitor.h"
#include "widgets/busyindicator.h"
#include "widgets/checkboxtext.h"
#include "widgets/errorbox.h"
#include "widgets/labeledfield.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Written into the Wi-Fi record by fullResult after parsing, so tests can search for this exact
// text in the outline, in the raw result view and in the captured console output.
const QString wifiPassword = QStringLiteral("Tr0ub4dor&3-office");
// The exact message the error view's ErrorBox must show, compared verbatim after every kind of
// failed run.
const QString errorText =
    QStringLiteral("An error occured during the diagnostic, please check Norvessa Config Tool is "
                   "still connected to your device.");

// A self-test result as a monitor with Wi-Fi and Ethernet reports it.
Json fullResult() {
    // Both interfaces carry a pwd, so the redacted raw view holds two redacted entries. A check
    // passes only when its c is 0 (see checkMarks), so api (c 3), wifi mqtt1 (c -1) and wifi dl (c
    // 1) show as failed and every other check as passed.
    Json result = Json::parse(R"({
        "ntp": {"c": 0, "h": "pool.ntp.org", "p": 123},
        "network": {"mqtt0": {"c": 0, "h": "mqtt.norvessa.cloud", "p": 8883},
                    "api": {"c": 3, "h": "api.norvessa.cloud", "p": 443},
                    "ip": "192.168.1.57", "mask": "255.255.255.0", "gtw": "192.168.1.1",
                    "dns": "192.168.1.1"},
        "wifi": {"ssid": "Office-5G", "pwd": "", "mac": "3C:61:05:2A:9F:1C",
                 "ip": "192.168.1.57", "mask": "255.255.255.0", "gtw": "192.168.1.1",
                 "dns1": "1.1.1.1", "dns2": "8.8.8.8",
                 "mqtt0": {"c": 0}, "mqtt1": {"c": -1}, "api": {"c": 0}, "dl": {"c": 1}},
        "eth": {"mac": "3C:61:05:2A:9F:1F", "pwd": "eth-secret-77",
                "mqtt0": {"c": 0}, "dl": {"c": 0}}
    })");
    // ordered_json keeps the key order of the literal, so assigning to the existing "pwd" key
    // leaves it between "ssid" and "mac" where the monitor puts it.
    result["wifi"]["pwd"] = wifiPassword.toStdString();
    return result;
}

// Short pauses keep each run fast. With three attempts, a run that never gets a result sends one
// start request and three polls (four requests) before giving up, which the "no result in time"
// row counts on.
Timing diagnosticTiming() {
    Timing timing = testTiming();
    timing.diagnosticStartDelay = 60ms;
    timing.diagnosticPoll = 120ms;
    timing.diagnosticAttempts = 3;
    return timing;
}

// Takes the identity fields monitorIdentity builds for the firmware and overrides only dmodel, so
// the option table can vary model and firmware independently.
Device deviceWith(const QString &model, const QString &firmware) {
    Json values = monitorIdentity(firmware);
    values["dmodel"] = model.toStdString();
    return Device::fromJson(values);
}

// Reads the Name text through the accessibility interface, as a screen reader would; an empty
// string when the widget has no interface.
QString accessibleName(QWidget *widget) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Events of the uploads `server` received, in order.
QList<Json> uploadedEvents(const FakeHttpServer &server) {
    // Only bodies starting with "data=" are uploads. The 5-character prefix is cut off, the rest
    // is percent-decoded, then base64-decoded into a JSON batch. Parsing with exceptions off means
    // a malformed body yields a discarded value, which the is_array check skips instead of
    // throwing.
    QList<Json> events;
    for (const auto &request : server.requests) {
        if (!request.body.startsWith("data="))
            continue;
        const QByteArray json =
            QByteArray::fromBase64(QUrl::fromPercentEncoding(request.body.mid(5)).toLatin1());
        const Json batch = Json::parse(json.toStdString(), nullptr, false);
        if (batch.is_array())
            for (const Json &event : batch)
                events.append(event);
    }
    return events;
}

// What the result view shows, top to bottom: headings and check rows as "label:passed" or
// "label:failed", read-only fields as "label=value".
QStringList successOutline(QWidget *view) {
    // Let the new view lay itself out before reading positions.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Collects three kinds of items: headings marked by their "role" property, check rows by
    // object name, and read-only result fields by object name.
    QList<QWidget *> items;
    for (auto *label : view->findChildren<QLabel *>())
        if (label->property("role").toString() == QLatin1String("pageHeading"))
            items.append(label);
    for (auto *row : view->findChildren<QWidget *>(QStringLiteral("checkRow")))
        items.append(row);
    for (auto *field : view->findChildren<LabeledField *>(QStringLiteral("resultField")))
        items.append(field);
    // Sorted by the top edge in view coordinates; stable_sort keeps the collection order for items
    // that share a top edge.
    std::stable_sort(items.begin(), items.end(), [view](QWidget *a, QWidget *b) {
        return a->mapTo(view, QPoint(0, 0)).y() < b->mapTo(view, QPoint(0, 0)).y();
    });
    QStringList outline;
    // LabeledField is tried first, then QLabel for headings; a check row is neither, so it falls
    // to the last branch.
    for (QWidget *item : items) {
        if (auto *field = qobject_cast<LabeledField *>(item)) {
            outline << field->labelText() + QLatin1Char('=') +
                           static_cast<QLineEdit *>(field->input())->text();
        } else if (auto *label = qobject_cast<QLabel *>(item)) {
            outline << label->text();
        } else {
            // A row reads as its name label joined to its mark's accessible name, e.g.
            // "API:failed".
            auto *name = item->findChild<QLabel *>(QStringLiteral("checkLabel"));
            auto *mark = item->findChild<CheckMark *>();
            outline << name->text() + QLatin1Char(':') + accessibleName(mark);
        }
    }
    return outline;
}

// The network screen opened from a running application.
struct OpenScreen {
    // screen stays null if the pushed route does not produce a Network, which callers check with
    // QVERIFY.
    explicit OpenScreen(TestApp &app) {
        screen =
            qobject_cast<Network *>(app.navigator()->push(QStringLiteral("/diagnose/network")));
    }
    // Looked up afresh on each call because view() returns a different widget as the run moves
    // between defaultView, loadingView, successView and errorView.
    QPushButton *runButton() const {
        return screen->view()->findChild<QPushButton *>(QStringLiteral("runButton"));
    }
    QString viewName() const { return screen->view()->objectName(); }
    Network *screen = nullptr;
};

} // namespace

// Qt Test runs initTestCase once, then init before every test function and every data row.
class TestDiagnose : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void optionsFollowFirmware_data();
    void optionsFollowFirmware();
    void optionsOpenTheirScreens_data();
    void optionsOpenTheirScreens();
    void reportsPageEventEachBuild();

    void startShowsLoadingThenResult();
    void resultSections_data();
    void resultSections();
    void checkMarks_data();
    void checkMarks();
    void credentialsOnlyInRawResultWhenAsked();
    void rawResultIndentedInMonitorOrder();
    void failuresShowErrorView_data();
    void failuresShowErrorView();
    void startAgainKeepsResultUntilReplaced();
    void closedDuringRun_data();
    void closedDuringRun();
    void controllerReopenedRunDoesNotOverlap();

private:
    // Stands in for the analytics endpoint for the whole test case; reportsPageEventEachBuild
    // reads what it received.
    FakeHttpServer m_analytics;
};

// The theme is applied before any widget is built, because checkMarks looks at the colours of the
// drawn marks.
void TestDiagnose::initTestCase() {
    applyTheme(*qApp);
    QVERIFY(m_analytics.isListening());
    // Every upload gets a 200 reply with a success body.
    m_analytics.respond = [](const FakeHttpServer::Request &) {
        return FakeHttpServer::Response{200, R"({"status": 1, "error": null})"};
    };
    ToolConfig config;
    // A 50 ms upload interval sends queued events promptly. The manager must report itself
    // enabled, or reportsPageEventEachBuild would wait for uploads that never come.
    config.setAnalytics(QString::fromLatin1(m_analytics.url("")), QStringLiteral("test-token"));
    Timing timing;
    timing.analyticsUpload = 50ms;
    QVERIFY(MixpanelManager::init(config, timing)->isEnabled());
}

void TestDiagnose::init() {
    // Every compared string is English, so the language is reset before each test in case a test
    // switched it.
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

// Firmware 2.3.8 and later offers both tools, 2.0.7 to 2.3.7 only the network diagnostic, and
// 2.0.6 neither. A model the page does not know gets neither even on current firmware, while a
// lower-case model name still counts as known.
void TestDiagnose::optionsFollowFirmware_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QStringList>("options");

    const QString network = QStringLiteral("Network Diagnostic");
    const QString logger = QStringLiteral("Device logger");
    QTest::newRow("current firmware: both") << "AV-410"
                                            << "3.1.2" << QStringList{network, logger};
    QTest::newRow("2.3.8: both") << "CU-720D"
                                 << "2.3.8" << QStringList{network, logger};
    QTest::newRow("lower-case model: both") << "av-410p"
                                            << "2.3.8" << QStringList{network, logger};
    QTest::newRow("2.3.7: diagnostic only") << "CU-720"
                                            << "2.3.7" << QStringList{network};
    QTest::newRow("2.0.7: diagnostic only") << "AV-410"
                                            << "2.0.7" << QStringList{network};
    QTest::newRow("2.0.6: neither") << "AV-410"
                                    << "2.0.6" << QStringList{};
    QTest::newRow("unknown model: neither") << "XR-100"
                                            << "3.1.2" << QStringList{};
}

// Builds a full application against a closed port, so no monitor answers; only the device set on
// the controller decides what the page offers.
void TestDiagnose::optionsFollowFirmware() {
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(QStringList, options);

    TestApp app(closedHostPort(), testConfig());
    app.controller.setDevice(deviceWith(model, firmware));
    QTRY_VERIFY(app.currentAs<Index>());
    auto *tabs = app.current()->findChild<IndexTabBar *>();
    QVERIFY(tabs);
    // Tab index 2 is the one holding the DiagnosePage; the page must be visible before widths and
    // positions mean anything.
    tabs->setCurrentIndex(2);
    auto *page = app.current()->findChild<DiagnosePage *>();
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());

    // Absent, not disabled: only the offered options exist.
    QList<DiagnoseOption *> shown = page->findChildren<DiagnoseOption *>();
    // Sorted by on-screen position so titles are compared in the order an installer sees them, not
    // the order findChildren returns.
    std::sort(shown.begin(), shown.end(), [page](QWidget *a, QWidget *b) {
        return a->mapTo(page, QPoint(0, 0)).y() < b->mapTo(page, QPoint(0, 0)).y();
    });
    QStringList titles;
    for (DiagnoseOption *option : shown) {
        QVERIFY(option->isVisible() && option->isEnabled());
        titles << option->title();
        // The title names the option for a screen reader.
        QCOMPARE(accessibleName(option), option->title());
        // Full width of the page's content.
        QVERIFY(option->width() >= page->width() / 2);
    }
    QCOMPARE(titles, options);

    // The upgrade ErrorBox exists exactly when no option is offered: present for the two "neither"
    // rows, absent for all others.
    auto *upgrade = page->findChild<ErrorBox *>();
    QCOMPARE(upgrade != nullptr, options.isEmpty());
    if (upgrade) {
        QVERIFY(upgrade->isVisible());
        QCOMPARE(upgrade->message(), QStringLiteral("Upgrade your device to use this feature."));
    }
    // Each offered option is matched to its description by title; any title other than the network
    // one is checked against the logger text.
    for (DiagnoseOption *option : shown) {
        if (option->title() == QLatin1String("Network Diagnostic"))
            QCOMPARE(option->description(),
                     QStringLiteral("If your device is not able to connect to the internet, click "
                                    "here to start running a diagnostic sequence."));
        else
            QCOMPARE(option->description(),
                     QStringLiteral("If the network diagnostic didn't show errors but you still "
                                    "encounter issues with your device, click here to start the "
                                    "logger.\nMake sure you have disabled any power-saving "
                                    "settings so this process can be more accurate."));
    }
}

// Each option must open its screen by mouse and by keyboard; Enter and Space both count as
// activation.
void TestDiagnose::optionsOpenTheirScreens_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("screenTitle");

    QTest::newRow("network by click") << "Network Diagnostic"
                                      << "click"
                                      << "/diagnose/network"
                                      << "Diagnostics";
    QTest::newRow("network by Enter") << "Network Diagnostic"
                                      << "enter"
                                      << "/diagnose/network"
                                      << "Diagnostics";
    QTest::newRow("logger by click") << "Device logger"
                                     << "click"
                                     << "/diagnose/logger"
                                     << "Logger";
    QTest::newRow("logger by space") << "Device logger"
                                     << "space"
                                     << "/diagnose/logger"
                                     << "Logger";
}

// Uses current firmware so both options are present and either title can be found.
void TestDiagnose::optionsOpenTheirScreens() {
    QFETCH(QString, title);
    QFETCH(QString, how);
    QFETCH(QString, route);
    QFETCH(QString, screenTitle);

    TestApp app(closedHostPort(), testConfig());
    app.controller.setDevice(deviceWith(QStringLiteral("AV-410"), QStringLiteral("3.1.2")));
    QTRY_VERIFY(app.currentAs<Index>());
    app.current()->findChild<IndexTabBar *>()->setCurrentIndex(2);
    DiagnoseOption *option = nullptr;
    for (auto *candidate : app.current()->findChildren<DiagnoseOption *>())
        if (candidate->title() == title)
            option = candidate;
    QVERIFY(option);
    QTRY_VERIFY(option->isVisible());
    // Clicks 5 px from the right and top edges rather than at the centre, so the whole tile must
    // take the click.
    if (how == QLatin1String("click")) {
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(option->width() - 5, 5));
    } else {
        // Key events only reach the option when it has focus.
        option->setFocus();
        QTest::keyClick(option, how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Space);
    }
    // The route list must hold just the option's route, so one activation pushes exactly one
    // screen.
    QCOMPARE(app.navigator()->routes(), QStringList{route});
    auto *screen = qobject_cast<Screen *>(app.navigator()->top());
    QVERIFY(screen);
    QCOMPARE(screen->titleBar()->title(), screenTitle);
}

// Waits for anything queued by earlier tests to be sent, then clears the record so only this
// test's uploads count.
void TestDiagnose::reportsPageEventEachBuild() {
    QTRY_COMPARE_WITH_TIMEOUT(MixpanelManager::instance()->queued(), std::size_t(0), 10000);
    m_analytics.requests.clear();
    AppContext context;
    const Device device = deviceWith(QStringLiteral("AV-410"), QStringLiteral("2.0.6"));
    // Each page is destroyed at the end of its iteration. The wait expects one event after the
    // first build and two after the second, so every construction reports once, even on 2.0.6
    // firmware where no option is offered.
    for (int built = 1; built <= 2; ++built) {
        DiagnosePage page(context, device);
        QTRY_COMPARE_WITH_TIMEOUT(uploadedEvents(m_analytics).size(), built, 10000);
    }
    // Each uploaded event must be a "page" event named "diagnose".
    for (const Json &event : uploadedEvents(m_analytics)) {
        QCOMPARE(event.value("event", ""), std::string("page"));
        QCOMPARE(event["properties"].value("name", ""), std::string("diagnose"));
    }
}

// The poll handler counts calls: polls 1 and 2 answer "running" with a null result, and poll 3
// answers "done" with fullResult, so the run needs three polls.
void TestDiagnose::startShowsLoadingThenResult() {
    ScriptedMonitor monitor;
    // Two polls without a result, then the result.
    int polls = 0;
    monitor.on(QStringLiteral("autotest_resp"), [&](const Json &) {
        Json values = {{"autotest_state", "running"}, {"autotest_resp", nullptr}};
        if (++polls >= 3)
            values = {{"autotest_state", "done"}, {"autotest_resp", fullResult()}};
        return ScriptedMonitor::reply(values);
    });
    const Timing timing = diagnosticTiming();
    TestApp app(monitor.hostPort(), testConfig(), timing);
    OpenScreen open(app);
    QVERIFY(open.screen);
    QCOMPARE(open.screen->titleBar()->title(), QStringLiteral("Diagnostics"));
    QCOMPARE(open.viewName(), QStringLiteral("defaultView"));
    auto *notice = open.screen->view()->findChild<QLabel *>(QStringLiteral("diagnosticNotice"));
    QCOMPARE(notice->text(), msg(QStringLiteral("/lib/pages/diagnose/base/notice")));
    QCOMPARE(open.runButton()->text(), QStringLiteral("Start Test"));

    // Taken from the monitor server's clock, the same one that stamps receivedMs, so the delays
    // below compare like with like.
    const qint64 pressedAt = monitor.server.elapsedMs();
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    // The switch to the loading view and the pending state happen during the click itself, before
    // the start delay has passed.
    QCOMPARE(open.viewName(), QStringLiteral("loadingView"));
    QCOMPARE(open.screen->controller()->state(), NetworkController::pending);
    // The loading view offers no button: only the back control leaves it.
    QVERIFY(!open.screen->view()->findChild<QPushButton *>());
    QCOMPARE(open.screen->view()->findChild<QLabel *>(QStringLiteral("loadingText"))->text(),
             QStringLiteral("This can take several minutes.\nDo not disconnect your devide during "
                            "the test."));
    QVERIFY(open.screen->view()->findChild<BusyIndicator *>());

    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("successView"), 10000);
    // One start request followed by the three polls the handler needed before answering.
    QCOMPARE(monitor.kinds,
             (QStringList{"autotest", "autotest_resp", "autotest_resp", "autotest_resp"}));
    // The start waits its pause, and every poll its interval after the previous request.
    const auto &requests = monitor.server.requests;
    // With the 60 ms start delay, the start request arrives at least 60 ms after the press. Every
    // later request, including the first poll after the start, arrives at least 120 ms after the
    // one before it.
    QVERIFY(requests[0].receivedMs - pressedAt >= timing.diagnosticStartDelay.count());
    for (int i = 1; i < requests.size(); ++i)
        QVERIFY2(requests[i].receivedMs - requests[i - 1].receivedMs >=
                     timing.diagnosticPoll.count(),
                 qPrintable(QString::number(requests[i].receivedMs - requests[i - 1].receivedMs)));
    QCOMPARE(open.screen->controller()->state(), NetworkController::success);
    // The stored result must equal the monitor's JSON parsed on its own, so nothing is lost or
    // changed on the way to the view.
    QCOMPARE(open.screen->controller()->result(), NetorkDiagnostics::fromJson(fullResult()));
}

// Sections follow the result's keys. "General" and "Raw result" always appear; the NTP row appears
// only when an ntp record is present (not when absent or null); Network, Wi-Fi and Ethernet
// headings appear only for their keys, and an empty Ethernet record still gets its heading with no
// rows.
void TestDiagnose::resultSections_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("outline");

    // Check rows come before the read-only fields within each section. The Password fields hold
    // the real text, which the field check below hides by echo mode.
    QTest::newRow("every interface") << QString::fromStdString(fullResult().dump())
                                     << QStringList{"General",
                                                    "NTP:passed",
                                                    "Network",
                                                    "MQTT0:passed",
                                                    "API:failed",
                                                    "IP Address=192.168.1.57",
                                                    "Submask=255.255.255.0",
                                                    "Gateway=192.168.1.1",
                                                    "DNS=192.168.1.1",
                                                    "Wi-Fi",
                                                    "MQTT0:passed",
                                                    "MQTT1:failed",
                                                    "API:passed",
                                                    "DL:failed",
                                                    "SSID=Office-5G",
                                                    "Password=" + wifiPassword,
                                                    "Mac=3C:61:05:2A:9F:1C",
                                                    "IP Address=192.168.1.57",
                                                    "Submask=255.255.255.0",
                                                    "Gateway=192.168.1.1",
                                                    "DNS1=1.1.1.1",
                                                    "DNS2=8.8.8.8",
                                                    "Ethernet",
                                                    "MQTT0:passed",
                                                    "DL:passed",
                                                    "Password=eth-secret-77",
                                                    "Mac=3C:61:05:2A:9F:1F",
                                                    "Raw result"};
    QTest::newRow("no interfaces, NTP")
        << R"({"ntp": {"c": 2}})" << QStringList{"General", "NTP:failed", "Raw result"};
    QTest::newRow("no interfaces, no NTP") << "{}" << QStringList{"General", "Raw result"};
    QTest::newRow("Ethernet only, empty record")
        << R"({"ntp": null, "eth": {}})" << QStringList{"General", "Ethernet", "Raw result"};
}

// Only the poll is scripted here, and it answers with the row's result on the first call.
void TestDiagnose::resultSections() {
    QFETCH(QString, result);
    QFETCH(QStringList, outline);

    ScriptedMonitor monitor;
    monitor.on(QStringLiteral("autotest_resp"), [&](const Json &) {
        return ScriptedMonitor::reply({{"autotest_resp", Json::parse(result.toStdString())}});
    });
    TestApp app(monitor.hostPort(), testConfig(), diagnosticTiming());
    OpenScreen open(app);
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("successView"), 10000);
    QWidget *view = open.screen->view();
    QCOMPARE(successOutline(view), outline);

    // Every password field is masked; all are read-only and disabled.
    for (auto *field : view->findChildren<LabeledField *>(QStringLiteral("resultField"))) {
        auto *edit = static_cast<QLineEdit *>(field->input());
        QVERIFY(edit->isReadOnly() && !edit->isEnabled());
        QCOMPARE(edit->echoMode() == QLineEdit::Password,
                 field->labelText() == QLatin1String("Password"));
        // Found by its visible label.
        QCOMPARE(field->label()->buddy(), edit);
    }
    // The raw result comes after the sections, then Start Test.
    auto *raw = view->findChild<QPlainTextEdit *>(QStringLiteral("rawResult"));
    QVERIFY(raw && raw->isVisible() && raw->isReadOnly());
    auto *run = open.runButton();
    QVERIFY(run->isVisible());
    // The run button's top must lie below the raw view's bottom edge.
    QVERIFY(run->mapTo(view, QPoint(0, 0)).y() > raw->mapTo(view, QPoint(0, raw->height())).y());
    // The whole raw text shows without an inner scroll.
    QVERIFY(raw->verticalScrollBar()->maximum() == 0);
}

// Only c equal to 0 passes; 1, a negative value and the largest int (2147483647) all fail.
void TestDiagnose::checkMarks_data() {
    QTest::addColumn<int>("c");
    QTest::addColumn<bool>("passed");

    QTest::newRow("0 passes") << 0 << true;
    QTest::newRow("1 fails") << 1 << false;
    QTest::newRow("negative fails") << -1 << false;
    QTest::newRow("large fails") << 2147483647 << false;
}

// A result with just an ntp record, so the view holds exactly one mark.
void TestDiagnose::checkMarks() {
    QFETCH(int, c);
    QFETCH(bool, passed);

    ScriptedMonitor monitor;
    monitor.on(QStringLiteral("autotest_resp"), [&](const Json &) {
        return ScriptedMonitor::reply({{"autotest_resp", {{"ntp", {{"c", c}}}}}});
    });
    TestApp app(monitor.hostPort(), testConfig(), diagnosticTiming());
    OpenScreen open(app);
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("successView"), 10000);
    const auto marks = open.screen->view()->findChildren<CheckMark *>();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0]->passed(), passed);
    QCOMPARE(accessibleName(marks[0]),
             passed ? QStringLiteral("passed") : QStringLiteral("failed"));
    // Green tick or red mark: the colours differ where the mark is drawn.
    const QImage image = marks[0]->grab().toImage();
    bool sawGreen = false;
    bool sawRed = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            sawGreen |= pixel.green() > 100 && pixel.red() < 80;
            sawRed |= pixel.red() > 180 && pixel.green() < 80;
        }
    QCOMPARE(sawGreen, passed);
    QCOMPARE(sawRed, !passed);
}

// Capture starts before the application exists, so anything printed during the run is caught.
void TestDiagnose::credentialsOnlyInRawResultWhenAsked() {
    ScriptedMonitor monitor;
    monitor.on(QStringLiteral("autotest_resp"),
               ScriptedMonitor::reply({{"autotest_resp", fullResult()}}));
    ConsoleCapture console;
    TestApp app(monitor.hostPort(), testConfig(), diagnosticTiming());
    OpenScreen open(app);
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("successView"), 10000);
    QWidget *view = open.screen->view();
    auto *raw = view->findChild<QPlainTextEdit *>(QStringLiteral("rawResult"));
    auto *show = view->findChild<CheckboxText *>(QStringLiteral("showCredentials"));
    QVERIFY(raw && show);
    QCOMPARE(show->text(), QStringLiteral("Show credentials"));
    QVERIFY(!show->isChecked());

    // The stored result is copied now so the toggles below can be shown to leave it unchanged.
    const NetorkDiagnostics stored = *open.screen->controller()->result();
    QVERIFY(!raw->toPlainText().contains(wifiPassword));
    QVERIFY(!raw->toPlainText().contains(QStringLiteral("eth-secret-77")));
    // Redacted by default; the count is 2 because the Wi-Fi and Ethernet records each carry a pwd.
    QCOMPARE(raw->toPlainText().count(QStringLiteral("\"pwd\": \"<REDACTED>\"")), 2);

    // Clicked 10 px from the left at mid-height.
    QTest::mouseClick(show, Qt::LeftButton, {}, QPoint(10, show->height() / 2));
    QVERIFY(show->isChecked());
    QVERIFY(raw->toPlainText().contains(QStringLiteral("\"pwd\": \"") + wifiPassword + "\""));
    QVERIFY(raw->toPlainText().contains(QStringLiteral("\"pwd\": \"eth-secret-77\"")));
    QVERIFY(!raw->toPlainText().contains(QStringLiteral("<REDACTED>")));
    // The structured field stays masked while the credentials are shown.
    for (auto *field : view->findChildren<LabeledField *>(QStringLiteral("resultField")))
        if (field->labelText() == QLatin1String("Password"))
            QCOMPARE(static_cast<QLineEdit *>(field->input())->echoMode(), QLineEdit::Password);
    // Unticked again: redacted again. The stored result never changed.
    show->setFocus();
    // Space toggles the focused checkbox, like the click above.
    QTest::keyClick(show, Qt::Key_Space);
    QVERIFY(!show->isChecked());
    QCOMPARE(raw->toPlainText().count(QStringLiteral("<REDACTED>")), 2);
    // Toggled through the accessibility interface (a screen reader), as by hand.
    QAccessible::queryAccessibleInterface(show)->actionInterface()->doAction(
        QAccessibleActionInterface::toggleAction());
    QVERIFY(raw->toPlainText().contains(QStringLiteral("\"pwd\": \"eth-secret-77\"")));
    QAccessible::queryAccessibleInterface(show)->actionInterface()->doAction(
        QAccessibleActionInterface::toggleAction());
    QCOMPARE(raw->toPlainText().count(QStringLiteral("<REDACTED>")), 2);
    QCOMPARE(*open.screen->controller()->result(), stored);
    // The stored result keeps the real password; redaction happens only in the rendered text.
    QCOMPARE(stored.wifi->pwd, std::optional<QString>(wifiPassword));

    // A new result view starts unticked.
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("successView"), 10000);
    QVERIFY(!open.screen->view()
                 ->findChild<CheckboxText *>(QStringLiteral("showCredentials"))
                 ->isChecked());
    // Nothing of the secrets went to the console.
    const QString printed = console.finish();
    QVERIFY(!printed.contains(wifiPassword));
    QVERIFY(!printed.contains(QStringLiteral("eth-secret-77")));
}

void TestDiagnose::rawResultIndentedInMonitorOrder() {
    // The Wi-Fi password holds a double quote, so the unredacted output must escape it.
    const NetorkDiagnostics result = NetorkDiagnostics::fromJson(Json::parse(R"({
        "ntp": {"c": 0, "h": "pool.ntp.org", "p": 123},
        "wifi": {"ssid": "Lab", "pwd": "p\"w", "mqtt0": {"c": 1}}
    })"));
    // Indented by four spaces, with keys in the monitor's order. An absent check record is written
    // as null, and so are h and p missing inside a present record, while absent Wi-Fi fields such
    // as mac and ip are left out.
    const QString expected = QStringLiteral(R"({
    "ntp": {
        "c": 0,
        "h": "pool.ntp.org",
        "p": 123
    },
    "wifi": {
        "ssid": "Lab",
        "pwd": "<REDACTED>",
        "mqtt0": {
            "c": 1,
            "h": null,
            "p": null
        },
        "mqtt1": null,
        "api": null,
        "dl": null
    }
})");
    QCOMPARE(Network::rawResult(result, false), expected);
    // With credentials shown, the quote inside the password appears JSON-escaped as p\"w.
    QVERIFY(Network::rawResult(result, true).contains(QStringLiteral("\"pwd\": \"p\\\"w\"")));
    // An interface without a password gets none added.
    const NetorkDiagnostics noPassword =
        NetorkDiagnostics::fromJson(Json::parse(R"({"eth": {"mac": "AA"}})"));
    // Redaction only replaces a pwd the monitor sent; an Ethernet record with only a mac gets no
    // pwd key.
    QVERIFY(!Network::rawResult(noPassword, false).contains(QStringLiteral("pwd")));
    // The copy is deep: changing it leaves the original alone.
    NetorkDiagnostics copy = Network::cloneResult(result);
    QCOMPARE(copy, result);
    copy.wifi->pwd = QStringLiteral("changed");
    QCOMPARE(result.wifi->pwd, std::optional<QString>(QStringLiteral("p\"w")));
}

// The request count includes the start: a refused start stops after 1, a bad first poll after 2,
// and "never" after the start plus the 3 attempts of diagnosticTiming, 4 in all.
void TestDiagnose::failuresShowErrorView_data() {
    QTest::addColumn<QString>("failing");  // the request kind that fails
    QTest::addColumn<QString>("how");      // "status", "notjson", "never"
    QTest::addColumn<QString>("reported"); // on the console
    QTest::addColumn<int>("requests");     // requests until the error

    QTest::newRow("start refused") << "autotest"
                                   << "status"
                                   << "bad status" << 1;
    QTest::newRow("poll refused") << "autotest_resp"
                                  << "status"
                                  << "bad status" << 2;
    QTest::newRow("poll not JSON") << "autotest_resp"
                                   << "notjson"
                                   << "not JSON" << 2;
    QTest::newRow("result not an object") << "autotest_resp"
                                          << "notobject"
                                          << "not an object" << 2;
    QTest::newRow("no result in time") << "autotest_resp"
                                       << "never"
                                       << "getDiagnostic() timeout after 3 tries" << 4;
}

// The handlers capture broken and the row's columns by reference, so setting broken to false later
// makes both of them answer normally.
void TestDiagnose::failuresShowErrorView() {
    QFETCH(QString, failing);
    QFETCH(QString, how);
    QFETCH(QString, reported);
    QFETCH(int, requests);

    ScriptedMonitor monitor;
    bool broken = true;
    monitor.on(QStringLiteral("autotest"), [&](const Json &) {
        return broken && failing == QLatin1String("autotest")
                   ? ScriptedMonitor::status(500)
                   : ScriptedMonitor::reply({{"autotest", "ok"}});
    });
    // Each failure kind, chosen by how, gives its own reply; the final branch, reached for
    // "never", keeps answering "running" with a null result, so only the attempt limit ends the
    // run.
    monitor.on(QStringLiteral("autotest_resp"), [&](const Json &) -> FakeHttpServer::Response {
        if (!broken || failing != QLatin1String("autotest_resp"))
            return ScriptedMonitor::reply({{"autotest_resp", fullResult()}});
        if (how == QLatin1String("status"))
            return ScriptedMonitor::status(500);
        if (how == QLatin1String("notjson"))
            return {200, encryptBody("this is no JSON", testAes())};
        if (how == QLatin1String("notobject"))
            return ScriptedMonitor::reply({{"autotest_resp", "done"}});
        return ScriptedMonitor::reply({{"autotest_state", "running"}, {"autotest_resp", nullptr}});
    });
    TestApp app(monitor.hostPort(), testConfig(), diagnosticTiming());
    OpenScreen open(app);
    // Capture starts after the screen opens, so only what the run prints is checked for the
    // reported reason.
    ConsoleCapture console;
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("errorView"), 10000);
    const QString printed = console.finish();
    QVERIFY2(printed.contains(reported), qPrintable(printed));
    QCOMPARE(open.screen->controller()->state(), NetworkController::error);
    QCOMPARE(monitor.server.requests.size(), requests);
    auto *box = open.screen->view()->findChild<ErrorBox *>();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->message(), errorText);
    // A failed run leaves no result behind.
    QVERIFY(!open.screen->controller()->result());
    // No retry of its own: nothing more is asked.
    QTest::qWait(300);
    QCOMPARE(monitor.server.requests.size(), requests);

    // The monitor recovers; Start Test from the error view runs again.
    broken = false;
    // Start Test on the error view switches to loading at once and, with the monitor answering
    // normally, reaches a result.
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    QCOMPARE(open.viewName(), QStringLiteral("loadingView"));
    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("successView"), 10000);
}

// The start handler counts runs and each poll reports that count as the NTP c, which tells the
// first result from the second.
void TestDiagnose::startAgainKeepsResultUntilReplaced() {
    ScriptedMonitor monitor;
    int runs = 0;
    monitor.on(QStringLiteral("autotest"), [&](const Json &) {
        ++runs;
        return ScriptedMonitor::reply({{"autotest", "ok"}});
    });
    monitor.on(QStringLiteral("autotest_resp"), [&](const Json &) {
        Json result = fullResult();
        result["ntp"]["c"] = runs; // 1 after the first run, 2 after the second
        return ScriptedMonitor::reply({{"autotest_resp", result}});
    });
    TestApp app(monitor.hostPort(), testConfig(), diagnosticTiming());
    OpenScreen open(app);
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("successView"), 10000);
    QCOMPARE(open.screen->controller()->result()->ntp->c, 1);

    // While the second run loads, the first result (c 1) is still held; it is replaced only when
    // the second result (c 2) arrives.
    QTest::mouseClick(open.runButton(), Qt::LeftButton);
    QCOMPARE(open.viewName(), QStringLiteral("loadingView"));
    QCOMPARE(open.screen->controller()->result()->ntp->c, 1);
    QTRY_COMPARE_WITH_TIMEOUT(open.viewName(), QStringLiteral("successView"), 10000);
    QCOMPARE(open.screen->controller()->result()->ntp->c, 2);
}

// requestsAtClose is how many requests the monitor has received when the screen is closed, and it
// must stay that number after the close.
void TestDiagnose::closedDuringRun_data() {
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("requestsAtClose");

    // Closed in the pause before the start: nothing is ever sent.
    QTest::newRow("before the start request") << "startDelay" << 0;
    // Closed with the start request unanswered: its late reply starts no polling.
    QTest::newRow("start request in flight") << "startInFlight" << 1;
    // Closed between polls: no further poll.
    QTest::newRow("waiting for the next poll") << "pollWait" << 2;
    // Closed with a poll unanswered: its late result reaches nothing.
    QTest::newRow("poll in flight") << "pollInFlight" << 2;
}

// Thirty attempts keep the run from ending on its own during the test. deviceReceive is 3000 ms,
// above the 500 ms reply delay used by the in-flight cases.
void TestDiagnose::closedDuringRun() {
    QFETCH(QString, when);
    QFETCH(int, requestsAtClose);

    ScriptedMonitor monitor;
    Timing timing = diagnosticTiming();
    timing.diagnosticAttempts = 30;
    timing.deviceReceive = 3000ms;
    // A 400 ms start delay or poll interval leaves time to close the screen inside that pause.
    if (when == QLatin1String("startDelay"))
        timing.diagnosticStartDelay = 400ms;
    if (when == QLatin1String("pollWait"))
        timing.diagnosticPoll = 400ms;
    // In-flight cases: the monitor takes its time to answer.
    if (when.endsWith(QLatin1String("InFlight")))
        monitor.server.replyDelay = 500ms;
    int polls = 0;
    // The first poll comes back empty so a second poll would follow, except in the pollInFlight
    // case, where the first poll already carries a result that would show if its late reply
    // reached the view.
    monitor.on(QStringLiteral("autotest_resp"), [&](const Json &) {
        // The first poll has nothing; a later one would have a result.
        return ++polls == 1 && when != QLatin1String("pollInFlight")
                   ? ScriptedMonitor::reply({{"autotest_resp", nullptr}})
                   : ScriptedMonitor::reply({{"autotest_resp", fullResult()}});
    });
    TestApp app(monitor.hostPort(), testConfig(), timing);
    // OpenScreen is a temporary here; the QPointer follows the screen and becomes null once it is
    // destroyed.
    QPointer<Network> first = OpenScreen(app).screen;
    QVERIFY(first);
    QPointer<NetworkController> firstController = first->controller();
    QTest::mouseClick(first->view()->findChild<QPushButton *>(QStringLiteral("runButton")),
                      Qt::LeftButton);
    // Waits until the case's requests have arrived: none before the start, the start alone, or the
    // start plus the first poll.
    if (requestsAtClose > 0)
        QTRY_COMPARE_WITH_TIMEOUT(int(monitor.server.requests.size()), requestsAtClose, 5000);
    // For pollWait, the empty poll must also be answered, so the close falls in the pause before
    // the next poll.
    if (when == QLatin1String("pollWait"))
        QTRY_COMPARE_WITH_TIMEOUT(polls, 1, 5000); // the empty poll has been answered

    // Closing must destroy both the screen and its controller; both QPointers must end up null.
    first->closeScreen();
    QTRY_VERIFY(!first);
    QVERIFY(!firstController);

    // Reopened: the start view, and the old run's replies do not reach it.
    OpenScreen second(app);
    QCOMPARE(second.viewName(), QStringLiteral("defaultView"));
    // 1200 ms covers the 500 ms reply delay and the 400 ms pauses, so a late reply or a further
    // poll from the old run would have arrived by then.
    QTest::qWait(1200);
    QCOMPARE(second.viewName(), QStringLiteral("defaultView"));
    QCOMPARE(second.screen->controller()->state(), NetworkController::none);
    QVERIFY(!second.screen->controller()->result());
    // Nothing asked after the close beyond the request already on its way.
    QCOMPARE(int(monitor.server.requests.size()), requestsAtClose);
}

// start, onClose and start again follow each other before the 60 ms start delay passes.
void TestDiagnose::controllerReopenedRunDoesNotOverlap() {
    // A run abandoned by onClose() stays stopped even when the same controller starts again:
    // only the new run polls.
    ScriptedMonitor monitor;
    monitor.on(QStringLiteral("autotest_resp"),
               ScriptedMonitor::reply({{"autotest_resp", nullptr}}));
    Timing timing = diagnosticTiming();
    // Four attempts with every poll returning null, so the new run ends in error after four polls.
    timing.diagnosticAttempts = 4;
    TestApp app(monitor.hostPort(), testConfig(), timing);
    NetworkController controller(*app.context.link, timing);
    controller.start();
    controller.onClose();
    controller.start();
    QTRY_COMPARE_WITH_TIMEOUT(controller.state(), NetworkController::error, 10000);
    // Only one start request reaches the monitor, and the four polls are the new run's attempts;
    // the abandoned run sends neither.
    QCOMPARE(monitor.count(QStringLiteral("autotest")), 1);
    QCOMPARE(monitor.count(QStringLiteral("autotest_resp")), 4);
}

QTEST_MAIN(TestDiagnose)
#include "tst_diagnose.moc"

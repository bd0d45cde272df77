// The live sensor view: the tile text for a set of readings, the list of the last sets, the
// newest tile's fade, Refresh, failed readings, and the screen closed in the middle of a
// request.

#include "appfixture.h"
#include "base/messages.h"
#include "net/analytics.h"
#include "pages/debug/debugcontroller.h"
#include "pages/debug/livesensorview.h"
#include "scriptedmonitor.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Keeps the rest of the test timing but shortens the live-readings interval to 30 ms, so the view
// polls often enough for the tests to collect many sets within their timeouts.
Timing liveTiming() {
    Timing timing = testTiming();
    timing.liveReadings = 30ms;
    return timing;
}

// Builds one reply body holding every reading key plus the given ts. Because the JSON type is
// ordered, ts is added after the other keys rather than sorted among them.
Json readings(qint64 ts) {
    Json values = Json::parse(R"js({
        "rpm25": 12.9, "rpm25c": 11.2, "rpm10": 20.0, "rpm10c": 19.99, "rtvoc_pred": 88.5,
        "rtvoc": 101.7, "rco2 (ppm)": 642.3, "rco": 0.4, "rtemp": 21.8, "rhumid": 41.6,
        "sgp_burn_complete": true, "sgp_exists": false
    })js");
    values["ts"] = ts;
    return values;
}

// The tiles shown, top to bottom.
QList<DebugTile *> tiles(LiveSensorView *view) {
    // Sorting by the y of each tile's origin, mapped into the view's coordinates, gives the
    // on-screen top-to-bottom order whatever order findChildren returns.
    QList<DebugTile *> found = view->findChildren<DebugTile *>();
    std::sort(found.begin(), found.end(), [view](QWidget *a, QWidget *b) {
        return a->mapTo(view, QPoint(0, 0)).y() < b->mapTo(view, QPoint(0, 0)).y();
    });
    return found;
}

// The view counts as waiting only while the label named waitingText exists and is visible; a
// missing label counts as not waiting.
bool waiting(LiveSensorView *view) {
    auto *text = view->findChild<QLabel *>(QStringLiteral("waitingText"));
    return text && text->isVisible();
}

// Decodes each analytics upload. For a body starting with "data=", the 5-character prefix is
// skipped, the rest is percent-decoded and then base64-decoded, and each element of the resulting
// JSON array becomes one event; other bodies are ignored.
QList<Json> uploadedEvents(const FakeHttpServer &server) {
    QList<Json> events;
    for (const auto &request : server.requests) {
        if (!request.body.startsWith("data="))
            continue;
        const QByteArray json =
            QByteArray::fromBase64(QUrl::fromPercentEncoding(request.body.mid(5)).toLatin1());
        // Parsing with exceptions off yields a discarded value on bad input, which fails is_array,
        // so a malformed upload adds no events instead of throwing.
        const Json batch = Json::parse(json.toStdString(), nullptr, false);
        if (batch.is_array())
            for (const Json &event : batch)
                events.append(event);
    }
    return events;
}

} // namespace

class TestDebugView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void tileText_data();
    void tileText();
    void newestFirstAtMostTwenty();
    void newestTileFades();
    void refreshEmptiesUntilNextSet();
    void failedReadingsAddNothing_data();
    void failedReadingsAddNothing();
    void closedDuringRequest_data();
    void closedDuringRequest();
    void reportsPageEvent();

private:
    // Fake analytics endpoint shared by every test function; it is configured once in
    // initTestCase, and reportsPageEvent clears its request log before counting.
    FakeHttpServer m_analytics;
};

// Runs once before all tests. It applies the theme and English messages so the compared strings
// match, makes the fake analytics server answer every request with 200 and a success body, and
// starts the analytics manager against it with a 50 ms upload interval, failing the whole run if
// the manager is not enabled.
void TestDebugView::initTestCase() {
    applyTheme(*qApp);
    Messages::instance().setLanguage(QStringLiteral("en_US"));
    m_analytics.respond = [](const FakeHttpServer::Request &) {
        return FakeHttpServer::Response{200, R"({"status": 1, "error": null})"};
    };
    ToolConfig config;
    config.setAnalytics(QString::fromLatin1(m_analytics.url("")), QStringLiteral("test-token"));
    Timing timing;
    timing.analyticsUpload = 50ms;
    QVERIFY(MixpanelManager::init(config, timing)->isEnabled());
}

// Each row pairs a raw reply with the expected title and readings line. For example, ts 1709301909
// gives "2024-03-01 14:05:09.000Z", and rpm10c 19.99 shows as 19, so values are truncated, not
// rounded. The line uses a fixed key order: rtvoc comes before rtvoc_pred, and the "rco2 (ppm)"
// key is shown as rco2.
void TestDebugView::tileText_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("every reading") << QString::fromStdString(readings(1709301909).dump())
                                   << "Updated at: 2024-03-01 14:05:09.000Z"
                                   << "rpm25: 12  |  rpm25c: 11  |  rpm10: 20  |  rpm10c: 19  |  "
                                      "rtvoc: 101  |  rtvoc_pred: 88  |  rco: 0  |  rco2: 642  |  "
                                      "rtemp: 21  |  rhumid: 41  |  sgp_burn_complete: true  |  "
                                      "sgp_exists: false";
    // A reply holding only ts and rpm25 still lists every label, with null for each key the reply
    // lacks.
    QTest::newRow("absent readings are null")
        << R"({"ts": 0, "rpm25": 3})"
        << "Updated at: 1970-01-01 00:00:00.000Z"
        << "rpm25: 3  |  rpm25c: null  |  rpm10: null  |  rpm10c: null  |  rtvoc: null  |  "
           "rtvoc_pred: null  |  rco: null  |  rco2: null  |  rtemp: null  |  rhumid: null  |  "
           "sgp_burn_complete: null  |  sgp_exists: null";
    // rtemp -3.7 becomes -3 and rhumid -0.4 becomes 0, so truncation goes toward zero, not down.
    // rco 1e12 must print all thirteen digits, with no exponent form and no 32-bit wraparound.
    QTest::newRow("negative values cut toward zero")
        << R"({"ts": 1709301909, "rtemp": -3.7, "rhumid": -0.4, "rco": 1e12,
               "sgp_exists": true})"
        << "Updated at: 2024-03-01 14:05:09.000Z"
        << "rpm25: null  |  rpm25c: null  |  rpm10: null  |  rpm10c: null  |  rtvoc: null  |  "
           "rtvoc_pred: null  |  rco: 1000000000000  |  rco2: null  |  rtemp: -3  |  rhumid: 0  "
           "|  sgp_burn_complete: null  |  sgp_exists: true";
}

void TestDebugView::tileText() {
    QFETCH(QString, reply);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // title and text are static on DebugController, so the formatting is checked here without any
    // running view or monitor.
    const DebugData data = DebugData::fromJson(Json::parse(reply.toStdString()));
    QCOMPARE(DebugController::title(data), title);
    QCOMPARE(DebugController::text(data), text);

    // The tile shows the same, labels in a larger type than the values.
    DebugTile tile(DebugController::title(data), DebugController::readings(data), false);
    QCOMPARE(tile.titleText(), title);
    QCOMPARE(tile.readingsText(), text);
    auto *paragraph = tile.findChild<QLabel *>(QStringLiteral("tileReadings"));
    // The accessible name carries the plain readings line, while the label's visible text is HTML.
    QCOMPARE(paragraph->accessibleName(), text);
    QTextDocument document;
    // Rendering the HTML and turning non-breaking spaces into plain spaces must give back exactly
    // the plain line, so the markup only adds styling. The two font sizes are then checked as raw
    // substrings of that markup.
    document.setHtml(paragraph->text());
    QCOMPARE(document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')), text);
    QVERIFY(paragraph->text().contains(QLatin1String("font-size:16px")));
    QVERIFY(paragraph->text().contains(QLatin1String("font-size:13px")));
}

void TestDebugView::newestFirstAtMostTwenty() {
    ScriptedMonitor monitor;
    qint64 ts = 1709301900;
    // 21 sets, then the monitor fails, so the list holds still.
    monitor.on(QStringLiteral("readings"), [&](const Json &) {
        // ts is compared before being incremented, so the replies carry ts ...901 through ...921,
        // which is 21 sets. Every later request gets a 500 reply, and a failure adds nothing, so
        // the list stays fixed.
        return ts < 1709301921 ? ScriptedMonitor::reply(readings(++ts))
                               : ScriptedMonitor::status(500);
    });
    TestApp app(monitor.hostPort(), testConfig(), liveTiming());
    auto *view = qobject_cast<LiveSensorView *>(app.navigator()->push(QStringLiteral("/debug")));
    QVERIFY(view);
    QCOMPARE(view->titleBar()->title(), QStringLiteral("Debug"));
    // Before any reply is handled, the view shows the connect hint instead of tiles.
    QVERIFY(waiting(view));
    QCOMPARE(view->findChild<QLabel *>(QStringLiteral("waitingText"))->text(),
             QStringLiteral("Connect to a device and data will automatically be displayed."));

    // This waits until a 22nd request has reached the monitor, giving time for all 21 sets to be
    // delivered before the list is inspected.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.count(QStringLiteral("readings")) > 21, 10000);
    const QList<DebugController::Item> &items = view->controller()->items();
    // Together with the check of 20 tiles below, this ties DebugController::maximum to 20.
    QCOMPARE(items.size(), DebugController::maximum);
    QVERIFY(!waiting(view));
    QList<DebugTile *> shown = tiles(view);
    QCOMPARE(shown.size(), 20);
    // Newest first; the oldest (ts ...901) was pushed out.
    QCOMPARE(shown.first()->titleText(), QStringLiteral("Updated at: 2024-03-01 14:05:21.000Z"));
    // Of ts 901 to 921, the 20 kept run from 902 to 921, so the bottom tile reads 14:05:02.
    QCOMPARE(shown.last()->titleText(), QStringLiteral("Updated at: 2024-03-01 14:05:02.000Z"));
    // Only the first item carries the newest flag; every older item has it cleared.
    QVERIFY(items.first().newest);
    for (int i = 1; i < items.size(); ++i)
        QVERIFY(!items[i].newest);
    // Tiles 20 apart.
    QCOMPARE(shown[1]->y() - (shown[0]->y() + shown[0]->height()), 20);
    // Requests never overlap: one every interval plus the request time.
    const auto &requests = monitor.server.requests;
    // Each check compares arrival times recorded by the fake server, in milliseconds, against the
    // 30 ms interval.
    for (int i = 1; i < requests.size(); ++i)
        QVERIFY(requests[i].receivedMs - requests[i - 1].receivedMs >=
                liveTiming().liveReadings.count());
}

void TestDebugView::newestTileFades() {
    ScriptedMonitor monitor;
    monitor.on(QStringLiteral("readings"), ScriptedMonitor::reply(readings(1709301909)));
    Timing timing = liveTiming();
    timing.liveReadings = 5000ms; // one set, then a long pause
    TestApp app(monitor.hostPort(), testConfig(), timing);
    auto *view = qobject_cast<LiveSensorView *>(app.navigator()->push(QStringLiteral("/debug")));
    // These sets are added straight to the controller with ts 1 and then ts 2. The later add
    // becomes the top tile and carries the newest color.
    view->controller()->add(DebugData::fromJson(readings(1)));
    view->controller()->add(DebugData::fromJson(readings(2)));
    QList<DebugTile *> shown = tiles(view);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0]->color(), LiveSensorView::newestColor);
    QCOMPARE(shown[1]->color(), LiveSensorView::tileColor);
    // Pins the base tile color to an exact RGB value, so the fade target is fixed as well as
    // compared.
    QCOMPARE(LiveSensorView::tileColor, QColor(0xF5, 0xF8, 0xFA));
    // Still green just before 400 ms, pale once the 300 ms transition has run.
    QTest::qWait(300);
    QCOMPARE(shown[0]->color(), LiveSensorView::newestColor);
    // Polls for up to 2000 ms until the fade has fully reached the base color.
    QTRY_COMPARE_WITH_TIMEOUT(shown[0]->color(), LiveSensorView::tileColor, 2000);
}

void TestDebugView::refreshEmptiesUntilNextSet() {
    ScriptedMonitor monitor;
    monitor.on(QStringLiteral("readings"), ScriptedMonitor::reply(readings(1709301909)));
    Timing timing = liveTiming();
    // A 400 ms interval leaves a gap after the click in which the emptied state can be observed
    // before the next set arrives.
    timing.liveReadings = 400ms;
    TestApp app(monitor.hostPort(), testConfig(), timing);
    auto *view = qobject_cast<LiveSensorView *>(app.navigator()->push(QStringLiteral("/debug")));
    QTRY_VERIFY_WITH_TIMEOUT(!tiles(view).isEmpty() && !waiting(view), 5000);
    QToolButton *refresh = view->refreshButton();
    QVERIFY(refresh->isVisible());
    QCOMPARE(refresh->toolTip(), QStringLiteral("Refresh"));
    QCOMPARE(refresh->accessibleName(), QStringLiteral("Refresh"));
    const int before = view->controller()->items().size();
    QTest::mouseClick(refresh, Qt::LeftButton);
    // This is checked right after the click, with no event processing in between, so Refresh must
    // empty the list synchronously and bring back the waiting text.
    QVERIFY(view->controller()->items().isEmpty());
    QVERIFY(waiting(view));
    QTRY_VERIFY_WITH_TIMEOUT(!waiting(view), 5000);
    // After a refresh, the next poll brings back exactly one set rather than the earlier history.
    QCOMPARE(view->controller()->items().size(), 1);
    QVERIFY(before >= 1);
}

void TestDebugView::failedReadingsAddNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reported");

    // Each row names a failure and a text expected in the console log: a closed port, a reply
    // without ts, or an HTTP 500.
    QTest::newRow("unreachable") << "unreachable"
                                 << "connection failure";
    QTest::newRow("no ts") << "nots"
                           << "ts";
    QTest::newRow("bad status") << "status"
                                << "bad status";
}

void TestDebugView::failedReadingsAddNothing() {
    QFETCH(QString, how);
    QFETCH(QString, reported);

    ScriptedMonitor monitor;
    Json noTs = readings(0);
    noTs.erase("ts");
    monitor.on(QStringLiteral("readings"), [&](const Json &) {
        return how == QLatin1String("nots") ? ScriptedMonitor::reply(noTs)
                                            : ScriptedMonitor::status(500);
    });
    const QString host =
        how == QLatin1String("unreachable") ? closedHostPort() : monitor.hostPort();
    ConsoleCapture console;
    TestApp app(host, testConfig(), liveTiming());
    auto *view = qobject_cast<LiveSensorView *>(app.navigator()->push(QStringLiteral("/debug")));
    // 400 ms at a 30 ms interval leaves room for several attempts. At least two logged failures
    // show that polling continues after a failure. The monitor's request count is skipped for the
    // unreachable row, since that host is not the monitor.
    QTest::qWait(400);
    const QString printed = console.finish();
    QVERIFY(waiting(view));
    QVERIFY(view->controller()->items().isEmpty());
    // Reported every time, and the readings go on.
    QVERIFY2(printed.count(QLatin1String("Live readings:")) >= 2, qPrintable(printed));
    QVERIFY2(printed.contains(reported), qPrintable(printed));
    if (how != QLatin1String("unreachable"))
        QVERIFY(monitor.count(QStringLiteral("readings")) >= 2);
}

void TestDebugView::closedDuringRequest_data() {
    QTest::addColumn<bool>("inFlight");

    // In flight: the server holds its reply for 300 ms, so the screen closes while the first
    // request is still open. Waiting: the interval is 300 ms and the screen closes 100 ms in.
    QTest::newRow("request in flight") << true;
    QTest::newRow("waiting") << false;
}

void TestDebugView::closedDuringRequest() {
    QFETCH(bool, inFlight);

    ScriptedMonitor monitor;
    monitor.on(QStringLiteral("readings"), ScriptedMonitor::reply(readings(1709301909)));
    Timing timing = liveTiming();
    if (inFlight) {
        monitor.server.replyDelay = 300ms;
    } else {
        timing.liveReadings = 300ms;
    }
    TestApp app(monitor.hostPort(), testConfig(), timing);
    // QPointer becomes null once its object is destroyed, so the checks below show that
    // closeScreen deletes both the view and its controller.
    QPointer<LiveSensorView> view =
        qobject_cast<LiveSensorView *>(app.navigator()->push(QStringLiteral("/debug")));
    QPointer<DebugController> controller = view->controller();
    if (inFlight)
        QTRY_COMPARE_WITH_TIMEOUT(int(monitor.server.requests.size()), 1, 5000);
    else
        QTest::qWait(100);
    const int atClose = int(monitor.server.requests.size());
    view->closeScreen();
    QTRY_VERIFY(!view);
    QVERIFY(!controller);
    // 700 ms covers more than two 300 ms periods. The request count must not grow in that time, so
    // neither a late reply nor a timer starts another poll after closing.
    QTest::qWait(700);
    QCOMPARE(int(monitor.server.requests.size()), atClose);
}

void TestDebugView::reportsPageEvent() {
    // Waits for events queued by earlier tests to upload, then clears the log, so only this test's
    // push is counted.
    QTRY_COMPARE_WITH_TIMEOUT(MixpanelManager::instance()->queued(), std::size_t(0), 10000);
    m_analytics.requests.clear();
    // The closed host means no monitor answers; the test is about the page event, and exactly one
    // debug page event must be uploaded.
    TestApp app(closedHostPort(), testConfig(), liveTiming());
    app.navigator()->push(QStringLiteral("/debug"));
    QTRY_VERIFY_WITH_TIMEOUT(!uploadedEvents(m_analytics).isEmpty(), 10000);
    int debugPages = 0;
    for (const Json &event : uploadedEvents(m_analytics))
        if (event.value("event", "") == "page" && event["properties"].value("name", "") == "debug")
            ++debugPages;
    QCOMPARE(debugPages, 1);
}

QTEST_MAIN(TestDebugView)
#include "tst_debugview.moc"

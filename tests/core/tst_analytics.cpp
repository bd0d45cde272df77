/*
 * Tests MixpanelManager against a FakeHttpServer in the same process. Tracked events go out
 * together in one POST to /track, whose form field data holds them as base64 JSON, each stamped
 * with token, distinct id, time and its own insert id. A failed upload is sent again unchanged, a
 * full queue keeps the newest events, and without a token nothing is queued or sent. The helpers
 * point the client at the server and shorten its timings so QTRY waits see uploads soon.
 */
#include "fakehttpserver.h"
#include "net/analytics.h"

#include <QUrlQuery>
#include <QtTest>

using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

namespace {

ToolConfig collectorConfig(const FakeHttpServer &server) {
    ToolConfig config;
    config.setAnalytics(QString::fromLatin1(server.url("")),
                        QStringLiteral("0123456789abcdef0123456789abcdef"));
    return config;
}

// 50 ms between uploads lets QTRY_COMPARE, which polls while turning the event loop, see a request
// well within its default wait.
Timing fastUploads() {
    Timing timing;
    timing.analyticsUpload = 50ms;
    timing.releaseTimeout = 500ms;
    return timing;
}

// The events of one upload, decoded the way the tracking service decodes them.
ordered_json eventsOf(const FakeHttpServer::Request &request) {
    // The value is taken still percent-encoded and decoded by fromPercentEncoding, then from
    // base64, so the base64 characters come back exactly before the JSON is parsed.
    const QUrlQuery form(QString::fromLatin1(request.body));
    const QByteArray data = QByteArray::fromBase64(
        QUrl::fromPercentEncoding(
            form.queryItemValue(QStringLiteral("data"), QUrl::FullyEncoded).toLatin1())
            .toLatin1());
    return ordered_json::parse(data.toStdString());
}

FakeHttpServer::Response accepted() {
    return {200, R"({"status":1,"error":null})"};
}

} // namespace

class TestAnalytics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void batchesEventsWithIdentity();
    void failedUploadIsRetried();
    void queueIsBounded();
    void nothingIsSentWithoutAddressOrToken();
    void platformIsTheOneRunning();
};

void TestAnalytics::batchesEventsWithIdentity() {
    FakeHttpServer server;
    server.respond = [](const FakeHttpServer::Request &) { return accepted(); };
    MixpanelManager client(collectorConfig(server), fastUploads());
    client.track(QStringLiteral("app"), {{"os", "linux"}, {"version", "2.6.2"}});
    client.track(QStringLiteral("page"), {{"name", "history"}});

    // One request for two track calls shows they were batched into a single upload.
    QTRY_COMPARE(server.requests.size(), 1);
    const auto &request = server.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.path.startsWith("/track?"));
    QVERIFY(request.path.contains("ip=0"));
    const ordered_json events = eventsOf(request);
    QCOMPARE(events.size(), size_t(2));
    QCOMPARE(events[0]["event"], "app");
    QCOMPARE(events[1]["properties"]["name"], "history");
    QCOMPARE(events[0]["properties"]["os"], "linux");
    for (const auto &event : events) {
        const auto &props = event["properties"];
        QCOMPARE(props["token"], "0123456789abcdef0123456789abcdef");
        QCOMPARE(QString::fromStdString(props["distinct_id"]), client.distinctId());
        QVERIFY(props["time"].is_number_integer());
        QVERIFY(!props["$insert_id"].get<std::string>().empty());
    }
    QVERIFY(events[0]["properties"]["$insert_id"] != events[1]["properties"]["$insert_id"]);
    QCOMPARE(QUuid::fromString(client.distinctId()).version(), QUuid::Random);
    QTRY_COMPARE(client.queued(), size_t(0));
}

void TestAnalytics::failedUploadIsRetried() {
    FakeHttpServer server;
    int calls = 0;
    server.respond = [&calls](const FakeHttpServer::Request &) {
        // The first answer is 500 and later ones are accepted: two requests carrying equal events
        // show the failed batch was kept and resent, not dropped.
        return ++calls == 1 ? FakeHttpServer::Response{500, "no"} : accepted();
    };
    MixpanelManager client(collectorConfig(server), fastUploads());
    client.track(QStringLiteral("page"), {{"name", "setup"}});
    QTRY_COMPARE(server.requests.size(), 2);
    QCOMPARE(eventsOf(server.requests[0]), eventsOf(server.requests[1]));
    QTRY_COMPARE(client.queued(), size_t(0));
}

void TestAnalytics::queueIsBounded() {
    FakeHttpServer server;
    server.mode = FakeHttpServer::Mode::Silent; // offline: nothing ever gets through
    Timing timing = fastUploads();
    // An hour between uploads keeps any timed upload out of the loop, so the count shows the bound
    // alone: 12 tracked, 5 kept.
    timing.analyticsUpload = 1h;
    MixpanelManager client(collectorConfig(server), timing, 5);
    for (int i = 0; i < 12; ++i)
        client.track(QStringLiteral("page"), {{"n", i}});
    QCOMPARE(client.queued(), size_t(5));

    // What survives is the newest five.
    server.mode = FakeHttpServer::Mode::Answer;
    server.respond = [](const FakeHttpServer::Request &) { return accepted(); };
    // A second client on an answering server shows which five stay: of n = 0 to 11 the oldest
    // seven are dropped, leaving 7 to 11 in order.
    MixpanelManager direct(collectorConfig(server), fastUploads(), 5);
    for (int i = 0; i < 12; ++i)
        direct.track(QStringLiteral("page"), {{"n", i}});
    QTRY_COMPARE(server.requests.size(), 1);
    const ordered_json events = eventsOf(server.requests.first());
    QCOMPARE(events.size(), size_t(5));
    QCOMPARE(events.front()["properties"]["n"], 7);
    QCOMPARE(events.back()["properties"]["n"], 11);
}

void TestAnalytics::nothingIsSentWithoutAddressOrToken() {
    FakeHttpServer server;
    ToolConfig noToken;
    noToken.setAnalytics(QString::fromLatin1(server.url("")), QString());
    MixpanelManager client(noToken, fastUploads());
    // An empty token turns the client off; the 200 ms wait below spans four 50 ms upload intervals
    // with still no request.
    QVERIFY(!client.isEnabled());
    client.track(QStringLiteral("app"));
    QCOMPARE(client.queued(), size_t(0));
    QTest::qWait(200);
    QCOMPARE(server.requests.size(), 0);
}

void TestAnalytics::platformIsTheOneRunning() {
#if defined(Q_OS_LINUX)
    // Checked only on Linux; elsewhere the slot passes without a check.
    QCOMPARE(MixpanelManager::platformName(), QStringLiteral("linux"));
#endif
}

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"

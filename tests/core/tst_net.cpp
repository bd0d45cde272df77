/*
 * Tests DeviceLink's HTTP traffic. FakeHttpServer acts as a well-behaved peer, and HostilePeer
 * gives dropped, cut, silent and trickled replies. FakeMonitor wraps the server so each reply is
 * encrypted with the same AES parameters that testConfig gives the link, and lastRequest decrypts
 * what the link sent. perform maps an operation number to one DeviceLink call, and kOperations
 * names those calls in the same order, so data-driven tests can run every call. Each test waits on
 * calls through awaitSync, then checks the requests the peer recorded and the exception type or
 * kind that was thrown.
 */
#include "awaitsync.h"
#include "base/errors.h"
#include "fakehttpserver.h"
#include "hostilepeer.h"
#include "net/net.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

namespace {

// Shared by the link (through testConfig) and by the fake peers (through encryptBody and
// decryptBody), so both sides of every test agree on the cipher.
const AesParams kAes{QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"),
                     QByteArray::fromHex("f0e0d0c0b0a090807060504030201000")};

// Puts kAes into the config as base64 text, the form the link reads its AES settings in.
ToolConfig testConfig() {
    ToolConfig config;
    config.setAes(QString::fromLatin1(kAes.key.toBase64()),
                  QString::fromLatin1(kAes.iv.toBase64()));
    return config;
}

// Connect, send and receive are each capped at 400 ms, so tests that hit a dead, silent or slow
// peer end quickly.
Timing shortTiming() {
    Timing timing;
    timing.deviceConnect = timing.deviceSend = timing.deviceReceive = 400ms;
    return timing;
}

// A monitor stand-in: decrypts each request, answers with the encrypted `reply` text.
struct FakeMonitor {
    // Records every request it receives in server.requests, which the tests count and inspect.
    FakeHttpServer server;
    std::string reply = R"({"resp": {}})";
    int status = 200;

    FakeMonitor() {
        // The lambda captures this and reads status and reply when each request arrives. A test
        // can therefore change them after construction, but the FakeMonitor must not be copied or
        // moved while the server can still call it.
        server.respond = [this](const FakeHttpServer::Request &) {
            return FakeHttpServer::Response{status, encryptBody(reply, kAes)};
        };
    }
    // Builds a new link to the server's local port on every call, with the matching AES config and
    // the short timing.
    DeviceLink link() const {
        return DeviceLink(QStringLiteral("127.0.0.1:%1").arg(server.port()), testConfig(),
                          shortTiming());
    }
    // The plaintext of the last request, zero fill removed.
    std::string lastRequest() const { return decryptBody(server.requests.last().body, kAes); }
};

// The request text with its fresh key replaced by "K".
QString withoutKey(const std::string &request) {
    // Matches "key", an optional space and 32 lowercase hex digits, which covers both the compact
    // and the spaced request forms.
    static const QRegularExpression key(QStringLiteral("\"key\": ?\"[0-9a-f]{32}\""));
    QString text = QString::fromStdString(request);
    const auto match = key.match(text);
    // A request without a matching key returns a marker that can never equal an expected text, so
    // the comparison fails visibly.
    if (!match.hasMatch())
        return QStringLiteral("<no key>");
    // Keeps the original spacing. For example, "key": "0a1b…" becomes "key": "K", while
    // "key":"0a1b…" becomes "key":"K". This lets the expected texts be compared character for
    // character.
    return text.replace(match.capturedStart(), match.capturedLength(),
                        text.mid(match.capturedStart(), match.capturedLength()).contains(u' ')
                            ? QStringLiteral("\"key\": \"K\"")
                            : QStringLiteral("\"key\":\"K\""));
}

// Has no dethmac or dconfig members, so getDeviceReadsResp can check that an absent optional
// member stays empty.
const char *kDeviceReply = R"({"resp": {"dudid": "u-1", "dsn": "SN1", "dmodel": "AV-410",
    "dmac": "3c61052a9f1c", "dfwv": "1.0.30", "slife": [{"life": 87.5, "type": "pms5003"}]}})";

// Runs the operation numbered as in requestTexts_data.
void perform(const DeviceLink &link, int operation) {
    // Case numbers follow the order of kOperations. Any other number sends nothing.
    switch (operation) {
    case 0:
        awaitSync(link.getDevice());
        break;
    case 1:
        awaitSync(link.disableAP());
        break;
    case 2:
        awaitSync(link.getLogs());
        break;
    case 3:
        awaitSync(link.increaseLogVerbosity());
        break;
    case 4:
        awaitSync(link.disableAPTimeout());
        break;
    case 5:
        awaitSync(link.startDiagnostic());
        break;
    case 6:
        awaitSync(link.getDiagnostic());
        break;
    case 7:
        awaitSync(link.debugData());
        break;
    case 8:
        awaitSync(link.resetCO2());
        break;
    case 9:
        awaitSync(link.resetTVOC());
        break;
    }
}

// Index i names the call made by perform(link, i). The data-driven tests rely on that match for
// their row names.
const char *const kOperations[] = {
    "getDevice",        "disableAP",       "getLogs",       "increaseLogVerbosity",
    "disableAPTimeout", "startDiagnostic", "getDiagnostic", "debugData",
    "resetCO2",         "resetTVOC"};
// Index of disableAP in kOperations. That call completes normally even when its request fails, so
// the tests allow it to succeed where the other calls must throw.
constexpr int kDisableAP = 1;

} // namespace

// Each private slot is a test function. A slot ending in _data supplies the rows for the slot of
// the same name without that suffix.
class TestNet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestTexts_data();
    void requestTexts();
    void wireHeadersAndEndpoint();
    void freshKeyEveryRequest();
    void getDeviceReadsResp();
    void replyFailures_data();
    void replyFailures();
    void getDiagnosticBeforeAndAfterResult_data();
    void getDiagnosticBeforeAndAfterResult();
    void disableApNeverFails();
    void writesIgnoreTheReply();
    void missingAesSettingIsAClearError();
    void droppedKeptAliveConnectionSendsOnce_data();
    void droppedKeptAliveConnectionSendsOnce();
    void incompleteReplyIsAConnectionFailure_data();
    void incompleteReplyIsAConnectionFailure();
    void trickledReplyTimesOut();
    void proxyInEnvironmentIsBypassed();
};

// The expected texts are compared as exact strings, so member order, spacing and the odd spacing
// in the getDevice list must all match what the link sends.
void TestNet::requestTexts_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("getDevice")
        << 0
        << QStringLiteral(
               R"({"key": "K", "get": ["dudid", "dsn" ,"dmodel", "dmac", "dethmac", "dfwv", "slife", "dconfig"]})");
    QTest::newRow("disableAP") << 1 << QStringLiteral(R"({"key":"K","set":{"dapoff":1}})");
    QTest::newRow("getLogs") << 2 << QStringLiteral(R"({"key":"K","get":["log"]})");
    QTest::newRow("increaseLogVerbosity")
        << 3
        << QStringLiteral(R"({"key":"K","dconfig":{"log":{"debug_mask":"ffffffff","level":4}}})");
    QTest::newRow("disableAPTimeout")
        << 4 << QStringLiteral(R"({"key":"K","dconfig":{"dap_timeout_secs":900000}})");
    QTest::newRow("startDiagnostic")
        << 5 << QStringLiteral(R"({"key": "K", "set": {"autotest": 1}})");
    QTest::newRow("getDiagnostic")
        << 6 << QStringLiteral(R"({"key": "K", "get": ["autotest_state", "autotest_resp"]})");
    QTest::newRow("debugData")
        << 7
        << QStringLiteral(
               R"j({"key":"K","get":["rpm25","rpm25c","rpm10","rpm10c","rtvoc_pred","rtvoc","rco2 (ppm)","rco","rtemp","rhumid","sgp_burn_complete","sgp_exists"]})j");
    QTest::newRow("resetCO2") << 8 << QStringLiteral(R"({"key":"K","set":{"dco2_cali":1}})");
    QTest::newRow("resetTVOC") << 9 << QStringLiteral(R"({"key":"K","set":{"dsgp_reset":1}})");
}

// Each operation must send exactly one request whose text, with its key masked, equals the row's
// text.
void TestNet::requestTexts() {
    QFETCH(int, operation);
    QFETCH(QString, expected);
    FakeMonitor monitor;
    monitor.reply = kDeviceReply;
    const DeviceLink link = monitor.link();
    // The reply fits getDevice only, so other operations may throw while parsing it. The request
    // has already been recorded by then.
    try {
        perform(link, operation);
    } catch (const std::exception &) {
        // Only the request matters here; some replies do not fit every operation.
    }
    QCOMPARE(monitor.server.requests.size(), 1);
    QCOMPARE(withoutKey(monitor.lastRequest()), expected);
}

// Uses resetCO2 because its reply is ignored, so the default empty resp is enough.
void TestNet::wireHeadersAndEndpoint() {
    FakeMonitor monitor;
    const DeviceLink link = monitor.link();
    awaitSync(link.resetCO2());
    const auto &request = monitor.server.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/chochichaestli"));
    QCOMPARE(link.endpoint(),
             "http://127.0.0.1:" + QByteArray::number(monitor.server.port()) + "/chochichaestli");
    // Header names are lowercased and sorted, so the check ignores case and order but still
    // requires exactly these six headers.
    QStringList names;
    for (const auto &header : request.headers)
        names << QString::fromLatin1(header.first.toLower());
    names.sort();
    QCOMPARE(names, QStringList({"accept", "accept-encoding", "content-length", "content-type",
                                 "host", "user-agent"}));
    // These two headers are in the name list yet compare equal to an empty array, so they are sent
    // with empty values.
    QCOMPARE(request.header("User-Agent"), QByteArray());
    QCOMPARE(request.header("Accept-Encoding"), QByteArray());
    QCOMPARE(request.header("Accept"), QByteArray("*/*"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Content-Length").toLongLong(), request.body.size());
    // 33 bytes of text are sent as 48: the zero fill completes the block.
    const std::string text = decryptBody(request.body, kAes);
    // The body length must be the text length rounded up to the next multiple of 16. For example,
    // 33 + 16 − 33 % 16 = 48. A text whose length is already a multiple of 16 would be expected to
    // gain a whole extra block.
    QCOMPARE(request.body.size(), qsizetype(text.size() + 16 - text.size() % 16));
}

// Two identical calls must differ both in their encrypted bodies and in the key member of their
// decrypted texts.
void TestNet::freshKeyEveryRequest() {
    FakeMonitor monitor;
    const DeviceLink link = monitor.link();
    awaitSync(link.resetTVOC());
    awaitSync(link.resetTVOC());
    QCOMPARE(monitor.server.requests.size(), 2);
    QVERIFY(monitor.server.requests[0].body != monitor.server.requests[1].body);
    const auto key0 =
        ordered_json::parse(decryptBody(monitor.server.requests[0].body, kAes))["key"];
    const auto key1 =
        ordered_json::parse(decryptBody(monitor.server.requests[1].body, kAes))["key"];
    QVERIFY(key0 != key1);
}

// The device fields come from the resp object of the reply.
void TestNet::getDeviceReadsResp() {
    FakeMonitor monitor;
    monitor.reply = kDeviceReply;
    const Device device = awaitSync(monitor.link().getDevice());
    QCOMPARE(device.dudid, QStringLiteral("u-1"));
    QCOMPARE(device.dmodel, QStringLiteral("AV-410"));
    QCOMPARE(device.dfwv, QStringLiteral("1.0.30"));
    QVERIFY(device.slife && device.slife->size() == 1);
    QVERIFY(!device.dconfig);
}

// "other" means an exception that is neither TransportError nor FormatError.
void TestNet::replyFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("rawBody"); // sent as is when not empty
    QTest::addColumn<QString>("reply");      // else this text, encrypted
    QTest::addColumn<QString>("expected");   // "transport", "format" or "other"
    QTest::newRow("status 500") << 500 << QByteArray() << QString() << "transport";
    // Twenty bytes are not a whole number of 16-byte blocks, and they are sent unencrypted.
    QTest::newRow("partial block") << 200 << QByteArray(20, 'x') << QString() << "other";
    QTest::newRow("not JSON") << 200 << QByteArray() << "<html>"
                              << "format";
    QTest::newRow("empty reply") << 200 << QByteArray() << ""
                                 << "format";
    QTest::newRow("no resp") << 200 << QByteArray() << R"({"ok": 1})"
                             << "format";
    QTest::newRow("resp not an object") << 200 << QByteArray() << R"({"resp": []})"
                                        << "format";
    QTest::newRow("required member missing") << 200 << QByteArray() << R"({"resp": {"dudid": "u"}})"
                                             << "format";
}

// kind starts as "none", which no row expects, so a call that throws nothing fails the comparison.
void TestNet::replyFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, rawBody);
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    FakeMonitor monitor;
    monitor.status = status;
    monitor.reply = reply.toStdString();
    // A raw body replaces the monitor's responder, so the status and reply columns are ignored for
    // that row.
    if (!rawBody.isEmpty())
        monitor.server.respond = [rawBody](const FakeHttpServer::Request &) {
            return FakeHttpServer::Response{200, rawBody};
        };
    QString kind = QStringLiteral("none");
    // The specific catches come before std::exception, so each error is counted under its own
    // kind.
    try {
        awaitSync(monitor.link().getDevice());
    } catch (const TransportError &error) {
        kind = QStringLiteral("transport");
        // A bad HTTP status must surface as a TransportError of kind BadStatus, not as a format
        // problem.
        QCOMPARE(error.kind(), TransportErrorKind::BadStatus);
    } catch (const FormatError &) {
        kind = QStringLiteral("format");
    } catch (const std::exception &) {
        kind = QStringLiteral("other");
    }
    QCOMPARE(kind, expected);
}

// getDiagnostic returns an empty result until the reply carries an autotest_resp object. A
// non-object result or text that is not JSON throws.
void TestNet::getDiagnosticBeforeAndAfterResult_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected"); // "none", "result" or "error"
    QTest::newRow("no resp") << R"({})"
                             << "none";
    QTest::newRow("resp null") << R"({"resp": null})"
                               << "none";
    QTest::newRow("no result yet") << R"({"resp": {"autotest_state": "running"}})"
                                   << "none";
    QTest::newRow("result null") << R"({"resp": {"autotest_resp": null}})"
                                 << "none";
    QTest::newRow("result") << R"({"resp": {"autotest_resp": {"ntp": {"c": 0}}}})"
                            << "result";
    QTest::newRow("result not an object") << R"({"resp": {"autotest_resp": 3}})"
                                          << "error";
    QTest::newRow("not JSON") << "nope"
                              << "error";
}

// A present result must have parsed the nested ntp.c member as 0.
void TestNet::getDiagnosticBeforeAndAfterResult() {
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    FakeMonitor monitor;
    monitor.reply = reply.toStdString();
    QString outcome;
    try {
        const auto result = awaitSync(monitor.link().getDiagnostic());
        outcome = result ? QStringLiteral("result") : QStringLiteral("none");
        if (result)
            QVERIFY(result->ntp && result->ntp->c == 0);
    } catch (const std::exception &) {
        outcome = QStringLiteral("error");
    }
    QCOMPARE(outcome, expected);
}

// Listening on port 0 takes a free local port, and closing the server right after leaves an
// address that refuses connections.
void TestNet::disableApNeverFails() {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const DeviceLink link(QStringLiteral("127.0.0.1:%1").arg(closed.serverPort()), testConfig(),
                          shortTiming());
    closed.close();
    awaitSync(link.disableAP()); // completes normally; the failure went to the error reporter

    // The silent server accepts the request but never answers. disableAP must still return, and
    // the one request must still have arrived.
    FakeHttpServer silent;
    silent.mode = FakeHttpServer::Mode::Silent;
    const DeviceLink quiet(QStringLiteral("127.0.0.1:%1").arg(silent.port()), testConfig(),
                           shortTiming());
    awaitSync(quiet.disableAP());
    QCOMPARE(silent.requests.size(), 1);
}

// None of these write calls may throw on a reply that is not JSON. startDiagnostic returns the
// decrypted reply text as is.
void TestNet::writesIgnoreTheReply() {
    FakeMonitor monitor;
    monitor.reply = "refused, not even JSON";
    const DeviceLink link = monitor.link();
    awaitSync(link.resetCO2());
    awaitSync(link.increaseLogVerbosity());
    awaitSync(link.disableAPTimeout());
    QCOMPARE(awaitSync(link.startDiagnostic()), monitor.reply);
    QCOMPARE(monitor.server.requests.size(), 4);
}

// The config file does not exist, so it has no AES settings.
void TestNet::missingAesSettingIsAClearError() {
    FakeHttpServer server;
    const DeviceLink link(QStringLiteral("127.0.0.1:%1").arg(server.port()),
                          ToolConfig::fromFile(QStringLiteral("/nonexistent/tool.ini")),
                          shortTiming());
    try {
        awaitSync(link.getDevice());
        // Reached only if getDevice returns normally. Any exception other than ConfigError
        // propagates and fails the test.
        QFAIL("a request went out without a key");
    } catch (const ConfigError &error) {
        // The message must name both the missing setting and the file it was looked up in.
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("device/aes_key")));
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("/nonexistent/tool.ini")));
    }
    QCOMPARE(server.requests.size(), 0);
}

// One row per DeviceLink call, named after it.
void TestNet::droppedKeptAliveConnectionSendsOnce_data() {
    QTest::addColumn<int>("operation");
    for (int operation = 0; operation < int(std::size(kOperations)); ++operation)
        QTest::newRow(kOperations[operation]) << operation;
}

void TestNet::droppedKeptAliveConnectionSendsOnce() {
    // The peer offers to keep connections alive and drops the one that brings the second
    // request: a second copy of that request would be a second action on the monitor.
    QFETCH(int, operation);
    // The first resetCO2 succeeds on a connection the peer offers to keep alive. The call under
    // test is the one whose request gets dropped.
    HostilePeer peer(HostilePeer::Behaviour::KeepAliveThenDrop);
    peer.reply = encryptBody(R"({"resp": {}})", kAes);
    const DeviceLink link(peer.hostPort(), testConfig(), shortTiming());
    awaitSync(link.resetCO2());
    try {
        perform(link, operation);
        // Only disableAP may return normally. Every other call must throw a ConnectionFailure.
        QVERIFY2(operation == kDisableAP, "the dropped request succeeded");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), TransportErrorKind::ConnectionFailure);
    } catch (const std::exception &error) {
        QFAIL(error.what());
    }
    // Waits briefly so that a late resend of the dropped request would reach the peer before the
    // counts are read.
    QTest::qWait(50);
    // Exactly two requests are expected, the resetCO2 and one copy of the call under test, over
    // exactly two connections.
    QCOMPARE(peer.requests.size(), 2);
    QCOMPARE(peer.connections, 2);
}

// Builds every pairing of the 10 calls with the 4 reply shapes, giving 40 rows. cut is the number
// of response bytes the peer sends before stopping (17 or 40). The other shapes ignore it.
void TestNet::incompleteReplyIsAConnectionFailure_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("cut");
    using B = HostilePeer::Behaviour;
    const std::tuple<const char *, B, int> replies[] = {
        {"nothing", B::Nothing, 0},
        {"status line only", B::CutResponse, 17},
        {"half a header", B::CutResponse, 40},
        {"HTTP/0.9", B::Http09, 0},
    };
    for (int operation = 0; operation < int(std::size(kOperations)); ++operation) {
        for (const auto &[name, behaviour, cut] : replies)
            QTest::addRow("%s, %s", kOperations[operation], name)
                << operation << int(behaviour) << cut;
    }
}

void TestNet::incompleteReplyIsAConnectionFailure() {
    // Writes must not count a reply cut inside its header as done, and reads must not take it
    // for a malformed reply.
    QFETCH(int, operation);
    QFETCH(int, behaviour);
    QFETCH(int, cut);
    // The behaviour column holds the enum as an int, cast back here.
    HostilePeer peer{HostilePeer::Behaviour(behaviour)};
    peer.reply = encryptBody(R"({"resp": {}})", kAes);
    peer.cutAfterBytes = cut;
    const DeviceLink link(peer.hostPort(), testConfig(), shortTiming());
    try {
        perform(link, operation);
        QVERIFY2(operation == kDisableAP, "an incomplete reply was accepted");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), TransportErrorKind::ConnectionFailure);
    } catch (const std::exception &error) {
        QFAIL(error.what());
    }
    // Exactly one request means the cut reply was not answered by resending.
    QCOMPARE(peer.requests.size(), 1);
}

// Each reply part arrives 20 ms after the previous one, so the connection never sits idle for
// long. The receive limit must stop the wait anyway.
void TestNet::trickledReplyTimesOut() {
    HostilePeer peer(HostilePeer::Behaviour::Trickle);
    peer.reply = encryptBody(kDeviceReply, kAes);
    peer.trickleInterval = 20ms;
    const DeviceLink link(peer.hostPort(), testConfig(), shortTiming());
    QElapsedTimer clock;
    clock.start();
    try {
        awaitSync(link.getDevice());
        QFAIL("a trickled reply was waited for");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), TransportErrorKind::ReceiveTimeout);
    }
    // The reply would take seconds to trickle in; the wait ends with the receive time-out.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
}

// The proxy variables point at a closed local port, so any request routed through them would fail
// to connect.
void TestNet::proxyInEnvironmentIsBypassed() {
    QTcpServer dead;
    dead.listen(QHostAddress::LocalHost, 0);
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(dead.serverPort());
    dead.close();
    const QByteArray names[] = {"http_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const QByteArray &name : names)
        qputenv(name.constData(), proxy);
    // Unsets the variables whenever the test returns, including the early return of a failed
    // check, so later tests run without them.
    const auto restore = qScopeGuard([&] {
        for (const QByteArray &name : names)
            qunsetenv(name.constData());
    });
    FakeMonitor monitor;
    monitor.reply = kDeviceReply;
    QCOMPARE(awaitSync(monitor.link().getDevice()).dudid, QStringLiteral("u-1"));
    QCOMPARE(monitor.server.requests.size(), 1);
    // A plain path with no Proxy-Connection header shows the request went straight to the server
    // and not through proxy handling.
    QCOMPARE(monitor.server.requests[0].path, QByteArray("/chochichaestli"));
    QVERIFY(monitor.server.requests[0].header("Proxy-Connection").isEmpty());
}

// Runs every test slot of TestNet under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"

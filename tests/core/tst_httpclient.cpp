#include "awaitsync.h"
#include "base/errors.h"
#include "fakehttpserver.h"
#include "hostilepeer.h"
#include "net/httpclient.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
Q_DECLARE_METATYPE(TransportErrorKind)

namespace {

HttpTimeouts shortTimeouts() {
    return {300ms, 300ms, 300ms};
}

HttpRequest devicePost(const QByteArray &url, const QByteArray &body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.headers = {{"User-Agent", ""},
                       {"Accept-Encoding", ""},
                       {"Accept", "*/*"},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.timeouts = shortTimeouts();
    return request;
}

// Runs the request and returns the kind it failed with; fails the test if it succeeded.
std::optional<TransportErrorKind> failureOf(HttpRequest request) {
    try {
        awaitSync(httpSend(std::move(request)));
    } catch (const TransportError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// A listening socket whose accept queue is full, so that a further connection attempt is never
// answered: the way to see a connect time-out without leaving the machine.
struct BlackHole {
    int listener = -1;
    QList<int> fillers;
    quint16 port = 0;

    BlackHole() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            fillers << filler;
        }
    }
    ~BlackHole() {
        for (int filler : fillers)
            ::close(filler);
        ::close(listener);
    }
};

// A listener that takes connections (the kernel's accept queue) and never answers.
struct Mute {
    int listener = -1;
    quint16 port = 0;

    Mute() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Mute() { ::close(listener); }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(port) + "/"; }
};

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void httpLibraryLoadsOnFirstRequest();
    void sendsExactlyTheCallersHeaders();
    void getSendsNoClientDefaults();
    void returnsStatusAndBodyAndFlagsBadStatus();
    void failureKinds_data();
    void failureKinds();
    void connectTimeout();
    void sendTimeout();
    void overlappingRequestsAreIndependent();
    void ownConnectionIsNeverReusedNorResent();
    void sharedConnectionIsKeptAlive();
    void hostilePeers_data();
    void hostilePeers();
    void trickledReplyMeetsOneDeadline();
    void environmentProxy_data();
    void environmentProxy();
    void outcomeArrivesFromTheEventLoop_data();
    void outcomeArrivesFromTheEventLoop();
    void nextExchangesAfterAnEnding_data();
    void nextExchangesAfterAnEnding();
    void applicationEndsMidExchange();
};

// Whether a shared object whose file name contains `name` is mapped into this process.
bool mapped(const char *name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

void TestHttpClient::httpLibraryLoadsOnFirstRequest() {
    // First in this suite: nothing has asked for HTTP yet, so libcurl and what it brings are
    // not loaded.
    QVERIFY(!mapped("libcurl"));
    QVERIFY(!mapped("libnorvessa-http"));
    FakeHttpServer server;
    server.replyWith({200, "ok"});
    HttpRequest request;
    request.url = server.url("/");
    request.timeouts = shortTimeouts();
    QCOMPARE(awaitSync(httpSend(request)).body, QByteArray("ok"));
    QVERIFY(mapped("libnorvessa-http"));
    QVERIFY(mapped("libcurl"));
}

void TestHttpClient::sendsExactlyTheCallersHeaders() {
    FakeHttpServer server;
    server.respond = [](const FakeHttpServer::Request &) {
        return FakeHttpServer::Response{200, "reply"};
    };
    const QByteArray body(40, 'x');
    const HttpResponse response =
        awaitSync(httpSend(devicePost(server.url("/chochichaestli"), body)));
    QCOMPARE(response.status, 200L);
    QCOMPARE(response.body, QByteArray("reply"));

    QCOMPARE(server.requests.size(), 1);
    const auto &request = server.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/chochichaestli"));
    QCOMPARE(request.body, body);
    QMap<QByteArray, QByteArray> headers;
    for (const auto &[name, value] : request.headers)
        headers.insert(name.toLower(), value);
    const QMap<QByteArray, QByteArray> expected{
        {"host", "127.0.0.1:" + QByteArray::number(server.port())},
        {"user-agent", ""},
        {"accept-encoding", ""},
        {"accept", "*/*"},
        {"content-type", "application/x-www-form-urlencoded"},
        {"content-length", "40"},
    };
    QCOMPARE(headers, expected);
    QCOMPARE(request.headers.size(), expected.size()); // no header twice
}

void TestHttpClient::getSendsNoClientDefaults() {
    FakeHttpServer server;
    HttpRequest request;
    request.url = server.url("/release.json");
    request.timeouts = shortTimeouts();
    awaitSync(httpSend(request));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().method, QByteArray("GET"));
    QCOMPARE(server.requests.first().headers.size(), 1);
    QCOMPARE(server.requests.first().headers.first().first.toLower(), QByteArray("host"));
}

void TestHttpClient::returnsStatusAndBodyAndFlagsBadStatus() {
    FakeHttpServer server;
    server.respond = [](const FakeHttpServer::Request &) {
        return FakeHttpServer::Response{500, "oops"};
    };
    const HttpResponse response = awaitSync(httpSend(devicePost(server.url(), "abc")));
    QCOMPARE(response.status, 500L);
    QVERIFY(!response.isSuccess());
    try {
        requireSuccess(response);
        QFAIL("status 500 passed");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), TransportErrorKind::BadStatus);
        QCOMPARE(error.status(), 500L);
    }
    requireSuccess(HttpResponse{204, {}});
    QVERIFY_THROWS_EXCEPTION(TransportError, requireSuccess(HttpResponse{199, {}}));
    QVERIFY_THROWS_EXCEPTION(TransportError, requireSuccess(HttpResponse{300, {}}));
}

void TestHttpClient::failureKinds_data() {
    QTest::addColumn<int>("mode"); // 0 refused, 1 silent, 2 malformed url
    QTest::addColumn<TransportErrorKind>("kind");
    QTest::newRow("connection refused") << 0 << TransportErrorKind::ConnectionFailure;
    QTest::newRow("silent server") << 1 << TransportErrorKind::ReceiveTimeout;
    QTest::newRow("not an address") << 2 << TransportErrorKind::Other;
}

void TestHttpClient::failureKinds() {
    QFETCH(int, mode);
    QFETCH(TransportErrorKind, kind);
    QByteArray url;
    FakeHttpServer server;
    if (mode == 0) {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        url = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/";
    } else if (mode == 1) {
        server.mode = FakeHttpServer::Mode::Silent;
        url = server.url();
    } else {
        url = "gopher://[not an address/";
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failureOf(devicePost(url, "abc")), std::optional(kind));
    QVERIFY2(clock.elapsed() < 3000, "the failure took far longer than its time-out");
}

void TestHttpClient::connectTimeout() {
    BlackHole hole;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failureOf(devicePost("http://127.0.0.1:" + QByteArray::number(hole.port) + "/", "a")),
             std::optional(TransportErrorKind::ConnectTimeout));
    QVERIFY(clock.elapsed() >= 250);
    QVERIFY(clock.elapsed() < 3000);
}

void TestHttpClient::sendTimeout() {
    FakeHttpServer server;
    server.mode = FakeHttpServer::Mode::NeverRead;
    // Far more than the loopback socket buffers hold, so the client cannot finish sending.
    const QByteArray body(64 * 1024 * 1024, 'x');
    QCOMPARE(failureOf(devicePost(server.url(), body)),
             std::optional(TransportErrorKind::SendTimeout));
}

void TestHttpClient::overlappingRequestsAreIndependent() {
    FakeHttpServer slow;
    slow.mode = FakeHttpServer::Mode::Silent;
    FakeHttpServer fast;
    fast.respond = [](const FakeHttpServer::Request &request) {
        return FakeHttpServer::Response{200, request.body};
    };
    auto pending = httpSend(devicePost(slow.url(), "one"));
    const HttpResponse answered = awaitSync(httpSend(devicePost(fast.url(), "two")));
    QCOMPARE(answered.body, QByteArray("two"));
    try {
        awaitSync(std::move(pending));
        QFAIL("a silent server answered");
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), TransportErrorKind::ReceiveTimeout);
    }
}

// The device link's way of sending: straight, on a connection of its own, bounded.
HttpRequest deviceStyle(const QByteArray &url, const QByteArray &body) {
    HttpRequest request = devicePost(url, body);
    request.direct = true;
    request.ownConnection = true;
    request.maxResponseBytes = 1024 * 1024;
    return request;
}

void TestHttpClient::ownConnectionIsNeverReusedNorResent() {
    // The peer keeps connections alive and drops the one that carries the second request: a
    // client that reused the first connection would see it closed under it and send the
    // request again on a new one.
    HostilePeer peer(HostilePeer::Behaviour::KeepAliveThenDrop);
    peer.reply = "first";
    const HttpResponse first = awaitSync(httpSend(deviceStyle(peer.url(), "one")));
    QCOMPARE(first.body, QByteArray("first"));
    // Closed by the client after the reply, although the peer offered to keep it.
    QTRY_COMPARE_WITH_TIMEOUT(peer.closedConnections, 1, 2000);

    QCOMPARE(failureOf(deviceStyle(peer.url(), "two")),
             std::optional(TransportErrorKind::ConnectionFailure));
    QTest::qWait(100); // a re-sent copy would arrive now
    QCOMPARE(peer.requests.size(), 2);
    QCOMPARE(peer.requests[0].body, QByteArray("one"));
    QCOMPARE(peer.requests[1].body, QByteArray("two"));
    QCOMPARE(peer.requests[1].connection, 2);
    QCOMPARE(peer.connections, 2);
}

void TestHttpClient::sharedConnectionIsKeptAlive() {
    // Requests that may share a connection (release check, analytics) still do.
    HostilePeer peer(HostilePeer::Behaviour::KeepAliveThenDrop);
    peer.dropAtRequest = 0;
    for (int i = 0; i < 3; ++i) {
        HttpRequest request = devicePost(peer.url(), "x");
        QCOMPARE(awaitSync(httpSend(request)).body, QByteArray("ok"));
    }
    QCOMPARE(peer.requests.size(), 3);
    QCOMPARE(peer.connections, 1);
}

void TestHttpClient::hostilePeers_data() {
    using B = HostilePeer::Behaviour;
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("cut");
    QTest::addColumn<TransportErrorKind>("kind");
    const auto row = [](const char *name, B behaviour, int cut, TransportErrorKind kind) {
        QTest::newRow(name) << int(behaviour) << cut << kind;
    };
    const qsizetype header = HostilePeer(B::CutResponse).fullResponse().indexOf("\r\n\r\n");
    row("nothing", B::Nothing, 0, TransportErrorKind::ConnectionFailure);
    row("HTTP/0.9", B::Http09, 0, TransportErrorKind::ConnectionFailure);
    row("half a status line", B::CutResponse, 6, TransportErrorKind::ConnectionFailure);
    row("status line only", B::CutResponse, 17, TransportErrorKind::ConnectionFailure);
    row("half a header", B::CutResponse, 30, TransportErrorKind::ConnectionFailure);
    row("header without its blank line", B::CutResponse, int(header) + 2,
        TransportErrorKind::ConnectionFailure);
    row("body cut short", B::CutResponse, int(header) + 5, TransportErrorKind::ConnectionFailure);
    row("huge announced body", B::HugeBody, 0, TransportErrorKind::Other);
    row("endless chunked body", B::EndlessChunked, 0, TransportErrorKind::Other);
    row("endless header", B::EndlessHeader, 0, TransportErrorKind::Other);
    row("redirect to another host", B::Redirect, 0, TransportErrorKind::BadStatus);
}

void TestHttpClient::hostilePeers() {
    QFETCH(int, behaviour);
    QFETCH(int, cut);
    QFETCH(TransportErrorKind, kind);
    HostilePeer peer{HostilePeer::Behaviour(behaviour)};
    peer.reply = "0123456789abcdef";
    peer.cutAfterBytes = cut;
    FakeHttpServer elsewhere;
    peer.location = elsewhere.url("/chochichaestli");
    QElapsedTimer clock;
    clock.start();
    try {
        const HttpResponse response = awaitSync(httpSend(deviceStyle(peer.url(), "abc")));
        requireSuccess(response);
        QFAIL(qPrintable("succeeded with " + response.body.left(40)));
    } catch (const TransportError &error) {
        QCOMPARE(error.kind(), kind);
    }
    QVERIFY2(clock.elapsed() < 3000, "the failure took far longer than its time-outs");
    QCOMPARE(peer.requests.size(), 1);
    QVERIFY(elsewhere.requests.isEmpty());
    // What the peer managed to push stays near the limit: the client stopped reading.
    QVERIFY2(peer.bytesStreamed < 16 * 1024 * 1024,
             qPrintable(QString::number(peer.bytesStreamed)));
}

void TestHttpClient::trickledReplyMeetsOneDeadline() {
    // One byte every 40 ms would take seconds; each byte arriving must not extend the wait.
    HostilePeer peer(HostilePeer::Behaviour::Trickle);
    peer.trickleInterval = 40ms;
    peer.reply = QByteArray(40, 'r');
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(failureOf(deviceStyle(peer.url(), "abc")),
             std::optional(TransportErrorKind::ReceiveTimeout));
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(peer.requests.size(), 1);

    // The same reply trickled fast enough arrives whole.
    HostilePeer quick(HostilePeer::Behaviour::Trickle);
    quick.trickleInterval = 1ms;
    quick.reply = "abc";
    HttpRequest request = deviceStyle(quick.url(), "abc");
    request.timeouts.receive = 5s;
    QCOMPARE(awaitSync(httpSend(request)).body, QByteArray("abc"));
}

void TestHttpClient::environmentProxy_data() {
    QTest::addColumn<bool>("direct");
    QTest::newRow("device request goes straight") << true;
    QTest::newRow("other request uses the proxy") << false;
}

void TestHttpClient::environmentProxy() {
    QFETCH(bool, direct);
    FakeHttpServer target;
    target.replyWith({200, "from target"});
    FakeHttpServer proxy;
    proxy.replyWith({200, "from proxy"});
    const QByteArray proxyUrl = proxy.url("");
    const QByteArray names[] = {"http_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"};
    for (const QByteArray &name : names)
        qputenv(name.constData(), proxyUrl);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    const auto restore = qScopeGuard([&] {
        for (const QByteArray &name : names)
            qunsetenv(name.constData());
    });
    HttpRequest request = devicePost(target.url("/chochichaestli"), "abc");
    request.direct = direct;
    const HttpResponse response = awaitSync(httpSend(request));
    if (direct) {
        QCOMPARE(response.body, QByteArray("from target"));
        QCOMPARE(target.requests.size(), 1);
        QVERIFY(proxy.requests.isEmpty());
        QVERIFY(target.requests[0].header("Proxy-Connection").isEmpty());
    } else {
        QCOMPARE(response.body, QByteArray("from proxy"));
        QVERIFY(target.requests.isEmpty());
        QCOMPARE(proxy.requests.size(), 1);
        QCOMPARE(proxy.requests[0].path, target.url("/chochichaestli"));
    }
}

void TestHttpClient::outcomeArrivesFromTheEventLoop_data() {
    QTest::addColumn<int>("peer"); // 0 answers, 1 refuses, 2 a scheme the client does not speak
    QTest::addColumn<int>("kind"); // -1 answered, else a TransportErrorKind
    QTest::newRow("answered") << 0 << -1;
    QTest::newRow("connection refused") << 1 << int(TransportErrorKind::ConnectionFailure);
    QTest::newRow("scheme not allowed") << 2 << int(TransportErrorKind::Other);
}

void TestHttpClient::outcomeArrivesFromTheEventLoop() {
    // The engine begins the transfer within start(); whatever ends there at once (a refused
    // connection, a URL it will not use) still reaches the caller from the event loop, never
    // from inside start(), where the caller is not yet waiting for it.
    QFETCH(int, peer);
    QFETCH(int, kind);
    FakeHttpServer server;
    server.replyWith({200, "ok"});
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QByteArray url = peer == 0 ? server.url()
                           : peer == 1
                               ? "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/"
                               : "ftp://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/";
    closed.close();
    auto exchange = httpSend(deviceStyle(url, "abc"));
    QVERIFY2(!exchange.isReady(), "the outcome arrived inside the call");
    try {
        const HttpResponse response = awaitSync(std::move(exchange));
        QCOMPARE(kind, -1);
        QCOMPARE(response.body, QByteArray("ok"));
    } catch (const TransportError &error) {
        QCOMPARE(int(error.kind()), kind);
    }
}

void TestHttpClient::nextExchangesAfterAnEnding_data() {
    QTest::addColumn<int>("ending");
    QTest::addColumn<TransportErrorKind>("kind");
    // How the first exchange ends, and so what its socket was watched for when it went.
    QTest::newRow("receive time-out, reading") << 0 << TransportErrorKind::ReceiveTimeout;
    QTest::newRow("connect time-out, writing") << 1 << TransportErrorKind::ConnectTimeout;
    QTest::newRow("refused") << 2 << TransportErrorKind::ConnectionFailure;
    QTest::newRow("reply cut short") << 3 << TransportErrorKind::ConnectionFailure;
}

void TestHttpClient::nextExchangesAfterAnEnding() {
    // Each new socket takes the lowest free descriptor number, mostly the one the socket before
    // it had. Whatever watched the old socket must watch the new one as it needs (writable while
    // connecting, then readable), and must not lose a socket of another exchange still waiting.
    QFETCH(int, ending);
    QFETCH(TransportErrorKind, kind);
    // Answers late: its socket waits, watched for reading, through all that follows.
    FakeHttpServer late;
    late.replyDelay = 700ms;
    late.replyWith({200, "late"});
    HttpRequest lateRequest = deviceStyle(late.url(), "waits");
    lateRequest.timeouts = {5s, 5s, 5s};
    auto pending = httpSend(lateRequest);

    Mute mute;
    BlackHole hole;
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/";
    closed.close();
    HostilePeer cut(HostilePeer::Behaviour::CutResponse);
    cut.reply = "0123456789";
    cut.cutAfterBytes = 30;
    const QByteArray urls[] = {
        mute.url(), "http://127.0.0.1:" + QByteArray::number(hole.port) + "/", refused, cut.url()};
    QCOMPARE(failureOf(deviceStyle(urls[ending], "ends")), std::optional(kind));

    FakeHttpServer good;
    good.respond = [](const FakeHttpServer::Request &request) {
        return FakeHttpServer::Response{200, request.body};
    };
    for (int i = 0; i < 3; ++i) {
        const QByteArray body = "next " + QByteArray::number(i);
        HttpRequest request = deviceStyle(good.url(), body);
        request.timeouts = {2s, 2s, 2s};
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(awaitSync(httpSend(request)).body, body);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }
    QCOMPARE(awaitSync(std::move(pending)).body, QByteArray("late"));
}

// The child's side of applicationEndsMidExchange: an exchange that waits for a reply when the
// application ends. Prints whether the waiting coroutine went on.
int endMidExchange(int argc, char *argv[]) {
    bool resumed = false;
    {
        QCoreApplication app(argc, argv);
        Mute mute;
        HttpRequest request = deviceStyle(mute.url(), "abc");
        request.timeouts = {5s, 5s, 60s};
        auto exchange = [&resumed](HttpRequest request) -> QCoro::Task<> {
            try {
                co_await httpSend(std::move(request));
            } catch (const TransportError &) {
            }
            resumed = true;
        }(std::move(request));
        QTimer::singleShot(200, &app, &QCoreApplication::quit);
        app.exec();
    }
    std::printf("%s\n", resumed ? "resumed" : "not resumed");
    return 0;
}

void TestHttpClient::applicationEndsMidExchange() {
    // The application object goes while an exchange waits: the engine ends its transfers with
    // it, and nothing that waits for them runs while the application is being torn down.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The coroutine that never goes on is left behind on purpose.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end-mid-exchange")});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("not resumed"));
}

int main(int argc, char *argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--end-mid-exchange") == 0)
        return endMidExchange(argc, argv);
    QCoreApplication app(argc, argv);
    TestHttpClient test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_httpclient.moc"

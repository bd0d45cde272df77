#include "awaitsync.h"
#include "base/errors.h"
#include "fakehttpserver.h"
#include "net/httpclient.h"

#include <QElapsedTimer>
#include <QtTest>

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

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsExactlyTheCallersHeaders();
    void getSendsNoClientDefaults();
    void returnsStatusAndBodyAndFlagsBadStatus();
    void failureKinds_data();
    void failureKinds();
    void connectTimeout();
    void sendTimeout();
    void overlappingRequestsAreIndependent();
};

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

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"

/*
 * Accepts loopback connections through a read notifier on the listening socket, gives each
 * accepted socket its own notifier, and parses a request once its header and announced body have
 * arrived. Connection objects stay in m_connections until the server is destroyed, even after
 * close(), so the raw pointers captured by the read lambdas stay valid. status, body and silent
 * are read when answering, so a test may change them between requests.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// A loopback HTTP server on plain sockets and the Qt event loop, for suites that link no
// QtNetwork: records each request and answers all of them with one status and body (or not at
// all while `silent`).
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    LoopbackHttpServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 16);
        // The zeroed address has port 0, so the system picks a free port; getsockname then reads
        // the one it chose.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_accept = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
        QObject::connect(m_accept.get(), &QSocketNotifier::activated, [this] { accept(); });
    }
    ~LoopbackHttpServer() {
        for (auto &connection : m_connections)
            connection->close();
        // The notifier goes before its descriptor is closed.
        m_accept.reset();
        ::close(m_listener);
    }
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }

    int status = 200;
    QByteArray body;
    bool silent = false;
    QList<Request> requests;

private:
    struct Connection {
        int fd = -1;
        QByteArray buffer;
        std::unique_ptr<QSocketNotifier> notifier;

        // A second call does nothing: fd -1 marks a closed connection.
        void close() {
            if (fd < 0)
                return;
            // The notifier may be the one whose signal is running: disable it, delete it later.
            notifier->setEnabled(false);
            ::close(fd);
            fd = -1;
        }
    };

    void accept() {
        for (;;) {
            // The listener is non-blocking, so this accepts until nothing is pending (fd < 0); one
            // notification may cover several connections.
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            auto connection = std::make_unique<Connection>();
            connection->fd = fd;
            connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            Connection *raw = connection.get();
            QObject::connect(raw->notifier.get(), &QSocketNotifier::activated,
                             [this, raw] { read(raw); });
            m_connections.push_back(std::move(connection));
        }
    }

    void read(Connection *connection) {
        char chunk[4096];
        // Drains the non-blocking socket until recv reports nothing more (< 0); 0 means the client
        // closed its end.
        for (;;) {
            const ssize_t got = ::recv(connection->fd, chunk, sizeof chunk, 0);
            if (got == 0) {
                connection->close();
                return;
            }
            if (got < 0)
                break;
            connection->buffer.append(chunk, got);
        }
        const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        // Lowering the line matches the header name in any case; mid(15) skips "content-length:",
        // so "Content-Length: 12\r" gives 12 after trimming.
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The buffer keeps what has arrived, and the next notification tries again.
        if (connection->buffer.size() < end + 4 + length)
            return;
        request.body = connection->buffer.mid(end + 4, length);
        // Clearing drops any bytes past this request; unless silent, the connection then closes,
        // so each connection carries one answered request.
        connection->buffer.clear();
        requests.append(request);
        if (silent)
            return;
        const QByteArray response = "HTTP/1.1 " + QByteArray::number(status) +
                                    " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                    QByteArray::number(body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body;
        ::send(connection->fd, response.constData(), size_t(response.size()), MSG_NOSIGNAL);
        connection->close();
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_accept;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

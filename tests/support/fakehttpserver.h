/*
 * Listens on a free loopback port and, for each accepted socket, gathers bytes in a per-socket
 * buffer until the headers and a body of Content-Length bytes have arrived. It then parses them
 * into a Request, appends it to `requests` and, unless the mode is Silent, writes the Response
 * from `respond` at once or after `replyDelay`. Accepted sockets are children of the server, so
 * they are destroyed with it. `mode` is checked when a connection is accepted and again when its
 * request is complete, so a test should set it before the client connects.
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>

// A loopback HTTP server for tests: records every request it reads and answers each with what
// `respond` returns, after `replyDelay` (or not at all, when the mode says so).
// Plain QObject without signals, so that it needs no moc: tests wait with QTRY_* on `requests`.
class FakeHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers; // as received, in order
        QByteArray body;
        qint64 receivedMs = 0; // since the server started

        // Case-insensitive lookup that returns the first matching header's value, or an empty
        // array when no header matches.
        QByteArray header(const QByteArray &name) const {
            for (const auto &[key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            return {};
        }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    enum class Mode {
        Answer,    // answer every request with respond()
        Silent,    // read the request, never answer
        NeverRead, // accept the connection, never read from it
    };

    explicit FakeHttpServer(QObject *parent = nullptr)
        : QObject(parent) {
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
        // Port 0 lets the system choose a free port, which port() then reports; if listening
        // fails, isListening() returns false.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    QByteArray url(const QByteArray &path = "/") const {
        return "http://127.0.0.1:" + QByteArray::number(port()) + path;
    }

    // Answers every request from now on with `response`.
    void replyWith(const Response &response) {
        // The response is captured by value, so later changes to the caller's object do not change
        // the replies.
        respond = [response](const Request &) { return response; };
    }

    Mode mode = Mode::Answer;
    std::chrono::milliseconds replyDelay{0};
    std::function<Response(const Request &)> respond = [](const Request &) { return Response{}; };
    QList<Request> requests;

private:
    void accept() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // No readyRead handler is connected and the read buffer is capped at one byte, so the
            // request stays unread while the connection is held open.
            if (mode == Mode::NeverRead) {
                socket->setReadBufferSize(1);
                continue;
            }
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket) {
        // The buffer outlives a single readyRead call, because a request can arrive in several
        // pieces.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        // Splitting on '\n' and trimming each line also drops the '\r' of each CRLF line ending.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon);
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The body starts right after the blank line. For example, with end = 100 and
        // Content-Length 5, the request is complete only once 109 bytes are buffered.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        request.receivedMs = m_clock.elapsed();
        // Bytes beyond this body are dropped together with the buffer.
        m_buffers.remove(socket);
        requests.append(request);
        if (mode == Mode::Silent)
            return;
        // respond() runs as soon as the request is read, not when the delayed answer is sent.
        const Response response = respond(request);
        if (replyDelay.count() > 0) {
            // The server is the timer's context, so a pending answer is dropped with the server;
            // the QPointer skips the answer if the socket was deleted in the meantime.
            QPointer<QTcpSocket> later(socket);
            QTimer::singleShot(replyDelay, this, [this, later, response] {
                if (later)
                    answer(later, response);
            });
        } else {
            answer(socket, response);
        }
    }

    void answer(QTcpSocket *socket, const Response &response) {
        // Connection: close and the disconnect that follows mark the end of the reply, so a client
        // needs no keep-alive handling.
        socket->write("HTTP/1.1 " + QByteArray::number(response.status) +
                      " X\r\nContent-Type: " + response.contentType +
                      "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + response.body);
        socket->disconnectFromHost();
    }

    QElapsedTimer m_clock;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

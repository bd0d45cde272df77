#pragma once

#include "fakehttpserver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// A loopback HTTP peer that behaves the way unlucky networks and damaged monitors do, for the
// transport's tests. Every request it reads is recorded (with the connection it came on); what
// follows depends on `behaviour`. Unlike FakeHttpServer it can keep connections alive, so a
// client that reuses them is seen doing so.
// Plain QObject without signals, so that it needs no moc: tests wait with QTRY_* on its fields.
class HostilePeer : public QObject {
public:
    enum class Behaviour {
        // Answers `reply` with "Connection: keep-alive" and keeps the connection open; upon the
        // request numbered `dropAtRequest` (1-based, counted over all connections) it closes
        // that connection without answering.
        KeepAliveThenDrop,
        // Sends the header at once, then the body one byte every `trickleInterval`.
        Trickle,
        // Announces a body of `announcedBytes` and sends bytes until the client goes.
        HugeBody,
        // A chunked body whose chunks never end.
        EndlessChunked,
        // Header lines that never end.
        EndlessHeader,
        // Only the first `cutAfterBytes` bytes of the response, then closes.
        CutResponse,
        // The body alone, without status line or header (HTTP/0.9), then closes.
        Http09,
        // Closes as soon as the request has arrived.
        Nothing,
        // 302 to `location`.
        Redirect,
    };

    struct Request : FakeHttpServer::Request {
        int connection = 0; // 1-based number of the connection it arrived on
    };

    explicit HostilePeer(Behaviour behaviour, QObject *parent = nullptr)
        : QObject(parent)
        , behaviour(behaviour) {
        connect(&m_server, &QTcpServer::newConnection, this, &HostilePeer::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    QByteArray url(const QByteArray &path = "/") const {
        return "http://127.0.0.1:" + QByteArray::number(port()) + path;
    }

    // The complete response this peer would send for a request (used whole, cut or trickled).
    QByteArray fullResponse() const {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(reply.size()) +
               (behaviour == Behaviour::KeepAliveThenDrop ? "\r\nConnection: keep-alive"
                                                          : "\r\nConnection: close") +
               "\r\n\r\n" + reply;
    }

    Behaviour behaviour;
    QByteArray reply = "ok";
    int dropAtRequest = 2;
    std::chrono::milliseconds trickleInterval{50};
    qint64 announcedBytes = qint64(1) << 40;
    qsizetype cutAfterBytes = 0;
    QByteArray location;

    QList<Request> requests;
    int connections = 0;
    // Connections the client closed (or that this peer closed), counted when noticed.
    int closedConnections = 0;
    // Bytes written by the streaming behaviours, over all connections.
    qint64 bytesStreamed = 0;

private:
    void accept() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            const int number = ++connections;
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, number] { read(socket, number); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                ++closedConnections;
                m_timers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket *socket, int connection) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        while (true) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            request.connection = connection;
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
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            requests.append(request);
            respond(socket);
        }
    }

    void respond(QTcpSocket *socket) {
        switch (behaviour) {
        case Behaviour::KeepAliveThenDrop:
            if (requests.size() == dropAtRequest)
                socket->abort();
            else
                socket->write(fullResponse());
            return;
        case Behaviour::Trickle: {
            const QByteArray response = fullResponse();
            const qsizetype header = response.indexOf("\r\n\r\n") + 4;
            socket->write(response.left(header));
            trickle(socket, response.mid(header));
            return;
        }
        case Behaviour::HugeBody:
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                          QByteArray::number(announcedBytes) + "\r\n\r\n");
            stream(socket, QByteArray(64 * 1024, 'x'));
            return;
        case Behaviour::EndlessChunked:
            socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            stream(socket, "4000\r\n" + QByteArray(0x4000, 'y') + "\r\n");
            return;
        case Behaviour::EndlessHeader:
            socket->write("HTTP/1.1 200 OK\r\n");
            stream(socket, "X-Filler: " + QByteArray(1000, 'z') + "\r\n");
            return;
        case Behaviour::CutResponse:
            socket->write(fullResponse().left(cutAfterBytes));
            socket->disconnectFromHost();
            return;
        case Behaviour::Http09:
            socket->write(reply);
            socket->disconnectFromHost();
            return;
        case Behaviour::Nothing:
            socket->disconnectFromHost();
            return;
        case Behaviour::Redirect:
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + location +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
    }

    void trickle(QTcpSocket *socket, const QByteArray &response) {
        auto *timer = new QTimer(socket);
        m_timers.insert(socket, timer);
        auto position = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, response, position] {
            if (*position >= response.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(response.mid((*position)++, 1));
        });
        timer->start(trickleInterval);
    }

    // Writes `piece` again and again for as long as the client reads, keeping little queued.
    void stream(QTcpSocket *socket, const QByteArray &piece) {
        const auto topUp = [this, socket, piece] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * piece.size()) {
                socket->write(piece);
                bytesStreamed += piece.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        topUp();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, QPointer<QTimer>> m_timers;
};

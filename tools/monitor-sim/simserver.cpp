/*
 * Serves the simulated monitor over HTTP: accepts TCP connections, parses one request per
 * connection, decrypts its body into an envelope, lets MonitorState carry it out and sends the
 * encrypted reply, closing the connection after each answer. Configured faults, either for every
 * request or for one operation, refuse or hang the connection, answer 500, or send garbage,
 * non-JSON or delayed replies. Connection objects are direct children of the server and own their
 * sockets, so both a disconnect and stop() dispose of them. Once the monitor reports its access
 * point off, the listener closes unless keepAccessPoint is set.
 */
#include "simserver.h"

#include "console.h"
#include "envelope.h"
#include "monitorstate.h"
#include "secrets.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

// One client connection: its socket, the request being read, and whether it was answered.
class SimServer::Connection : public QObject {
public:
    // The connection takes ownership of the socket, so deleting the connection deletes the socket;
    // the peer text is built while the socket is still connected, for log lines.
    Connection(QTcpSocket *socket, QObject *parent)
        : QObject(parent)
        , socket(socket)
        , peer(QStringLiteral("%1:%2")
                   .arg(socket->peerAddress().toString())
                   .arg(socket->peerPort())) {
        socket->setParent(this);
    }

    QTcpSocket *socket;
    const QString peer;
    HttpRequestParser parser;
    // Keeps a 100 Continue to at most one per connection.
    bool continueSent = false;
    // Set once the request was parsed or rejected; later bytes are read and thrown away.
    bool requestRead = false;
};

namespace {

// Every answer closes the connection; 405 also names POST as the allowed method.
void respond(QTcpSocket *socket, int status, const QByteArray &body,
             const QByteArray &contentType = "application/octet-stream") {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) +
                      "\r\nContent-Type: " + contentType +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (status == 405)
        head += "Allow: POST\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
    // Pending bytes are written before the close, and the resulting disconnected signal deletes
    // the connection.
    socket->disconnectFromHost();
}

QString printable(const Json &message) {
    // Invalid UTF-8 in a string is replaced while dumping instead of throwing, so printing never
    // fails.
    return QString::fromStdString(
        maskedForPrinting(message).dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

SimServer::SimServer(MonitorState &monitor, const AesParams &aes, const ServerOptions &options,
                     QObject *parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_aes(aes)
    , m_options(options) {
    connect(&m_server, &QTcpServer::newConnection, this, &SimServer::acceptConnections);
}

// For a general Refuse fault the port is bound and its address recorded, then the listener is
// closed at once: start still succeeds but clients are refused.
bool SimServer::start(const QHostAddress &address, quint16 port) {
    if (!m_server.listen(address, port)) {
        m_errorString = m_server.errorString();
        return false;
    }
    m_address = m_server.serverAddress();
    m_port = m_server.serverPort();
    const Fault *general = generalFault(m_options.faults);
    if (general && general->mode == Fault::Mode::Refuse)
        m_server.close();
    return true;
}

void SimServer::stop() {
    m_server.close();
    // abort drops unsent data rather than waiting for it.
    for (Connection *connection : findChildren<Connection *>(Qt::FindDirectChildrenOnly)) {
        connection->socket->abort();
        delete connection;
    }
}

void SimServer::acceptConnections() {
    // One newConnection signal can stand for several pending connections, so all are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new Connection(socket, this);
        connect(socket, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, connection,
                [this, connection] { read(connection); });
    }
}

void SimServer::read(Connection *connection) {
    const QByteArray data = connection->socket->readAll();
    if (connection->requestRead)
        return;
    const auto status = connection->parser.feed(data);
    if (status == HttpRequestParser::Status::Failed) {
        connection->requestRead = true;
        answerError(connection, connection->parser.errorStatus(), connection->parser.errorReason());
        return;
    }
    // A 100 Continue goes out only after the head is parsed, only if the client asked, and only
    // while the body is still incomplete.
    if (status == HttpRequestParser::Status::NeedMore && connection->parser.headComplete() &&
        connection->parser.expectsContinue() && !connection->continueSent) {
        connection->continueSent = true;
        connection->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (status == HttpRequestParser::Status::Complete) {
        connection->requestRead = true;
        handle(connection, connection->parser.request());
    }
}

void SimServer::handle(Connection *connection, const IncomingRequest &request) {
    if (request.target != endpoint) {
        answerError(connection, 404,
                    QStringLiteral("no page at %1").arg(QString::fromLatin1(request.target)));
        return;
    }
    if (request.method != "POST") {
        answerError(
            connection, 405,
            QStringLiteral("method %1 is not allowed").arg(QString::fromLatin1(request.method)));
        return;
    }
    // A general fault that does not carry out the request stops it before decryption.
    if (const Fault *fault = generalFault(m_options.faults); fault && !fault->carriesOut()) {
        applyFault(connection, *fault);
        return;
    }

    std::string text;
    try {
        text = decryptBody(request.body, m_aes);
    } catch (const std::exception &error) {
        answerError(connection, 400,
                    QStringLiteral("the body cannot be decrypted: %1")
                        .arg(QString::fromUtf8(error.what())));
        return;
    }
    Envelope envelope;
    try {
        envelope = parseEnvelope(text);
    } catch (const BadRequest &error) {
        answerError(connection, 400, QString::fromUtf8(error.what()));
        return;
    }
    if (m_options.verbose)
        printOut(labelled(QStringLiteral("request from %1: %2")
                              .arg(connection->peer, printable(envelope.message))));

    // A fault that carries out the request lets the monitor change its state first and only alters
    // the reply.
    const Fault *fault = faultFor(m_options.faults, envelope.operation);
    if (fault && !fault->carriesOut()) {
        applyFault(connection, *fault);
        return;
    }
    Json reply;
    QByteArray body;
    try {
        reply = m_monitor.handle(envelope);
        // Encryption sits inside the try, so its failure also becomes a 500.
        body = encryptBody(reply.dump(), m_aes);
    } catch (const BadRequest &error) {
        answerError(connection, 400, QString::fromUtf8(error.what()));
        return;
    } catch (const std::exception &error) {
        // The state file could not be written, or a hand-edited one holds a value of an
        // unexpected shape.
        answerError(connection, 500, QString::fromUtf8(error.what()));
        return;
    }
    if (m_options.verbose)
        printOut(
            labelled(QStringLiteral("reply to %1: %2").arg(connection->peer, printable(reply))));
    // The reply is sent before the access point goes off, so the request that turned it off is
    // still answered; closing the listener leaves open connections alone.
    sendReply(connection, fault, body);
    if (!m_monitor.accessPointOn())
        switchAccessPointOff();
}

void SimServer::applyFault(Connection *connection, const Fault &fault) {
    switch (fault.mode) {
    case Fault::Mode::Refuse:
        // No response is sent; deleting the connection also deletes its socket.
        connection->socket->abort();
        connection->deleteLater();
        break;
    case Fault::Mode::Hang:
        // The connection stays open and unanswered until the client gives up.
        break;
    case Fault::Mode::Status500:
        respond(connection->socket, 500, "internal error\n", "text/plain");
        break;
    default:
        break;
    }
}

void SimServer::sendReply(Connection *connection, const Fault *fault, const QByteArray &body) {
    if (!fault) {
        respond(connection->socket, 200, body);
        return;
    }
    switch (fault->mode) {
    case Fault::Mode::Garbage: {
        // Two whole blocks and a few bytes: no cipher can take that.
        QByteArray garbage(32 + QRandomGenerator::global()->bounded(1, 16), Qt::Uninitialized);
        for (char &byte : garbage)
            byte = char(QRandomGenerator::global()->bounded(256));
        respond(connection->socket, 200, garbage);
        break;
    }
    case Fault::Mode::NotJson:
        // Decrypts cleanly but is not JSON.
        respond(connection->socket, 200, encryptBody("ERR busy, try again later", m_aes));
        break;
    case Fault::Mode::Slow:
        // The timer belongs to the connection, so it is dropped if the client disconnects first.
        QTimer::singleShot(fault->delayMs, connection,
                           [connection, body] { respond(connection->socket, 200, body); });
        break;
    default:
        respond(connection->socket, 200, body);
        break;
    }
}

void SimServer::answerError(Connection *connection, int status, const QString &reason) {
    // Every error is printed to standard error with the peer and answered as plain text.
    printErr(labelled(QStringLiteral("%1 for %2: %3").arg(status).arg(connection->peer, reason)));
    respond(connection->socket, status, reason.toUtf8() + '\n', "text/plain; charset=utf-8");
}

void SimServer::switchAccessPointOff() {
    // Reported and acted on only for the first request that finds the access point off.
    if (m_accessPointReported)
        return;
    m_accessPointReported = true;
    if (m_options.keepAccessPoint) {
        printOut(labelled(QStringLiteral("access point off; still answering (--keep-ap)")));
        return;
    }
    m_server.close();
    printOut(labelled(QStringLiteral("access point off; no longer accepting connections")));
}

QString SimServer::labelled(const QString &line) const {
    // An empty label leaves lines unprefixed.
    return m_options.label.isEmpty() ? line : m_options.label + QStringLiteral(": ") + line;
}

#pragma once

#include "faults.h"
#include "httpparser.h"
#include "net/cipher.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class MonitorState;
class QTcpSocket;

struct ServerOptions {
    QList<Fault> faults;
    // Keep answering after "dapoff" instead of closing the listening socket.
    bool keepAccessPoint = false;
    // Print every decrypted request and reply, secrets masked.
    bool verbose = false;
    // Put in front of every line the server prints (a fleet names the monitor).
    QString label;
};

// The monitor's web server: one POST to "/chochichaestli" per connection, bodies encrypted
// with the monitors' key and vector, every request answered on the event loop and the
// connection closed after the reply. Malformed input is answered with an error status and a
// line on standard error; nothing a client sends stops the server.
class SimServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char *endpoint = "/chochichaestli";

    SimServer(MonitorState &monitor, const AesParams &aes, const ServerOptions &options,
              QObject *parent = nullptr);

    // Opens the listening socket (port 0 picks a free one). When a fault refuses every
    // connection, the socket is only opened to learn the port and closed again at once.
    // Returns false, with errorString(), when the address cannot be used.
    bool start(const QHostAddress &address, quint16 port);
    // Closes the listening socket and drops every open connection without a reply, as when
    // the client leaves the monitor's network. start() opens it again.
    void stop();
    bool isListening() const { return m_server.isListening(); }
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_errorString; }

private:
    class Connection;

    void acceptConnections();
    void read(Connection *connection);
    void handle(Connection *connection, const IncomingRequest &request);
    void applyFault(Connection *connection, const Fault &fault);
    void sendReply(Connection *connection, const Fault *fault, const QByteArray &body);
    // Answers with an error status and a text body, and says so on standard error.
    void answerError(Connection *connection, int status, const QString &reason);
    void switchAccessPointOff();
    QString labelled(const QString &line) const;

    MonitorState &m_monitor;
    AesParams m_aes;
    ServerOptions m_options;
    QTcpServer m_server;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_errorString;
    bool m_accessPointReported = false;
};

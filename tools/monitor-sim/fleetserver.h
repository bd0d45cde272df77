#pragma once

#include "fleet.h"
#include "net/cipher.h"
#include "simserver.h"

#include <QHash>
#include <QHostAddress>
#include <QLocalServer>
#include <QObject>

#include <memory>
#include <vector>

class QLocalSocket;

struct FleetOptions {
    // One state file per monitor, "<udid>.json", in this directory; empty: in memory.
    QString stateDirectory;
    MonitorBehaviour behaviour;
    // Faults of every monitor, after its own.
    QList<Fault> faults;
    bool keepAccessPoint = false;
    bool verbose = false;
};

// A building's monitors behind one address. As on a site, only the monitor whose access point
// the laptop has joined answers, and before any join nobody does (connections are refused).
// Which one is in reach is set through the reach control, a local socket that the
// NetworkManager stand-in talks to; each request is one line and gets one line back:
//
//   fleet          -> a JSON list: {"ap", "udid", "model", "firmware", "mac", "ap_on"} each
//   reach NAME     -> "ok" once the monitor opening access point NAME answers on the address,
//                     "error ..." when no monitor opens it or it has switched it off
//   reach          -> "ok" once nobody answers any more
class FleetServer : public QObject {
    Q_OBJECT
public:
    // Loads every monitor's state. Throws std::runtime_error when a state file cannot be read
    // or written.
    FleetServer(QList<FleetMonitor> monitors, const AesParams &aes, const FleetOptions &options,
                QObject *parent = nullptr);
    ~FleetServer() override;

    // Learns the port (0 picks a free one) and opens the reach control at `controlPath`.
    // Returns false, with errorString(), when either cannot be used.
    bool start(const QHostAddress &address, quint16 port, const QString &controlPath);
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_errorString; }
    qsizetype size() const { return qsizetype(m_members.size()); }

    // Lets the monitor that opens `apName` answer from now on, and nobody else; an empty name
    // lets nobody answer. Returns an empty text, or what keeps that monitor from answering.
    QString reach(const QString &apName);
    // The "fleet" list.
    Json describe() const;

private:
    struct Member;

    void acceptControl();
    void readControl(QLocalSocket *socket);
    QByteArray answer(const QByteArray &line);
    void leaveCurrent();

    std::vector<std::unique_ptr<Member>> m_members;
    QHash<QString, int> m_byApName;
    AesParams m_aes;
    FleetOptions m_options;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_errorString;
    int m_inReach = -1;
    QLocalServer m_control;
};

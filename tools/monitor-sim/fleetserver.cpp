/*
 * Runs a fleet of simulated monitors behind one address and port, with at most one of them
 * answering at a time. The constructor loads every MonitorState and indexes the members by
 * access-point name. start fixes the port and opens the local control socket. Control lines arrive
 * through acceptControl and readControl, and answer turns each into a fleet listing or a reach
 * call. reach stops the current member's SimServer through leaveCurrent and starts the chosen one
 * on the stored address and port. m_inReach holds the index of the answering member, or -1 for
 * none.
 */
#include "fleetserver.h"

#include "console.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTcpServer>

#include <stdexcept>
#include <sys/stat.h>

namespace {

// A control line longer than this is not one of ours.
constexpr qsizetype kMaxControlLine = 4096;

} // namespace

// Each member owns its state, and its server is built on a reference to that state. server is
// declared after state, so it is destroyed first.
struct FleetServer::Member {
    FleetMonitor monitor;
    QString apName;
    std::unique_ptr<MonitorState> state;
    // Made the first time the monitor comes in reach.
    std::unique_ptr<SimServer> server;
};

FleetServer::FleetServer(QList<FleetMonitor> monitors, const AesParams &aes,
                         const FleetOptions &options, QObject *parent)
    : QObject(parent)
    , m_aes(aes)
    , m_options(options) {
    m_members.reserve(size_t(monitors.size()));
    for (FleetMonitor &monitor : monitors) {
        auto member = std::make_unique<Member>();
        member->apName = monitor.apName();
        // Example: the directory "/tmp/fleet" and udid "m1" give "/tmp/fleet/m1.json". With no
        // directory the path stays empty.
        const QString stateFile =
            m_options.stateDirectory.isEmpty()
                ? QString()
                : QDir(m_options.stateDirectory).filePath(monitor.identity.udid + ".json");
        member->state =
            std::make_unique<MonitorState>(monitor.identity, m_options.behaviour, stateFile);
        // This line and the two above run before the move below, because they read the monitor
        // that the move empties.
        member->state->load(monitor.configuration);
        member->monitor = std::move(monitor);
        // The index is taken before push_back, so it equals the member's position in m_members.
        m_byApName.insert(member->apName, int(m_members.size()));
        m_members.push_back(std::move(member));
    }
    connect(&m_control, &QLocalServer::newConnection, this, &FleetServer::acceptControl);
}

FleetServer::~FleetServer() {
    m_control.close();
}

bool FleetServer::start(const QHostAddress &address, quint16 port, const QString &controlPath) {
    // The port is learnt once and kept: whichever monitor comes in reach answers on it.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe only learns the port and is then closed;
    // each member's SimServer later listens on this same address and port.
    if (!probe.listen(address, port)) {
        m_errorString = probe.errorString();
        return false;
    }
    m_address = probe.serverAddress();
    m_port = probe.serverPort();
    probe.close();

    // A socket left by an earlier run is replaced; anything else at that path is left alone.
    struct stat info;
    const QByteArray nativePath = QFile::encodeName(controlPath);
    // lstat does not follow a symbolic link, so a link at the path counts as not a socket and is
    // left in place.
    if (::lstat(nativePath.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            m_errorString = QStringLiteral("%1 exists and is not a socket").arg(controlPath);
            return false;
        }
        QLocalServer::removeServer(controlPath);
    }
    // Restricts the socket to the user running the process.
    m_control.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_control.listen(controlPath)) {
        m_errorString = QStringLiteral("cannot open the reach control %1: %2")
                            .arg(controlPath, m_control.errorString());
        return false;
    }
    return true;
}

QString FleetServer::reach(const QString &apName) {
    if (apName.isEmpty()) {
        // The message is printed only when someone was in reach, so repeating "reach" stays quiet.
        if (m_inReach >= 0)
            printOut(QStringLiteral("nobody in reach"));
        leaveCurrent();
        return {};
    }
    const int index = m_byApName.value(apName, -1);
    if (index < 0)
        return QStringLiteral("no monitor of the fleet opens the access point %1").arg(apName);
    Member &member = *m_members[size_t(index)];
    // Also when it is the one in reach: its access point went off under the laptop.
    if (!member.state->accessPointOn()) {
        leaveCurrent();
        return QStringLiteral("%1 has switched its access point off").arg(apName);
    }
    // The monitor is already answering, so nothing is stopped or restarted.
    if (index == m_inReach)
        return {};
    // The previous member stops before the new one listens, since both use the same port.
    leaveCurrent();
    // A server is created on the member's first reach and kept, so later reaches reuse it.
    if (!member.server) {
        ServerOptions options;
        // The member's own faults come first, so faultFor and generalFault prefer them over the
        // fleet-wide ones.
        options.faults = member.monitor.faults + m_options.faults;
        options.keepAccessPoint = m_options.keepAccessPoint;
        options.verbose = m_options.verbose;
        options.label = apName;
        member.server = std::make_unique<SimServer>(*member.state, m_aes, options);
    }
    // On failure m_inReach is already -1 from leaveCurrent, so nobody answers.
    if (!member.server->start(m_address, m_port))
        return QStringLiteral("cannot listen for %1: %2").arg(apName, member.server->errorString());
    m_inReach = index;
    printOut(QStringLiteral("in reach: %1 (udid %2)").arg(apName, member.monitor.identity.udid));
    return {};
}

void FleetServer::leaveCurrent() {
    if (m_inReach < 0)
        return;
    Member &member = *m_members[size_t(m_inReach)];
    // stop keeps the server object, so a later reach restarts the same one.
    if (member.server)
        member.server->stop();
    m_inReach = -1;
}

// The entries follow the order in which the monitors were given.
Json FleetServer::describe() const {
    Json list = Json::array();
    for (const auto &member : m_members) {
        const MonitorIdentity &identity = member->monitor.identity;
        Json entry = Json::object();
        entry["ap"] = member->apName.toStdString();
        entry["udid"] = identity.udid.toStdString();
        entry["model"] = identity.model.toStdString();
        entry["firmware"] = identity.firmware.toStdString();
        entry["mac"] = identity.mac.toStdString();
        entry["ap_on"] = member->state->accessPointOn();
        list.push_back(std::move(entry));
    }
    return list;
}

void FleetServer::acceptControl() {
    // Takes every pending connection. Each socket deletes itself once its client disconnects.
    while (QLocalSocket *socket = m_control.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readControl(socket); });
    }
}

void FleetServer::readControl(QLocalSocket *socket) {
    while (socket->canReadLine()) {
        // At most kMaxControlLine + 1 bytes are read, so a request of up to kMaxControlLine bytes
        // plus its newline fits. A longer one comes back without a newline and ends the
        // connection.
        QByteArray line = socket->readLine(kMaxControlLine + 1);
        if (!line.endsWith('\n')) {
            socket->write("error line too long\n");
            socket->disconnectFromServer();
            return;
        }
        line.chop(1);
        // CRLF line ends are accepted as well.
        if (line.endsWith('\r'))
            line.chop(1);
        socket->write(answer(line) + '\n');
    }
    // What is left is a line longer than any request or one still on its way.
    if (socket->bytesAvailable() > kMaxControlLine) {
        socket->write("error line too long\n");
        socket->disconnectFromServer();
    }
}

QByteArray FleetServer::answer(const QByteArray &line) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (text == QLatin1String("fleet"))
        return QByteArray::fromStdString(describe().dump());
    // "reach" alone gives an empty name after mid(5) and trimming, which means nobody. "reachX"
    // matches neither test and falls through to the unknown-command answer.
    if (text == QLatin1String("reach") || text.startsWith(QLatin1String("reach "))) {
        const QString problem = reach(text.mid(5).trimmed());
        if (problem.isEmpty())
            return "ok";
        // The problem is also printed locally, besides being sent back.
        printErr(problem);
        return "error " + problem.toUtf8();
    }
    return "error unknown command; use \"fleet\" or \"reach [ACCESS-POINT]\"";
}

#pragma once

#include "monitorsim.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// A building for the tests: a private system bus (its own dbus-daemon), the NetworkManager
// stand-in on it (python3-dbusmock with tests/support/fleet_networkmanager.py, path in
// NCT_NM_STANDIN, interpreter in NCT_PYTHON3) and a fleet of simulated monitors behind one
// loopback address (norvessa-monitor-sim --fleet), which the stand-in tells who is in reach.
// While the site stands, DBUS_SYSTEM_BUS_ADDRESS names its bus, so code under test finds the
// stand-in as it would find NetworkManager.
class FleetSite {
public:
    struct Options {
        // Arguments that make the simulator a fleet; --reach-control and --state-dir are added.
        QStringList fleet{QStringLiteral("--fleet"), QStringLiteral("6")};
        // Parameters of the stand-in; "reach_control" is added.
        QJsonObject standIn;
        // False: a bus on which nobody owns org.freedesktop.NetworkManager.
        bool networkManager = true;
        // False: the monitors keep their states in memory alone (no --state-dir, nothing for
        // monitorState() to read), so that they answer without writing a file to disk.
        bool stateFiles = true;
    };

    FleetSite()
        : m_hadAddress(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
        , m_oldAddress(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")) {}
    FleetSite(const FleetSite &) = delete;
    FleetSite &operator=(const FleetSite &) = delete;
    ~FleetSite() {
        stop(m_standIn);
        m_fleet.stop();
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
        stop(m_bus);
        if (m_hadAddress)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldAddress);
        else
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Starts the bus, the fleet and the stand-in; false (see failure()) when one does not come
    // up within 10 seconds.
    bool start() { return start(Options()); }
    bool start(const Options &options) {
        if (!startBus())
            return false;
        QStringList arguments =
            options.fleet + QStringList{QStringLiteral("--reach-control"), reachControl()};
        if (options.stateFiles)
            arguments << QStringLiteral("--state-dir") << stateDirectory();
        if (!m_fleet.start(arguments)) {
            m_failure = m_fleet.failure();
            return false;
        }
        if (!options.networkManager)
            return true;
        return startStandIn(withControl(options.standIn));
    }

    // Starts the stand-in afresh with these parameters, much faster than a new site: nobody is
    // in reach, no connection of a test before is left, and the fleet's monitors keep their
    // states. False (see failure()) when the stand-in refuses.
    bool restart(const QJsonObject &standIn = {}) {
        const QDBusMessage reply =
            control(QStringLiteral("Restart"),
                    {QString::fromUtf8(
                        QJsonDocument(withControl(standIn)).toJson(QJsonDocument::Compact))});
        if (reply.type() == QDBusMessage::ErrorMessage) {
            m_failure =
                QStringLiteral("the stand-in did not restart: %1").arg(reply.errorMessage());
            return false;
        }
        return true;
    }

    QString failure() const { return m_failure; }
    QString busAddress() const { return m_address; }
    // The fleet: host() is where the monitor in reach answers; toolConfig() has its key.
    MonitorSim &fleet() { return m_fleet; }
    QString stateDirectory() const { return m_dir.filePath(QStringLiteral("monitors")); }
    QString reachControl() const { return m_dir.filePath(QStringLiteral("reach.sock")); }

    // A monitor's state file as the simulator keeps it.
    QJsonObject monitorState(const QString &udid) const {
        QFile file(QStringLiteral("%1/%2.json").arg(stateDirectory(), udid));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Calls one of the stand-in's controls (org.freedesktop.DBus.Mock on /org/freedesktop);
    // the reply, an error reply when it failed.
    QDBusMessage control(const QString &method, const QVariantList &arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop"),
            QStringLiteral("org.freedesktop.DBus.Mock"), method);
        message.setArguments(arguments);
        return bus().call(message, QDBus::Block, 10000);
    }

    // The stand-in's connections, active connections, the access point in reach and the last
    // connection request (see fleet_networkmanager.py).
    QJsonObject summary() {
        const QDBusMessage reply = control(QStringLiteral("Summary"));
        return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).object();
    }

    // The stand-in's output so far (its log of calls), for failure messages.
    QString standInLog() {
        QFile file(m_dir.filePath(QStringLiteral("standin.log")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()) +
               QString::fromUtf8(m_standIn.readAllStandardError());
    }

private:
    static void stop(QProcess &process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QJsonObject withControl(QJsonObject parameters) const {
        parameters.insert(QStringLiteral("reach_control"), reachControl());
        return parameters;
    }

    QDBusConnection bus() {
        if (m_connectionName.isEmpty()) {
            static int count = 0;
            m_connectionName = QStringLiteral("fleetsite-%1").arg(++count);
            QDBusConnection::connectToBus(m_address, m_connectionName);
        }
        return QDBusConnection(m_connectionName);
    }

    bool startBus() {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            m_failure = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        // A system bus that lets everybody do everything: polkit refusals come from the
        // stand-in, as NetworkManager's come from polkit.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>system</type><listen>unix:dir=" +
                   QFile::encodeName(m_dir.path()) +
                   "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                   "</busconfig>\n");
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        QDeadlineTimer deadline(10000);
        QByteArray said;
        while (!said.contains('\n') && !deadline.hasExpired() &&
               m_bus.state() != QProcess::NotRunning) {
            m_bus.waitForReadyRead(100);
            said += m_bus.readAllStandardOutput();
        }
        m_address = QString::fromUtf8(said.left(said.indexOf('\n')).trimmed());
        if (m_address.isEmpty()) {
            m_failure = QStringLiteral("dbus-daemon did not start: %1")
                            .arg(QString::fromUtf8(m_bus.readAllStandardError()));
            return false;
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
        return true;
    }

    bool startStandIn(const QJsonObject &parameters) {
        const QString python = qEnvironmentVariable("NCT_PYTHON3", QStringLiteral("python3"));
        const QString standIn = qEnvironmentVariable("NCT_NM_STANDIN");
        if (standIn.isEmpty() || !QFile::exists(standIn)) {
            m_failure = QStringLiteral("NCT_NM_STANDIN must name fleet_networkmanager.py");
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_standIn.setProcessEnvironment(environment);
        m_standIn.start(
            python, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("--template"), standIn, QStringLiteral("-l"),
                     m_dir.filePath(QStringLiteral("standin.log")), QStringLiteral("-p"),
                     QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))});
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_standIn.state() != QProcess::NotRunning) {
            if (bus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.NetworkManager")))
                return true;
            QThread::msleep(20);
        }
        m_failure = QStringLiteral("the NetworkManager stand-in did not start: %1")
                        .arg(QString::fromUtf8(m_standIn.readAllStandardError()));
        return false;
    }

    QTemporaryDir m_dir;
    bool m_hadAddress;
    QByteArray m_oldAddress;
    QProcess m_bus;
    QString m_address;
    QString m_connectionName;
    MonitorSim m_fleet;
    QProcess m_standIn;
    QString m_failure;
};

#pragma once

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <signal.h>
#include <sys/prctl.h>

// A private desktop session for tests of the secret vault: HOME and the XDG directories in a
// temporary directory, a D-Bus session bus of its own (no service files, so nothing is started
// on demand), and on request gnome-keyring's secret service on that bus with a login keyring
// unlocked by a test password. The user's own bus and keyring are never touched.
//
// Call start() before anything in the process uses D-Bus: the session bus address is read once
// and kept for the whole process.
class SecretServiceSandbox {
public:
    SecretServiceSandbox() = default;
    SecretServiceSandbox(const SecretServiceSandbox &) = delete;
    SecretServiceSandbox &operator=(const SecretServiceSandbox &) = delete;
    ~SecretServiceSandbox() { stop(); }

    // The sandbox's root; everything it writes is below it.
    QString root() const { return m_root.path(); }
    QString home() const { return m_root.filePath(QStringLiteral("home")); }
    QString error() const { return m_error; }

    // Points HOME and the XDG directories into the sandbox and the session bus at `address`
    // (e.g. a socket that does not exist).
    bool useBusAddress(const QString &address) {
        if (!setUpDirectories())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        return true;
    }

    // Starts the private bus and points the process at it.
    bool startBus() {
        if (!setUpDirectories())
            return false;
        const QString config = m_root.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write the bus configuration"));
        file.write(
            QStringLiteral(
                R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(m_root.filePath(QStringLiteral("bus")))
                .toUtf8());
        file.close();

        m_bus = daemonProcess();
        m_bus->setProcessEnvironment(environment());
        m_bus->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        if (!m_bus->waitForStarted(5000))
            return fail(QStringLiteral("dbus-daemon does not start: ") + m_bus->errorString());
        QElapsedTimer clock;
        clock.start();
        while (!m_bus->canReadLine() && clock.elapsed() < 10000)
            m_bus->waitForReadyRead(200);
        const QByteArray address = m_bus->readLine().trimmed();
        if (address.isEmpty())
            return fail(QStringLiteral("dbus-daemon gave no address: ") +
                        QString::fromLocal8Bit(m_bus->readAllStandardError()));
        m_address = QString::fromUtf8(address);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        return true;
    }

    // Starts gnome-keyring's secret service on the private bus, its login keyring unlocked
    // with `password`, and waits until it answers on the bus.
    bool startKeyring(const QByteArray &password) {
        if (m_address.isEmpty())
            return fail(QStringLiteral("no private bus"));
        m_keyring = daemonProcess();
        m_keyring->setProcessEnvironment(environment());
        m_keyring->setProcessChannelMode(QProcess::MergedChannels);
        m_keyring->start(QStringLiteral("gnome-keyring-daemon"),
                         {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                          QStringLiteral("--components=secrets")});
        if (!m_keyring->waitForStarted(5000))
            return fail(QStringLiteral("gnome-keyring-daemon does not start: ") +
                        m_keyring->errorString());
        // The daemon reads the password up to the end of its input; nothing runs the event loop
        // here, so the bytes are pushed out before the channel is closed.
        m_keyring->write(password);
        m_keyring->waitForBytesWritten(5000);
        m_keyring->closeWriteChannel();

        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            if (m_keyring->state() != QProcess::Running)
                return fail(QStringLiteral("gnome-keyring-daemon ended: ") +
                            QString::fromLocal8Bit(m_keyring->readAll()));
            if (nameHasOwner(QStringLiteral("org.freedesktop.secrets")))
                return true;
            QThread::msleep(100);
        }
        return fail(QStringLiteral("the secret service did not appear on the bus: ") +
                    QString::fromLocal8Bit(m_keyring->readAll()));
    }

    void stop() {
        for (std::unique_ptr<QProcess> *process : {&m_keyring, &m_bus}) {
            if (*process && (*process)->state() != QProcess::NotRunning) {
                (*process)->terminate();
                if (!(*process)->waitForFinished(5000)) {
                    (*process)->kill();
                    (*process)->waitForFinished(5000);
                }
            }
            process->reset();
        }
    }

    // Every file below the root whose bytes contain `needle`, as UTF-8 or UTF-16.
    QStringList filesContaining(const QString &needle) const {
        const QByteArray utf8 = needle.toUtf8();
        const QByteArray utf16(reinterpret_cast<const char *>(needle.utf16()), needle.size() * 2);
        QStringList found;
        for (const QString &path : files()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (bytes.contains(utf8) || bytes.contains(utf16))
                found << path;
        }
        return found;
    }

    // Every regular file below `directory` (the root when empty).
    QStringList files(const QString &directory = {}) const {
        QStringList result;
        QDirIterator it(directory.isEmpty() ? root() : directory,
                        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            result << it.next();
        return result;
    }

private:
    bool fail(const QString &message) {
        m_error = message;
        return false;
    }

    bool setUpDirectories() {
        if (!m_root.isValid())
            return fail(QStringLiteral("no temporary directory"));
        if (m_directoriesReady)
            return true;
        const QDir root(m_root.path());
        for (const char *dir :
             {"home", "home/.local/share", "home/.config", "home/.cache", "runtime"}) {
            if (!root.mkpath(QString::fromLatin1(dir)))
                return fail(QStringLiteral("cannot create ") + QString::fromLatin1(dir));
        }
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", home().toUtf8());
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("home/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("home/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("home/.cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toUtf8());
        // Which keychain a desktop offers is decided from these; the sandbox is no known desktop.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "KDE_SESSION_VERSION", "GNOME_KEYRING_CONTROL"})
            qunsetenv(name);
        m_directoriesReady = true;
        return true;
    }

    QProcessEnvironment environment() const { return QProcessEnvironment::systemEnvironment(); }

    // A daemon of the sandbox ends with the test process, even when the test crashes.
    static std::unique_ptr<QProcess> daemonProcess() {
        auto process = std::make_unique<QProcess>();
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        return process;
    }

    bool nameHasOwner(const QString &name) const {
        QProcess send;
        send.setProcessEnvironment(environment());
        send.start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.DBus"),
                    QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                    QStringLiteral("string:") + name});
        if (!send.waitForFinished(5000))
            return false;
        return send.readAllStandardOutput().contains("boolean true");
    }

    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/nct-vault-XXXXXX")};
    bool m_directoriesReady = false;
    QString m_address;
    QString m_error;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
};

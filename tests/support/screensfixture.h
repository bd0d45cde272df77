/*
 * The test key and vector feed every side of a device exchange: testConfig() gives them to the
 * tool, monitorReply() encrypts with them, and Simulator writes them into its ini file, so
 * requests and replies decrypt on both ends. A suite picks a device endpoint (a LoopbackServer's
 * hostPort(), a started Simulator's hostPort(), or closedHostPort()) and passes it with a
 * ToolConfig to TestApp, which wires everything into one AppContext. LoopbackServer works through
 * socket notifiers, so it only reads and answers while the test runs the Qt event loop.
 * testTiming() shortens the device waits so that timeouts happen within a test.
 */
#pragma once

// Pieces shared by the screen suites: a platform stub, the test key and vector, a loopback
// monitor that answers with whatever the test gives it, the monitor simulator as a process,
// and the whole application (store, device link, state object, navigator with its routes and
// root view) built on them.

#include "appcontext.h"
#include "base/platform.h"
#include "db/store.h"
#include "main.h"
#include "myapp.h"
#include "navigator.h"
#include "net/cipher.h"
#include "net/net.h"
#include "states.h"
#include "widgets/snackbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace screens {

// testAes, testConfig and Simulator::start all read these two constants, so the tool, the loopback
// monitor and the simulator always share one key and vector.
inline const QByteArray testAesKey = QByteArray::fromHex("8fd088241107ce59f1ba77bc1487b367");
inline const QByteArray testAesIv = QByteArray::fromHex("1d2c3b4a59687786a5b4c3d2e1f00f1e");

inline AesParams testAes() {
    return {testAesKey, testAesIv};
}

// The key and vector go in as base64 text, the same form the simulator's ini file gets.
inline ToolConfig testConfig() {
    ToolConfig config;
    config.setAes(QString::fromLatin1(testAesKey.toBase64()),
                  QString::fromLatin1(testAesIv.toBase64()));
    return config;
}

// True only when the file opened and every byte was written; a short write counts as failure, and
// Truncate drops any earlier content.
inline bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Directories in a temporary directory, preferences in memory, no browser.
class Platform : public PlatformServices {
public:
    // Each directory is a subpath of `directory`; nothing here creates them.
    explicit Platform(QString directory)
        : m_directory(std::move(directory)) {}
    QString applicationDataDirectory() const override { return m_directory + "/data"; }
    QString documentsDirectory() const override { return m_directory + "/documents"; }
    QString downloadsDirectory() const override { return m_directory + "/downloads"; }
    // Preferences live only in this object, so each Platform starts with none and an unknown key
    // yields an invalid QVariant.
    QVariant preference(const QString &key) const override { return m_preferences.value(key); }
    void setPreference(const QString &key, const QVariant &value) override {
        m_preferences.insert(key, value);
    }
    // Both always report failure, so no URL is ever opened.
    bool canLaunchUrl(const QUrl &) const override { return false; }
    bool launchUrl(const QUrl &) override { return false; }

private:
    QString m_directory;
    QVariantMap m_preferences;
};

// A loopback HTTP server on POSIX sockets (the screen suites link no network module). Records
// every request; answers each with `respond`, after `replyDelay`, or never while `silent`.
class LoopbackServer : public QObject {
public:
    // One parsed request: the first two words of the request line, and exactly Content-Length
    // bytes of body.
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        qint64 receivedMs = 0; // since the server started
    };
    struct Reply {
        int status = 200;
        QByteArray body;
    };

    LoopbackServer() {
        m_clock.start();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        auto *notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { acceptAll(); });
    }
    ~LoopbackServer() override {
        for (auto &[fd, client] : m_clients) {
            delete client.notifier;
            ::close(fd);
        }
        // Client notifiers were deleted above before their descriptors closed; this removes the
        // notifier children that remain, such as the listening one.
        qDeleteAll(findChildren<QSocketNotifier *>());
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // Host and port without a scheme, the form TestApp takes as the device host.
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString url() const { return QStringLiteral("http://") + hostPort(); }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // Called once per complete request on the event loop; the default answers 200 with an empty
    // body. A test may replace it, replyDelay and silent between requests.
    std::function<Reply(const Request &)> respond = [](const Request &) { return Reply{}; };
    std::chrono::milliseconds replyDelay{0};
    // When true, requests are still recorded, but the connection stays open with its notifier off
    // and gets no answer.
    bool silent = false;
    QList<Request> requests;

private:
    struct Client {
        QSocketNotifier *notifier = nullptr;
        QByteArray buffer;
    };

    // Accepts until accept4 fails, which on the non-blocking socket happens once no connection is
    // waiting; each client gets a non-blocking socket, an empty buffer and its own notifier bound
    // to read(fd).
    void acceptAll() {
        int fd;
        while ((fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
            auto *notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
            m_clients[fd] = Client{notifier, {}};
            connect(notifier, &QSocketNotifier::activated, this, [this, fd] { read(fd); });
        }
    }

    // Drains the socket into the client's buffer, then needs the blank line ending the headers
    // plus Content-Length body bytes; until both are there it returns and the next notification
    // appends more. A peer that closes first is dropped without a request. Example: headers ending
    // at index 120 with Content-Length: 30 need at least 120 + 4 + 30 = 154 buffered bytes.
    void read(int fd) {
        Client &client = m_clients[fd];
        char chunk[4096];
        ssize_t got;
        while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
            client.buffer.append(chunk, got);
        // recv returning 0 means the peer closed; EAGAIN or EWOULDBLOCK only means the socket is
        // drained for now.
        const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        const qsizetype end = client.buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (closed)
                drop(fd);
            return;
        }
        Request request;
        // Lines are split on '\n' alone, so each keeps its '\r', which trimmed() removes from the
        // request line and the header values.
        const QList<QByteArray> lines = client.buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        // Without a Content-Length header the body is empty; when the header repeats, the last one
        // wins.
        qsizetype length = 0;
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 &&
                line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        if (client.buffer.size() < end + 4 + length) {
            if (closed)
                drop(fd);
            return;
        }
        request.body = client.buffer.mid(end + 4, length);
        request.receivedMs = m_clock.elapsed();
        client.buffer.clear();
        // One request per connection: nothing more is read, and the connection stays open until
        // answer() or drop() closes it, or the server is destroyed.
        client.notifier->setEnabled(false);
        requests.append(request);
        if (silent)
            return;
        // respond runs at receipt even with a delay, so the reply is fixed then and replyDelay
        // only postpones sending it.
        const Reply reply = respond(request);
        if (replyDelay.count() > 0)
            QTimer::singleShot(replyDelay, this, [this, fd, reply] { answer(fd, reply); });
        else
            answer(fd, reply);
    }

    // Returns at once if the client is gone, e.g. dropped before a delayed reply fires. Otherwise
    // it writes the whole response, waiting up to 2 seconds with poll each time the send buffer is
    // full; a timeout or any other error abandons the rest, and the connection is closed either
    // way.
    void answer(int fd, const Reply &reply) {
        if (!m_clients.count(fd))
            return;
        const QByteArray raw = "HTTP/1.1 " + QByteArray::number(reply.status) +
                               " X\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(reply.body.size()) +
                               "\r\nConnection: close\r\n\r\n" + reply.body;
        qsizetype sent = 0;
        while (sent < raw.size()) {
            // MSG_NOSIGNAL makes a vanished peer return an error instead of raising SIGPIPE in the
            // test process.
            const ssize_t wrote =
                ::send(fd, raw.constData() + sent, raw.size() - sent, MSG_NOSIGNAL);
            if (wrote > 0) {
                sent += wrote;
            } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd waiting{fd, POLLOUT, 0};
                if (::poll(&waiting, 1, 2000) <= 0)
                    break;
            } else {
                break;
            }
        }
        drop(fd);
    }

    void drop(int fd) {
        // A second call for the same descriptor finds no entry and does nothing.
        const auto it = m_clients.find(fd);
        if (it == m_clients.end())
            return;
        // Called from the notifier's own signal: switched off now, deleted later.
        it->second.notifier->setEnabled(false);
        it->second.notifier->deleteLater();
        m_clients.erase(it);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    QElapsedTimer m_clock;
    int m_fd = -1;
    quint16 m_port = 0;
    // Keyed by descriptor; an entry exists from accept until drop(), which is what answer() checks
    // before writing.
    std::map<int, Client> m_clients;
};

// A monitor's reply to `get`: {"resp": values}, encrypted with the test key.
inline LoopbackServer::Reply monitorReply(const nlohmann::ordered_json &values) {
    // ordered_json keeps insertion order in the dump; the whole object is encrypted as the body,
    // and the status is always 200.
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["resp"] = values;
    return {200, encryptBody(reply.dump(), testAes())};
}

// The identity a monitor sends in answer to the tool's `get`, without configuration.
inline nlohmann::ordered_json monitorIdentity(const QString &firmware = QStringLiteral("3.1.2")) {
    nlohmann::ordered_json values = nlohmann::ordered_json::parse(R"({
        "dudid": "e4b0c1a27f3d4c5a9b1e6d2f", "dsn": "AV41023110427", "dmodel": "AV-410",
        "dmac": "3c61052a9f1c", "dethmac": "3c61052a9f1f",
        "slife": [{"type": "pms5003", "life": 87.5}, {"type": "sgp40", "life": 93.2}]
    })");
    // A null firmware string leaves dfwv out entirely, while the default adds it.
    if (!firmware.isNull())
        values["dfwv"] = firmware.toStdString();
    return values;
}

// norvessa-monitor-sim on a free loopback port, with the test key.
class Simulator {
public:
    Simulator() = default;
    // Copying is deleted because each Simulator owns its process and temporary directory.
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;
    ~Simulator() {
        // Kills without a terminate request first, waiting up to 5 seconds for the exit.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // False, with failure(), when the process does not report its port within 10 seconds.
    bool start(const QStringList &arguments) {
        const QString program = qEnvironmentVariable("NCT_MONITOR_SIM");
        if (program.isEmpty() || !QFile::exists(program)) {
            m_failure = QStringLiteral("NCT_MONITOR_SIM must name the built norvessa-monitor-sim");
            return false;
        }
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("configuration-tool.ini"));
        if (!writeFile(config, "[device]\naes_key=" + testAesKey.toBase64() +
                                   "\naes_iv=" + testAesIv.toBase64() + "\n"))
            return false;
        // The caller's arguments come after the fixed ones.
        m_process.start(program,
                        QStringList{QStringLiteral("--config"), config, QStringLiteral("--listen"),
                                    QStringLiteral("127.0.0.1:0"),
                                    QStringLiteral("--log-lines-per-second"), QStringLiteral("0")} +
                            arguments);
        static const QRegularExpression announced(
            QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QDeadlineTimer deadline(10000);
        QString output;
        // Output accumulates, so an announcement split across reads still matches; a process that
        // has exited ends the wait at once.
        while (!deadline.hasExpired()) {
            output += QString::fromUtf8(m_process.readAllStandardOutput());
            const auto found = announced.match(output);
            if (found.hasMatch()) {
                m_port = quint16(found.captured(1).toUInt());
                return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(100);
        }
        m_failure = QStringLiteral("the simulator did not report its port; stdout: %1 stderr: %2")
                        .arg(output, QString::fromUtf8(m_process.readAllStandardError()));
        return false;
    }

    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString failure() const { return m_failure; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_failure;
};

// A loopback port with nothing listening on it: connections are refused.
inline QString closedHostPort() {
    // Binds port 0 to learn a free loopback port, then closes the socket without listening, so
    // connections to that port get refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
}

// The short waits of the screen suites: a notice that stays long enough to be read.
inline Timing testTiming() {
    // Connect, send and receive waits are cut to one second each, and route changes are immediate.
    Timing timing;
    timing.deviceConnect = 1000ms;
    timing.deviceSend = 1000ms;
    timing.deviceReceive = 1000ms;
    timing.connectDelay = 300ms;
    timing.noticeDuration = 3000ms;
    timing.noticeSlide = 20ms;
    timing.routeTransition = 0ms;
    return timing;
}

// The application as the program builds it, on a store in a temporary directory, shown in a
// window of its own.
class TestApp {
public:
    // Order matters: store, platform, link and controller go into the context before the Navigator
    // is built from it, and context.navigator is set before routes and the root view are made; the
    // root factory receives that same context. m_dir is declared before m_platform, so its path
    // exists when the initializer runs.
    TestApp(const QString &deviceHost, const ToolConfig &config,
            const Timing &timing = testTiming())
        : m_platform(m_dir.path()) {
        m_store.init(m_dir.filePath(QStringLiteral("store")));
        context.vars.deviceHost = deviceHost;
        context.config = config;
        context.timing = timing;
        context.store = &m_store;
        context.services = &m_platform;
        // m_link owns the DeviceLink; context.link only borrows it.
        m_link = std::make_unique<DeviceLink>(deviceHost, config, timing);
        context.link = m_link.get();
        context.controller = &controller;
        m_navigator = std::make_unique<Navigator>(context);
        m_navigator->setTransition(0ms);
        context.navigator = m_navigator.get();
        Application::addRoutes(*m_navigator);
        m_navigator->setRootFactory([](AppContext &context) { return new MyApp(context); });
        m_navigator->resize(900, 640);
        m_navigator->rebuild();
        // Navigator hides QWidget::show() behind its own.
        static_cast<QWidget *>(m_navigator.get())->show();
    }
    ~TestApp() {
        // Screens go before what they use.
        m_navigator.reset();
    }

    Navigator *navigator() const { return m_navigator.get(); }
    Store &store() { return m_store; }
    // Null when the navigator's root is not a MyApp.
    MyApp *root() const { return qobject_cast<MyApp *>(m_navigator->root()); }
    // The screen the root view shows now.
    QWidget *current() const { return root() ? root()->current() : nullptr; }
    // Null when no screen is shown or the screen is not a T.
    template <typename T> T *currentAs() const { return qobject_cast<T *>(current()); }

    // The notice's text while one is showing, else empty.
    QString notice() const {
        // Takes the first Snackbar below the navigator; its text counts only while isShowing(), so
        // after noticeDuration this reads empty.
        auto *snackbar = m_navigator->findChild<Snackbar *>();
        return snackbar && snackbar->isShowing() ? snackbar->message() : QString();
    }

    // Declared before the private members, so both are constructed first and destroyed last.
    AppController controller;
    AppContext context;

private:
    QTemporaryDir m_dir;
    Platform m_platform;
    Store m_store;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<Navigator> m_navigator;
};

} // namespace screens

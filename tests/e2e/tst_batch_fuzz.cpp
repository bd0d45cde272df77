// Whole batch runs against a monitor that answers with mutated replies: the built program with
// --apply-profile, short request time-outs from its configuration file, and a loopback peer in
// this process that decrypts each request and answers it with a damaged identity, a broken
// transport shape or silence, as the run's plan says. Every run must end by itself with a
// documented status and its one line (a success line plus warnings), within the sum of its
// requests' connect, send and receive time-outs plus one second, and without a crash.
//
// The plans come from a seeded generator: every run of the suite sees the same cases. Runs:
// 200 by default (fewer in the sanitizer build), NCT_BATCH_FUZZ_RUNS=<n> for a long run.

#include "appfixture.h"
#include "base/foreigntext.h"
#include "db/store.h"
#include "monitorsim.h"
#include "net/cipher.h"
#include "net/net.h"
#include "profiles/profile.h"
#include "profiles/profiles.h"
#include "programrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <functional>
#include <random>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Connect, send and receive time-out of every request of the program under test.
constexpr auto kRequestTimeout = 400ms;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultRuns = 40;
#else
constexpr int kDefaultRuns = 200;
#endif

// What the peer does with one request.
struct Answer {
    enum class Kind {
        Reply,   // `body` with `status`, whole
        Cut,     // the first `cutAt` bytes of the whole response, then the connection closes
        Close,   // closes without a byte
        Silent,  // never answers
        Trickle, // the header, then one byte of the body every 100 ms
    };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray body;
    qsizetype cutAt = 0;
    QString description;
};

// A loopback HTTP peer that hands every complete request to `answer`. Plain QObject without
// signals, so that it needs no moc.
class Peer : public QObject {
public:
    Peer() {
        connect(&m_server, &QTcpServer::newConnection, this, &Peer::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    std::function<Answer(const QByteArray &body)> answer;
    int requests = 0;
    qint64 firstRequestAt = -1; // on `clock`, when the current run's first request came
    QElapsedTimer clock;

    // Drops every connection of the previous run.
    void reset() {
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->abort();
        qDeleteAll(findChildren<QTcpSocket *>());
        qDeleteAll(findChildren<QTimer *>());
        m_buffers.clear();
        requests = 0;
        firstRequestAt = -1;
    }

private:
    void accept() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : buffer.left(end).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 &&
                line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return;
        const QByteArray body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        if (requests++ == 0)
            firstRequestAt = clock.elapsed();
        respond(socket, answer(body));
    }

    static QByteArray response(const Answer &answer) {
        return "HTTP/1.1 " + QByteArray::number(answer.status) +
               " X\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
               answer.body;
    }

    void respond(QTcpSocket *socket, const Answer &answer) {
        switch (answer.kind) {
        case Answer::Kind::Reply:
            socket->write(response(answer));
            socket->disconnectFromHost();
            return;
        case Answer::Kind::Cut:
            socket->write(response(answer).left(answer.cutAt));
            socket->disconnectFromHost();
            return;
        case Answer::Kind::Close:
            socket->disconnectFromHost();
            return;
        case Answer::Kind::Silent:
            return;
        case Answer::Kind::Trickle: {
            const QByteArray whole = response(answer);
            const qsizetype header = whole.indexOf("\r\n\r\n") + 4;
            socket->write(whole.left(header));
            auto *timer = new QTimer(this);
            auto position = std::make_shared<qsizetype>(header);
            connect(timer, &QTimer::timeout, socket, [socket, timer, whole, position] {
                if (*position >= whole.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(whole.mid((*position)++, 1));
            });
            timer->start(100);
            return;
        }
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The run's plan, drawn from the generator: how each kind of request is answered.
class Planner {
public:
    Planner(std::uint64_t seed, Json identity)
        : m_rng(seed)
        , m_identity(std::move(identity)) {}

    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng);
    }

    // Firmware versions that cannot be compared, and some that can.
    static constexpr const char *kVersions[] = {
        "3.1.2-rc1", "",       "x.y",    "3.1.2.0.1",    "\xd9\xa3.\xd9\xa1.\xd9\xa2",
        "3.",        "1000.0", "1.0.24", "1.0.25",       "2.3.8",
        "9.9.9.9",   " 3.1.2", "3..1",   "\x1b[2J3.1.2", "3.1.2\n4.0.0"};

    Json scalar() {
        switch (below(16)) {
        case 0:
            return nullptr;
        case 1:
            return bool(below(2));
        case 2:
            return std::int64_t(below(5)) - 2;
        case 3:
            return INT64_MIN;
        case 4:
            return UINT64_MAX;
        case 5:
            return 1.5;
        case 6:
            return Json::object();
        case 7:
            return Json::array();
        case 8:
            return kVersions[below(std::size(kVersions))];
        case 9:
            return "abc\nFAKE 0 ok unsupported: none";
        case 10:
            return "\x1b[31mred\x1b[0m \xe2\x80\xae"
                   "evil";
        case 11:
            return std::string(300, 'x');
        case 12: {
            // A long list of wrong-typed elements.
            Json list = Json::array();
            for (int i = 0; i < 300; ++i)
                list.push_back(i % 2 ? Json(i) : Json("x"));
            return list;
        }
        default:
            return std::string("t") + char('a' + below(26));
        }
    }

    // One change somewhere in the tree.
    void mutate(Json &root) {
        std::vector<Json *> nodes{&root};
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i]->is_structured() && nodes[i]->size() < 64) {
                for (Json &child : *nodes[i])
                    nodes.push_back(&child);
            }
        }
        Json &node = *nodes[below(nodes.size())];
        switch (below(4)) {
        case 0:
        case 1:
            node = scalar();
            break;
        case 2:
            if (node.is_object() && !node.empty()) {
                auto it = node.begin();
                std::advance(it, below(node.size()));
                node.erase(it.key());
            } else if (node.is_array() && !node.empty()) {
                node.erase(below(node.size()));
            }
            break;
        default:
            if (node.is_object())
                node["dfwv"] = scalar();
            break;
        }
    }

    // A transport failure of some shape.
    Answer brokenTransport() {
        Answer answer;
        switch (below(7)) {
        case 0:
            answer.status = 500;
            answer.body = "failed";
            answer.description = QStringLiteral("status 500");
            break;
        case 1:
            answer.description = QStringLiteral("empty body");
            break;
        case 2:
            answer.body = QByteArray(17, '\x5a');
            answer.description = QStringLiteral("body not whole cipher blocks");
            break;
        case 3:
            answer.kind = Answer::Kind::Cut;
            answer.body = QByteArray(64, 'c');
            answer.cutAt = qsizetype(below(120));
            answer.description = QStringLiteral("cut at %1").arg(answer.cutAt);
            break;
        case 4:
            answer.kind = Answer::Kind::Close;
            answer.description = QStringLiteral("closed");
            break;
        case 5:
            answer.kind = Answer::Kind::Silent;
            answer.description = QStringLiteral("silent");
            break;
        default:
            answer.kind = Answer::Kind::Trickle;
            answer.body = QByteArray(64, 't');
            answer.description = QStringLiteral("trickle");
            break;
        }
        return answer;
    }

    static Answer encrypted(const std::string &text, const QString &description) {
        Answer answer;
        answer.body = encryptBody(text, testAes());
        answer.description = description;
        return answer;
    }

    // The answer to the identity request of one run.
    Answer identity() {
        const std::size_t roll = below(20);
        if (roll < 3)
            return brokenTransport();
        Json reply = m_identity;
        QStringList changes;
        if (roll < 8) {
            // A firmware version, often one that cannot be compared.
            const char *version = kVersions[below(std::size(kVersions))];
            reply["resp"]["dfwv"] = version;
            changes << QStringLiteral("dfwv=%1").arg(escapeForeign(QString::fromUtf8(version)));
        }
        if (roll >= 5) {
            for (std::size_t edits = 1 + below(3); edits > 0; --edits)
                mutate(reply["resp"]);
            changes << QStringLiteral("mutated");
        }
        std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (roll == 19 && !text.empty()) {
            text.resize(below(text.size()));
            changes << QStringLiteral("text cut");
        }
        return encrypted(text, changes.join(QLatin1Char(' ')));
    }

    // The answer to a later request (configuration, access point off).
    Answer later() {
        if (below(6) == 0)
            return brokenTransport();
        return encrypted(R"({"resp":{}})", QStringLiteral("ok"));
    }

private:
    std::mt19937_64 m_rng;
    Json m_identity;
};

struct Outcome {
    bool finished = false;
    bool crashed = false;
    int status = -1;
    QStringList out;
    QStringList err;
};

} // namespace

class TestBatchFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mutatedReplies();

private:
    Outcome runOnce(qint64 &sinceFirstRequestMs);
    QString m_program;
    QTemporaryDir m_home;
    QString m_storeDirectory;
    Json m_identity;
    Peer m_peer;
};

void TestBatchFuzz::initTestCase() {
    m_program = qEnvironmentVariable("NCT_APP");
    QVERIFY2(QFileInfo::exists(m_program), "NCT_APP must name the built program");
    QVERIFY(m_home.isValid());
    const QString config = m_home.filePath(QStringLiteral("config/norvessa"));
    QVERIFY(QDir().mkpath(config));
    QFile file(config + QStringLiteral("/configuration-tool.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[device]\naes_key=") + MonitorSim::kKeyBase64 +
               "\naes_iv=" + MonitorSim::kIvBase64 +
               "\ntimeout_ms=" + QByteArray::number(qint64(kRequestTimeout.count())) + "\n");
    file.close();

    // The starting point of every identity reply: what the simulator sends, configuration and
    // all, with its addresses as a monitor writes them.
    MonitorSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.failure()));
    DeviceLink link(sim.host(), sim.toolConfig(), testTiming());
    QCoro::Task<Device> reading = link.getDevice();
    const Device device = QCoro::waitFor(std::move(reading));
    Json values = device.toJson();
    values["dmac"] = QString(device.dmac).remove(QLatin1Char(':')).toLower().toStdString();
    if (device.dethmac)
        values["dethmac"] =
            QString(*device.dethmac).remove(QLatin1Char(':')).toLower().toStdString();
    m_identity = Json{{"resp", values}};

    // The profile the runs apply, in the store of their home.
    m_storeDirectory = m_home.filePath(
        QStringLiteral("data/norvessa/configuration-tool/norvessa_configuration_tool"));
    Store store;
    store.init(m_storeDirectory);
    Profile profile;
    profile.name = QStringLiteral("Building 7");
    // Shared settings that need no secret: a new network would need its password, which the
    // runs (without a secret service) cannot give.
    profile.values.insert(QStringLiteral("ntpHostname"), QStringLiteral("ntp.example.com"));
    Profiles(store).save(profile);
    m_peer.clock.start();
}

Outcome TestBatchFuzz::runOnce(qint64 &sinceFirstRequestMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=%1/no-bus").arg(m_home.path()));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));

    QProcess process;
    process.setProcessEnvironment(env);
    QEventLoop loop;
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // A guard far beyond any bound: a run that gets here has hung.
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
    process.start(m_program, {"--apply-profile", "Building 7", "--device-name", "Fuzzed",
                              "--device-host", m_peer.hostPort()});
    loop.exec();
    Outcome outcome;
    sinceFirstRequestMs =
        m_peer.firstRequestAt < 0 ? -1 : m_peer.clock.elapsed() - m_peer.firstRequestAt;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.finished = true;
    outcome.crashed = process.exitStatus() != QProcess::NormalExit;
    outcome.status = process.exitCode();
    outcome.out = lines(process.readAllStandardOutput());
    outcome.err = lines(process.readAllStandardError());
    return outcome;
}

void TestBatchFuzz::mutatedReplies() {
    const int wanted = qEnvironmentVariableIntValue("NCT_BATCH_FUZZ_RUNS");
    const int runs = wanted > 0 ? wanted : kDefaultRuns;
    Planner planner(0x5eedba7c, m_identity);
    const QString prefix = QStringLiteral("Norvessa_Enterprise_Configuration: ");
    QMap<int, int> statuses;
    qint64 slowestMarginMs = std::numeric_limits<qint64>::max();
    for (int run = 0; run < runs; ++run) {
        QStringList plan;
        m_peer.reset();
        m_peer.answer = [&](const QByteArray &body) {
            Answer answer;
            try {
                const Json request = Json::parse(decryptBody(body, testAes()));
                answer = request.contains("get") ? planner.identity() : planner.later();
            } catch (const std::exception &) {
                answer = planner.later();
            }
            plan << answer.description;
            return answer;
        };
        qint64 sinceFirstRequest = -1;
        const Outcome outcome = runOnce(sinceFirstRequest);
        const QString where = QStringLiteral("run %1, plan [%2], status %3, out [%4], err [%5]")
                                  .arg(run)
                                  .arg(plan.join(QStringLiteral(" | ")))
                                  .arg(outcome.status)
                                  .arg(outcome.out.join(QStringLiteral(" / ")),
                                       outcome.err.join(QStringLiteral(" / ")));
        QVERIFY2(outcome.finished, qPrintable(QStringLiteral("hung: ") + where));
        QVERIFY2(!outcome.crashed, qPrintable(QStringLiteral("crashed: ") + where));
        // A monitor cannot make the tool unable to start, nor its arguments wrong.
        QVERIFY2(QList<int>({0, 4, 5, 6, 7}).contains(outcome.status), qPrintable(where));
        ++statuses[outcome.status];
        // Warnings first, then the one line: on standard output for a success, on standard
        // error for a failure.
        QStringList failureLines;
        for (const QString &line : outcome.err) {
            if (!line.startsWith(prefix + QStringLiteral("warning: ")))
                failureLines << line;
        }
        if (outcome.status == 0) {
            QVERIFY2(outcome.out.size() == 1 && failureLines.isEmpty(), qPrintable(where));
        } else {
            QVERIFY2(outcome.out.isEmpty() && failureLines.size() == 1 && outcome.err.size() == 1 &&
                         failureLines.first().startsWith(prefix),
                     qPrintable(where));
        }
        for (const QString &line : outcome.out + outcome.err) {
            for (const QChar c : line)
                QVERIFY2(!isUnsafeCharacter(c.unicode()), qPrintable(QStringLiteral("unsafe "
                                                                                    "character: ") +
                                                                     where));
        }
        // Within the time-outs of the requests it made, and a second.
        QVERIFY2(m_peer.requests >= 1, qPrintable(where));
        const qint64 bound = m_peer.requests * 3 * kRequestTimeout.count() + 1000;
        QVERIFY2(sinceFirstRequest <= bound,
                 qPrintable(QStringLiteral("took %1 ms of %2: ").arg(sinceFirstRequest).arg(bound) +
                            where));
        slowestMarginMs = std::min(slowestMarginMs, bound - sinceFirstRequest);
    }
    m_peer.reset();
    m_peer.answer = [](const QByteArray &) {
        Answer closed;
        closed.kind = Answer::Kind::Close;
        return closed;
    };
    QStringList tally;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        tally << QStringLiteral("status %1: %2").arg(it.key()).arg(it.value());
    qInfo("%d runs; %s; smallest margin to the bound %lld ms", runs,
          qPrintable(tally.join(QStringLiteral(", "))), slowestMarginMs);
    // The cases reach both ends: configured monitors and refused ones.
    QVERIFY(statuses.value(0) > 0);
    QVERIFY(statuses.value(4) > 0);
}

QTEST_GUILESS_MAIN(TestBatchFuzz)
#include "tst_batch_fuzz.moc"

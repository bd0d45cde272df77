#include "base/json.h"
#include "base/jsonview.h"
#include "benchresult.h"
#include "net/cipher.h"
#include "net/net.h"
#include "reference/reference_client.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// One getDevice exchange of the tool (encrypt, POST on a fresh connection through the Qt event
// loop, decrypt, decode, read the Device) against a minimal client on libcurl and OpenSSL alone
// (reference/reference_client.c: encrypt, POST, decrypt), both talking to the same monitor
// stand-in on loopback, which answers from its own thread with a typical reply. The goal is at
// most 1.2 times the reference.
//
// Run: bench_device_exchange. `ratio` measures the two in pairs and prints their RESULT line
// (benchresult.h); the QBENCHMARK functions give each alone, and `readReply` the reading alone.
class BenchDeviceExchange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void toolGetDevice();
    void referenceExchange();
    void readReply();
    void ratio();
};

namespace {

const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kIv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");

// What a monitor on current firmware answers to getDevice: identity, two modules and a full
// configuration with a certificate.
std::string typicalReply() {
    const std::string certificate =
        "-----BEGIN CERTIFICATE-----\\n" + std::string(1200, 'M') + "\\n-----END CERTIFICATE-----";
    return R"({"resp": {"dudid": "3f2a9c00e1b24d7c", "dsn": "AV4-2201-0042", "dmodel": "AV-410",
    "dmac": "a4cf12d3e4f5", "dethmac": "a4cf12d3e4f7", "dfwv": "3.0.15",
    "slife": [{"life": 87.9, "type": "pm25"}, {"life": 100, "type": "sgp40"}],
    "dconfig": {
    "dwifi": {"networks": [{"ssid": "Office", "security": "wpa2_psk", "hidden_ssid": false}],
              "static": null, "passwords": {"Office": {"plaintext": "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}"}},
              "enabled": true},
    "dethernet": {"static": {"ip": "192.168.1.9", "submask": "255.255.255.0",
                             "gateway": "192.168.1.1", "dns": "1.1.1.1"}},
    "dbroker_uri": "mqtt.example.test", "dbroker_port": 8883, "dbroker_ssl": false,
    "dbroker_freq_sec": 60, "dname": "", "dmodbus": 0, "dmodbus_rate": 9600, "dmodbus_parity": 2,
    "daqi_std": "us", "dpm25_aqi_enabled": true, "dtvoc_aqi_enabled": true,
    "dco2_aqi_enabled": true, "dco_aqi_enabled": true, "dhcho_aqi_enabled": true,
    "dstandby": false, "preferred_connection": 0, "dauto_reboot_primary_mqtt": true,
    "dprimary_mqtt_enable": true,
    "bacnet": {"dbacnet_id": 1234, "dbacnet_port": 47808, "dbacnet_bbmd_time": 60000,
               "dbacnet_co2_cov": 10, "dbacnet_humid_cov": 5, "dbacnet_o3_cov": 10,
               "dbacnet_pm10_cov": 5, "dbacnet_pm25_cov": 2, "dbacnet_temp_cov": 0.5,
               "dbacnet_tvoc_cov": 20, "dbacnet_sensor0_lifespan_cov": 0.1,
               "dbacnet_sensor1_lifespan_cov": 0.1, "dbacnet_name": "Lobby",
               "mstp_baudrate": 38400, "mstp_max_master": 127, "mstp_mac_addr": 0,
               "active_datalink": 0},
    "dmqtt2nd": {"tls_enable": true, "tls_server_certificate": ")" +
           certificate +
           R"(", "username": "u", "password": "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}",
               "format": 2, "topic_data": "site/data", "topic_info": "site/info",
               "tls_device_certificate": "", "tls_device_private_key": "", "client_id": "{udid}"},
    "dap_timeout_secs": 900,
    "ntp": {"hostname": "", "port": 123, "dhcp_enable": true},
    "proxy": {"hostname": "", "certificate": "", "port": 0},
    "dtemp_offset": 0.0, "dhumid_offset": 0.0, "dipv6_force": false,
    "insecure_downloads_allowed": true}}})";
}

// A monitor stand-in on its own thread with blocking sockets, so that the reference client's
// blocking exchange and the tool's event loop meet the same peer.
class MonitorThread {
public:
    explicit MonitorThread(QByteArray reply)
        : m_reply(std::move(reply)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~MonitorThread() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    void serve() {
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Length: " +
                                QByteArray::number(m_reply.size()) +
                                "\r\nConnection: close\r\n\r\n";
        const QByteArray response = head + m_reply;
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray request;
            char chunk[8192];
            qsizetype needed = -1;
            while (needed < 0 || request.size() < needed) {
                const ssize_t got = ::read(client, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                request.append(chunk, got);
                const qsizetype end = request.indexOf("\r\n\r\n");
                if (needed < 0 && end >= 0) {
                    const qsizetype at = request.toLower().indexOf("content-length:");
                    const qsizetype lineEnd = request.indexOf("\r\n", at);
                    needed =
                        end + 4 + request.mid(at + 15, lineEnd - at - 15).trimmed().toLongLong();
                }
            }
            for (qsizetype sent = 0; sent < response.size();) {
                const ssize_t put =
                    ::write(client, response.constData() + sent, size_t(response.size() - sent));
                if (put <= 0)
                    break;
                sent += put;
            }
            ::close(client);
        }
    }

    QByteArray m_reply;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

template <typename T> T runTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        result = co_await task;
        loop.quit();
    };
    auto running = runner();
    if (!result)
        loop.exec();
    return std::move(*result);
}

MonitorThread *monitor = nullptr;

QByteArray url() {
    return "http://127.0.0.1:" + QByteArray::number(monitor->port()) + "/chochichaestli";
}

DeviceLink link() {
    ToolConfig config;
    config.setAes(QString::fromLatin1(kKey.toBase64()), QString::fromLatin1(kIv.toBase64()));
    return DeviceLink(QStringLiteral("127.0.0.1:%1").arg(monitor->port()), config);
}

void referenceOnce() {
    const std::string request = DeviceLink::getDeviceRequest(buildKey());
    char *reply = nullptr;
    size_t length = 0;
    const int rc = reference_exchange(
        url().constData(), reinterpret_cast<const unsigned char *>(kKey.constData()),
        reinterpret_cast<const unsigned char *>(kIv.constData()), request.c_str(), &reply, &length);
    if (rc != 0 || length < 100)
        qFatal("the reference exchange failed");
    std::free(reply);
}

} // namespace

void BenchDeviceExchange::initTestCase() {
    // Stdout stays for the results: the link's "Endpoint:" line per request goes elsewhere.
    monitor = new MonitorThread(encryptBody(typicalReply(), AesParams{kKey, kIv}));
}

void BenchDeviceExchange::cleanupTestCase() {
    delete monitor;
    monitor = nullptr;
}

void BenchDeviceExchange::toolGetDevice() {
    const DeviceLink device = link();
    QBENCHMARK {
        const Device read = runTask(device.getDevice());
        QVERIFY(read.dconfig.has_value());
    }
}

void BenchDeviceExchange::referenceExchange() {
    QBENCHMARK {
        referenceOnce();
    }
}

// The reply read as the tool reads it: straight from its tokens into the Device.
Device readAsTheToolDoes(const std::string &text) {
    const JsonDocument document(text);
    return Device::fromJson(*document.root().member("resp"));
}

// The same through a tree of decoded values, as the tool read it before.
Device readThroughATree(const std::string &text) {
    return Device::fromJson(parseJson(text)["resp"]);
}

void BenchDeviceExchange::readReply() {
    const std::string text = typicalReply();
    QCOMPARE(readAsTheToolDoes(text), readThroughATree(text));
    QBENCHMARK {
        const Device read = readAsTheToolDoes(text);
        QVERIFY(read.dconfig.has_value());
    }
}

void BenchDeviceExchange::ratio() {
    const DeviceLink device = link();
    const std::string text = typicalReply();
    constexpr int rounds = 400;
    const auto [tool, reference] = bench::runPaired(
        rounds, [&] { return bench::timeMs([&] { runTask(device.getDevice()); }); },
        [&] { return bench::timeMs(referenceOnce); });
    bench::printResult("exchange", tool, reference);
    // What reading the reply alone (no network) costs, straight from its tokens against
    // through a tree of decoded values.
    const auto [straight, tree] = bench::runPaired(
        rounds, [&] { return bench::timeMs([&] { (void)readAsTheToolDoes(text); }); },
        [&] { return bench::timeMs([&] { (void)readThroughATree(text); }); });
    bench::printResult("exchange_reading", straight, tree);
}

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // The link prints "Endpoint: ..." for every request; keep the results readable.
    const int console = ::dup(STDOUT_FILENO);
    std::FILE *out = std::fopen("/dev/null", "w");
    ::dup2(::fileno(out), STDOUT_FILENO);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    BenchDeviceExchange bench;
    QStringList arguments = app.arguments();
    arguments << QStringLiteral("-o") << QStringLiteral("/dev/stderr,txt");
    bench::resultStream() = ::fdopen(console, "w");
    const int result = QTest::qExec(&bench, arguments);
    ::dup2(console, STDOUT_FILENO);
    return result;
}

#include "bench_device_exchange.moc"

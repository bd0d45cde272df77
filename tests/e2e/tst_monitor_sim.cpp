// Drives norvessa-monitor-sim as a separate process over loopback with a client written here:
// hand-made HTTP requests on a QTcpSocket and AES-128-CBC straight from OpenSSL, so that the
// simulator is checked against the protocol rather than against the tool's own code.

#include "monitorsim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

using Json = nlohmann::ordered_json;

namespace {

// The key and vector every MonitorSim is configured with.
const QByteArray aesKey = QByteArray::fromBase64(MonitorSim::kKeyBase64);
const QByteArray aesIv = QByteArray::fromBase64(MonitorSim::kIvBase64);
const std::string keepSentinel = "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}";
constexpr int replyTimeoutMs = 5000;

// One AES-128-CBC run from the vector, without padding. Empty when the input is not whole
// blocks.
QByteArray aes(const QByteArray &input, bool encrypt) {
    if (input.size() % 16 != 0)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                      reinterpret_cast<const unsigned char *>(aesKey.constData()),
                      reinterpret_cast<const unsigned char *>(aesIv.constData()), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray output(input.size() + 16, '\0');
    int written = 0;
    int last = 0;
    EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(output.data()), &written,
                     reinterpret_cast<const unsigned char *>(input.constData()), int(input.size()));
    EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(output.data()) + written,
                       &last);
    output.resize(written + last);
    return output;
}

// The request text filled with 1 to 16 zero bytes to whole blocks, encrypted.
QByteArray seal(const std::string &text) {
    QByteArray plain = QByteArray::fromStdString(text);
    plain.append(16 - plain.size() % 16, '\0');
    return aes(plain, true);
}

// The reply text with its zero fill removed.
std::string unseal(const QByteArray &body) {
    QByteArray plain = aes(body, false);
    plain.replace('\0', QByteArray());
    return plain.toStdString();
}

std::string requestKey() {
    QByteArray bytes(16, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes.toHex().toStdString();
}

std::string request(const char *operation, const Json &body) {
    Json envelope = Json::object();
    envelope["key"] = requestKey();
    envelope[operation] = body;
    return envelope.dump();
}

QByteArray post(const QByteArray &body, const QByteArray &extraHeaders = {}) {
    return "POST /chochichaestli HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: \r\n"
           "Accept-Encoding: \r\nAccept: */*\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

struct HttpReply {
    bool connected = false;
    QAbstractSocket::SocketError connectError = QAbstractSocket::UnknownSocketError;
    // 0 when no status line came.
    int status = 0;
    QByteArray head;
    QByteArray body;
    QByteArray raw;
    bool closedByPeer = false;
    qint64 elapsedMs = 0;
};

// Splits what came back into status, head and body, skipping an interim 100 Continue.
void parseReply(HttpReply &reply) {
    QByteArray rest = reply.raw;
    while (true) {
        const qsizetype end = rest.indexOf("\r\n\r\n");
        if (!rest.startsWith("HTTP/1.1 ") || end < 0)
            return;
        reply.status = rest.mid(9, 3).toInt();
        reply.head = rest.left(end);
        rest = rest.mid(end + 4);
        if (reply.status != 100)
            break;
    }
    reply.body = rest;
}

// Reads until the server closes the connection or the time is up, then parses the reply.
void readUntilClosed(QTcpSocket &socket, HttpReply &reply, const QElapsedTimer &clock,
                     int timeoutMs) {
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
            break;
        reply.raw += socket.readAll();
    }
    reply.raw += socket.readAll();
    reply.closedByPeer = socket.state() != QAbstractSocket::ConnectedState ||
                         socket.error() == QAbstractSocket::RemoteHostClosedError;
    reply.elapsedMs = clock.elapsed();
    parseReply(reply);
}

// Sends raw bytes on a new connection and reads the reply.
HttpReply exchange(quint16 port, const QByteArray &raw, int timeoutMs = replyTimeoutMs) {
    HttpReply reply;
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs)) {
        reply.connectError = socket.error();
        return reply;
    }
    reply.connected = true;
    socket.write(raw);
    readUntilClosed(socket, reply, clock, timeoutMs);
    return reply;
}

// An encrypted exchange: the reply object when the status is 200 and the body decrypts to
// JSON, else a discarded value.
struct Answer {
    HttpReply http;
    std::string text;
    Json json;
};

Answer call(quint16 port, const std::string &text, int timeoutMs = replyTimeoutMs) {
    Answer answer;
    answer.http = exchange(port, post(seal(text)), timeoutMs);
    if (answer.http.status == 200 && answer.http.body.size() % 16 == 0) {
        answer.text = unseal(answer.http.body);
        answer.json = Json::parse(answer.text, nullptr, false);
    } else {
        answer.json = Json::value_t::discarded;
    }
    return answer;
}

// Sends one encrypted request and requires a 200 reply that decrypts to an object with "resp".
#define CALL_OK(var, toPort, requestText)                                                          \
    const Answer var = call(toPort, requestText);                                                  \
    QCOMPARE(var.http.status, 200);                                                                \
    QVERIFY2(var.json.is_object() && var.json.contains("resp"), var.text.c_str())

std::string getDeviceText(const std::string &key) {
    return "{\"key\": \"" + key +
           "\", \"get\": [\"dudid\", \"dsn\" ,\"dmodel\", \"dmac\", \"dethmac\", \"dfwv\", "
           "\"slife\", \"dconfig\"]}";
}

// A configuration as an installer would have left it: an enterprise Wi-Fi network with its
// password and key, and a secondary broker with a password and a client key.
Json configuredMonitor() {
    return Json::parse(R"({
        "dwifi": {
            "networks": [{"ssid": "Lab", "security": "wpa2_enterprise", "hidden_ssid": false,
                          "username": "installer",
                          "crt": "-----BEGIN CERTIFICATE-----\nMIIBlab\n-----END CERTIFICATE-----",
                          "key": "-----BEGIN PRIVATE KEY-----\nlab-wifi-key\n-----END PRIVATE KEY-----"}],
            "static": null,
            "passwords": {"Lab": {"plaintext": "lab-wifi-secret"}},
            "enabled": true
        },
        "dethernet": {"static": null},
        "dbroker_uri": "broker.example.net",
        "dbroker_port": 8883,
        "dmqtt2nd": {
            "tls_enable": true,
            "tls_server_certificate": "-----BEGIN CERTIFICATE-----\nMIIBca\n-----END CERTIFICATE-----",
            "username": "sensor",
            "password": "broker-secret",
            "format": 2,
            "topic_data": "data",
            "topic_info": "info",
            "tls_device_certificate": "",
            "tls_device_private_key": "-----BEGIN PRIVATE KEY-----\nclient-key\n-----END PRIVATE KEY-----",
            "client_id": "{udid}"
        },
        "dmodbus": 3
    })");
}

Json readJsonFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::value_t::discarded;
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

#define START(sim, ...) QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).failure()))

} // namespace

class TestMonitorSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void identity_data();
    void identity();
    void factoryConfigurationReadable();
    void noDconfig();
    void liveReadings();
    void commandsAcknowledged_data();
    void commandsAcknowledged();

    void secretsReportedAsSentinel();
    void dconfigMergeKeepsAndReplacesSecrets();
    void sentinelWithoutStoredSecretStoresNothing();
    void statePersistsAcrossRestart();
    void startupErrors_data();
    void startupErrors();

    void accessPointOff_data();
    void accessPointOff();
    void selfTestResultAppears();
    void logGrows();

    void badInputAnswered400_data();
    void badInputAnswered400();
    void httpErrors_data();
    void httpErrors();
    void requestInPiecesAndExpectContinue();

    void faults_data();
    void faults();
    void faultCarriesOut_data();
    void faultCarriesOut();
    void verboseMasksSecrets();

private:
    QString stateFile(const Json &dconfig);

    QTemporaryDir m_dir;
    // A monitor with default options for the checks that change nothing it stores.
    MonitorSim m_shared;
};

void TestMonitorSim::initTestCase() {
    const QString program = qEnvironmentVariable("NCT_MONITOR_SIM");
    QVERIFY2(!program.isEmpty() && QFile::exists(program),
             "NCT_MONITOR_SIM must name the built norvessa-monitor-sim");
    QVERIFY(m_dir.isValid());
    START(m_shared, {QStringLiteral("--log-lines-per-second"), QStringLiteral("0")});
}

QString TestMonitorSim::stateFile(const Json &dconfig) {
    static int count = 0;
    const QString path = m_dir.filePath(QStringLiteral("state-%1.json").arg(++count));
    Json state = Json::object();
    state["dconfig"] = dconfig;
    return writeFile(path, QByteArray::fromStdString(state.dump(4))) ? path : QString();
}

void TestMonitorSim::identity_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("ethMac");

    QTest::newRow("given identity")
        << QStringList{"--model", "CU-720D",      "--firmware", "2.3.8",
                       "--udid",  "u-1234",       "--sn",       "SN-77",
                       "--mac",   "0A1B2C3D4E5F", "--eth-mac",  "0a1b2c3d4e60"}
        << "CU-720D"
        << "2.3.8"
        << "u-1234"
        << "SN-77"
        << "0a1b2c3d4e5f"
        << "0a1b2c3d4e60";
    QTest::newRow("without Ethernet")
        << QStringList{"--model", "AV-410P", "--udid",       "u-9",       "--sn",
                       "SN-9",    "--mac",   "aabbccddeeff", "--eth-mac", ""}
        << "AV-410P" << QString() << "u-9"
        << "SN-9"
        << "aabbccddeeff" << QString();
}

void TestMonitorSim::identity() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(QString, udid);
    QFETCH(QString, serial);
    QFETCH(QString, mac);
    QFETCH(QString, ethMac);

    MonitorSim sim;
    START(sim, arguments);
    // Exactly the text the tool composes, blank before the comma included.
    CALL_OK(answer, sim.port(), getDeviceText(requestKey()));
    const Json &resp = answer.json["resp"];
    QCOMPARE(resp.value("dmodel", ""), model.toStdString());
    QCOMPARE(resp.value("dudid", ""), udid.toStdString());
    QCOMPARE(resp.value("dsn", ""), serial.toStdString());
    QCOMPARE(resp.value("dmac", ""), mac.toStdString());
    if (ethMac.isEmpty())
        QVERIFY(!resp.contains("dethmac"));
    else
        QCOMPARE(resp.value("dethmac", ""), ethMac.toStdString());
    // Without --firmware the monitor runs a version with every gated feature (the newest gate
    // is 3.0.15).
    const QString version = QString::fromStdString(resp.value("dfwv", ""));
    if (!firmware.isEmpty())
        QCOMPARE(version, firmware);
    else
        QVERIFY2(QVersionNumber::fromString(version) >= QVersionNumber(3, 0, 15),
                 qPrintable(version));
    QVERIFY(resp["slife"].is_array() && !resp["slife"].empty());
    for (const Json &module : resp["slife"]) {
        QVERIFY(module["type"].is_string());
        QVERIFY(module["life"].is_number());
        QVERIFY(module["life"] >= 0 && module["life"] <= 100);
    }
    QVERIFY(resp["dconfig"].is_object());
}

void TestMonitorSim::factoryConfigurationReadable() {
    CALL_OK(answer, m_shared.port(), request("get", Json::array({"dconfig"})));
    const Json &config = answer.json["resp"]["dconfig"];
    QVERIFY(config.is_object());
    // Every member the configuration reader knows, with the JSON type it requires: boolean,
    // integer, real number (integers accepted) or text.
    const std::vector<std::pair<const char *, char>> members = {
        {"/dwifi/enabled", 'b'},
        {"/dbroker_uri", 's'},
        {"/dbroker_port", 'i'},
        {"/dbroker_ssl", 'b'},
        {"/dbroker_freq_sec", 'i'},
        {"/dname", 's'},
        {"/dmodbus", 'i'},
        {"/dmodbus_rate", 'i'},
        {"/dmodbus_parity", 'i'},
        {"/daqi_std", 's'},
        {"/dpm25_aqi_enabled", 'b'},
        {"/dtvoc_aqi_enabled", 'b'},
        {"/dco2_aqi_enabled", 'b'},
        {"/dco_aqi_enabled", 'b'},
        {"/dhcho_aqi_enabled", 'b'},
        {"/dstandby", 'b'},
        {"/preferred_connection", 'i'},
        {"/dauto_reboot_primary_mqtt", 'b'},
        {"/dprimary_mqtt_enable", 'b'},
        {"/bacnet/dbacnet_id", 'i'},
        {"/bacnet/dbacnet_port", 'i'},
        {"/bacnet/dbacnet_bbmd_time", 'i'},
        {"/bacnet/dbacnet_co2_cov", 'r'},
        {"/bacnet/dbacnet_temp_cov", 'r'},
        {"/bacnet/dbacnet_sensor1_lifespan_cov", 'r'},
        {"/bacnet/dbacnet_name", 's'},
        {"/bacnet/mstp_baudrate", 'i'},
        {"/bacnet/mstp_max_master", 'i'},
        {"/bacnet/mstp_mac_addr", 'i'},
        {"/bacnet/active_datalink", 'i'},
        {"/dmqtt2nd/tls_enable", 'b'},
        {"/dmqtt2nd/password", 's'},
        {"/dmqtt2nd/format", 'i'},
        {"/dmqtt2nd/tls_device_private_key", 's'},
        {"/dmqtt2nd/client_id", 's'},
        {"/dap_timeout_secs", 'i'},
        {"/ntp/hostname", 's'},
        {"/ntp/port", 'i'},
        {"/ntp/dhcp_enable", 'b'},
        {"/proxy/hostname", 's'},
        {"/proxy/certificate", 's'},
        {"/proxy/port", 'i'},
        {"/dtemp_offset", 'r'},
        {"/dhumid_offset", 'r'},
        {"/dipv6_force", 'b'},
        {"/insecure_downloads_allowed", 'b'},
    };
    for (const auto &[member, type] : members) {
        const Json::json_pointer pointer(member);
        QVERIFY2(config.contains(pointer), member);
        const Json &value = config.at(pointer);
        const bool fits = type == 'b'   ? value.is_boolean()
                          : type == 'i' ? value.is_number_integer()
                          : type == 'r' ? value.is_number()
                                        : value.is_string();
        QVERIFY2(fits, member);
    }
    // A monitor fresh from the factory uses DHCP on both interfaces and stores no secret.
    QVERIFY(config["dwifi"]["static"].is_null());
    QVERIFY(config["dethernet"]["static"].is_null());
    QCOMPARE(config["dmqtt2nd"]["password"], "");
    QCOMPARE(config["dmqtt2nd"]["tls_device_private_key"], "");
}

void TestMonitorSim::noDconfig() {
    MonitorSim sim;
    START(sim, {QStringLiteral("--no-dconfig")});
    CALL_OK(answer, sim.port(), getDeviceText(requestKey()));
    QVERIFY(!answer.json["resp"].contains("dconfig"));
    QVERIFY(answer.json["resp"]["dudid"].is_string());
}

void TestMonitorSim::liveReadings() {
    const Json names =
        Json::array({"rpm25", "rpm25c", "rpm10", "rpm10c", "rtvoc_pred", "rtvoc", "rco2 (ppm)",
                     "rco", "rtemp", "rhumid", "sgp_burn_complete", "sgp_exists"});
    CALL_OK(first, m_shared.port(), request("get", names));
    const Json &resp = first.json["resp"];
    QVERIFY(resp["ts"].is_number_integer());
    QVERIFY(qAbs(resp["ts"].get<qint64>() - QDateTime::currentSecsSinceEpoch()) < 60);
    for (const char *name : {"rpm25", "rpm25c", "rpm10", "rpm10c", "rtvoc_pred", "rtvoc", "rco"})
        QVERIFY2(resp[name].is_number() && resp[name] >= 0 && resp[name] < 1000, name);
    QVERIFY(resp["rco2 (ppm)"] >= 350 && resp["rco2 (ppm)"] <= 5000);
    QVERIFY(resp["rtemp"] >= 10 && resp["rtemp"] <= 40);
    QVERIFY(resp["rhumid"] >= 0 && resp["rhumid"] <= 100);
    QVERIFY(resp["sgp_burn_complete"].is_boolean());
    QCOMPARE(resp["sgp_exists"], true);

    // The readings drift from one read to the next (the time stamp aside).
    Json before = resp;
    before.erase("ts");
    QElapsedTimer clock;
    clock.start();
    bool drifted = false;
    QString last;
    while (!drifted && clock.elapsed() < 5000) {
        const Answer next = call(m_shared.port(), request("get", names));
        last = QString::number(next.http.status) + QLatin1Char(' ') +
               QString::fromStdString(next.json.dump());
        if (next.json.is_object() && next.json.contains("resp") && next.json["resp"].is_object()) {
            Json after = next.json["resp"];
            after.erase("ts");
            drifted = after != before;
        }
        if (!drifted)
            QTest::qWait(20);
    }
    QVERIFY2(drifted, qPrintable(last));
}

void TestMonitorSim::commandsAcknowledged_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("CO2 calibration") << "dco2_cali";
    QTest::newRow("TVOC baseline reset") << "dsgp_reset";
    QTest::newRow("self-test") << "autotest";
}

void TestMonitorSim::commandsAcknowledged() {
    QFETCH(QString, command);
    Json commands = Json::object();
    commands[command.toStdString()] = 1;
    CALL_OK(answer, m_shared.port(), request("set", commands));
    QCOMPARE(answer.json["resp"][command.toStdString()], "ok");
}

void TestMonitorSim::secretsReportedAsSentinel() {
    const QString state = stateFile(configuredMonitor());
    MonitorSim sim;
    START(sim, {QStringLiteral("--state"), state});
    CALL_OK(answer, sim.port(), request("get", Json::array({"dconfig"})));
    const Json &config = answer.json["resp"]["dconfig"];
    QCOMPARE(config["dwifi"]["passwords"]["Lab"]["plaintext"], keepSentinel);
    QCOMPARE(config["dwifi"]["networks"][0]["key"], keepSentinel);
    QCOMPARE(config["dmqtt2nd"]["password"], keepSentinel);
    QCOMPARE(config["dmqtt2nd"]["tls_device_private_key"], keepSentinel);
    // An empty secret is nothing to hide; certificates and user names are not secret.
    QCOMPARE(config["dmqtt2nd"]["tls_device_certificate"], "");
    QCOMPARE(config["dwifi"]["networks"][0]["crt"],
             configuredMonitor()["dwifi"]["networks"][0]["crt"]);
    QCOMPARE(config["dwifi"]["networks"][0]["username"], "installer");
    QCOMPARE(config["dmqtt2nd"]["username"], "sensor");
    QVERIFY(answer.text.find("secret") == std::string::npos);
    QVERIFY(answer.text.find("client-key") == std::string::npos);
    QVERIFY(answer.text.find("lab-wifi-key") == std::string::npos);
}

void TestMonitorSim::dconfigMergeKeepsAndReplacesSecrets() {
    const QString state = stateFile(configuredMonitor());
    MonitorSim sim;
    START(sim, {QStringLiteral("--state"), state});

    const Json write = Json::parse(R"({
        "dwifi": {
            "networks": [{"ssid": "Lab", "security": "wpa2_enterprise", "hidden_ssid": false,
                          "username": "installer2", "crt": "", "key": ")" +
                                   keepSentinel + R"("}],
            "passwords": {"Lab": {"plaintext": ")" +
                                   keepSentinel + R"("}}
        },
        "dmqtt2nd": {"password": "new-broker-secret", "tls_device_private_key": ")" +
                                   keepSentinel + R"("},
        "dmodbus": 12
    })");
    CALL_OK(ack, sim.port(), request("dconfig", write));
    QCOMPARE(ack.json["resp"]["dconfig"], "ok");

    const Json stored = readJsonFile(state);
    QVERIFY(stored.is_object());
    const Json &config = stored["dconfig"];
    const Json before = configuredMonitor();
    // The sentinel kept what was stored, a new value replaced it.
    QCOMPARE(config["dwifi"]["passwords"]["Lab"]["plaintext"], "lab-wifi-secret");
    QCOMPARE(config["dwifi"]["networks"][0]["key"], before["dwifi"]["networks"][0]["key"]);
    QCOMPARE(config["dmqtt2nd"]["password"], "new-broker-secret");
    QCOMPARE(config["dmqtt2nd"]["tls_device_private_key"],
             before["dmqtt2nd"]["tls_device_private_key"]);
    // Objects merge member by member; arrays and plain values replace.
    QCOMPARE(config["dwifi"]["networks"][0]["username"], "installer2");
    QCOMPARE(config["dmqtt2nd"]["username"], "sensor");
    QCOMPARE(config["dmqtt2nd"]["client_id"], "{udid}");
    QCOMPARE(config["dwifi"]["enabled"], true);
    QCOMPARE(config["dbroker_uri"], "broker.example.net");
    QCOMPARE(config["dmodbus"], 12);

    CALL_OK(answer, sim.port(), request("get", Json::array({"dconfig"})));
    const Json &reported = answer.json["resp"]["dconfig"];
    QCOMPARE(reported["dmqtt2nd"]["password"], keepSentinel);
    QCOMPARE(reported["dwifi"]["passwords"]["Lab"]["plaintext"], keepSentinel);
    QCOMPARE(reported["dmodbus"], 12);
}

void TestMonitorSim::sentinelWithoutStoredSecretStoresNothing() {
    const QString state = stateFile(configuredMonitor());
    MonitorSim sim;
    START(sim, {QStringLiteral("--state"), state});
    // A new network: the sentinel cannot stand for the key or password of "Lab".
    const Json write = Json::parse(R"({"dwifi": {
        "networks": [{"ssid": "Other", "security": "wpa2_enterprise", "key": ")" +
                                   keepSentinel + R"("}],
        "passwords": {"Other": {"plaintext": ")" +
                                   keepSentinel + R"("}}}})");
    CALL_OK(ack, sim.port(), request("dconfig", write));

    const Json config = readJsonFile(state)["dconfig"];
    QCOMPARE(config["dwifi"]["networks"][0]["key"], "");
    QCOMPARE(config["dwifi"]["passwords"]["Other"]["plaintext"], "");
    QCOMPARE(config["dwifi"]["passwords"]["Lab"]["plaintext"], "lab-wifi-secret");
    QTRY_VERIFY(sim.errors().contains(QStringLiteral("/dwifi/passwords/Other/plaintext")));
}

void TestMonitorSim::statePersistsAcrossRestart() {
    const QString state = m_dir.filePath(QStringLiteral("restart.json"));
    MonitorSim sim;
    START(sim, {QStringLiteral("--state"), state});
    // The factory configuration is written at once, readable by its owner only.
    QVERIFY(readJsonFile(state)["dconfig"].is_object());
    QCOMPARE(QFile::permissions(state) &
                 ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFileDevice::Permissions());

    Json write = Json::object();
    write["dname"] = "lobby";
    write["bacnet"] = {{"dbacnet_id", 4242}};
    write["dmqtt2nd"] = {{"password", "persisted-secret"}};
    CALL_OK(ack, sim.port(), request("dconfig", write));
    sim.stop();

    MonitorSim restarted;
    START(restarted, {QStringLiteral("--state"), state});
    CALL_OK(answer, restarted.port(), request("get", Json::array({"dconfig"})));
    const Json &config = answer.json["resp"]["dconfig"];
    QCOMPARE(config["dname"], "lobby");
    QCOMPARE(config["bacnet"]["dbacnet_id"], 4242);
    QCOMPARE(config["bacnet"]["dbacnet_port"], 47808);
    QCOMPARE(config["dmqtt2nd"]["password"], keepSentinel);
    QCOMPARE(readJsonFile(state)["dconfig"]["dmqtt2nd"]["password"], "persisted-secret");
}

void TestMonitorSim::startupErrors_data() {
    QTest::addColumn<QByteArray>("configContent");
    QTest::addColumn<QByteArray>("stateContent");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QByteArray goodConfig =
        "[device]\naes_key=" + aesKey.toBase64() + "\naes_iv=" + aesIv.toBase64() + "\n";
    QTest::newRow("no key") << QByteArray("[device]\naes_iv=" + aesIv.toBase64() + "\n")
                            << QByteArray() << QStringList() << "device/aes_key";
    QTest::newRow("short vector") << QByteArray("[device]\naes_key=" + aesKey.toBase64() +
                                                "\naes_iv=AAAA\n")
                                  << QByteArray() << QStringList() << "device/aes_iv";
    QTest::newRow("state not JSON")
        << goodConfig << QByteArray("{ not json") << QStringList() << "does not hold a JSON object";
    QTest::newRow("state without configuration")
        << goodConfig << QByteArray(R"({"log": {"level": 3}})") << QStringList()
        << "no \"dconfig\" object";
    QTest::newRow("state with a member of the wrong type")
        << goodConfig << QByteArray(R"({"dconfig": {"dmodbus": "3"}})") << QStringList()
        << "dmodbus";
    QTest::newRow("bad MAC") << goodConfig << QByteArray()
                             << QStringList{"--mac", "3c:61:05:2a:9f:1c"} << "--mac";
    QTest::newRow("unknown fault")
        << goodConfig << QByteArray() << QStringList{"--fault", "explode"} << "unknown fault";
    QTest::newRow("bad listen address")
        << goodConfig << QByteArray() << QStringList{"--listen", "127.0.0.1"} << "--listen";
}

void TestMonitorSim::startupErrors() {
    QFETCH(QByteArray, configContent);
    QFETCH(QByteArray, stateContent);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const QString config = m_dir.filePath(QStringLiteral("startup.ini"));
    QVERIFY(writeFile(config, configContent));
    QStringList all{QStringLiteral("--config"), config, QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0")};
    const QString state = m_dir.filePath(QStringLiteral("startup-state.json"));
    if (!stateContent.isEmpty()) {
        QVERIFY(writeFile(state, stateContent));
        all << QStringLiteral("--state") << state;
    }
    QProcess process;
    process.start(qEnvironmentVariable("NCT_MONITOR_SIM"), all + arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
    QVERIFY(
        !QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("listening")));
    // A state file that cannot be read is left as it was.
    if (!stateContent.isEmpty()) {
        QFile file(state);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), stateContent);
    }
}

void TestMonitorSim::accessPointOff_data() {
    QTest::addColumn<bool>("keepAp");
    QTest::newRow("access point switched off") << false;
    QTest::newRow("--keep-ap") << true;
}

void TestMonitorSim::accessPointOff() {
    QFETCH(bool, keepAp);
    MonitorSim sim;
    START(sim, keepAp ? QStringList{QStringLiteral("--keep-ap")} : QStringList());
    CALL_OK(ack, sim.port(), request("set", Json{{"dapoff", 1}}));
    QCOMPARE(ack.json["resp"]["dapoff"], "ok");
    QTRY_VERIFY(sim.output().contains(QStringLiteral("access point off")));
    if (keepAp) {
        CALL_OK(answer, sim.port(), getDeviceText(requestKey()));
    } else {
        const HttpReply refused = exchange(sim.port(), post(seal(getDeviceText(requestKey()))));
        QVERIFY(!refused.connected);
        QCOMPARE(refused.connectError, QAbstractSocket::ConnectionRefusedError);
    }
}

void TestMonitorSim::selfTestResultAppears() {
    const QString state = stateFile(configuredMonitor());
    MonitorSim sim;
    START(sim, {QStringLiteral("--autotest-seconds"), QStringLiteral("1"),
                QStringLiteral("--state"), state});
    const auto poll = [&] {
        return call(sim.port(), "{\"key\": \"" + requestKey() +
                                    "\", \"get\": [\"autotest_state\", \"autotest_resp\"]}");
    };
    {
        const Answer before = poll();
        QCOMPARE(before.http.status, 200);
        QVERIFY(before.json["resp"]["autotest_resp"].is_null());
        QCOMPARE(before.json["resp"]["autotest_state"], "idle");
    }
    CALL_OK(started, sim.port(), "{\"key\": \"" + requestKey() + "\", \"set\": {\"autotest\": 1}}");
    {
        const Answer running = poll();
        QCOMPARE(running.http.status, 200);
        QVERIFY(running.json["resp"]["autotest_resp"].is_null());
        QCOMPARE(running.json["resp"]["autotest_state"], "running");
    }
    Json result;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const Answer answer = poll();
            if (!answer.json.is_object() || !answer.json["resp"]["autotest_resp"].is_object())
                return false;
            result = answer.json["resp"];
            return true;
        }(),
        5000);
    QCOMPARE(result["autotest_state"], "done");
    const Json &diagnostics = result["autotest_resp"];
    QVERIFY(diagnostics["ntp"]["c"].is_number_integer());
    for (const char *interface : {"network", "wifi", "eth"}) {
        QVERIFY2(diagnostics[interface].is_object(), interface);
        for (const char *check : {"mqtt0", "mqtt1", "api", "dl"}) {
            const Json &field = diagnostics[interface].value(check, Json());
            QVERIFY(field.is_null() || (field.is_object() && field["c"].is_number_integer()));
        }
    }
    QCOMPARE(diagnostics["wifi"]["ssid"], "Lab");
    QCOMPARE(diagnostics["wifi"]["pwd"], "lab-wifi-secret");
    QCOMPARE(diagnostics["wifi"]["mac"], "3c61052a9f1c");
    // The secondary broker of the configuration is checked.
    QCOMPARE(diagnostics["network"]["mqtt1"]["h"], "broker.example.net");
    QCOMPARE(diagnostics["network"]["mqtt1"]["p"], 8883);
}

void TestMonitorSim::logGrows() {
    MonitorSim sim;
    START(sim, {QStringLiteral("--log-lines-per-second"), QStringLiteral("20")});
    static const QRegularExpression lineShape(QStringLiteral("^([DIWE]) \\((\\d+)\\) \\w+: .+$"));
    qint64 lastUptime = -1;
    int polls = 0;
    int lines = 0;
    bool sawDebug = false;
    QString problem;
    // Reads what is new; every line must be well formed and no earlier than anything before.
    const auto readNew = [&] {
        const Answer answer = call(sim.port(), request("get", Json::array({"log"})));
        if (answer.http.status != 200 || !answer.json["resp"]["log"].is_string()) {
            problem = QStringLiteral("no log in %1").arg(QString::fromStdString(answer.text));
            return;
        }
        const QString text = QString::fromStdString(answer.json["resp"]["log"].get<std::string>());
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match = lineShape.match(line);
            if (!match.hasMatch() || match.captured(2).toLongLong() < lastUptime)
                problem = QStringLiteral("out of shape or order: %1").arg(line);
            lastUptime = match.captured(2).toLongLong();
            sawDebug = sawDebug || match.captured(1) == QLatin1String("D");
            ++lines;
        }
        ++polls;
    };
    readNew();
    QVERIFY2(lines >= 1, "the start-up line");
    QTRY_VERIFY_WITH_TIMEOUT((readNew(), polls >= 4 && lines >= 10), 5000);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(!sawDebug);

    // Raising the verbosity as the logger does brings debug lines.
    CALL_OK(ack, sim.port(),
            request("dconfig", Json{{"log", {{"debug_mask", "ffffffff"}, {"level", 4}}}}));
    QTRY_VERIFY_WITH_TIMEOUT((readNew(), sawDebug), 5000);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestMonitorSim::badInputAnswered400_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("complaint");

    const auto random = [](int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
        return bytes;
    };
    const std::string key = requestKey();
    QTest::newRow("random bytes, not whole blocks") << random(37) << "cannot be decrypted";
    QTest::newRow("random whole blocks") << random(64) << "not JSON";
    QTest::newRow("empty body") << QByteArray() << "not JSON";
    QTest::newRow("plain text") << seal("hello monitor") << "not JSON";
    QTest::newRow("JSON array") << seal("[\"get\"]") << "not a JSON object";
    QTest::newRow("no key") << seal(R"({"get": ["dudid"]})") << "no \"key\"";
    QTest::newRow("key not hexadecimal")
        << seal(R"({"key": "not a key", "get": ["dudid"]})") << "\"key\" must be";
    QTest::newRow("unknown member")
        << seal(R"({"key": ")" + key + R"(", "get": ["dudid"], "reboot": 1})")
        << "unknown member \"reboot\"";
    QTest::newRow("two operations")
        << seal(R"({"key": ")" + key + R"(", "get": ["dudid"], "set": {"autotest": 1}})")
        << "exactly one";
    QTest::newRow("no operation") << seal(R"({"key": ")" + key + R"("})") << "exactly one";
    QTest::newRow("get not a list")
        << seal(R"({"key": ")" + key + R"(", "get": "dudid"})") << "array of texts";
    QTest::newRow("unknown value")
        << seal(R"({"key": ")" + key + R"(", "get": ["dudid", "dpassword"]})")
        << "unknown value \"dpassword\"";
    QTest::newRow("unknown command") << seal(R"({"key": ")" + key + R"(", "set": {"reboot": 1}})")
                                     << "unknown command \"reboot\"";
    QTest::newRow("command not 1")
        << seal(R"({"key": ")" + key + R"(", "set": {"dapoff": true}})") << "must be 1";
    QTest::newRow("configuration member of the wrong type")
        << seal(R"({"key": ")" + key + R"(", "dconfig": {"dname": "x", "dmodbus": "7"}})")
        << "\"dmodbus\" must be an integer";
    QTest::newRow("nested member of the wrong type")
        << seal(R"({"key": ")" + key + R"(", "dconfig": {"dwifi": {"enabled": 1}}})")
        << "\"dwifi/enabled\" must be a boolean";
    QTest::newRow("log level out of range")
        << seal(R"({"key": ")" + key + R"(", "dconfig": {"log": {"level": 9}}})") << "log/level";
}

void TestMonitorSim::badInputAnswered400() {
    QFETCH(QByteArray, body);
    QFETCH(QString, complaint);

    CALL_OK(before, m_shared.port(), request("get", Json::array({"dconfig"})));
    const HttpReply reply = exchange(m_shared.port(), post(body));
    QCOMPARE(reply.status, 400);
    QTRY_VERIFY2(m_shared.errors().contains(complaint), qPrintable(m_shared.errors()));

    // It keeps serving, and a refused request changed nothing.
    CALL_OK(after, m_shared.port(), request("get", Json::array({"dconfig"})));
    QCOMPARE(after.json["resp"]["dconfig"], before.json["resp"]["dconfig"]);
}

void TestMonitorSim::httpErrors_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");

    const QByteArray body = seal(request("get", Json::array({"dudid"})));
    QTest::newRow("wrong path") << QByteArray("POST /other HTTP/1.1\r\nHost: a\r\n"
                                              "Content-Length: 0\r\n\r\n")
                                << 404;
    QTest::newRow("wrong method") << QByteArray("GET /chochichaestli HTTP/1.1\r\nHost: a\r\n\r\n")
                                  << 405;
    QTest::newRow("head over 16 KiB")
        << post(body, "X-Padding: " + QByteArray(17000, 'p') + "\r\n") << 431;
    QTest::newRow("body over 1 MiB")
        << QByteArray("POST /chochichaestli HTTP/1.1\r\nHost: a\r\nContent-Length: 1048577\r\n\r\n")
        << 413;
    QTest::newRow("malformed request line") << QByteArray("POST/chochichaestli\r\n\r\n") << 400;
    QTest::newRow("malformed Content-Length")
        << QByteArray("POST /chochichaestli HTTP/1.1\r\nHost: a\r\nContent-Length: 1x\r\n\r\n")
        << 400;
    QTest::newRow("conflicting Content-Length")
        << QByteArray("POST /chochichaestli HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\n"
                      "Content-Length: 2\r\n\r\nab")
        << 400;
    QTest::newRow("chunked body") << QByteArray("POST /chochichaestli HTTP/1.1\r\nHost: a\r\n"
                                                "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                  << 501;
    QTest::newRow("no Host") << QByteArray("POST /chochichaestli HTTP/1.1\r\n"
                                           "Content-Length: 0\r\n\r\n")
                             << 400;
    QTest::newRow("bare LF line ends")
        << QByteArray("POST /chochichaestli HTTP/1.1\nHost: a\nContent-Length: 0\r\n\r\n") << 400;
    QTest::newRow("HTTP/2.0") << QByteArray("POST /chochichaestli HTTP/2.0\r\nHost: a\r\n\r\n")
                              << 505;
}

void TestMonitorSim::httpErrors() {
    QFETCH(QByteArray, raw);
    QFETCH(int, status);

    const HttpReply reply = exchange(m_shared.port(), raw);
    QCOMPARE(reply.status, status);
    QVERIFY(reply.head.contains("\r\nContent-Length: " + QByteArray::number(reply.body.size())));
    QVERIFY(reply.closedByPeer);
    if (status == 405)
        QVERIFY(reply.head.contains("\r\nAllow: POST"));
    CALL_OK(after, m_shared.port(), getDeviceText(requestKey()));
}

void TestMonitorSim::requestInPiecesAndExpectContinue() {
    const QByteArray raw = post(seal(getDeviceText(requestKey())));
    QElapsedTimer clock;
    clock.start();
    // The request trickles in: a few bytes at a time, each piece sent on its own.
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_shared.port());
        QVERIFY(socket.waitForConnected(replyTimeoutMs));
        for (qsizetype at = 0; at < raw.size(); at += 7) {
            socket.write(raw.mid(at, 7));
            QVERIFY(socket.waitForBytesWritten(replyTimeoutMs));
            QTest::qWait(1);
        }
        HttpReply reply;
        readUntilClosed(socket, reply, clock, replyTimeoutMs);
        QCOMPARE(reply.status, 200);
        QVERIFY(Json::parse(unseal(reply.body), nullptr, false)["resp"]["dudid"].is_string());
    }
    // A client that waits for "100 Continue" before it sends the body.
    {
        clock.restart();
        const QByteArray body = seal(getDeviceText(requestKey()));
        QByteArray head = post(body, "Expect: 100-continue\r\n");
        head.chop(body.size());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_shared.port());
        QVERIFY(socket.waitForConnected(replyTimeoutMs));
        socket.write(head);
        QByteArray interim;
        while (!interim.contains("\r\n\r\n") && socket.waitForReadyRead(replyTimeoutMs))
            interim += socket.readAll();
        QCOMPARE(interim, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        socket.write(body);
        HttpReply reply;
        reply.raw = interim;
        readUntilClosed(socket, reply, clock, replyTimeoutMs);
        QCOMPARE(reply.status, 200);
        QVERIFY(Json::parse(unseal(reply.body), nullptr, false)["resp"]["dudid"].is_string());
    }
}

namespace {

enum class Outcome {
    Refused,
    ClosedAtOnce,
    NoAnswer,
    Status500,
    NotWholeBlocks,
    NotJson,
    Delayed,
    Normal
};

std::string requestFor(const QString &operation) {
    if (operation == QLatin1String("set"))
        return request("set", Json{{"dco2_cali", 1}});
    if (operation == QLatin1String("dconfig"))
        return request("dconfig", Json{{"dname", "spare"}});
    return getDeviceText(requestKey());
}

} // namespace

void TestMonitorSim::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("outcome");
    // A request of another kind, answered normally; empty when the fault hits every request.
    QTest::addColumn<QString>("unaffected");

    const auto row = [](const char *fault, const char *operation, Outcome outcome,
                        const char *unaffected) {
        QTest::newRow(fault) << fault << operation << int(outcome) << unaffected;
    };
    row("refuse", "get", Outcome::Refused, "");
    row("refuse:set", "set", Outcome::ClosedAtOnce, "get");
    row("hang", "get", Outcome::NoAnswer, "");
    row("hang:dconfig", "dconfig", Outcome::NoAnswer, "get");
    row("status500", "set", Outcome::Status500, "");
    row("status500:get", "get", Outcome::Status500, "set");
    row("garbage", "get", Outcome::NotWholeBlocks, "");
    row("garbage:dconfig", "dconfig", Outcome::NotWholeBlocks, "set");
    row("notjson", "dconfig", Outcome::NotJson, "");
    row("notjson:get", "get", Outcome::NotJson, "dconfig");
    row("slow:400", "get", Outcome::Delayed, "");
    row("slow:400:set", "set", Outcome::Delayed, "get");
}

void TestMonitorSim::faults() {
    QFETCH(QString, fault);
    QFETCH(QString, operation);
    QFETCH(int, outcome);
    QFETCH(QString, unaffected);

    MonitorSim sim;
    START(sim, {QStringLiteral("--fault"), fault});
    // A hanging monitor is given a short while only: the point is that nothing comes.
    const int timeout = Outcome(outcome) == Outcome::NoAnswer ? 500 : replyTimeoutMs;
    const HttpReply reply = exchange(sim.port(), post(seal(requestFor(operation))), timeout);
    switch (Outcome(outcome)) {
    case Outcome::Refused:
        QVERIFY(!reply.connected);
        QCOMPARE(reply.connectError, QAbstractSocket::ConnectionRefusedError);
        break;
    case Outcome::ClosedAtOnce:
        QVERIFY(reply.connected);
        QVERIFY(reply.raw.isEmpty());
        QVERIFY(reply.closedByPeer);
        break;
    case Outcome::NoAnswer:
        QVERIFY(reply.connected);
        QVERIFY(reply.raw.isEmpty());
        QVERIFY(!reply.closedByPeer);
        break;
    case Outcome::Status500:
        QCOMPARE(reply.status, 500);
        break;
    case Outcome::NotWholeBlocks:
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.size() % 16 != 0);
        break;
    case Outcome::NotJson:
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body.size() % 16, 0);
        QVERIFY(!unseal(reply.body).empty());
        QVERIFY(Json::parse(unseal(reply.body), nullptr, false).is_discarded());
        break;
    case Outcome::Delayed:
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.elapsedMs >= 400, qPrintable(QString::number(reply.elapsedMs)));
        QVERIFY(Json::parse(unseal(reply.body), nullptr, false).contains("resp"));
        break;
    case Outcome::Normal:
        break;
    }
    if (!unaffected.isEmpty()) {
        CALL_OK(answer, sim.port(), requestFor(unaffected));
    }
}

void TestMonitorSim::faultCarriesOut_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("carriedOut");
    QTest::newRow("garbage") << "garbage:dconfig" << true;
    QTest::newRow("notjson") << "notjson:dconfig" << true;
    QTest::newRow("slow") << "slow:50:dconfig" << true;
    QTest::newRow("status500") << "status500:dconfig" << false;
    QTest::newRow("hang") << "hang:dconfig" << false;
    QTest::newRow("refuse") << "refuse:dconfig" << false;
}

void TestMonitorSim::faultCarriesOut() {
    QFETCH(QString, fault);
    QFETCH(bool, carriedOut);
    MonitorSim sim;
    START(sim, {QStringLiteral("--fault"), fault});
    exchange(sim.port(), post(seal(request("dconfig", Json{{"dname", "changed"}}))), 300);
    CALL_OK(answer, sim.port(), request("get", Json::array({"dconfig"})));
    QCOMPARE(answer.json["resp"]["dconfig"]["dname"] == "changed", carriedOut);
}

void TestMonitorSim::verboseMasksSecrets() {
    const QString state = stateFile(configuredMonitor());
    MonitorSim sim;
    START(sim, {QStringLiteral("--verbose"), QStringLiteral("--state"), state,
                QStringLiteral("--autotest-seconds"), QStringLiteral("0")});
    Json write = Json::object();
    write["dmqtt2nd"] = {{"password", "brand-new-secret"}};
    write["dwifi"] = {{"passwords", {{"Lab", {{"plaintext", "new-wifi-secret"}}}}}};
    CALL_OK(ack, sim.port(), request("dconfig", write));
    CALL_OK(started, sim.port(), request("set", Json{{"autotest", 1}}));
    CALL_OK(result, sim.port(), request("get", Json::array({"autotest_resp", "dconfig"})));
    // The monitor itself reports the Wi-Fi password in its self-test result ...
    QCOMPARE(result.json["resp"]["autotest_resp"]["wifi"]["pwd"], "new-wifi-secret");

    // ... but the printed exchanges show no secret at all.
    QTRY_VERIFY(sim.output().count(QStringLiteral("reply to ")) == 3);
    const QString printed = sim.output();
    QVERIFY(printed.contains(QStringLiteral("request from ")));
    QVERIFY(printed.contains(QStringLiteral("\"dmqtt2nd\"")));
    for (const char *secret : {"brand-new-secret", "new-wifi-secret", "lab-wifi-secret",
                               "broker-secret", "client-key", "lab-wifi-key"})
        QVERIFY2(!printed.contains(QLatin1String(secret)), secret);
}

QTEST_GUILESS_MAIN(TestMonitorSim)
#include "tst_monitor_sim.moc"

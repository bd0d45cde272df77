/*
 * Builds the JSON request texts for a monitor, encrypts each with AES parameters taken from the
 * configuration, posts it through httpSend and decrypts the reply. Every public call goes through
 * client, which fixes the key and vector before it suspends, so a setConfig made meanwhile only
 * affects later calls. Replies are read in one of two ways: readResp decodes the "resp" object
 * straight into a record type, while parseReply builds a whole JSON tree for callers that inspect
 * it themselves. A malformed reply becomes a FormatError on both paths.
 */
#include "net.h"

#include "base/crash.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/jsonview.h"
#include "net/httpclient.h"

#include <cstdio>

// Request texts are built before each co_await: GCC 12 rejects braced JSON initialisers inside
// a co_await expression.

namespace {

// A monitor's reply holds its identity, configuration (with a few certificates) or a stretch of
// its log: kilobytes. Anything near this limit is a fault, refused before it fills memory.
constexpr qsizetype kMaxReplyBytes = 8 * 1024 * 1024;

// Turns any JSON parse failure into a FormatError with an empty member name, so callers see one
// error type for an unreadable reply.
nlohmann::ordered_json parseReply(const std::string &reply) {
    try {
        return parseJson(reply);
    } catch (const nlohmann::json::exception &error) {
        throw FormatError({}, std::string("the reply is not JSON: ") + error.what());
    }
}

// The reply's "resp" object read straight from the reply's tokens into the record, without a
// tree of values in between. Fails as a decoded reply would: not JSON, or no "resp" object.
template <typename Record> Record readResp(const std::string &reply) {
    // The document is held in an optional so that only its construction sits inside the try; the
    // lookups and Record::fromJson below throw their own errors unchanged.
    std::optional<JsonDocument> document;
    try {
        document.emplace(reply);
    } catch (const nlohmann::json::exception &error) {
        throw FormatError({}, std::string("the reply is not JSON: ") + error.what());
    }
    // Example: a reply of {"resp": []} or one with no "resp" member at all fails here with member
    // "resp".
    const std::optional<JsonView> resp = document->root().member("resp");
    if (!resp || !resp->isObject())
        throw FormatError("resp", "the reply has no \"resp\" object");
    return Record::fromJson(*resp);
}

} // namespace

DeviceLink::DeviceLink(QString deviceHost, ToolConfig config, Timing timing)
    : m_deviceHost(std::move(deviceHost))
    , m_config(std::move(config))
    , m_timing(timing) {}

void DeviceLink::setConfig(ToolConfig config) {
    m_config = std::move(config);
    // Drops the cached parameters so the next aes() builds them from the new key and vector.
    m_aes.reset();
}

QByteArray DeviceLink::endpoint() const {
    return "http://" + m_deviceHost.toUtf8() + "/chochichaestli";
}

AesParams DeviceLink::aes() const {
    // Built lazily on first use and kept until setConfig; m_aes is mutable because every request
    // method is const.
    if (!m_aes)
        m_aes = AesParams{m_config.aesKey(), m_config.aesIv()};
    return *m_aes;
}

std::string DeviceLink::getDeviceRequest(const std::string &key) {
    return "{\"key\": \"" + key +
           "\", \"get\": [\"dudid\", \"dsn\" ,\"dmodel\", \"dmac\", \"dethmac\", \"dfwv\", "
           "\"slife\", \"dconfig\"]}";
}

std::string DeviceLink::startDiagnosticRequest(const std::string &key) {
    return "{\"key\": \"" + key + "\", \"set\": {\"autotest\": 1}}";
}

std::string DeviceLink::getDiagnosticRequest(const std::string &key) {
    return "{\"key\": \"" + key + "\", \"get\": [\"autotest_state\", \"autotest_resp\"]}";
}

std::string DeviceLink::encodedRequest(const std::string &key, const char *verb,
                                       const nlohmann::ordered_json &value) {
    // ordered_json keeps "key" first and the verb second, and dump() without an indent gives
    // compact text, e.g. key k, verb "set" and {"dapoff":1} give {"key":"k","set":{"dapoff":1}}.
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["key"] = key;
    request[verb] = value;
    return request.dump();
}

QCoro::Task<std::string> DeviceLink::client(std::string text) const {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint();
    // The body is encrypted before the headers are filled in because Content-Length is the size of
    // the encrypted body.
    request.body = encryptBody(text, aes());
    request.headers = {{"User-Agent", ""},
                       {"Accept-Encoding", ""},
                       {"Accept", "*/*"},
                       {"Content-Type", "application/x-www-form-urlencoded"},
                       {"Content-Length", QByteArray::number(request.body.size())}};
    request.timeouts = {m_timing.deviceConnect, m_timing.deviceSend, m_timing.deviceReceive};
    // The monitor is on the local link of its own access point: no proxy stands between, and
    // every request goes on a fresh connection that carries nothing else, so a connection
    // closed under it fails the request instead of sending it a second time.
    request.direct = true;
    request.ownConnection = true;
    request.maxResponseBytes = kMaxReplyBytes;
    // A copy taken before the co_await, so the reply is decrypted with the same key and vector
    // that encrypted the request even if setConfig runs while it is under way.
    const AesParams params = aes();
    if (consoleDiagnostics()) {
        std::printf("Endpoint: %s\n", m_deviceHost.toLocal8Bit().constData());
        std::fflush(stdout);
    }

    // A transport failure or a status rejected by requireSuccess propagates out of this coroutine;
    // nothing is retried.
    const HttpResponse response = co_await httpSend(std::move(request));
    requireSuccess(response);
    co_return decryptBody(response.body, params);
}

QCoro::Task<Device> DeviceLink::getDevice() const {
    const std::string reply = co_await client(getDeviceRequest(buildKey()));
    co_return readResp<Device>(reply);
}

QCoro::Task<> DeviceLink::saveDconfig(const QString &model, const QString &version,
                                      const Dconfig &config) const {
    co_await client(encodedRequest(buildKey(), "dconfig", config.toJsonCleaned(model, version)));
}

QCoro::Task<> DeviceLink::disableAP() const {
    // The request is built outside the try, so a failure while making the key or text still
    // propagates; only the send and its reply are caught and reported.
    const std::string request = encodedRequest(buildKey(), "set", {{"dapoff", 1}});
    try {
        co_await client(request);
    } catch (...) {
        reportCrash(std::current_exception());
    }
}

QCoro::Task<nlohmann::ordered_json> DeviceLink::getLogs() const {
    const std::string request =
        encodedRequest(buildKey(), "get", nlohmann::ordered_json::array({"log"}));
    const std::string reply = co_await client(request);
    // The reply is returned whole and is not checked for a "resp" member.
    co_return parseReply(reply);
}

QCoro::Task<> DeviceLink::increaseLogVerbosity() const {
    const std::string request = encodedRequest(
        buildKey(), "dconfig", {{"log", {{"debug_mask", "ffffffff"}, {"level", 4}}}});
    co_await client(request);
}

QCoro::Task<> DeviceLink::disableAPTimeout() const {
    const std::string request =
        encodedRequest(buildKey(), "dconfig", {{"dap_timeout_secs", 900000}});
    co_await client(request);
}

QCoro::Task<std::string> DeviceLink::startDiagnostic() const {
    // The reply text is passed on undecoded, so an error in it is not detected here.
    co_return co_await client(startDiagnosticRequest(buildKey()));
}

QCoro::Task<std::optional<NetorkDiagnostics>> DeviceLink::getDiagnostic() const {
    const nlohmann::ordered_json reply =
        parseReply(co_await client(getDiagnosticRequest(buildKey())));
    // Example traces: {"resp": null} or {"resp": {"autotest_state": 1}} give no result yet,
    // {"resp": 5} throws, and only an object under "autotest_resp" is decoded.
    if (!reply.is_object())
        throw FormatError({}, "the reply is not a JSON object");
    const auto resp = reply.find("resp");
    if (resp == reply.end() || resp->is_null())
        co_return std::nullopt;
    if (!resp->is_object())
        throw FormatError("resp", "the reply's \"resp\" is not an object");
    const auto result = resp->find("autotest_resp");
    if (result == resp->end() || result->is_null())
        co_return std::nullopt;
    if (!result->is_object())
        throw FormatError("autotest_resp", "the self-test result is not an object");
    co_return NetorkDiagnostics::fromJson(*result);
}

QCoro::Task<DebugData> DeviceLink::debugData() const {
    // The names are sent as written, including "rco2 (ppm)" with its space; readResp then hands
    // the "resp" object to DebugData::fromJson.
    const std::string request = encodedRequest(
        buildKey(), "get",
        nlohmann::ordered_json::array({"rpm25", "rpm25c", "rpm10", "rpm10c", "rtvoc_pred", "rtvoc",
                                       "rco2 (ppm)", "rco", "rtemp", "rhumid", "sgp_burn_complete",
                                       "sgp_exists"}));
    const std::string reply = co_await client(request);
    co_return readResp<DebugData>(reply);
}

QCoro::Task<> DeviceLink::resetCO2() const {
    const std::string request = encodedRequest(buildKey(), "set", {{"dco2_cali", 1}});
    co_await client(request);
}

QCoro::Task<> DeviceLink::resetTVOC() const {
    const std::string request = encodedRequest(buildKey(), "set", {{"dsgp_reset", 1}});
    co_await client(request);
}

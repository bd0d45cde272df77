// Feeds thousands of random and mutated monitor replies through the reply path: the cipher,
// the JSON decoder and the record readers. Every case must end in a value or an exception;
// a crash, a hang or undefined behaviour (caught by the sanitizer builds) fails the suite.
// The generator is seeded, so every run sees the same cases.
//
// Every decrypted text is also read by JsonDocument (the quick reader of a device's reply): it
// must accept and refuse as the decoder does, with the same values and errors, and read the
// Device of a reply as the decoded value gives it.
//
// Long run: NCT_ROBUSTNESS_REPLIES=<n> spreads about n random and mutated replies over the
// three generated stages (3,500 by default) and prints the slowest cases at the end.

#include "base/device_support.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/jsonview.h"
#include "jsonreadings.h"
#include "net/cipher.h"
#include "net/models.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <random>
#include <typeinfo>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

using Json = nlohmann::ordered_json;

// Every C++ exception thrown in this process is counted, so that a reader that throws once per
// element of a long list is seen doing so. The sanitizers intercept throwing themselves; there
// the count is not kept.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define NCT_COUNTS_THROWS 1
namespace {
// Counts every throw in the process; it is atomic, so throws from any thread are counted without a
// data race. longListsOfWrongElements reads it before and after one Device read.
std::atomic<long> g_throws{0};
}
// Defined in the program, this __cxa_throw is found before the C++ runtime's one. It counts the
// throw and hands the same three arguments to the runtime's version. That version starts unwinding
// and does not return, so __builtin_unreachable tells the compiler that control never comes back.
void __cxxabiv1::__cxa_throw(void *object, std::type_info *type, void (*destroy)(void *)) {
    using Throw = void (*)(void *, std::type_info *, void (*)(void *));
    // Resolved once, on the first throw, as a function-local static. RTLD_NEXT looks the symbol up
    // in the objects loaded after this one, which finds the runtime's own definition rather than
    // this one again.
    static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    // The count goes up before forwarding, because nothing after the forwarded call ever runs.
    ++g_throws;
    real(object, type, destroy);
    __builtin_unreachable();
}
#endif

namespace {

// A fixed pair of 16-byte values used by encryptBody and decryptBody throughout, so every body is
// encrypted the same way on every run.
const AesParams kAes{QByteArray("0123456789abcdef"), QByteArray("fedcba9876543210")};

// Object keys for generated and mutated trees. They are the members the readers look for, so
// random objects reach real fields instead of being ignored. "resp" is included so that generated
// trees can carry the wrapper that decodeAndRead looks into.
const char *const kMemberNames[] = {"dudid",
                                    "dmodel",
                                    "dsn",
                                    "dfwv",
                                    "dmac",
                                    "mac",
                                    "dethmac",
                                    "slife",
                                    "dconfig",
                                    "life",
                                    "type",
                                    "dwifi",
                                    "networks",
                                    "static",
                                    "passwords",
                                    "enabled",
                                    "ssid",
                                    "security",
                                    "hidden_ssid",
                                    "username",
                                    "crt",
                                    "key",
                                    "plaintext",
                                    "ip",
                                    "submask",
                                    "gateway",
                                    "dns",
                                    "dethernet",
                                    "dbroker_uri",
                                    "dbroker_port",
                                    "dstandby",
                                    "preferred_connection",
                                    "bacnet",
                                    "dbacnet_id",
                                    "dbacnet_co2_cov",
                                    "active_datalink",
                                    "ipv6_multicast_address",
                                    "dmqtt2nd",
                                    "format",
                                    "client_id",
                                    "dap_timeout_secs",
                                    "ntp",
                                    "hostname",
                                    "port",
                                    "dhcp_enable",
                                    "proxy",
                                    "certificate",
                                    "dtemp_offset",
                                    "insecure_downloads_allowed",
                                    "network",
                                    "wifi",
                                    "eth",
                                    "c",
                                    "h",
                                    "p",
                                    "gtw",
                                    "pwd",
                                    "mqtt0",
                                    "api",
                                    "dl",
                                    "ts",
                                    "rco",
                                    "rco2 (ppm)",
                                    "sgp_exists",
                                    "resp"};

// Text values from the default branch of scalar(). They mix model names, well-formed and malformed
// versions, multi-byte UTF-8, control characters and a backslash-u sequence kept as literal text.
const char *const kTexts[] = {"",
                              "0.0.0.0",
                              "AV-410",
                              "AV-410P",
                              "cu-720",
                              "CU-720D",
                              "XY-1",
                              "1.0.25",
                              "3.0.15",
                              "2.3.8",
                              "1.2.3.4.5",
                              "2.x",
                              "3.",
                              "1000.0.0",
                              "-1.0",
                              "a4cf12d3e4f5",
                              "abc",
                              ":::",
                              "pm25",
                              "4in1",
                              "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}",
                              "Caf\xc3\xa9 \xe5\x92\x96",
                              "\xf0\x9f\x92\xa9",
                              "line\nbreak\ttab",
                              "\\u0000"};

// Firmware versions, the ones that cannot be compared among them.
const char *const kVersions[] = {"1.0.0",
                                 "1.0.25",
                                 "2.1.4",
                                 "2.2.5",
                                 "2.3.33",
                                 "3.0.0",
                                 "3.0.15",
                                 "9",
                                 "",
                                 "3.",
                                 "a.b",
                                 "1.2.3.4.5",
                                 "1000",
                                 "3.1.2-rc1",
                                 "x.y",
                                 "3.1.2.0.1",
                                 "\xd9\xa3.\xd9\xa1.\xd9\xa2", // Arabic-Indic digits
                                 " 3.1.2",
                                 "3..2"};

// A reply that reads cleanly; the mutations start from it.
const char *const kDeviceReply = R"({
  "dudid": "3f2a9c00e1b24d7c", "dmodel": "AV-410", "dsn": "AV4-2201-0042", "dfwv": "3.0.15",
  "dmac": "a4cf12d3e4f5", "dethmac": "a4cf12d3e4f7",
  "slife": [{"life": 87.9, "type": "pm25"}, {"life": 100, "type": "sgp40"}],
  "dconfig": {
    "dwifi": {"networks": [{"ssid": "Office", "security": "wpa2_enterprise", "hidden_ssid": true,
                            "username": "u", "crt": "C", "key": "K"}],
              "static": {"ip": "10.0.0.5", "submask": "255.255.255.0", "gateway": "10.0.0.1",
                         "dns": "10.0.0.2"},
              "passwords": {"Office": {"plaintext": "pw"}}, "enabled": true},
    "dethernet": {"static": {"ip": "192.168.1.9", "submask": "255.255.255.0",
                             "gateway": "0.0.0.0", "dns": "1.1.1.1"}},
    "dbroker_uri": "mqtt.example.com", "dbroker_port": 8883, "dbroker_ssl": false,
    "dbroker_freq_sec": 30, "dname": "", "dmodbus": 12, "dmodbus_rate": 19200,
    "dmodbus_parity": 0, "daqi_std": "cn", "dpm25_aqi_enabled": true, "dtvoc_aqi_enabled": false,
    "dco2_aqi_enabled": true, "dco_aqi_enabled": false, "dhcho_aqi_enabled": true,
    "dstandby": false, "preferred_connection": 1, "dauto_reboot_primary_mqtt": false,
    "dprimary_mqtt_enable": true,
    "bacnet": {"dbacnet_id": 1234, "dbacnet_port": 47809, "dbacnet_foreign_ip": "10.0.0.9",
               "dbacnet_bbmd_time": 600, "dbacnet_co2_cov": 15, "dbacnet_temp_cov": 0.5,
               "dbacnet_name": "Lobby", "active_datalink": 2, "ipv6_multicast_address": 3},
    "dmqtt2nd": {"tls_enable": true, "username": "u", "password": "p", "format": 1,
                 "client_id": "{model}-{mac_last6}"},
    "dap_timeout_secs": 0, "ntp": {"hostname": "", "port": 123, "dhcp_enable": true},
    "proxy": {"hostname": "proxy.local", "certificate": "PCERT", "port": 3128},
    "dtemp_offset": -1.5, "dhumid_offset": 2, "dipv6_force": true,
    "insecure_downloads_allowed": false
  }
})";

// A seed whose records hold the c, h and p members, with one negative and one nonzero c, for the
// diagnostics reader and the mutations.
const char *const kDiagnosticsReply = R"({
  "ntp": {"c": 0, "h": "pool.ntp.org", "p": 123},
  "network": {"ip": "10.0.0.5", "mqtt0": {"c": 0}, "mqtt1": {"c": 2, "h": "b", "p": 1883}},
  "wifi": {"ssid": "Office", "pwd": "secret", "dns": "10.0.0.2", "api": {"c": -3}},
  "eth": {"mac": "A4:CF", "mask": "255.0.0.0", "dl": {"c": 0, "h": "dl.example.com"}}
})";

// The j delimiter is needed because the member "rco2 (ppm)" contains a closing parenthesis
// followed by a quote. With a plain R"( literal, that pair would end the string early.
const char *const kDebugReply = R"j({
  "ts": 1700000000, "rco": 0, "rco2 (ppm)": 612.5, "rpm10": 3, "rpm10c": 3.5, "rpm25": 4,
  "rpm25c": 4.25, "rtemp": 21.5, "rhumid": 40, "rtvoc": 120, "rtvoc_pred": 118.5,
  "sgp_burn_complete": true, "sgp_exists": false
})j";

// Placeholder texts replaced after encoding by a value too deep to build as a tree here.
const std::string kDeepMarker = "\"@@deep@@\"";

// Writes depth opening tokens, a 1, then depth closing tokens. For example, depth 2 gives
// {"a":{"a":1}} with objects and [[1]] with arrays. One object level takes 6 bytes and one array
// level takes 2, so reserving 8 per level covers both forms.
std::string deepNesting(std::size_t depth, bool objects) {
    std::string text;
    text.reserve(depth * 8);
    for (std::size_t i = 0; i < depth; ++i)
        text += objects ? "{\"a\":" : "[";
    text += "1";
    for (std::size_t i = 0; i < depth; ++i)
        text += objects ? "}" : "]";
    return text;
}

// All randomness comes from one 64-bit Mersenne Twister seeded by the stage. The same seed and the
// same sequence of calls give the same cases. Adding or reordering a call shifts every case drawn
// after it.
class Generator {
public:
    explicit Generator(std::uint64_t seed)
        : m_rng(seed) {}

    // Uniform over 0 to n - 1 inclusive. Callers pass n of at least 1, which is why damage() stops
    // on an empty text.
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng);
    }
    // True with probability 1 in inN; chance(3000) is true about once in 3000 calls.
    bool chance(std::size_t inN) { return below(inN) == 0; }

    // The array length N is deduced from the reference, so a pick can never go past the end of the
    // table.
    template <typename T, std::size_t N> const T &pickFrom(const T (&items)[N]) {
        return items[below(N)];
    }

    // Twenty equally likely branches. Cases 0 to 17 each give one kind of value, and 18 and 19
    // both fall to the default, so a kTexts entry comes up 2 times in 20. The integers sit at the
    // edges that narrower holders lose: INT_MAX and one past it, one below INT_MIN, the 64-bit
    // extremes, and UINT64_MAX as an unsigned number.
    Json scalar() {
        switch (below(20)) {
        case 0:
            return nullptr;
        case 1:
            return bool(below(2));
        case 2:
            // The cast comes before the subtraction, so below(5) - 2 gives -2 to 2 instead of
            // wrapping as an unsigned size_t.
            return std::int64_t(below(5)) - 2;
        case 3:
            return INT_MAX;
        case 4:
            // Widened to int64 before adding one, because INT_MAX + 1 in int would overflow.
            return std::int64_t(INT_MAX) + 1;
        case 5:
            return std::int64_t(INT_MIN) - 1;
        case 6:
            return INT64_MIN;
        case 7:
            return UINT64_MAX;
        case 8:
            return 1.5;
        case 9:
            return 3.0;
        case 10:
            return -0.0;
        case 11:
            // Near the largest finite double, in either sign.
            return below(2) ? 1e308 : -1e308;
        case 12:
            return std::int64_t(below(2) ? 8'640'000'000'000LL : 8'640'000'000'001LL);
        case 13:
            return randomText();
        case 14:
            // A megabyte text now and then: a handful over a whole run.
            return chance(3000) ? std::string(std::size_t(1) << 20, char('a' + below(26)))
                                : randomText();
        // Reached once in 20 scalars, then chance(3000) makes a megabyte of one repeated letter.
        // That is about one scalar in 60,000.
        case 15:
            return Json::object();
        case 16:
            return Json::array();
        case 17:
            // Strips the surrounding quotes, leaving the bare marker text. dump() writes it back
            // with quotes, so mutatedRecords finds kDeepMarker in the text and splices deep
            // nesting there.
            return kDeepMarker.substr(1, kDeepMarker.size() - 2);
        default:
            return pickFrom(kTexts);
        }
    }

    // depth limits the nesting. At depth 0, or one time in three, the result is a scalar.
    // Otherwise it is an array of 0 to 3 elements or an object of 0 to 4 members, with equal odds.
    // A repeated member name overwrites the earlier one, so an object may end up with fewer
    // members than were drawn.
    Json value(int depth) {
        if (depth <= 0 || below(3) == 0)
            return scalar();
        if (below(2)) {
            Json list = Json::array();
            // The count is drawn once, at the start of the loop, and then counted down.
            for (std::size_t i = below(4); i > 0; --i)
                list.push_back(value(depth - 1));
            return list;
        }
        Json object = Json::object();
        for (std::size_t i = below(5); i > 0; --i)
            object[pickFrom(kMemberNames)] = value(depth - 1);
        return object;
    }

    // Changes one node of the tree: replaces it, or adds, removes or empties members.
    void mutate(Json &root) {
        // Collects a pointer to every node, breadth-first, root included, so the whole reply can
        // also be replaced. Only this vector grows during the walk, not the tree, so the pointers
        // stay valid until the one edit below.
        std::vector<Json *> nodes{&root};
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i]->is_structured()) {
                for (Json &child : *nodes[i])
                    nodes.push_back(&child);
            }
        }
        // Every node is equally likely. Since most nodes are leaves, edits usually land deep in
        // the tree.
        Json &node = *nodes[below(nodes.size())];
        // Six cases: 0 and 1 replace the node by a scalar, so that edit is twice as likely as the
        // others. 2 puts in a subtree up to three levels deep, 3 removes a member or element, 4
        // adds one, and the default swaps in a version text or empties a container.
        switch (below(6)) {
        case 0:
        case 1:
            node = scalar();
            break;
        case 2:
            node = value(3);
            break;
        case 3:
            if (node.is_object() && !node.empty()) {
                auto it = node.begin();
                // ordered_json keeps members in insertion order, so advancing the iterator by a
                // random index picks one member. It is then erased by its key.
                std::advance(it, below(node.size()));
                node.erase(it.key());
            } else if (node.is_array() && !node.empty()) {
                // For arrays, erase takes an element index.
                node.erase(below(node.size()));
            }
            break;
        case 4:
            if (node.is_object())
                node[pickFrom(kMemberNames)] = scalar();
            else if (node.is_array())
                node.push_back(value(2));
            break;
        default:
            // Strings become version texts, so members such as dfwv receive versions that cannot
            // be compared. Numbers, booleans and null are left as they are in this case.
            if (node.is_string())
                node = pickFrom(kVersions);
            else if (node.is_structured())
                node.clear();
            break;
        }
    }

    // Damages the text: cuts it, overwrites, inserts or removes bytes.
    std::string damage(std::string text) {
        // One to three rounds. The loop stops once the text is empty, because below() needs a size
        // of at least 1.
        for (std::size_t round = 1 + below(3); round > 0 && !text.empty(); --round) {
            const std::size_t at = below(text.size());
            switch (below(5)) {
            case 0:
                // at is below the size, so cutting always removes at least the last byte.
                text.resize(at);
                break;
            case 1:
                text[at] = char(below(256));
                break;
            case 2:
                // The literal holds 11 bytes, including an embedded NUL and 0xff. Index 11 is the
                // literal's terminating NUL, so a NUL comes up at two of the twelve positions.
                text.insert(at, 1, "{}[]\",:0\\\x00\xff"[below(12)]);
                break;
            case 3:
                // Removes 1 to 8 bytes; std::string::erase clamps the count at the end of the
                // text.
                text.erase(at, 1 + below(8));
                break;
            default:
                text.insert(at, "\xed\xa0\x80"); // an encoded UTF-16 surrogate: invalid UTF-8
                break;
            }
        }
        return text;
    }

    // Any byte value, NUL included, at every position; used for random bodies and non-JSON texts.
    std::string randomBytes(std::size_t length) {
        std::string bytes(length, '\0');
        for (char &byte : bytes)
            byte = char(below(256));
        return bytes;
    }

private:
    // Zero to eleven bytes. The two bytes of the é are picked one at a time, so a lone lead or
    // continuation byte can appear, which is invalid UTF-8. That is why the dumps use
    // error_handler_t::replace.
    std::string randomText() {
        std::string text;
        for (std::size_t i = below(12); i > 0; --i)
            text += "aZ09.:-{}\xc3\xa9 "[below(12)];
        return text;
    }

    // The only source of randomness; copying a Generator would copy its position in the sequence.
    std::mt19937_64 m_rng;
};

// Outcome counts of one reader.
struct Tally {
    // Readings that returned a record.
    int values = 0;
    // Readings that threw; a Device read that throws after returning counts in both fields.
    int errors = 0;
};

// The rounds of a generated stage: `standard` in the ordinary run, its share of
// NCT_ROBUSTNESS_REPLIES in a long one.
int rounds(int standard) {
    // The sum of the three stages' standard rounds: 1000 + 1000 + 1500.
    constexpr qint64 standardTotal = 3500;
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so the
    // standard count is used.
    const qint64 wanted = qEnvironmentVariableIntValue("NCT_ROBUSTNESS_REPLIES");
    // Rounds up the stage's share. With 7000 wanted, a stage of 1000 gets (1000 × 7000 + 3499) /
    // 3500 = 2000. With 1 wanted it still gets 1 round.
    return wanted > 0 ? int((standard * wanted + standardTotal - 1) / standardTotal) : standard;
}

// A stand-in for a secret that a reply may carry; no error report may echo it.
const std::string kSecret = "Hunter2-do-not-echo";

} // namespace

// QtTest runs the slots in declaration order, with initTestCase first and cleanupTestCase last.
// The tallies, violations and timings are members, so they build up across stages. Each
// checkTallies call sees the totals of every stage run before it.
class TestReplyRobustness : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cipherBodies();
    void mutatedRecords();
    void damagedTexts();
    void extremeShapes();
    void reportStormIsBounded();
    void longListsOfWrongElements_data();
    void longListsOfWrongElements();
    void errorsNeverEchoContent();
    void wholeNumbersOfAnySize();
    void hugeIdentityTextsAreRefused();

private:
    // Bytes written to the report log so far.
    qint64 reportBytes();
    // Returns the log's bytes from offset on, or an empty array if the log cannot be opened or
    // sought.
    QByteArray reportsSince(qint64 offset);
    // Reads a decoded reply with every record reader and writes back whatever it read.
    void readAll(const Json &reply);
    // Runs compareReaders on the text, then times the decode and the record readers for the
    // summary.
    void decodeAndRead(const std::string &text);
    // Reads the text with JsonDocument as well and notes where it differs from the decoder.
    void compareReaders(const std::string &text);
    // Fails the stage if any violation was noted, naming the count and the first one. It also
    // fails if a reader lacks either outcome or no text took the quick pass.
    void checkTallies(const char *stage);

    // Outcomes of Device::fromJson over all cases so far.
    Tally m_device;
    // Outcomes of NetorkDiagnostics::fromJson.
    Tally m_diagnostics;
    // Outcomes of DebugData::fromJson.
    Tally m_debug;
    // Texts parseJson refused, which therefore reached no reader.
    int m_undecodable = 0;
    // Texts JsonDocument read in its quick pass, and those it left to the decoder.
    int m_readQuickly = 0;
    // Both counters grow only when the two readers agreed on a value.
    int m_readByDecoder = 0;
    // Mismatches are collected rather than failing at once, so a stage runs all of its cases and
    // then reports how many differed and the first one.
    QStringList m_violations;
    // Absolute path of the file that receives the process's stderr during the suite.
    QString m_reportLog;
    // A duplicate of the original stderr descriptor, or -1 once it has been restored.
    int m_savedStderr = -1;
    // Started in initTestCase, so the summary's milliseconds cover the whole suite.
    QElapsedTimer m_clock;
    // Time per case, for the long run's summary.
    qint64 m_cases = 0;
    // Longest single decodeAndRead in nanoseconds, and the size of that text below.
    qint64 m_slowestNs = 0;
    std::size_t m_slowestBytes = 0;
    // Cases above 100 ms and above 1 s; a case above 1 s is counted in both.
    qint64 m_over100ms = 0;
    qint64 m_over1s = 0;
    // Slowest reading per byte among texts of 16 KB and more: flat when time follows size.
    double m_slowestNsPerByte = 0;
    // Size of the text behind m_slowestNsPerByte.
    std::size_t m_slowestPerByteBytes = 0;
    std::string m_slowestPerByteText; // long run only, written out at the end
    // Generated rounds of the three random stages; extremeShapes and errorsNeverEchoContent add
    // cases but not to this count.
    qint64 m_generated = 0;
};

// Moves file descriptor 2 to a log file for the whole suite. A saved duplicate of the real stderr
// lets cleanupTestCase put it back and lets AddressSanitizer keep writing to the terminal.
void TestReplyRobustness::initTestCase() {
    // The lenient readers report every fallback with a stack trace; thousands of them would
    // swamp the test output, so they go to a file. Sanitizer reports keep the real stderr.
    m_reportLog = QDir::current().absoluteFilePath("reply_robustness_reports.log");
    qInfo("error reports of this suite go to %s", qPrintable(m_reportLog));
    // Flushes before swapping descriptors, so output already buffered goes to the terminal and not
    // into the log.
    std::fflush(stderr);
    // The duplicate keeps the terminal open after descriptor 2 is replaced.
    m_savedStderr = ::dup(STDERR_FILENO);
    QVERIFY(m_savedStderr >= 0);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer API takes the descriptor number cast to a pointer; its reports go to the saved
    // terminal descriptor.
    __sanitizer_set_report_fd(reinterpret_cast<void *>(std::intptr_t(m_savedStderr)));
#endif
    // O_TRUNC empties any log left from an earlier run, so every offset taken by reportBytes
    // starts from this suite's output.
    const int log =
        ::open(QFile::encodeName(m_reportLog).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Once dup2 has made descriptor 2 refer to the log, the extra descriptor from open is closed.
    QVERIFY(log >= 0);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    // Starts the suite-wide clock used in the final summary.
    m_clock.start();
}

// Flushes and restores stderr before the summaries, so they reach the terminal. It then prints the
// counts and timings and removes the log.
void TestReplyRobustness::cleanupTestCase() {
    std::fflush(stderr);
    // Only restores when initTestCase saved a descriptor, and sets the field to -1 so this runs
    // once.
    if (m_savedStderr >= 0) {
        ::dup2(m_savedStderr, STDERR_FILENO);
        ::close(m_savedStderr);
        m_savedStderr = -1;
    }
    qInfo("device %d read / %d refused, diagnostics %d / %d, readings %d / %d, "
          "%d texts not JSON (of the others %d read in the quick pass, %d by the decoder), "
          "%lld ms",
          m_device.values, m_device.errors, m_diagnostics.values, m_diagnostics.errors,
          m_debug.values, m_debug.errors, m_undecodable, m_readQuickly, m_readByDecoder,
          qint64(m_clock.elapsed()));
    qInfo("%lld replies generated, %lld decrypted texts decoded and read; slowest %.1f ms "
          "(%zu bytes); %lld over 100 ms, %lld over 1 s; texts of 16 KB and more at most "
          "%.0f ns a byte (%zu bytes)",
          m_generated, m_cases, double(m_slowestNs) / 1e6, m_slowestBytes, m_over100ms, m_over1s,
          m_slowestNsPerByte, m_slowestPerByteBytes);
    // Only filled in when NCT_ROBUSTNESS_REPLIES is set, so an ordinary run writes no extra file.
    if (!m_slowestPerByteText.empty()) {
        QFile slowest(QStringLiteral("reply_robustness_slowest.txt"));
        if (slowest.open(QIODevice::WriteOnly))
            slowest.write(m_slowestPerByteText.data(), qint64(m_slowestPerByteText.size()));
        qInfo("that text is in %s", qPrintable(QFileInfo(slowest).absoluteFilePath()));
    }
    // Only lenient fallbacks write there, and the mutations produce plenty of them.
    QVERIFY(QFileInfo(m_reportLog).size() > 0);
    // QVERIFY returns from the slot when it fails, so the log is removed only when it is non-empty
    // and stays on disk otherwise.
    QFile::remove(m_reportLog);
}

// The three readers sit in separate try blocks, so a throw from one still lets the others read the
// same value. Each adds to its own Tally.
void TestReplyRobustness::readAll(const Json &reply) {
    try {
        // After this returns, the device is printed, named and read back. A std::exception thrown
        // by any of these steps is counted as a device error as well.
        const Device device = Device::fromJson(reply);
        ++m_device.values;
        (void)prettyJson(device.toJson());
        (void)device.apName();
        if (device.dconfig) {
            // Reading what we write must give back the same text.
            const Json written = device.dconfig->toJson();
            const Json again = Dconfig::fromJson(written).toJson();
            if (again != written)
                m_violations << "configuration not stable: " +
                                    QString::fromStdString(
                                        written.dump(-1, ' ', false,
                                                     Json::error_handler_t::replace))
                                        .left(300);
        }
        // Only FormatError is absorbed here. Any other std::exception reaches the outer catch and
        // counts as a device error.
        try {
            (void)isMinimumFirmware(device.dfwv);
            (void)device.isESP32();
            if (device.dconfig)
                (void)device.dconfig->toJsonCleaned(device.dmodel, device.dfwv);
        } catch (const FormatError &) {
            // A firmware version that cannot be compared.
        }
        (void)Device::fromJson(device.toJson());
    } catch (const std::exception &) {
        // A Device that was read but then threw during these checks counts in both values and
        // errors.
        ++m_device.errors;
    }

    try {
        // Diagnostics are read from the same value as the Device; most values fit at most one of
        // the three readers.
        const NetorkDiagnostics result = NetorkDiagnostics::fromJson(reply);
        ++m_diagnostics.values;
        const Json written = result.toJson();
        (void)prettyJson(written);
        // Reading the written form must give an equal record; otherwise the written text is noted.
        if (NetorkDiagnostics::fromJson(written) != result)
            m_violations << "diagnostics do not read back: " +
                                QString::fromStdString(written.dump()).left(300);
    } catch (const std::exception &) {
        ++m_diagnostics.errors;
    }

    try {
        // Only reading and printing are exercised for the debug readings; there is no read-back
        // comparison.
        const DebugData data = DebugData::fromJson(reply);
        ++m_debug.values;
        (void)prettyJson(data.toJson());
    } catch (const std::exception &) {
        ++m_debug.errors;
    }
}

// Each case goes through four steps. The two readers are compared first, then the text is decoded.
// The record readers run on the value under "resp" if present, and then on the whole value. A
// scope guard records the time of every case, whichever way it ends.
void TestReplyRobustness::decodeAndRead(const std::string &text) {
    // Before the clock starts: the timings are the decoder's and the readers'.
    compareReaders(text);
    QElapsedTimer clock;
    clock.start();
    // The guard also runs on the early return for undecodable text, so refused texts are timed and
    // counted in m_cases too.
    const auto measure = qScopeGuard([&] {
        const qint64 ns = clock.nsecsElapsed();
        ++m_cases;
        if (ns > m_slowestNs) {
            m_slowestNs = ns;
            m_slowestBytes = text.size();
        }
        // The per-byte rate is only taken for texts of 16,384 bytes and more. For example, a 1 MB
        // text read in 5 ms gives 5e6 / 1,048,576, about 4.8 ns a byte.
        if (text.size() >= 16 * 1024 && double(ns) / double(text.size()) > m_slowestNsPerByte) {
            m_slowestNsPerByte = double(ns) / double(text.size());
            m_slowestPerByteBytes = text.size();
            // The text itself is kept only in the long run, where cleanupTestCase writes it to a
            // file.
            if (qEnvironmentVariableIsSet("NCT_ROBUSTNESS_REPLIES"))
                m_slowestPerByteText = text;
        }
        // The comparison gives true or false, which adds 1 or 0.
        m_over100ms += ns > 100'000'000;
        m_over1s += ns > 1'000'000'000;
    });
    Json reply;
    try {
        // parseJson signals refusal by throwing; such a text is counted once and reaches no
        // reader.
        reply = parseJson(text);
    } catch (const std::exception &) {
        ++m_undecodable;
        return;
    }
    // The operations read the records under "resp"; the record itself is tried as well.
    if (reply.is_object()) {
        const auto resp = reply.find("resp");
        if (resp != reply.end())
            readAll(*resp);
    }
    // The whole value is read as well, so the seeds without a "resp" wrapper still reach the
    // readers.
    readAll(reply);
}

// First checks that JsonDocument and the decoder describe the text identically. For texts both
// accept, whose "resp" is an object, it then reads a Device from each and requires the same
// written record or the same failure.
void TestReplyRobustness::compareReaders(const std::string &text) {
    // The two descriptions are compared as strings; a difference is noted with the shown text and
    // stops the check.
    const jsonreadings::Readings readings = jsonreadings::readBoth(text);
    if (readings.document != readings.decoder) {
        m_violations << QString::fromStdString(
            "the readers differ on " + jsonreadings::shown(text).substr(0, 300) + ": " +
            readings.document.substr(0, 200) + " against " + readings.decoder.substr(0, 200));
        return;
    }
    // Refused texts end here. Only a text both readers took as a value goes on to the counters and
    // the Device comparison.
    if (!readings.decoder.starts_with("value "))
        return;
    // Picks one of the two counters by reference and increments it, depending on whether
    // JsonDocument read the text in its quick pass.
    ++(readings.quick ? m_readQuickly : m_readByDecoder);
    // The Device of a reply, read from the tokens as the link reads it and from the decoded
    // value: the same record, or the same failure.
    const Json decoded = parseJson(text);
    // The Device comparison needs "resp" to hold an object; anything else was already compared
    // above as a value.
    if (!decoded.is_object() || !decoded.contains("resp") || !decoded["resp"].is_object())
        return;
    // Both branches return a std::string: either the written Device or the failing member and
    // message. Two reads that fail at the same member with the same message therefore compare
    // equal. Only FormatError is turned into text here.
    const auto device = [](const auto &read) {
        try {
            return read().toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
        } catch (const FormatError &error) {
            return "failed at " + error.member() + ": " + error.what();
        }
    };
    // member("resp") is dereferenced without a check, which relies on the object test just above.
    const JsonDocument document(text);
    const std::string fromTokens =
        device([&] { return Device::fromJson(*document.root().member("resp")); });
    const std::string fromValue = device([&] { return Device::fromJson(decoded["resp"]); });
    // A difference is noted, not failed at once, like the other violations.
    if (fromTokens != fromValue)
        m_violations << QString::fromStdString(
            "the Device read differs: " + fromTokens.substr(0, 200) + " against " +
            fromValue.substr(0, 200));
}

// The tallies are suite totals, so a stage also passes on outcomes from the stages run before it.
void TestReplyRobustness::checkTallies(const char *stage) {
    QVERIFY2(m_violations.isEmpty(), qPrintable(QString::number(m_violations.size()) + " in " +
                                                stage + ", first: " + m_violations.value(0)));
    // At least one text so far must have been read in JsonDocument's quick pass.
    QVERIFY2(m_readQuickly > 0, stage);
    // Both outcomes must occur, or the cases no longer reach the readers' depths.
    for (const Tally *tally : {&m_device, &m_diagnostics, &m_debug}) {
        // Each reader must have returned at least once and thrown at least once.
        QVERIFY2(tally->values > 0, stage);
        QVERIFY2(tally->errors > 0, stage);
    }
}

// Round % 3 picks the body: 0 is random bytes, 1 is an encrypted seed checked for an exact round
// trip before damage, and 2 is an encrypted seed damaged without that check. Every encrypted body
// gets one of four damages. Whatever decrypts is decoded and read; bodies decryptBody refuses are
// counted.
void TestReplyRobustness::cipherBodies() {
    Generator generate(0x5eed0001);
    const std::string replies[] = {
        "{\"resp\":" + std::string(kDeviceReply) + "}",
        "{\"resp\":" + std::string(kDiagnosticsReply) + "}",
        "{\"resp\":" + std::string(kDebugReply) + "}",
    };
    int decrypted = 0;
    int refused = 0;
    for (int round = 0; round < rounds(1000); ++round) {
        ++m_generated;
        // Each round builds a fresh body, so no damage carries over to the next round.
        QByteArray body;
        if (round % 3 == 0) {
            body = QByteArray::fromStdString(generate.randomBytes(generate.below(160)));
        } else {
            const std::string &reply = replies[generate.below(3)];
            // The seeds are wrapped under "resp", as in a real reply.
            body = encryptBody(reply, kAes);
            if (round % 3 == 1) {
                // An intact reply must come back exactly.
                const std::string plain = decryptBody(body, kAes);
                if (plain != reply)
                    m_violations << "reply not decrypted back: " + QString::fromStdString(plain);
            }
            switch (generate.below(4)) {
            case 0:
                // Overwrites one byte at a random position with a random value.
                body[qsizetype(generate.below(body.size()))] = char(generate.below(256));
                break;
            case 1:
                // Truncates to a random length shorter than the body, possibly to nothing.
                body.truncate(qsizetype(generate.below(body.size())));
                break;
            case 2:
                // Appends 1 to 32 random bytes.
                body.append(
                    QByteArray::fromStdString(generate.randomBytes(1 + generate.below(32))));
                break;
            default:
                // A block moved elsewhere still decrypts, to different text.
                body.append(body.left(16));
                break;
            }
        }
        try {
            // decryptBody signals refusal by throwing. Exceptions from decodeAndRead are caught
            // here too and counted as refused.
            const std::string text = decryptBody(body, kAes);
            ++decrypted;
            // No decrypted text that was accepted may contain a NUL byte.
            if (text.find('\0') != std::string::npos)
                m_violations << "NUL left in a decrypted reply";
            decodeAndRead(text);
        } catch (const std::exception &) {
            ++refused;
        }
    }
    // A megabyte reply, whole and cut by one byte.
    const std::string big = R"({"resp":{"dudid":")" + std::string(1 << 20, 'u') +
                            R"(","dmodel":"AV-410","dsn":"s","dmac":"a4cf12d3e4f5"}})";
    const QByteArray bigBody = encryptBody(big, kAes);
    decodeAndRead(decryptBody(bigBody, kAes));
    // Removing a single byte from the encrypted megabyte must make decryptBody throw.
    QVERIFY_THROWS_EXCEPTION(std::exception, decryptBody(bigBody.chopped(1), kAes));

    // Both outcomes are required, or the damage no longer reaches both paths.
    QVERIFY(decrypted > 0);
    QVERIFY(refused > 0);
    QVERIFY2(m_violations.isEmpty(), qPrintable(m_violations.value(0)));
}

// Copies a seed, or every tenth round generates a value of up to five levels. It applies one to
// four mutations, writes the tree with replacement of invalid UTF-8, and splices 20,000-level
// nesting where the marker text was dumped.
void TestReplyRobustness::mutatedRecords() {
    Generator generate(0x5eed0002);
    const Json seeds[] = {Json::parse(kDeviceReply), Json::parse(kDiagnosticsReply),
                          Json::parse(kDebugReply)};
    // Built once and reused, since each is long text.
    const std::string deepArrays = deepNesting(20000, false);
    const std::string deepObjects = deepNesting(20000, true);
    for (int round = 0; round < rounds(1000); ++round) {
        ++m_generated;
        // Rounds 9, 19, 29 and so on start from a purely generated value instead of a seed copy.
        Json reply = round % 10 == 9 ? generate.value(5) : seeds[generate.below(3)];
        for (std::size_t edits = 1 + generate.below(4); edits > 0; --edits)
            generate.mutate(reply);
        std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
        // The spliced text holds no marker, so searching on from at + 1 finds only the later
        // markers.
        for (std::size_t at = text.find(kDeepMarker); at != std::string::npos;
             at = text.find(kDeepMarker, at + 1))
            text.replace(at, kDeepMarker.size(), generate.below(2) ? deepArrays : deepObjects);
        // The dumped text is read by both readers and then by the record readers.
        decodeAndRead(text);
    }
    checkTallies("mutated records");
}

// Four rounds in five damage a seed text at the byte level. The fifth feeds up to 63 random bytes.
void TestReplyRobustness::damagedTexts() {
    Generator generate(0x5eed0003);
    const std::string seeds[] = {kDeviceReply, kDiagnosticsReply, kDebugReply};
    for (int round = 0; round < rounds(1500); ++round) {
        ++m_generated;
        if (round % 5 == 4)
            decodeAndRead(generate.randomBytes(generate.below(64)));
        else
            decodeAndRead(generate.damage(seeds[generate.below(3)]));
    }
    checkTallies("damaged texts");
}

// Fixed edge cases with no randomness: empty and scalar texts, nesting 100,000 deep, unclosed
// brackets, megabyte identity texts, very long versions, numbers past every numeric range,
// subnormals, and lists at the readers' size limits.
void TestReplyRobustness::extremeShapes() {
    // One megabyte of x, cut to 64 KB for some members below.
    const std::string huge = std::string(1 << 20, 'x');
    const std::string cases[] = {
        "",
        "null",
        "[]",
        "\"resp\"",
        "{\"resp\":null}",
        "{\"resp\":[]}",
        deepNesting(100000, false),
        deepNesting(100000, true),
        "{\"resp\":" + deepNesting(50000, true) + "}",
        std::string(100000, '['),
        R"({"dudid":")" + huge + R"(","dmodel":")" + huge.substr(0, 1 << 16) +
            R"(","dsn":"s","dmac":")" + huge + R"(","dfwv":")" + huge.substr(0, 1 << 16) +
            R"(","dconfig":{"dwifi":{"passwords":{")" + huge.substr(0, 1 << 16) +
            R"(":{"plaintext":"p"}}}}})",
        R"({"dudid":"u","dmodel":"AV-410","dsn":"s","dmac":"x","dfwv":")" +
            std::string(200000, '9') + R"(","dconfig":{}})",
        R"({"dudid":"u","dmodel":"AV-410","dsn":"s","dmac":"x","dfwv":")" +
            [] {
                // 100,000 copies of "1." and a final 1 give a version of 100,001 parts and 200,001
                // bytes.
                std::string dots;
                for (int i = 0; i < 100000; ++i)
                    dots += "1.";
                return dots + "1";
            }() +
            R"(","dconfig":{}})",
        R"({"ts":1e400})",
        R"({"ts":-1e400})",
        R"({"ts":123456789012345678901234567890})",
        R"({"ts":18446744073709551616})",
        R"({"ts":-9223372036854775809})",
        R"({"ts":8640000000000,"rco":1e308})",
        R"({"ts":-8640000000000})",
        R"({"ntp":{"c":2147483648}})",
        R"({"ntp":{"c":-2147483649}})",
        R"({"ntp":{"c":0,"p":1e-320}})",
        R"({"dudid":"u","dmodel":"m","dsn":"s","dmac":"x","slife":[)" +
            [] {
                // 5000 elements, each ending in a comma. The final 0 closes the list, so it ends
                // with one non-object element.
                std::string many;
                for (int i = 0; i < 5000; ++i)
                    many += R"({"life":1e308,"type":"a1b2c3"},)";
                return many + "0]}";
            }(),
        R"({"dudid":"u","dmodel":"m","dsn":"s","dmac":"x","dconfig":{"dwifi":{"passwords":{)" +
            [] {
                std::string many;
                // Counts from 1 to kMaxJsonMembers - 1, and the "last" member follows. The object
                // has exactly kMaxJsonMembers members.
                for (int i = 1; i < kMaxJsonMembers; ++i)
                    many += "\"n" + std::to_string(i) + R"(":{"plaintext":"p"},)";
                return many + R"("last":{"plaintext":"p"}}}}})";
            }(),
    };
    // The suite's tallies and timings include these cases.
    for (const std::string &text : cases)
        decodeAndRead(text);
    QVERIFY2(m_violations.isEmpty(), qPrintable(m_violations.value(0)));
}

// Flushes first, so buffered reports reach the file before its size is taken as the start of a
// window.
qint64 TestReplyRobustness::reportBytes() {
    std::fflush(stderr);
    return QFileInfo(m_reportLog).size();
}

// Reads the log from the offset to its end, after flushing, so only reports written since the
// matching reportBytes call are returned.
QByteArray TestReplyRobustness::reportsSince(qint64 offset) {
    std::fflush(stderr);
    QFile log(m_reportLog);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return {};
    return log.readAll();
}

// Sensor-life lists alternate [7] and a record with a text life, then end with one good record.
// The good record is the only one read. A bounded report is written however many bad elements
// precede it.
void TestReplyRobustness::reportStormIsBounded() {
    // Bad sensor-life elements up to the longest list read: one report with its stack trace and
    // one line that counts the rest. (Longer lists are refused whole: longListsOfWrongElements.)
    for (const int elements : {2, 255}) {
        // Each list has elements bad entries plus the good one, so 255 gives 256 entries in all.
        std::string reply = R"({"dudid":"u","dmodel":"AV-410","dsn":"s","dmac":"a4cf12d3e4f5",
                               "slife":[)";
        for (int i = 0; i < elements; ++i)
            reply += i % 2 ? R"({"life":"x","type":"pm25"},)" : R"([7],)";
        reply += R"({"life":50,"type":"co2"}]})";
        // The offset is taken after the reply is built, so the window holds only this read's
        // reports.
        const qint64 before = reportBytes();
        const Device device = Device::fromJson(parseJson(reply));
        QCOMPARE(device.slife->size(), 1);
        const QByteArray reports = reportsSince(before);
        QVERIFY2(reports.size() < 16 * 1024, qPrintable(QString::number(reports.size())));
        // The "#0 " frame marks one stack trace; every bad element after the first is counted, not
        // traced.
        QCOMPARE(reports.count("\n#0 "), 1);
        // The first bad element is reported and the rest are counted. With 255 bad elements, the
        // text says 254 more.
        QVERIFY2(reports.contains("\"slife\": " + QByteArray::number(elements - 1) +
                                  " more elements could not be read\n"),
                 reports.left(300).constData());
    }
}

// Rows at 256 entries cover reading element by element. Rows beyond it cover refusing the member
// whole, each naming the exact report text.
void TestReplyRobustness::longListsOfWrongElements_data() {
    QTest::addColumn<QString>("member");   // where the list stands: slife, networks, passwords
    QTest::addColumn<int>("entries");      // wrong-typed entries in it
    QTest::addColumn<QString>("reported"); // the one report's text
    // Up to kMaxListEntries a list is read, element by element.
    QTest::newRow("slife, 256") << "slife" << 256 << "\"slife[0]\": expected an object";
    QTest::newRow("networks, 256")
        << "networks" << 256 << "\"dwifi.networks[0]\": expected an object";
    QTest::newRow("passwords, 256")
        << "passwords" << 256 << "\"dwifi.passwords[0]\": expected an object";
    // Beyond it the member is refused once, none of its elements read.
    QTest::newRow("slife, 257") << "slife" << 257 << "\"slife\": more than 256 entries (257)";
    QTest::newRow("slife, 500,000")
        << "slife" << 500000 << "\"slife\": more than 256 entries (500000)";
    QTest::newRow("networks, 257")
        << "networks" << 257 << "\"dwifi.networks\": more than 256 entries (257)";
    QTest::newRow("networks, 500,000")
        << "networks" << 500000 << "\"dwifi.networks\": more than 256 entries (500000)";
    // The decoder takes no object of more than kMaxJsonMembers members.
    QTest::newRow("passwords, 999")
        << "passwords" << 999 << "\"dwifi.passwords\": more than 256 entries (999)";
}

// Builds a list of wrong-typed entries for one member and reads the Device once. It checks that
// there was at most a handful of throws, exactly one stack trace, a report of bounded size, and
// the expected fallback.
void TestReplyRobustness::longListsOfWrongElements() {
    QFETCH(QString, member);
    QFETCH(int, entries);
    QFETCH(QString, reported);
    // The configuration's other lenient records, so that the Wi-Fi's is the one reported.
    const std::string kOtherRecords = R"("bacnet":{},"dmqtt2nd":{},"ntp":{},"proxy":{},)";
    // ... and the device's sensor-life list, whose absence is reported too.
    const std::string kNoModules = R"("slife":[],)";
    // Numbers, texts, lists, nulls and objects without the members, in turn.
    const char *const wrong[] = {"7", "\"x\"", "[1]", "null", "{\"life\":\"x\"}"};
    // Entries cycle through the five wrong values. For example, 3 entries give 7,"x",[1], and for
    // passwords each entry is keyed "n0", "n1" and so on.
    std::string list;
    list.reserve(std::size_t(entries) * 8);
    for (int i = 0; i < entries; ++i) {
        if (i > 0)
            list += ',';
        // Passwords are an object, so every entry needs a key.
        if (member == QLatin1String("passwords"))
            list += "\"n" + std::to_string(i) + "\":";
        list += wrong[i % 5];
    }
    // The identity members are valid, so only the list under test can cause a report.
    std::string reply = R"({"dudid":"u","dmodel":"AV-410","dsn":"s","dmac":"a4cf12d3e4f5",)";
    if (member == QLatin1String("slife"))
        reply += R"("slife":[)" + list + "]}";
    else if (member == QLatin1String("networks"))
        reply += kNoModules + R"("dconfig":{)" + kOtherRecords + R"("dwifi":{"networks":[)" + list +
                 "]}}}";
    else
        reply += kNoModules + R"("dconfig":{)" + kOtherRecords + R"("dwifi":{"passwords":{)" +
                 list + "}}}}";
    // Decoded before the counters and log offset are taken, so the decoder's work stays outside
    // the measurement.
    const Json parsed = parseJson(reply);

    const qint64 before = reportBytes();
#ifdef NCT_COUNTS_THROWS
    // Taken after decoding, so only the Device read's throws are counted.
    const long throwsBefore = g_throws;
#endif
    const Device device = Device::fromJson(parsed);
#ifdef NCT_COUNTS_THROWS
    // A bad element costs no exception of its own: a few for the one report at most.
    const long thrown = g_throws - throwsBefore;
    // 500,000 wrong entries must not cost an exception each.
    QVERIFY2(thrown <= 4, qPrintable(QString::number(thrown)));
#endif
    const QByteArray reports = reportsSince(before);
    // One stack trace for the whole list, whatever its length.
    QCOMPARE(reports.count("\n#0 "), 1);
    QVERIFY2(reports.contains(reported.toUtf8()), reports.left(300).constData());
    QVERIFY2(reports.size() < 16 * 1024, qPrintable(QString::number(reports.size())));
    if (member == QLatin1String("slife")) {
        // Up to kMaxListEntries the list is read and every element is dropped, leaving an empty
        // list. Beyond that limit the member is absent.
        if (entries <= int(kMaxListEntries)) {
            QCOMPARE(device.slife->size(), 0);
            QVERIFY(reports.contains("\"slife\": " + QByteArray::number(entries - 1) +
                                     " more elements could not be read"));
        } else {
            QVERIFY(!device.slife);
        }
    } else {
        // The Wi-Fi record falls back to its defaults; the rest of the configuration is read.
        QVERIFY(device.dconfig);
        // The networks and passwords lists are absent, and enabled stays true, whichever of the
        // two members held the wrong entries.
        QVERIFY(!device.dconfig->dwifi.networks);
        QVERIFY(!device.dconfig->dwifi.passwords);
        QVERIFY(device.dconfig->dwifi.enabled);
    }
}

// The secret is placed as an ssid, a password key and value, an MQTT password and a format. The
// reply is cut, or has a control byte or an invalid escape inserted, at every position from the
// first secret on. No exception message may contain the secret. The intact reply's reports may
// name positions but not the secret.
void TestReplyRobustness::errorsNeverEchoContent() {
    const std::string intact = R"({"resp":{"dudid":"u","dmodel":"AV-410","dsn":"s","dmac":"x",
        "dconfig":{"dwifi":{"networks":[{"ssid":")" +
                               kSecret + R"(","security":"wpa2_psk"}],"passwords":{")" + kSecret +
                               R"(":")" + kSecret + R"("}},"dmqtt2nd":{"password":")" + kSecret +
                               R"(","format":")" + kSecret + R"("}}}})";
    // Cut or spoiled at every byte from the first secret on.
    const std::size_t first = intact.find(kSecret);
    int failures = 0;
    // Reports from every variant below and from the intact read fall in this one window.
    const qint64 before = reportBytes();
    // Three variants per position: the prefix alone, the prefix with byte 0x01 inserted, and the
    // prefix with an invalid backslash-q escape inserted.
    for (std::size_t at = first; at < intact.size(); ++at) {
        for (const std::string &text :
             {intact.substr(0, at), intact.substr(0, at) + "\x01" + intact.substr(at),
              intact.substr(0, at) + "\\q" + intact.substr(at)}) {
            try {
                decodeAndRead(text);
                // decodeAndRead absorbs the exceptions, so the text is decoded and read again here
                // to see the messages. at throws when "resp" is missing.
                const Json reply = parseJson(text);
                (void)Device::fromJson(reply.at("resp"));
            } catch (const std::exception &error) {
                // Decode failures and Device failures are counted alike.
                ++failures;
                if (std::string(error.what()).find(kSecret) != std::string::npos)
                    m_violations << QStringLiteral("an error quotes the reply: ") +
                                        QString::fromUtf8(error.what()).left(200);
            }
        }
    }
    // The intact reply reads, reporting the two sub-records it cannot read, by position.
    const Device device = Device::fromJson(parseJson(intact)["resp"]);
    QVERIFY(device.dconfig);
    const QByteArray reports = reportsSince(before);
    // The password entry is a text where an object is expected, and format is a text where a
    // number is expected. Both are reported by path, not by value.
    QVERIFY(reports.contains("\"dwifi.passwords[0]\""));
    QVERIFY(reports.contains("\"dmqtt2nd.format\""));
    // The log window covers every variant as well as the intact read.
    QVERIFY2(!reports.contains(QByteArray::fromStdString(kSecret)), "a report quotes the reply");
    QVERIFY(failures > 0);
    QVERIFY2(m_violations.isEmpty(), qPrintable(m_violations.value(0)));
}

// 2^31 is one past the 32-bit maximum, and 2^53 + 1 is the first integer a double cannot hold.
// They are set on every whole-number member of the configuration, and each must be read without a
// report and written back unchanged as an integer.
void TestReplyRobustness::wholeNumbersOfAnySize() {
    // Every whole number of the configuration, strict and lenient alike, at widths a 32-bit or
    // double-precision holder would lose.
    const std::int64_t widths[] = {std::int64_t(1) << 31, (std::int64_t(1) << 53) + 1, INT64_MAX,
                                   INT64_MIN};
    const std::pair<const char *, const char *> members[] = {{nullptr, "dbroker_port"},
                                                             {nullptr, "dbroker_freq_sec"},
                                                             {nullptr, "dmodbus"},
                                                             {nullptr, "dmodbus_rate"},
                                                             {nullptr, "dmodbus_parity"},
                                                             {nullptr, "preferred_connection"},
                                                             {nullptr, "dap_timeout_secs"},
                                                             {"bacnet", "dbacnet_id"},
                                                             {"bacnet", "dbacnet_port"},
                                                             {"bacnet", "dbacnet_bbmd_time"},
                                                             {"bacnet", "mstp_baudrate"},
                                                             {"bacnet", "mstp_max_master"},
                                                             {"bacnet", "mstp_mac_addr"},
                                                             {"bacnet", "active_datalink"},
                                                             {"dmqtt2nd", "format"},
                                                             {"ntp", "port"},
                                                             {"proxy", "port"}};
    for (const std::int64_t width : widths) {
        // A fresh configuration for each width, so no member keeps an earlier width.
        Json config = Json::parse(kDeviceReply)["dconfig"];
        config["ntp"]["hostname"] = "pool.ntp.org";
        for (const auto &[record, member] : members)
            (record ? config[record] : config)[member] = width;
        const qint64 before = reportBytes();
        const Dconfig read = Dconfig::fromJson(config);
        // An empty window: even the lenient records write no report for these widths.
        QCOMPARE(reportsSince(before), QByteArray());
        const Json written = read.toJson();
        for (const auto &[record, member] : members) {
            // The written value must still be an integer, not a double, and equal to the width.
            const Json &value = (record ? written[record] : written)[member];
            QVERIFY2(value.is_number_integer() && value.get<std::int64_t>() == width,
                     qPrintable(QStringLiteral("%1 %2").arg(member).arg(width)));
        }
    }
    // Beyond 64 bits a number is refused, never wrapped or rounded into range.
    Json config = Json::parse(kDeviceReply)["dconfig"];
    // UINT64_MAX is beyond the signed 64-bit range, so reading it must throw FormatError rather
    // than give a value.
    config["dbroker_port"] = UINT64_MAX;
    QVERIFY_THROWS_EXCEPTION(FormatError, Dconfig::fromJson(config));
}

// Each identity member in turn is set to a megabyte of digits. Device::fromJson must throw
// FormatError naming that member.
void TestReplyRobustness::hugeIdentityTextsAreRefused() {
    const std::string huge(1 << 20, '7');
    for (const char *member : {"dudid", "dmodel", "dsn", "dfwv", "dmac", "mac", "dethmac"}) {
        Json reply = Json::parse(kDeviceReply);
        reply[member] = huge;
        try {
            (void)Device::fromJson(reply);
            // QFAIL returns from the slot, not throws, so the catch below does not absorb it.
            QFAIL(member);
        } catch (const FormatError &error) {
            // The error must name the member as it appears in the reply.
            QCOMPARE(error.member(), std::string(member));
        }
    }
}

// Runs the suite with a console-only application object, with no GUI.
QTEST_GUILESS_MAIN(TestReplyRobustness)
#include "tst_reply_robustness.moc"

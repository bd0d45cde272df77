// The quick reader of JsonDocument against parseJson's decoder: on the same texts both must
// accept or refuse alike, read the same values of the same kinds, and refuse with the same error.
// A monitor's usual reply, and every reply of the simulator, must be read in the quick pass.

#include "awaitsync.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/jsonview.h"
#include "jsonreadings.h"
#include "monitorsim.h"
#include "net/cipher.h"
#include "net/httpclient.h"

#include <QtTest>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace jsonreadings;

namespace {

// What a monitor on current firmware answers to getDevice, as the exchange benchmark sends it.
const char kDeviceReply[] = R"({"resp": {"dudid": "3f2a9c00e1b24d7c", "dsn": "AV4-2201-0042",
    "dmodel": "AV-410", "dmac": "a4cf12d3e4f5", "dethmac": "a4cf12d3e4f7", "dfwv": "3.0.15",
    "slife": [{"life": 87.9, "type": "pm25"}, {"life": 100, "type": "sgp40"}],
    "dconfig": {"dwifi": {"networks": [{"ssid": "Caf\u00e9 \"A\" 咖啡", "security": "wpa2_psk",
    "hidden_ssid": false}], "static": null, "passwords": {"Caf\u00e9 \"A\" 咖啡":
    {"plaintext": "p\\w\/d\b\f\n\r\t"}}, "enabled": true},
    "dethernet": {"static": {"ip": "192.168.1.9", "submask": "255.255.255.0"}},
    "dbroker_port": 8883, "dtemp_offset": -1.5e-3, "dhumid_offset": 0.0, "dstandby": false,
    "bacnet": {"dbacnet_temp_cov": 0.5, "mstp_max_master": 127},
    "dmqtt2nd": {"tls_server_certificate": "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"}}}})";

// The simulator's AES key and IV, decoded from its base64 constants; askSimulator uses the same
// pair to encrypt each request and to decrypt each reply.
const AesParams kSimAes{QByteArray::fromBase64(MonitorSim::kKeyBase64),
                        QByteArray::fromBase64(MonitorSim::kIvBase64)};

// The decrypted text of the simulator's reply to `request` (with its key added).
std::string askSimulator(const MonitorSim &sim, const std::string &request) {
    // Each request is a POST to the simulator's own host on one fixed path.
    HttpRequest http;
    http.method = "POST";
    http.url = "http://" + sim.host().toUtf8() + "/chochichaestli";
    // `request` is spliced in after the key member's comma, so it must be one or more bare members
    // with no enclosing braces; the whole object is encrypted before sending.
    http.body = encryptBody("{\"key\":\"" + buildKey() + "\"," + request + "}", kSimAes);
    // The exchange is awaited in place, and requireSuccess checks the response before its body is
    // decrypted.
    const HttpResponse response = awaitSync(httpSend(std::move(http)));
    requireSuccess(response);
    return decryptBody(response.body, kSimAes);
}

} // namespace

// In every slot, readings.document and readings.decoder are compared as strings. A decoder reading
// that starts with "value " marks an accepted text, and readings.quick says whether JsonDocument's
// quick pass did the reading.
class TestJsonView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAsTheDecoder_data();
    void readsAsTheDecoder();
    void everyBytePositionOfAReply();
    void simulatorReplies();
    void memberLookups();
};

void TestJsonView::readsAsTheDecoder_data() {
    QTest::addColumn<QByteArray>("text");
    // Whether the document must have been read in the quick pass; refused texts never are.
    QTest::addColumn<bool>("quick");
    const auto bytes = [](const std::string &text) { return QByteArray::fromStdString(text); };

    // Read by both.
    QTest::newRow("monitor reply") << QByteArray(kDeviceReply) << true;
    QTest::newRow("zero") << QByteArray("0") << true;
    // The readers must agree on how -0 and -0.0 are kept, their sign and kind included, not only
    // on their value.
    QTest::newRow("negative zero") << QByteArray("-0") << true;
    QTest::newRow("negative real zero") << QByteArray("-0.0") << true;
    QTest::newRow("exponent forms") << QByteArray("[1E+2,1e-2,1e2,-2.5E3,0e0,0.0e-0]") << true;
    // 18446744073709551615 is 2^64 - 1, the largest uint64. One more must become a real, and so
    // must one below -9223372036854775808 (-2^63, the smallest int64) and the thirty-digit
    // integer.
    QTest::newRow("largest unsigned") << QByteArray("18446744073709551615") << true;
    QTest::newRow("one past the largest unsigned is real")
        << QByteArray("18446744073709551616") << true;
    QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << true;
    QTest::newRow("one below the smallest integer is real")
        << QByteArray("-9223372036854775809") << true;
    QTest::newRow("largest signed as unsigned") << QByteArray("9223372036854775807") << true;
    QTest::newRow("thirty digits") << QByteArray("123456789012345678901234567890") << true;
    // Each real here sits at a rounding edge; the quick reader must land on the same double that
    // strtod gives, or the two readings differ.
    QTest::newRow("reals rounded as strtod does")
        << QByteArray("[0.1,2.2250738585072014e-308,4.9e-324,1.7976931348623157e308,"
                      "9007199254740993,0.30000000000000004,1e23,8.98846567431158e307]")
        << true;
    QTest::newRow("long mantissa")
        << QByteArray("3.14159265358979323846264338327950288419716939937510582097494459") << true;
    QTest::newRow("scalars") << QByteArray("[true,false,null,\"\",[],{}]") << true;
    QTest::newRow("white space everywhere")
        << QByteArray(" \t\r\n{ \"a\" : [ 1 , { } , [ ] ] , \"b\" :null } \n\t") << true;
    // A leading byte order mark is skipped. A partial mark, a mark alone, or two marks are refused
    // in the list further down.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"a\":1}") << true;
    // Reading stops at a NUL that follows a complete value, so the bytes after it are ignored. A
    // NUL first, or one inside a list or a string, is refused further down.
    QTest::newRow("NUL ends the text") << QByteArray("[1]\0garbage", 11) << true;
    QTest::newRow("NUL after a number") << QByteArray("12\0{", 4) << true;
    QTest::newRow("escaped NUL in a text") << QByteArray(R"(["a\u0000b"])") << true;
    QTest::newRow("every escape") << QByteArray(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\uFFFF")")
                                  << true;
    QTest::newRow("surrogate pair") << QByteArray(R"("\ud83d\ude00\uD834\uDD1E")") << true;
    QTest::newRow("UTF-8 of every length")
        << QByteArray("\"\x7f \xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 "
                      "\xef\xbf\xbf \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf\"")
        << true;
    // Both readers must settle duplicate names alike, keeping the first place and the last value.
    QTest::newRow("member named twice")
        << QByteArray(R"({"a":1,"b":{"x":[1]},"a":{"c":3},"d":4,"b":5})") << true;
    QTest::newRow("empty name") << QByteArray(R"({"":1,"\u0000":2})") << true;
    QTest::newRow("lists at the depth limit") << bytes(nested(kMaxJsonDepth, "[", "]")) << true;
    QTest::newRow("objects at the depth limit")
        << bytes(nested(kMaxJsonDepth, "{\"a\":", "}")) << true;
    QTest::newRow("object at the member limit") << bytes(objectWith(kMaxJsonMembers)) << true;
    // Brackets, colons, commas and an escaped quote inside strings must not count as structure for
    // depth, members or the end of a string.
    QTest::newRow("structure characters in texts")
        << QByteArray(R"({"k":"[[[{{::,,\"]]}","l":"]]]"})") << true;
    // Left to the decoder: below the smallest double, which strtod makes zero.
    QTest::newRow("underflow") << QByteArray("[1e-400,-2e-324]") << false;

    // Refused by both.
    for (const char *text : {"",
                             " ",
                             "\n\t",
                             "01",
                             "-01",
                             "-",
                             "-a",
                             "1.",
                             "1.e5",
                             ".5",
                             "+1",
                             "1e",
                             "1e+",
                             "1E-",
                             "0x10",
                             "1_000",
                             "tru",
                             "truex",
                             "nul",
                             "nulll",
                             "False",
                             "NaN",
                             "Infinity",
                             "-Infinity",
                             "[1,]",
                             "[,1]",
                             "[1 2]",
                             "[1]]",
                             "[1] x",
                             "{}{}",
                             "{\"a\":1,}",
                             "{\"a\"}",
                             "{\"a\" 1}",
                             "{1:2}",
                             "{'a':1}",
                             "{\"a\":1 \"b\":2}",
                             "[",
                             "{",
                             "{\"a\":",
                             "[1,",
                             "\"abc",
                             "\"a\\x\"",
                             "\"a\\",
                             "\"\\u12\"",
                             "\"\\u12g4\"",
                             "\"\\ud800\"",
                             "\"\\ud800\\u0041\"",
                             "\"\\udc00\"",
                             "\"\\ud800x\"",
                             "\"\\ud800\\\"",
                             "\"\\U0041\"",
                             "/* c */ 1",
                             "1 // c",
                             "1e400",
                             "-1e400",
                             "[1e309]",
                             "123456789e999999999999",
                             "\xef\xbb[1]",
                             "\xef\xbb\xbf",
                             "\xef\xbb\xbf\xef\xbb\xbf[]",
                             "\xc3\xa9",
                             "[\xc3\xa9]"})
        QTest::addRow("refused: %s", shown(text).c_str()) << QByteArray(text) << false;
    // Each entry is put between "ab" and "cd" inside a string value of a small object, and the row
    // is named by its hex; every one must be refused by both readers.
    const char *const badBytes[] = {"\x01",
                                    "\x1f",
                                    "\t",
                                    "\n",
                                    "\x80",
                                    "\xbf",
                                    "\xc0\xaf",
                                    "\xc1\xbf",
                                    "\xc2",
                                    "\xe0\x9f\xbf",
                                    "\xe2\x82",
                                    "\xed\xa0\x80",
                                    "\xed\xbf\xbf",
                                    "\xf0\x8f\xbf\xbf",
                                    "\xf4\x90\x80\x80",
                                    "\xf5\x80\x80\x80",
                                    "\xf8\x88\x80\x80\x80",
                                    "\xff",
                                    "\xfe"};
    for (const char *bad : badBytes) {
        QTest::addRow("refused in a text: %s", QByteArray(bad).toHex().constData())
            << QByteArray("{\"resp\":\"ab") + bad + "cd\"}" << false;
    }
    // A raw NUL inside a string refuses the text, unlike one after a complete value.
    QTest::newRow("NUL byte in a text") << QByteArray("\"a\0b\"", 5) << false;
    QTest::newRow("NUL byte first") << QByteArray("\0[1]", 4) << false;
    QTest::newRow("NUL byte inside a list") << QByteArray("[1\0]", 4) << false;
    QTest::newRow("lists one deeper") << bytes(nested(kMaxJsonDepth + 1, "[", "]")) << false;
    QTest::newRow("objects one deeper")
        << bytes(nested(kMaxJsonDepth + 1, "{\"a\":", "}")) << false;
    QTest::newRow("a million levels") << bytes(nested(1'000'000, "[{\"a\":", "}]")) << false;
    QTest::newRow("object over the member limit")
        << bytes(objectWith(kMaxJsonMembers + 1)) << false;
    // These two rows put the depth fault and a syntax fault in both orders; since the refusals are
    // compared as text, both readers must report whichever fault the text reaches first.
    QTest::newRow("too deep before a syntax fault")
        << bytes(std::string(kMaxJsonDepth + 1, '[') + "x") << false;
    QTest::newRow("syntax fault before too deep")
        << bytes("[x" + std::string(kMaxJsonDepth + 1, '[')) << false;
    // Cuts the last byte off the object at the member limit and appends one more member, whose
    // name holds a control byte, so the member count and the bad name fail on the same member.
    QTest::newRow("member limit before a bad name")
        << bytes(objectWith(kMaxJsonMembers).substr(0, objectWith(kMaxJsonMembers).size() - 1) +
                 ",\"\x01\":1}")
        << false;
    // The reply ends in four closing braces; chopped(3) drops three of them, so one object stays
    // unclosed.
    QTest::newRow("reply cut short") << QByteArray(kDeviceReply).chopped(3) << false;
}

void TestJsonView::readsAsTheDecoder() {
    QFETCH(QByteArray, text);
    QFETCH(bool, quick);
    // Passes an explicit size, so NUL bytes inside the row reach both readers instead of ending
    // the text early.
    const Readings readings = readBoth(std::string_view(text.constData(), text.size()));
    // The readings must match exactly, refusals included, so both readers must name the same
    // error.
    QCOMPARE(QByteArray::fromStdString(readings.document),
             QByteArray::fromStdString(readings.decoder));
    // quick is checked only for accepted texts, since a refused text was never read in the quick
    // pass.
    if (readings.decoder.starts_with("value "))
        QCOMPARE(readings.quick, quick);
}

// Every cut, every byte dropped and every byte replaced by a telling other of a reply: the two
// readings agree on each.
void TestJsonView::everyBytePositionOfAReply() {
    const std::string reply = kDeviceReply;
    // The empty entry drops the byte at `at`; each of the others replaces it, one text per entry.
    const std::string others[] = {
        "",  "\"", "\\",   "{",    "}",    "[",    "]",   ",",       ":", "0",  "-",
        "e", ".",  "\x01", "\xff", "\xc3", "\x80", "\\u", "\\ud83d", "t", "\0", "\xef\xbb\xbf",
        " "};
    int refused = 0;
    int accepted = 0;
    // `at` runs up to reply.size() inclusive, so the whole reply is among the prefixes;
    // replacements stop one short, because there is no byte at the end to replace. A reply of n
    // bytes thus gives n + 1 prefixes and 23·n altered texts.
    for (std::size_t at = 0; at <= reply.size(); ++at) {
        std::vector<std::string> texts{reply.substr(0, at)};
        if (at < reply.size()) {
            for (const std::string &other : others) {
                std::string text = reply;
                text.replace(at, 1, other);
                texts.push_back(std::move(text));
            }
        }
        for (const std::string &text : texts) {
            const Readings readings = readBoth(text);
            // Stops at the first text where the readings differ and prints the text with both
            // readings.
            if (readings.document != readings.decoder)
                QFAIL(qPrintable(QStringLiteral("they differ on %1:\n%2\n%3")
                                     .arg(QString::fromStdString(shown(text)),
                                          QString::fromStdString(readings.document),
                                          QString::fromStdString(readings.decoder))));
            if (readings.decoder.starts_with("value ")) {
                ++accepted;
                QVERIFY2(readings.quick, shown(text).c_str());
            } else {
                ++refused;
            }
        }
    }
    // Both outcomes occur, plenty of each.
    QVERIFY(accepted > 1000);
    QVERIFY(refused > 1000);
}

void TestJsonView::simulatorReplies() {
    MonitorSim sim;
    // The simulator must start with these options; if it does not, its failure() text becomes the
    // failure message.
    QVERIFY2(sim.start({QStringLiteral("--autotest-seconds"), QStringLiteral("0"),
                        QStringLiteral("--log-lines-per-second"), QStringLiteral("1000")}),
             qPrintable(sim.failure()));
    // Bare members for askSimulator: a device read, a set, and reads of the state, the
    // measurements and the log that follow it.
    const std::string requests[] = {
        R"("get":["dudid","dsn","dmodel","dmac","dethmac","dfwv","slife","dconfig"])",
        R"("set":{"autotest":1})",
        R"("get":["autotest_state","autotest_resp"])",
        R"x("get":["rpm25","rpm25c","rpm10","rpm10c","rtvoc_pred","rtvoc","rco2 (ppm)","rco",)x"
        R"("rtemp","rhumid","sgp_burn_complete","sgp_exists"])",
        R"("get":["log"])",
    };
    for (const std::string &request : requests) {
        const std::string reply = askSimulator(sim, request);
        const Readings readings = readBoth(reply);
        // Each reply must be accepted by the decoder as an object, read the same by both readers,
        // and read in the quick pass.
        QVERIFY2(readings.decoder.starts_with("value {"), reply.c_str());
        QCOMPARE(QByteArray::fromStdString(readings.document),
                 QByteArray::fromStdString(readings.decoder));
        QVERIFY2(readings.quick, reply.c_str());
    }
}

// A member by name: its last value when named twice, none when absent or not in an object.
void TestJsonView::memberLookups() {
    // The test asserts that the quick pass reads this text, so readByDecoder is false.
    const JsonDocument document(R"({"a":1,"b":[2],"a":"x","c":{"a":3}})");
    const JsonView root = document.root();
    QVERIFY(!document.readByDecoder());
    // a is named twice; the lookup gives its last value, "x".
    QCOMPARE(root.member("a")->text(), std::string_view("x"));
    QCOMPARE(root.member("c")->member("a")->unsignedInteger(), std::uint64_t(3));
    QVERIFY(!root.member("d"));
    // Asking a list or a number for a member gives nothing, just as an absent name does.
    QVERIFY(!root.member("b")->member("a"));
    QVERIFY(!root.member("c")->member("a")->member("a"));

    // The same from a document the decoder read (a number below a double's range).
    const JsonDocument decoded(R"({"a":1e-400,"b":[2],"a":"x","c":{"a":3}})");
    // readByDecoder confirms the decoder read this one; every lookup must still behave as it did
    // on the quick-read document.
    QVERIFY(decoded.readByDecoder());
    QCOMPARE(decoded.root().member("a")->text(), std::string_view("x"));
    QCOMPARE(decoded.root().member("c")->member("a")->unsignedInteger(), std::uint64_t(3));
    QVERIFY(!decoded.root().member("d"));
}

// Builds a main that runs TestJsonView with no GUI application.
QTEST_GUILESS_MAIN(TestJsonView)
#include "tst_jsonview.moc"

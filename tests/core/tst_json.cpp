/*
 * Checks the JSON helpers against nlohmann's ordered_json. It covers prettyJson's indented output,
 * how parseJson keeps member order, its depth and member limits, how it treats names written
 * twice, and what its messages for malformed text may and must contain. Each data-driven check has
 * a _data slot that adds rows and a slot of the same name that QFETCHes every row's columns and
 * runs the same assertion on it. The limit rows build their texts from kMaxJsonDepth and
 * kMaxJsonMembers with the jsonreadings helpers. Each limit sits beside a text one step past it.
 */
#include "base/errors.h"
#include "base/json.h"
#include "jsonreadings.h"

#include <QtTest>

#include <string>

using Json = nlohmann::ordered_json;

// Qt Test runs each private slot as one test function, and feeds the rows of every _data slot to
// the slot named without the suffix.
class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void prettyJson_data();
    void prettyJson();
    void invalidUtf8IsReplacedNotFatal();
    void parseKeepsMemberOrder();
    void parseLimits_data();
    void parseLimits();
    void malformedTextFails_data();
    void malformedTextFails();
    void duplicateMembersKeepFirstPlaceLastValue();
};

using jsonreadings::nested;
using jsonreadings::objectWith;

void TestJson::prettyJson_data() {
    QTest::addColumn<QString>("input"); // compact JSON text, parsed keeping member order
    // The exact text prettyJson must give: four spaces per level, one member or element per line,
    // and no newline after the last brace.
    QTest::addColumn<QString>("expected");

    QTest::newRow("member order kept")
        << R"({"zeta":1,"alpha":2,"mid":3})"
        << "{\n    \"zeta\": 1,\n    \"alpha\": 2,\n    \"mid\": 3\n}";
    QTest::newRow("four more spaces per level")
        << R"({"ntp":{"c":0,"h":"pool.ntp.org"},"list":[1,[true,null]]})"
        << "{\n"
           "    \"ntp\": {\n"
           "        \"c\": 0,\n"
           "        \"h\": \"pool.ntp.org\"\n"
           "    },\n"
           "    \"list\": [\n"
           "        1,\n"
           "        [\n"
           "            true,\n"
           "            null\n"
           "        ]\n"
           "    ]\n"
           "}";
    QTest::newRow("empty containers stay on one line") << R"({"a":{},"b":[]})"
                                                       << "{\n    \"a\": {},\n    \"b\": []\n}";
    // 10.0 must print as 10.0, not 10, so a real keeps its kind after printing; -3 was parsed as
    // an integer and stays one.
    QTest::newRow("reals keep their fraction") << R"([0.5,10.0,-3])"
                                               << "[\n    0.5,\n    10.0,\n    -3\n]";
    QTest::newRow("non-ASCII kept, controls escaped")
        << R"({"ssid":"Café 咖啡","pwd":"a\"b\\c\nd"})"
        << "{\n    \"ssid\": \"Café 咖啡\",\n    \"pwd\": \"a\\\"b\\\\c\\nd\"\n}";
    // A lone scalar is printed as it is, with no line breaks added.
    QTest::newRow("scalar") << R"("text")"
                            << R"("text")";
}

void TestJson::prettyJson() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The input goes through nlohmann's own parse rather than parseJson, so only prettyJson's
    // printing is under test here.
    QCOMPARE(::prettyJson(Json::parse(input.toStdString())), expected);
}

void TestJson::invalidUtf8IsReplacedNotFatal() {
    Json value = Json::object();
    // The literal is split because a hex escape takes every hex digit that follows, so "\xffb"
    // would be read as one escape rather than 0xff then "b". The byte 0xff cannot start UTF-8;
    // printing must replace it instead of throwing.
    value["bad"] = std::string("a\xff"
                               "b");
    QCOMPARE(::prettyJson(value), QString::fromUtf8("{\n    \"bad\": \"a\xef\xbf\xbd"
                                                    "b\"\n}"));
}

void TestJson::parseKeepsMemberOrder() {
    // zeta before alpha and b before a are not sorted, so a compact dump equal to the input shows
    // that insertion order is kept at every level.
    const Json value = parseJson(R"({"zeta":{"b":1,"a":2},"alpha":[3]})");
    QCOMPARE(QString::fromStdString(value.dump()), R"({"zeta":{"b":1,"a":2},"alpha":[3]})");
}

void TestJson::parseLimits_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    const auto bytes = [](const std::string &text) { return QByteArray::fromStdString(text); };
    // Each limit row sits beside the same shape one level or one member past it; only the row past
    // the limit is refused.
    QTest::newRow("lists at the depth limit") << bytes(nested(kMaxJsonDepth, "[", "]")) << true;
    QTest::newRow("lists one deeper") << bytes(nested(kMaxJsonDepth + 1, "[", "]")) << false;
    QTest::newRow("objects at the depth limit")
        << bytes(nested(kMaxJsonDepth, "{\"a\":", "}")) << true;
    QTest::newRow("objects one deeper")
        << bytes(nested(kMaxJsonDepth + 1, "{\"a\":", "}")) << false;
    // Deep enough to exhaust the stack if it were decoded.
    QTest::newRow("a million levels") << bytes(nested(1'000'000, "[{\"a\":", "}]")) << false;
    // A million opening brackets that never close must still be refused with FormatError, just as
    // the deep but complete texts are.
    QTest::newRow("unclosed, deep") << bytes(std::string(1'000'000, '[')) << false;
    QTest::newRow("object at the member limit") << bytes(objectWith(kMaxJsonMembers)) << true;
    QTest::newRow("object over the member limit")
        << bytes(objectWith(kMaxJsonMembers + 1)) << false;
    // Two objects, each at the member limit, inside one list are accepted, so the count starts
    // again with each object and does not run over the whole text.
    QTest::newRow("limit counts per object")
        << bytes("[" + objectWith(kMaxJsonMembers) + "," + objectWith(kMaxJsonMembers) + "]")
        << true;
    // A list of 20001 elements, 20000 of them empty objects, must be accepted: the member count
    // does not apply to list elements.
    std::string longList = "[0";
    for (int i = 0; i < 20000; ++i)
        longList += ",{}";
    QTest::newRow("long lists are fine") << bytes(longList + "]") << true;
    // Brackets, colons and escaped quotes inside texts are not structure.
    QTest::newRow("structure characters in texts")
        << bytes("{\"k\":\"" + std::string(500, '[') + std::string(2000, ':') +
                 "\\\"{\",\"l\":\"]]]\"}")
        << true;
}

void TestJson::parseLimits() {
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    // An accepted text must give a value that is not discarded. A refused one must throw
    // FormatError, not return a discarded value.
    if (accepted)
        QVERIFY(!parseJson(text.toStdString()).is_discarded());
    else
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(text.toStdString()));
}

void TestJson::malformedTextFails_data() {
    // Each text carries a stand-in for a secret near its fault; the decoder's own message would
    // quote it.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<int>("position");
    QTest::newRow("empty") << QByteArray() << QByteArray() << 1;
    // The cut text is 23 bytes long, so its fault is reported at byte 24, one past the end; the
    // empty text likewise reports byte 1.
    QTest::newRow("cut") << QByteArray(R"({"resp":{"pwd":"Hunter2)") << QByteArray("Hunter2") << 24;
    // This text is 18 bytes; the fault is the closing brace at byte 18, where a member name was
    // due after the comma.
    QTest::newRow("trailing comma")
        << QByteArray(R"({"pwd":"Hunter2",})") << QByteArray("Hunter2") << 18;
    QTest::newRow("bare word") << QByteArray(R"({"pwd":Hunter2})") << QByteArray("Hunter2") << 8;
    QTest::newRow("invalid UTF-8") << QByteArray("\"Hunter2\xff\"") << QByteArray("Hunter2") << 9;
    QTest::newRow("control character")
        << QByteArray("\"Hunter2\x01\"") << QByteArray("Hunter2") << 9;
    QTest::newRow("bad escape") << QByteArray(R"(["Hunter2\q"])") << QByteArray("Hunter2") << 11;
    // Here the overflowing number's own text is what must not be quoted; the fault is placed at
    // byte 6, the number's last digit.
    QTest::newRow("number overflow") << QByteArray("[1e400]") << QByteArray("1e400") << 6;
    QTest::newRow("unbalanced close") << QByteArray("]]]}}}") << QByteArray() << 1;
}

void TestJson::malformedTextFails() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, secret);
    QFETCH(int, position);
    try {
        parseJson(text.toStdString());
        QFAIL("malformed text decoded");
    } catch (const nlohmann::json::exception &error) {
        // Whatever parseJson throws here must derive from nlohmann::json::exception to be caught.
        // An empty secret skips the quoting check, and the position is counted from 1.
        const QByteArray message(error.what());
        QVERIFY2(secret.isEmpty() || !message.contains(secret), message.constData());
        QVERIFY2(message.contains("at byte " + QByteArray::number(position)), message.constData());
    }
}

void TestJson::duplicateMembersKeepFirstPlaceLastValue() {
    // Trace: a keeps the first place with its last value {"c":3}, b keeps second place with 5, and
    // d follows, so only three members remain.
    QCOMPARE(parseJson(R"({"a":1,"b":{"x":[1]},"a":{"c":3},"d":4,"b":5})").dump(),
             std::string(R"({"a":{"c":3},"b":5,"d":4})"));
    // Past the size where names are looked up by hash.
    std::string text = "{";
    // i runs from 0 to 299 and the key is k(i % 100), so each of k0..k99 appears three times; the
    // last value of k0 is 200 and that of k99 is 299.
    for (int i = 0; i < 300; ++i)
        text += "\"k" + std::to_string(i % 100) + "\":" + std::to_string(i) + ",";
    // Turns the comma after the last member into the closing brace.
    text.back() = '}';
    const Json value = parseJson(text);
    QCOMPARE(value.size(), std::size_t(100));
    QCOMPARE(value.begin().key(), std::string("k0"));
    QCOMPARE(value["k0"].get<int>(), 200);
    QCOMPARE(value["k99"].get<int>(), 299);
}

// Builds a main that runs TestJson with no GUI application; the moc include that follows supplies
// the Q_OBJECT code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"

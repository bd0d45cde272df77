/*
 * Converts the monitor's records (device identity, module lives, configuration, network
 * diagnostics, debug readings) between JSON and structs. Every record's two fromJson overloads,
 * one for a decoded Json value and one for a JsonView over a reply's tokens, call one template
 * reader, so both inputs are read the same way. The anonymous-namespace helpers (isObject, find,
 * convert, forEachElement, forEachMember) give both value kinds one interface. A refused value
 * throws FormatError naming the member; within() prefixes the enclosing path, and readLenient
 * reports a broken section and keeps its defaults instead of failing the whole record. The toJson
 * methods write records back, and Dconfig::toJsonCleaned removes members that the model and
 * firmware lack.
 */
#include "models.h"

#include "base/crash.h"
#include "base/errors.h"
#include "base/jsonview.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace {

using Json = nlohmann::ordered_json;

// The text the monitor reports for an unset address; the Wi-Fi and Ethernet static-block readers
// compare against it to tell a static address from DHCP.
const QString kUnsetAddress = QStringLiteral("0.0.0.0");

// Identity texts (udid, model, serial number, firmware version, MAC addresses, module types)
// are a few dozen characters; a longer one is a fault, refused before a screen lays it out.
constexpr qsizetype kMaxIdentityChars = 256;

// Names a decoded value's JSON type for messages of the form "expected X, got Y"; a discarded
// value and any other type fall through to "an unknown value".
std::string kindOf(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::string:
        return "a text";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a real number";
    case Json::value_t::binary:
        return "binary data";
    case Json::value_t::discarded:
        break;
    }
    return "an unknown value";
}

// A JsonView names its own kind, so both overloads feed the same error text.
std::string kindOf(const JsonView &value) {
    return value.kindName();
}

// The same reading code runs over a decoded value (Json) and over the tokens of a reply
// (JsonView); these say the same of either.
bool isObject(const Json &value) {
    return value.is_object();
}
bool isObject(const JsonView &value) {
    return value.isObject();
}
bool isList(const Json &value) {
    return value.is_array();
}
bool isList(const JsonView &value) {
    return value.isList();
}

bool isNumber(const Json &value) {
    return value.is_number();
}
bool isNumber(const JsonView &value) {
    return value.isNumber();
}
bool isText(const Json &value) {
    return value.is_string();
}
bool isText(const JsonView &value) {
    return value.isText();
}

// Calls visit(index, element) in list order, the same argument shape that JsonView::forEachElement
// passes, so one generic lambda serves both overloads.
template <typename Visit> void forEachElement(const Json &list, Visit &&visit) {
    for (std::size_t i = 0; i < list.size(); ++i)
        visit(i, list[i]);
}
// Hands the visitor to the view, which walks the reply's tokens without decoding the list first.
template <typename Visit> void forEachElement(const JsonView &list, Visit &&visit) {
    list.forEachElement(visit);
}
// Members in order, each once: a decoded object holds a member named twice once already.
template <typename Visit> void forEachMember(const Json &object, Visit &&visit) {
    // An ordered_json object iterates in insertion order, so members are visited in the order the
    // reply gave them.
    for (auto it = object.begin(); it != object.end(); ++it)
        visit(std::string_view(it.key()), it.value());
}
template <typename Visit> void forEachMember(const JsonView &object, Visit &&visit) {
    object.forEachMember(visit);
}

// Throws FormatError for the member with "expected <kind>, got <kind>"; an empty member name means
// the value itself, and within() later supplies the path.
template <typename J>
[[noreturn]] void wrongType(const std::string &member, const char *expected, const J &value) {
    throw FormatError(member, std::string("expected ") + expected + ", got " + kindOf(value));
}

// Uses an empty member name so that, inside within(), the error names just the enclosing path,
// e.g. "dethernet: expected an object, got a list".
template <typename J> void requireObject(const J &json) {
    if (!isObject(json))
        wrongType(std::string(), "an object", json);
}

// The member's value, or nothing when it is absent or null.
const Json *find(const Json &object, const char *name) {
    // A null member counts as absent, so read() keeps the default and require() reports "missing"
    // for it.
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}
// The view returns no value for an absent member; a present null is turned into none here to match
// the Json overload.
std::optional<JsonView> find(const JsonView &object, const char *name) {
    std::optional<JsonView> value = object.member(name);
    if (value && value->isNull())
        return std::nullopt;
    return value;
}

// The message of a FormatError without the member name that its text starts with.
std::string messageOf(const FormatError &error) {
    // Example: member "ip" with text "\"ip\": missing" gives "missing"; text that does not start
    // with the quoted member is returned whole.
    std::string text = error.what();
    if (!error.member().empty()) {
        const std::string prefix = "\"" + error.member() + "\": ";
        if (text.starts_with(prefix))
            text.erase(0, prefix.size());
    }
    return text;
}

// Runs a reading of the member `path`, so that an error inside it names the member's full
// path ("dethernet" + "static.ip" -> "dethernet.static.ip").
template <typename F> auto within(const std::string &path, F &&read) -> decltype(read()) {
    // Nesting composes: dconfig wraps dethernet wraps static, so an error in "ip" surfaces as
    // "dconfig.dethernet.static.ip"; an inner "[2]" is appended without a dot ("networks[2]"), and
    // an empty inner member yields just the path.
    try {
        return read();
    } catch (const FormatError &error) {
        const std::string member = error.member().empty()          ? path
                                   : error.member().front() == '[' ? path + error.member()
                                                                   : path + "." + error.member();
        throw FormatError(member, messageOf(error));
    }
}

// The member's name is only made a text when the value is refused.
template <typename T> T convert(const Json &value, const char *member);
template <typename T> T convert(const JsonView &value, const char *member);

// Reads the stored std::string by reference, so the text is converted to QString without an
// intermediate copy.
template <> QString convert<QString>(const Json &value, const char *member) {
    if (!value.is_string())
        wrongType(member, "a text", value);
    return QString::fromStdString(value.get_ref<const std::string &>());
}

// The view's text is a UTF-8 span into the reply, converted directly.
template <> QString convert<QString>(const JsonView &value, const char *member) {
    if (!value.isText())
        wrongType(member, "a text", value);
    const std::string_view text = value.text();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The unsigned case is checked first; a value above INT64_MAX, such as 9223372036854775808, is
// refused as out of range rather than wrapping to a negative number. A real number such as 1.5 is
// neither case and is refused as the wrong type.
template <> qint64 convert<qint64>(const Json &value, const char *member) {
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > std::uint64_t(INT64_MAX))
            throw FormatError(member, "integer out of range");
        return qint64(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    wrongType(member, "an integer", value);
}

// Same rules as the Json overload: unsigned values above INT64_MAX refused, reals refused.
template <> qint64 convert<qint64>(const JsonView &value, const char *member) {
    if (value.isUnsigned()) {
        const std::uint64_t number = value.unsignedInteger();
        if (number > std::uint64_t(INT64_MAX))
            throw FormatError(member, "integer out of range");
        return qint64(number);
    }
    if (value.isInteger())
        return value.integer();
    wrongType(member, "an integer", value);
}

// Integers are accepted too and converted, so 21 reads as 21.0.
template <> double convert<double>(const Json &value, const char *member) {
    if (!value.is_number())
        wrongType(member, "a number", value);
    return value.get<double>();
}

template <> double convert<double>(const JsonView &value, const char *member) {
    if (!value.isNumber())
        wrongType(member, "a number", value);
    return value.real();
}

template <> bool convert<bool>(const Json &value, const char *member) {
    if (!value.is_boolean())
        wrongType(member, "a boolean", value);
    return value.get<bool>();
}

template <> bool convert<bool>(const JsonView &value, const char *member) {
    if (!value.isBoolean())
        wrongType(member, "a boolean", value);
    return value.boolean();
}

// Reads a member that has a default: left unchanged when absent or null.
template <typename J, typename T> void read(const J &object, const char *name, T &out) {
    if (const auto value = find(object, name))
        out = convert<T>(*value, name);
}

// Reset first, so an absent or null member yields none rather than the value `out` held before.
template <typename J, typename T>
void read(const J &object, const char *name, std::optional<T> &out) {
    out.reset();
    if (const auto value = find(object, name))
        out = convert<T>(*value, name);
}

// Absent and null both throw "missing"; a present value must convert or throw its type error.
template <typename J, typename T> void require(const J &object, const char *name, T &out) {
    const auto value = find(object, name);
    if (!value)
        throw FormatError(name, "missing");
    out = convert<T>(*value, name);
}

// Counts UTF-16 code units, as QString::size does: 256 passes, 257 throws.
void checkIdentity(const QString &value, const std::string &member) {
    if (value.size() > kMaxIdentityChars)
        throw FormatError(member,
                          "longer than " + std::to_string(kMaxIdentityChars) + " characters");
}

// Required, then length-checked, so an identity text is never stored over the limit.
template <typename J> void requireIdentity(const J &object, const char *name, QString &out) {
    require(object, name, out);
    checkIdentity(out, name);
}

// T is QString or an optional QString; an absent optional is not checked.
template <typename J, typename T> void readIdentity(const J &object, const char *name, T &out) {
    read(object, name, out);
    if constexpr (std::is_same_v<T, QString>)
        checkIdentity(out, name);
    else if (out)
        checkIdentity(*out, name);
}

// Refuses a list or map of more entries than any monitor holds, before reading one of them.
// The entries of a list, or the members of an object (a member named twice counted once).
std::size_t entryCount(const Json &value) {
    // A decoded object already holds each name once, so its size is the count of distinct members.
    return value.size();
}
// Counts by walking the tokens; any value other than a list or object counts 0.
std::size_t entryCount(const JsonView &value) {
    std::size_t count = 0;
    if (value.isList())
        value.forEachElement([&](std::size_t, const JsonView &) { ++count; });
    else if (value.isObject())
        value.forEachMember([&](std::string_view, const JsonView &) { ++count; });
    return count;
}

// Counts before any entry is read, so an oversized list costs one pass rather than a read of each
// entry; the message gives both the limit and the actual count.
template <typename J> void checkEntries(const J &value, const std::string &member) {
    const std::size_t entries = entryCount(value);
    if (entries > kMaxListEntries)
        throw FormatError(member, "more than " + std::to_string(kMaxListEntries) + " entries (" +
                                      std::to_string(entries) + ")");
}

// Reads an optional sub-record strictly.
template <typename J, typename T>
void readRecord(const J &object, const char *name, std::optional<T> &out) {
    // Unlike readLenient, an unreadable sub-record throws with its full path; only absence or null
    // yields none.
    out.reset();
    if (const auto value = find(object, name))
        out = within(name, [&] { return T::fromJson(*value); });
}

// Reads a sub-record leniently: when it is absent, not an object or unreadable, the error is
// reported and the record keeps its defaults.
template <typename T, typename J> T readLenient(const J &object, const char *name) {
    // Catches every std::exception, not only FormatError, reports it with reportCrash and returns
    // a default-constructed record, so one broken section does not lose the rest of the
    // configuration. An absent section is reported too.
    try {
        const auto value = find(object, name);
        if (!value)
            throw FormatError(name, "missing");
        if (!isObject(*value))
            wrongType(name, "an object", *value);
        return within(name, [&] { return T::fromJson(*value); });
    } catch (const std::exception &error) {
        reportCrash(error);
    }
    return T{};
}

// An empty object with room for its members: an ordered object copies its members, deeply,
// each time it grows.
Json objectWithRoom(std::size_t members) {
    // The ordered object is a vector of pairs underneath, so reserving up front avoids
    // reallocations while members are added.
    Json json = Json::object();
    json.get_ref<Json::object_t &>().reserve(members);
    return json;
}

// JSON text is stored as UTF-8 std::string.
Json text(const QString &value) {
    return value.toStdString();
}

// An absent text is written as JSON null, not as an empty string.
Json optionalText(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json();
}

template <typename T> Json optionalValue(const std::optional<T> &value) {
    return value ? Json(*value) : Json();
}

template <typename T> Json optionalRecord(const std::optional<T> &value) {
    return value ? value->toJson() : Json();
}

// Removes the members from the object `name` of `json`, when that object is still there.
void removeFrom(Json &json, const char *name, std::initializer_list<const char *> members) {
    // Erasing a name the object does not hold does nothing, so the list may name members that are
    // already gone.
    const auto it = json.find(name);
    if (it == json.end() || !it->is_object())
        return;
    for (const char *member : members)
        it->erase(member);
}

} // namespace

// Inserts a colon before every second character and upper-cases: "a1b2c3d4e5f6" becomes
// "A1:B2:C3:D4:E5:F6", an odd length such as "abc" becomes "AB:C", and an empty text stays empty.
QString toMac(const QString &text) {
    QString mac;
    mac.reserve(text.size() + text.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && i % 2 == 0)
            mac += QLatin1Char(':');
        mac += text.at(i);
    }
    return mac.toUpper();
}

// Puts a hyphen before each run of digits and upper-cases: "pm25" becomes "PM-25", "sgp30x2"
// becomes "SGP-30X-2", and a leading run gives a leading hyphen ("25x" becomes "-25X").
QString toType(const QString &text) {
    QString type;
    bool inDigits = false;
    for (QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digit && !inDigits)
            type += QLatin1Char('-');
        inDigits = digit;
        type += c;
    }
    return type.toUpper();
}

// ModuleLife

// What keeps a value from being read as a module (the error reading would throw), or none: a
// long list is checked element by element without an exception for each.
template <typename J> std::optional<FormatError> moduleProblemOf(const J &json) {
    // Checks in the order the reader would fail (object, then life, then type and its length) and
    // returns the same error the reader would throw, so parseSLife can skip a bad element cheaply.
    if (!isObject(json))
        return FormatError({}, "expected an object, got " + kindOf(json));
    const auto life = find(json, "life");
    if (!life)
        return FormatError("life", "missing");
    if (!isNumber(*life))
        return FormatError("life", "expected a number, got " + kindOf(*life));
    const auto type = find(json, "type");
    if (!type)
        return FormatError("type", "missing");
    if (!isText(*type))
        return FormatError("type", "expected a text, got " + kindOf(*type));
    // Counted in UTF-16 units, as the reading below counts them.
    if (convert<QString>(*type, "type").size() > kMaxIdentityChars)
        return FormatError("type",
                           "longer than " + std::to_string(kMaxIdentityChars) + " characters");
    return std::nullopt;
}

// Exposes the same check for decoded values outside this file.
std::optional<FormatError> ModuleLife::problemOf(const Json &json) {
    return moduleProblemOf(json);
}

// Throwing the checked problem first keeps one source of truth for what counts as unreadable.
template <typename J> ModuleLife readModuleLife(const J &json) {
    if (std::optional<FormatError> problem = moduleProblemOf(json))
        throw *problem;
    ModuleLife module;
    require(json, "life", module.life);
    requireIdentity(json, "type", module.type);
    return module;
}

ModuleLife ModuleLife::fromJson(const Json &json) {
    return readModuleLife(json);
}

ModuleLife ModuleLife::fromJson(const JsonView &json) {
    return readModuleLife(json);
}

// Writes exactly the two members it reads.
Json ModuleLife::toJson() const {
    return Json{{"life", life}, {"type", text(type)}};
}

// DconfigWifiNetwork

template <typename J> DconfigWifiNetwork readDconfigWifiNetwork(const J &json) {
    // ssid and security are required; hidden_ssid, username, crt and key keep their defaults when
    // absent or null.
    requireObject(json);
    DconfigWifiNetwork network;
    require(json, "ssid", network.ssid);
    require(json, "security", network.security);
    read(json, "hidden_ssid", network.hiddenSsid);
    read(json, "username", network.username);
    read(json, "crt", network.crt);
    read(json, "key", network.key);
    return network;
}

DconfigWifiNetwork DconfigWifiNetwork::fromJson(const Json &json) {
    return readDconfigWifiNetwork(json);
}

DconfigWifiNetwork DconfigWifiNetwork::fromJson(const JsonView &json) {
    return readDconfigWifiNetwork(json);
}

// Writes all six members; an absent username, crt or key becomes null.
Json DconfigWifiNetwork::toJson() const {
    Json json = objectWithRoom(6);
    json["ssid"] = text(ssid);
    json["security"] = text(security);
    json["hidden_ssid"] = hiddenSsid;
    json["username"] = optionalText(username);
    json["crt"] = optionalText(crt);
    json["key"] = optionalText(key);
    return json;
}

// DconfigWifiPassword

template <typename J> DconfigWifiPassword readDconfigWifiPassword(const J &json) {
    requireObject(json);
    DconfigWifiPassword password;
    require(json, "plaintext", password.plaintext);
    return password;
}

DconfigWifiPassword DconfigWifiPassword::fromJson(const Json &json) {
    return readDconfigWifiPassword(json);
}

DconfigWifiPassword DconfigWifiPassword::fromJson(const JsonView &json) {
    return readDconfigWifiPassword(json);
}

Json DconfigWifiPassword::toJson() const {
    return Json{{"plaintext", text(plaintext)}};
}

// DconfigWifiStatic

template <typename J> DconfigWifiStatic readDconfigWifiStatic(const J &json) {
    // All four addresses are optional here, unlike the Ethernet static block, where each is
    // required.
    requireObject(json);
    DconfigWifiStatic block;
    read(json, "ip", block.ip);
    read(json, "submask", block.submask);
    read(json, "gateway", block.gateway);
    read(json, "dns", block.dns);
    return block;
}

DconfigWifiStatic DconfigWifiStatic::fromJson(const Json &json) {
    return readDconfigWifiStatic(json);
}

DconfigWifiStatic DconfigWifiStatic::fromJson(const JsonView &json) {
    return readDconfigWifiStatic(json);
}

Json DconfigWifiStatic::toJson() const {
    return Json{{"ip", text(ip)},
                {"submask", text(submask)},
                {"gateway", text(gateway)},
                {"dns", text(dns)}};
}

// DconfigWifi

std::optional<DconfigWifiPassword> DconfigWifi::passwordFor(const QString &ssid) const {
    // Linear search returning the first pair whose name matches; no match, or no password list,
    // gives none.
    if (passwords) {
        for (const auto &[name, password] : *passwords) {
            if (name == ssid)
                return password;
        }
    }
    return std::nullopt;
}

// Networks and passwords are each counted against the entry limit before any is read, then read
// strictly, so one bad network fails the whole Wi-Fi record, which Dconfig reads leniently.
template <typename J> DconfigWifi readDconfigWifi(const J &json) {
    requireObject(json);
    DconfigWifi wifi;
    if (const auto networks = find(json, "networks")) {
        if (!isList(*networks))
            wrongType("networks", "a list", *networks);
        checkEntries(*networks, "networks");
        QList<DconfigWifiNetwork> list;
        // The element's index becomes its path, e.g. "networks[3].ssid".
        forEachElement(*networks, [&](std::size_t i, const auto &network) {
            list << within("networks[" + std::to_string(i) + "]",
                           [&] { return DconfigWifiNetwork::fromJson(network); });
        });
        wifi.networks = std::move(list);
    }
    readRecord(json, "static", wifi.staticBlock);
    if (const auto passwords = find(json, "passwords")) {
        if (!isObject(*passwords))
            wrongType("passwords", "an object", *passwords);
        checkEntries(*passwords, "passwords");
        DconfigWifiPasswords map;
        std::size_t index = 0;
        // Pairs are appended in member order, keeping each SSID with its password.
        forEachMember(*passwords, [&](std::string_view ssid, const auto &value) {
            // Named by position: a network name is the monitor's data, not ours to echo.
            map.append({QString::fromUtf8(ssid.data(), qsizetype(ssid.size())),
                        within("passwords[" + std::to_string(index++) + "]",
                               [&] { return DconfigWifiPassword::fromJson(value); })});
        });
        wifi.passwords = std::move(map);
    }
    // The unset-address test looks at ip, submask and gateway only; dns is not consulted.
    read(json, "enabled", wifi.enabled);

    // The monitor reports an unset static address as "0.0.0.0": that is DHCP.
    if (wifi.staticBlock &&
        (wifi.staticBlock->ip == kUnsetAddress || wifi.staticBlock->submask == kUnsetAddress ||
         wifi.staticBlock->gateway == kUnsetAddress))
        wifi.staticBlock.reset();
    return wifi;
}

DconfigWifi DconfigWifi::fromJson(const Json &json) {
    return readDconfigWifi(json);
}

DconfigWifi DconfigWifi::fromJson(const JsonView &json) {
    return readDconfigWifi(json);
}

// Networks are written only when there is at least one, passwords whenever the list exists (an
// empty list gives {}), and static as null when absent.
Json DconfigWifi::toJson() const {
    Json json = objectWithRoom(4);
    if (networks && !networks->isEmpty()) {
        Json list = Json::array();
        for (const DconfigWifiNetwork &network : *networks)
            list.push_back(network.toJson());
        json["networks"] = std::move(list);
    }
    json["static"] = optionalRecord(staticBlock);
    if (passwords) {
        // Filled through the underlying list, an SSID found by hash: the object's own lookup
        // is a linear search, quadratic over a long list. A name given twice keeps its first
        // place and its last password, as assigning by name would.
        Json map = objectWithRoom(std::size_t(passwords->size()));
        // Appends to the object's underlying vector directly, bypassing the object's name lookup.
        auto &entries = static_cast<Json::object_t::Container &>(map.get_ref<Json::object_t &>());
        std::unordered_map<std::string, std::size_t> places;
        for (const auto &[ssid, password] : *passwords) {
            std::string name = ssid.toStdString();
            // Example: pairs (a, p1), (b, p2), (a, p3) give {"a": p3, "b": p2}.
            if (const auto place = places.find(name); place != places.end()) {
                entries[place->second].second = password.toJson();
                continue;
            }
            places.emplace(name, entries.size());
            entries.emplace_back(std::move(name), password.toJson());
        }
        json["passwords"] = std::move(map);
    }
    json["enabled"] = enabled;
    return json;
}

// DconfigEthernetStatic

template <typename J> DconfigEthernetStatic readDconfigEthernetStatic(const J &json) {
    // Every address is required here; a missing one fails the Ethernet record, and Dconfig reads
    // that record strictly.
    requireObject(json);
    DconfigEthernetStatic block;
    require(json, "ip", block.ip);
    require(json, "submask", block.submask);
    require(json, "gateway", block.gateway);
    require(json, "dns", block.dns);
    return block;
}

DconfigEthernetStatic DconfigEthernetStatic::fromJson(const Json &json) {
    return readDconfigEthernetStatic(json);
}

DconfigEthernetStatic DconfigEthernetStatic::fromJson(const JsonView &json) {
    return readDconfigEthernetStatic(json);
}

Json DconfigEthernetStatic::toJson() const {
    return Json{{"ip", text(ip)},
                {"submask", text(submask)},
                {"gateway", text(gateway)},
                {"dns", text(dns)}};
}

// DconfigEthernet

template <typename J> DconfigEthernet readDconfigEthernet(const J &json) {
    requireObject(json);
    DconfigEthernet ethernet;
    readRecord(json, "static", ethernet.staticBlock);
    if (ethernet.staticBlock) {
        DconfigEthernetStatic &block = *ethernet.staticBlock;
        if (block.ip == kUnsetAddress || block.submask == kUnsetAddress) {
            ethernet.staticBlock.reset();
        } else {
            if (block.dns == kUnsetAddress)
                block.dns.clear();
            if (block.gateway == kUnsetAddress)
                block.gateway.clear();
        }
    }
    return ethernet;
}

DconfigEthernet DconfigEthernet::fromJson(const Json &json) {
    return readDconfigEthernet(json);
}

DconfigEthernet DconfigEthernet::fromJson(const JsonView &json) {
    return readDconfigEthernet(json);
}

// A dropped or absent static block is written as null.
Json DconfigEthernet::toJson() const {
    return Json{{"static", optionalRecord(staticBlock)}};
}

// DconfigProxy

template <typename J> DconfigProxy readDconfigProxy(const J &json) {
    // Each member is optional and keeps its default.
    requireObject(json);
    DconfigProxy proxy;
    read(json, "hostname", proxy.hostname);
    read(json, "certificate", proxy.certificate);
    read(json, "port", proxy.port);
    return proxy;
}

DconfigProxy DconfigProxy::fromJson(const Json &json) {
    return readDconfigProxy(json);
}

DconfigProxy DconfigProxy::fromJson(const JsonView &json) {
    return readDconfigProxy(json);
}

Json DconfigProxy::toJson() const {
    // Without a host there is no proxy, so its other settings are not sent.
    const bool none = hostname.isEmpty();
    // Example: an empty hostname with port 8080 is written with port 0 and an empty certificate;
    // the hostname itself is always written.
    return Json{{"hostname", text(hostname)},
                {"certificate", none ? Json("") : text(certificate)},
                {"port", none ? 0 : port}};
}

// DconfigNTP

template <typename J> DconfigNTP readDconfigNTP(const J &json) {
    // Each member is optional and keeps its default.
    requireObject(json);
    DconfigNTP ntp;
    read(json, "hostname", ntp.hostname);
    read(json, "port", ntp.port);
    read(json, "dhcp_enable", ntp.dhcpEnable);
    return ntp;
}

DconfigNTP DconfigNTP::fromJson(const Json &json) {
    return readDconfigNTP(json);
}

DconfigNTP DconfigNTP::fromJson(const JsonView &json) {
    return readDconfigNTP(json);
}

Json DconfigNTP::toJson() const {
    // The monitor's default server listens on the standard port; a named server excludes
    // taking one from DHCP.
    const bool defaultServer = hostname.isEmpty();
    // Example: an empty hostname with port 999 and DHCP on is written as port 123 with DHCP on; a
    // named host always has dhcp_enable written as false and keeps its own port.
    return Json{{"hostname", text(hostname)},
                {"port", defaultServer ? 123 : port},
                {"dhcp_enable", defaultServer ? dhcpEnable : false}};
}

// DconfigdMqtt2nd

template <typename J> DconfigdMqtt2nd readDconfigdMqtt2nd(const J &json) {
    // Every member is optional, so a partial section still reads.
    requireObject(json);
    DconfigdMqtt2nd mqtt;
    read(json, "tls_enable", mqtt.tlsEnable);
    read(json, "tls_server_certificate", mqtt.tlsServerCertificate);
    read(json, "username", mqtt.username);
    read(json, "password", mqtt.password);
    read(json, "format", mqtt.format);
    read(json, "topic_data", mqtt.topicData);
    read(json, "topic_info", mqtt.topicInfo);
    read(json, "tls_device_certificate", mqtt.tlsDeviceCertificate);
    read(json, "tls_device_private_key", mqtt.tlsDevicePrivateKey);
    read(json, "client_id", mqtt.clientId);
    return mqtt;
}

DconfigdMqtt2nd DconfigdMqtt2nd::fromJson(const Json &json) {
    return readDconfigdMqtt2nd(json);
}

DconfigdMqtt2nd DconfigdMqtt2nd::fromJson(const JsonView &json) {
    return readDconfigdMqtt2nd(json);
}

Json DconfigdMqtt2nd::toJson() const {
    // All ten members are written; format is written as its own value, not converted as text.
    return Json{{"tls_enable", tlsEnable},
                {"tls_server_certificate", text(tlsServerCertificate)},
                {"username", text(username)},
                {"password", text(password)},
                {"format", format},
                {"topic_data", text(topicData)},
                {"topic_info", text(topicInfo)},
                {"tls_device_certificate", text(tlsDeviceCertificate)},
                {"tls_device_private_key", text(tlsDevicePrivateKey)},
                {"client_id", text(clientId)}};
}

// DconfigBacnet

template <typename J> DconfigBacnet readDconfigBacnet(const J &json) {
    // Every member is optional and keeps its default.
    requireObject(json);
    DconfigBacnet bacnet;
    read(json, "dbacnet_id", bacnet.dbacnetId);
    read(json, "dbacnet_port", bacnet.dbacnetPort);
    read(json, "dbacnet_foreign_ip", bacnet.dbacnetForeignIp);
    read(json, "dbacnet_bbmd_time", bacnet.dbacnetBbmdTime);
    read(json, "dbacnet_co2_cov", bacnet.dbacnetCo2Cov);
    read(json, "dbacnet_humid_cov", bacnet.dbacnetHumidCov);
    read(json, "dbacnet_o3_cov", bacnet.dbacnetO3Cov);
    read(json, "dbacnet_pm10_cov", bacnet.dbacnetPm10Cov);
    read(json, "dbacnet_pm25_cov", bacnet.dbacnetPm25Cov);
    read(json, "dbacnet_temp_cov", bacnet.dbacnetTempCov);
    read(json, "dbacnet_tvoc_cov", bacnet.dbacnetTvocCov);
    read(json, "dbacnet_sensor0_lifespan_cov", bacnet.dbacnetSensor0LifespanCov);
    read(json, "dbacnet_sensor1_lifespan_cov", bacnet.dbacnetSensor1LifespanCov);
    read(json, "dbacnet_name", bacnet.dbacnetName);
    read(json, "mstp_baudrate", bacnet.mstpBaudrate);
    read(json, "mstp_max_master", bacnet.mstpMaxMaster);
    read(json, "mstp_mac_addr", bacnet.mstpMacAddr);
    read(json, "active_datalink", bacnet.activeDatalink);
    read(json, "ipv6_multicast_address", bacnet.ipv6MulticastAddress);
    return bacnet;
}

DconfigBacnet DconfigBacnet::fromJson(const Json &json) {
    return readDconfigBacnet(json);
}

DconfigBacnet DconfigBacnet::fromJson(const JsonView &json) {
    return readDconfigBacnet(json);
}

Json DconfigBacnet::toJson() const {
    // All nineteen members are written first; the two conditional ones are erased afterwards.
    Json json = objectWithRoom(19);
    json["dbacnet_id"] = dbacnetId;
    json["dbacnet_port"] = dbacnetPort;
    json["dbacnet_foreign_ip"] = text(dbacnetForeignIp);
    json["dbacnet_bbmd_time"] = dbacnetBbmdTime;
    json["dbacnet_co2_cov"] = dbacnetCo2Cov;
    json["dbacnet_humid_cov"] = dbacnetHumidCov;
    json["dbacnet_o3_cov"] = dbacnetO3Cov;
    json["dbacnet_pm10_cov"] = dbacnetPm10Cov;
    json["dbacnet_pm25_cov"] = dbacnetPm25Cov;
    json["dbacnet_temp_cov"] = dbacnetTempCov;
    json["dbacnet_tvoc_cov"] = dbacnetTvocCov;
    json["dbacnet_sensor0_lifespan_cov"] = dbacnetSensor0LifespanCov;
    json["dbacnet_sensor1_lifespan_cov"] = dbacnetSensor1LifespanCov;
    json["dbacnet_name"] = text(dbacnetName);
    json["mstp_baudrate"] = mstpBaudrate;
    json["mstp_max_master"] = mstpMaxMaster;
    json["mstp_mac_addr"] = mstpMacAddr;
    json["active_datalink"] = activeDatalink;
    json["ipv6_multicast_address"] = ipv6MulticastAddress;
    // No foreign-device registration without a BBMD; the multicast scope belongs to
    // BACnet/IPv6 only.
    if (dbacnetForeignIp.isEmpty())
        json.erase("dbacnet_foreign_ip");
    if (activeDatalink != 2)
        json.erase("ipv6_multicast_address");
    return json;
}

// Dconfig

template <typename J> Dconfig readDconfig(const J &json) {
    // dwifi, bacnet, dmqtt2nd, ntp and proxy are read leniently (reported, then defaulted);
    // dethernet is read strictly with its path, so an error there fails the whole configuration;
    // scalar members keep their defaults when absent.
    requireObject(json);
    Dconfig config;
    config.dwifi = readLenient<DconfigWifi>(json, "dwifi");
    if (const auto ethernet = find(json, "dethernet"))
        config.dethernet =
            within("dethernet", [&] { return DconfigEthernet::fromJson(*ethernet); });
    read(json, "dbroker_uri", config.dbrokerUri);
    read(json, "dbroker_port", config.dbrokerPort);
    read(json, "dbroker_ssl", config.dbrokerSsl);
    read(json, "dbroker_freq_sec", config.dbrokerFreqSec);
    read(json, "dname", config.dname);
    read(json, "dmodbus", config.dmodbus);
    read(json, "dmodbus_rate", config.dmodbusRate);
    read(json, "dmodbus_parity", config.dmodbusParity);
    read(json, "daqi_std", config.daqiStd);
    read(json, "dpm25_aqi_enabled", config.dpm25AqiEnabled);
    read(json, "dtvoc_aqi_enabled", config.dtvocAqiEnabled);
    read(json, "dco2_aqi_enabled", config.dco2AqiEnabled);
    read(json, "dco_aqi_enabled", config.dcoAqiEnabled);
    read(json, "dhcho_aqi_enabled", config.dhchoAqiEnabled);
    read(json, "dstandby", config.dstandby);
    read(json, "preferred_connection", config.preferredConnection);
    read(json, "dauto_reboot_primary_mqtt", config.dautoRebootPrimaryMqtt);
    read(json, "dprimary_mqtt_enable", config.dprimaryMqttEnable);
    config.bacnet = readLenient<DconfigBacnet>(json, "bacnet");
    config.dmqtt2nd = readLenient<DconfigdMqtt2nd>(json, "dmqtt2nd");
    read(json, "dap_timeout_secs", config.dapTimeoutSecs);
    config.ntp = readLenient<DconfigNTP>(json, "ntp");
    config.proxy = readLenient<DconfigProxy>(json, "proxy");
    read(json, "dtemp_offset", config.dtempOffset);
    read(json, "dhumid_offset", config.dhumidOffset);
    read(json, "dipv6_force", config.dipv6Force);
    read(json, "insecure_downloads_allowed", config.insecureDownloadsAllowed);
    return config;
}

Dconfig Dconfig::fromJson(const Json &json) {
    return readDconfig(json);
}

Dconfig Dconfig::fromJson(const JsonView &json) {
    return readDconfig(json);
}

Json Dconfig::toJson() const {
    // Every member is written; nested sections are always present as objects, and
    // preferred_connection only when it is set.
    Json json = objectWithRoom(29);
    json["dwifi"] = dwifi.toJson();
    json["dethernet"] = dethernet.toJson();
    json["dbroker_uri"] = text(dbrokerUri);
    json["dbroker_port"] = dbrokerPort;
    json["dbroker_ssl"] = dbrokerSsl;
    json["dbroker_freq_sec"] = dbrokerFreqSec;
    json["dname"] = text(dname);
    json["dmodbus"] = dmodbus;
    json["dmodbus_rate"] = dmodbusRate;
    json["dmodbus_parity"] = dmodbusParity;
    json["daqi_std"] = text(daqiStd);
    json["dpm25_aqi_enabled"] = dpm25AqiEnabled;
    json["dtvoc_aqi_enabled"] = dtvocAqiEnabled;
    json["dco2_aqi_enabled"] = dco2AqiEnabled;
    json["dco_aqi_enabled"] = dcoAqiEnabled;
    json["dhcho_aqi_enabled"] = dhchoAqiEnabled;
    json["dstandby"] = dstandby;
    if (preferredConnection)
        json["preferred_connection"] = *preferredConnection;
    json["dauto_reboot_primary_mqtt"] = dautoRebootPrimaryMqtt;
    json["dprimary_mqtt_enable"] = dprimaryMqttEnable;
    json["bacnet"] = bacnet.toJson();
    json["dmqtt2nd"] = dmqtt2nd.toJson();
    json["dap_timeout_secs"] = dapTimeoutSecs;
    json["ntp"] = ntp.toJson();
    json["proxy"] = proxy.toJson();
    json["dtemp_offset"] = dtempOffset;
    json["dhumid_offset"] = dhumidOffset;
    json["dipv6_force"] = dipv6Force;
    json["insecure_downloads_allowed"] = insecureDownloadsAllowed;
    return json;
}

// Starts from the full toJson() output and removes what hasDconfigFeatureCheck reports as
// unsupported for the given model and firmware version.
Json Dconfig::toJsonCleaned(const QString &model, const QString &version) const {
    using F = DCONFIG_FEATURE;
    Json json = toJson();
    // True when the monitor lacks the feature, which selects the removal that follows.
    const auto missing = [&](F feature) {
        return !hasDconfigFeatureCheck(feature, model, version);
    };

    // One step per feature, in this order: a removal inside a sub-object is skipped once an
    // earlier step has removed that sub-object.
    if (missing(F::MQTT_SERVER_CERTS))
        json.erase("dmqtt2nd");
    if (missing(F::MQTT_DEVICE_CERTS))
        removeFrom(json, "dmqtt2nd", {"tls_device_certificate", "tls_device_private_key"});
    if (missing(F::MQTT_CLIENT_ID))
        removeFrom(json, "dmqtt2nd", {"client_id"});
    if (missing(F::PREFERRED_CONNECTION))
        json.erase("preferred_connection");
    if (missing(F::BACNET))
        json.erase("bacnet");
    if (missing(F::AUTO_REBOOT_MQTT))
        json.erase("dauto_reboot_primary_mqtt");
    if (missing(F::DAP_TIMEOUT))
        json.erase("dap_timeout_secs");
    if (missing(F::NTP))
        json.erase("ntp");
    if (missing(F::NTP_DHCP_ENABLE))
        removeFrom(json, "ntp", {"dhcp_enable"});
    if (missing(F::PROXY))
        json.erase("proxy");
    if (missing(F::MQTT_PRIMARY_ENABLE))
        json.erase("dprimary_mqtt_enable");
    if (missing(F::BACNET_BBMD))
        removeFrom(json, "bacnet", {"dbacnet_foreign_ip", "dbacnet_bbmd_time"});
    if (missing(F::WIFI_STATIC_DNS)) {
        const auto wifi = json.find("dwifi");
        // removeFrom checks that static is an object, so a null static block (DHCP) is left as it
        // is.
        if (wifi != json.end() && wifi->is_object())
            removeFrom(*wifi, "static", {"dns"});
    }
    if (missing(F::WIFI_ENABLED))
        removeFrom(json, "dwifi", {"enabled"});
    if (missing(F::WIFI_ENTERPISE)) {
        const auto wifi = json.find("dwifi");
        if (wifi != json.end() && wifi->is_object()) {
            const auto networks = wifi->find("networks");
            // Only the first network's username, crt and key are removed; the other networks are
            // written unchanged.
            if (networks != wifi->end() && networks->is_array() && !networks->empty() &&
                networks->front().is_object()) {
                for (const char *member : {"username", "crt", "key"})
                    networks->front().erase(member);
            }
        }
    }
    if (missing(F::TEMP_OFFSET))
        json.erase("dtemp_offset");
    if (missing(F::HUMID_OFFSET))
        json.erase("dhumid_offset");
    if (missing(F::BACNET_COV))
        removeFrom(json, "bacnet",
                   {"dbacnet_co2_cov", "dbacnet_humid_cov", "dbacnet_o3_cov", "dbacnet_pm10_cov",
                    "dbacnet_pm25_cov", "dbacnet_temp_cov", "dbacnet_tvoc_cov",
                    "dbacnet_sensor0_lifespan_cov", "dbacnet_sensor1_lifespan_cov"});
    if (missing(F::BACNET_NAME))
        removeFrom(json, "bacnet", {"dbacnet_name"});
    if (missing(F::BACNET_MSTP))
        removeFrom(json, "bacnet",
                   {"mstp_baudrate", "mstp_max_master", "mstp_mac_addr", "active_datalink"});
    if (missing(F::BACNET_IPV6))
        removeFrom(json, "bacnet", {"ipv6_multicast_address"});
    if (missing(F::IPV6))
        json.erase("dipv6_force");
    if (missing(F::INSECURE_DOWNLOADS_ALLOWED))
        json.erase("insecure_downloads_allowed");
    return json;
}

// Device

template <typename J> std::optional<QList<ModuleLife>> parseSLifeOf(const J &value) {
    // An absent or null slife arrives here as null and is reported as "expected a list, got null";
    // any non-list or oversized list leaves the device's slife as none rather than empty.
    if (!isList(value)) {
        reportCrash(FormatError("slife", "expected a list, got " + kindOf(value)));
        return std::nullopt;
    }
    if (const std::size_t entries = entryCount(value); entries > kMaxListEntries) {
        reportCrash(FormatError("slife", "more than " + std::to_string(kMaxListEntries) +
                                             " entries (" + std::to_string(entries) + ")"));
        return std::nullopt;
    }
    QList<ModuleLife> modules;
    // The first element that cannot be read is reported with its stack trace; the others are
    // only counted, so that a damaged list cannot flood the console. Each is checked before it
    // is read, so that a list of bad elements costs no exception per element.
    std::size_t unreadable = 0;
    forEachElement(value, [&](std::size_t i, const auto &element) {
        if (std::optional<FormatError> problem = moduleProblemOf(element)) {
            // Example: five bad elements give one report for the first, with its path such as
            // "slife[2].type", and then a note that 4 more elements could not be read.
            if (unreadable++ == 0) {
                const std::string at = "slife[" + std::to_string(i) + "]";
                reportCrash(
                    FormatError(problem->member().empty() ? at : at + "." + problem->member(),
                                messageOf(*problem)));
            }
            return;
        }
        // Elements that passed the check are read and their type normalised by toType, e.g. "pm25"
        // stored as "PM-25".
        ModuleLife module = ModuleLife::fromJson(element);
        module.type = toType(module.type);
        modules << module;
    });
    if (unreadable > 1)
        reportNote(
            QStringLiteral("\"slife\": %1 more elements could not be read").arg(unreadable - 1));
    return modules;
}

std::optional<QList<ModuleLife>> Device::parseSLife(const Json &value) {
    return parseSLifeOf(value);
}

template <typename J> Device readDevice(const J &json) {
    // dudid, dmodel, dsn and the Wi-Fi address are required and length-checked; dfwv and dethmac
    // are read only when present; slife is lenient and dconfig is strict with its path.
    requireObject(json);
    Device device;
    requireIdentity(json, "dudid", device.dudid);
    requireIdentity(json, "dmodel", device.dmodel);
    requireIdentity(json, "dsn", device.dsn);
    readIdentity(json, "dfwv", device.dfwv);
    // Some firmware names the Wi-Fi address "mac"; it takes precedence over "dmac".
    if (find(json, "mac"))
        requireIdentity(json, "mac", device.dmac);
    else
        requireIdentity(json, "dmac", device.dmac);
    readIdentity(json, "dethmac", device.dethmac);
    // Passed by reference: a copy of an arbitrarily deep value would recurse as deep.
    static const Json absent;
    // Either way parseSLifeOf runs, so an absent list is reported the same way as a wrong one.
    if (const auto slife = find(json, "slife"))
        device.slife = parseSLifeOf(*slife);
    else
        device.slife = parseSLifeOf(absent);
    if (const auto config = find(json, "dconfig"))
        device.dconfig = within("dconfig", [&] { return Dconfig::fromJson(*config); });

    // The MAC texts are formatted only after every member has been read and checked.
    device.dmac = toMac(device.dmac);
    if (device.dethmac)
        device.dethmac = toMac(*device.dethmac);
    return device;
}

Device Device::fromJson(const Json &json) {
    return readDevice(json);
}

Device Device::fromJson(const JsonView &json) {
    return readDevice(json);
}

Json Device::toJson() const {
    // Stays null when slife is none, so "no list" and "empty list" are written differently.
    Json modules;
    if (slife) {
        modules = Json::array();
        for (const ModuleLife &module : *slife)
            modules.push_back(module.toJson());
    }
    // Writes all eight members; an absent dethmac or dconfig becomes null.
    Json json = objectWithRoom(8);
    json["dudid"] = text(dudid);
    json["dmodel"] = text(dmodel);
    json["dsn"] = text(dsn);
    json["dfwv"] = text(dfwv);
    json["dmac"] = text(dmac);
    json["dethmac"] = optionalText(dethmac);
    json["slife"] = std::move(modules);
    json["dconfig"] = optionalRecord(dconfig);
    return json;
}

// Example: dmac "A1:B2:C3:D4:E5:F6" gives digits "A1B2C3D4E5F6" and suffix "D4E5F6"; "ABC" gives
// "000ABC" and an empty address gives "000000".
QString Device::apName() const {
    QString digits = dmac;
    digits.remove(QLatin1Char(':'));
    // Monitors send twelve digits; a shorter address is filled with zeros, as a missing one
    // is.
    const QString suffix = digits.rightJustified(6, QLatin1Char('0')).right(6).toUpper();
    return QStringLiteral("Norvessa-") + dmodel + QLatin1Char('-') + suffix;
}

// Decided from the model and firmware version together.
bool Device::isESP32() const {
    return isESP32Model(dmodel, dfwv);
}

// Uses the same check as toJsonCleaned, on this device's own model and firmware.
bool Device::hasDconfigFeature(DCONFIG_FEATURE feature) const {
    return hasDconfigFeatureCheck(feature, dmodel, dfwv);
}

// NetorkDiagnosticsField

template <typename J> NetorkDiagnosticsField readNetorkDiagnosticsField(const J &json) {
    // c is required; h and p are optional and reset to none when absent.
    requireObject(json);
    NetorkDiagnosticsField field;
    require(json, "c", field.c);
    read(json, "h", field.h);
    read(json, "p", field.p);
    return field;
}

NetorkDiagnosticsField NetorkDiagnosticsField::fromJson(const Json &json) {
    return readNetorkDiagnosticsField(json);
}

NetorkDiagnosticsField NetorkDiagnosticsField::fromJson(const JsonView &json) {
    return readNetorkDiagnosticsField(json);
}

Json NetorkDiagnosticsField::toJson() const {
    // An absent h or p is written as null.
    return Json{{"c", c}, {"h", optionalText(h)}, {"p", optionalValue(p)}};
}

// NetorkDiagnosticsInterface

template <typename J> NetorkDiagnosticsInterface readNetorkDiagnosticsInterface(const J &json) {
    // Texts keep their defaults when absent; the four sub-records are optional but read strictly
    // with their paths.
    requireObject(json);
    NetorkDiagnosticsInterface record;
    read(json, "dns", record.dns);
    read(json, "dns1", record.dns1);
    read(json, "dns2", record.dns2);
    read(json, "gtw", record.gtw);
    read(json, "ip", record.ip);
    read(json, "mac", record.mac);
    read(json, "mask", record.mask);
    read(json, "ssid", record.ssid);
    read(json, "pwd", record.pwd);
    readRecord(json, "mqtt0", record.mqtt0);
    readRecord(json, "mqtt1", record.mqtt1);
    readRecord(json, "api", record.api);
    readRecord(json, "dl", record.dl);
    return record;
}

NetorkDiagnosticsInterface NetorkDiagnosticsInterface::fromJson(const Json &json) {
    return readNetorkDiagnosticsInterface(json);
}

NetorkDiagnosticsInterface NetorkDiagnosticsInterface::fromJson(const JsonView &json) {
    return readNetorkDiagnosticsInterface(json);
}

Json NetorkDiagnosticsInterface::toJson() const {
    Json json = objectWithRoom(13);
    // A name-to-field table, so one loop writes the nine optional texts.
    const std::pair<const char *, const std::optional<QString> *> texts[] = {
        {"dns", &dns}, {"dns1", &dns1}, {"dns2", &dns2}, {"gtw", &gtw}, {"ip", &ip},
        {"mac", &mac}, {"mask", &mask}, {"ssid", &ssid}, {"pwd", &pwd},
    };
    for (const auto &[name, value] : texts) {
        // Absent texts are omitted rather than written as null, unlike the four sub-records below.
        if (*value)
            json[name] = (*value)->toStdString();
    }
    json["mqtt0"] = optionalRecord(mqtt0);
    json["mqtt1"] = optionalRecord(mqtt1);
    json["api"] = optionalRecord(api);
    json["dl"] = optionalRecord(dl);
    return json;
}

// NetorkDiagnostics

template <typename J> NetorkDiagnostics readNetorkDiagnostics(const J &json) {
    // Each section is optional; one that is present but unreadable fails the whole result with its
    // path.
    requireObject(json);
    NetorkDiagnostics result;
    readRecord(json, "ntp", result.ntp);
    readRecord(json, "network", result.network);
    readRecord(json, "wifi", result.wifi);
    readRecord(json, "eth", result.eth);
    return result;
}

NetorkDiagnostics NetorkDiagnostics::fromJson(const Json &json) {
    return readNetorkDiagnostics(json);
}

NetorkDiagnostics NetorkDiagnostics::fromJson(const JsonView &json) {
    return readNetorkDiagnostics(json);
}

Json NetorkDiagnostics::toJson() const {
    Json json = objectWithRoom(4);
    // ntp is always written (null when absent); the other three are omitted when absent.
    json["ntp"] = optionalRecord(ntp);
    if (network)
        json["network"] = network->toJson();
    if (wifi)
        json["wifi"] = wifi->toJson();
    if (eth)
        json["eth"] = eth->toJson();
    return json;
}

// DebugData

QDateTime DebugData::parser(qint64 seconds) {
    // The widest span a time stamp is held for: 100 000 000 days either side of 1970.
    constexpr qint64 limit = 100'000'000LL * 86'400;
    // The limit is 8 640 000 000 000 seconds; e.g. 10 000 000 000 000 is refused with member "ts".
    // Out-of-range values are refused before any date is built from them.
    if (seconds < -limit || seconds > limit)
        throw FormatError("ts", "time stamp out of range");
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

template <typename J> DebugData readDebugData(const J &json) {
    requireObject(json);
    DebugData data;
    qint64 seconds = 0;
    // ts is a required integer of seconds since 1970, range-checked by parser(); every reading is
    // optional.
    require(json, "ts", seconds);
    data.ts = DebugData::parser(seconds);
    read(json, "rco", data.rco);
    // The member name includes the space and unit exactly as the monitor sends it.
    read(json, "rco2 (ppm)", data.rco2);
    read(json, "rpm10", data.rpm10);
    read(json, "rpm10c", data.rpm10c);
    read(json, "rpm25", data.rpm25);
    read(json, "rpm25c", data.rpm25c);
    read(json, "rtemp", data.rtemp);
    read(json, "rhumid", data.rhumid);
    read(json, "rtvoc", data.rtvoc);
    read(json, "rtvoc_pred", data.rtvocPred);
    read(json, "sgp_burn_complete", data.sgpBurnComplete);
    read(json, "sgp_exists", data.sgpExists);
    return data;
}

DebugData DebugData::fromJson(const Json &json) {
    return readDebugData(json);
}

DebugData DebugData::fromJson(const JsonView &json) {
    return readDebugData(json);
}

Json DebugData::toJson() const {
    Json json = objectWithRoom(13);
    // Written as ISO 8601 UTC text with milliseconds, e.g. 0 seconds becomes
    // "1970-01-01T00:00:00.000Z", rather than the integer seconds that are read.
    json["ts"] = ts.toUTC().toString(Qt::ISODateWithMs).toStdString();
    // An absent reading is written as null, so every one of the thirteen members is always
    // present.
    json["rco"] = optionalValue(rco);
    json["rco2 (ppm)"] = optionalValue(rco2);
    json["rpm10"] = optionalValue(rpm10);
    json["rpm10c"] = optionalValue(rpm10c);
    json["rpm25"] = optionalValue(rpm25);
    json["rpm25c"] = optionalValue(rpm25c);
    json["rtemp"] = optionalValue(rtemp);
    json["rhumid"] = optionalValue(rhumid);
    json["rtvoc"] = optionalValue(rtvoc);
    json["rtvoc_pred"] = optionalValue(rtvocPred);
    json["sgp_burn_complete"] = optionalValue(sgpBurnComplete);
    json["sgp_exists"] = optionalValue(sgpExists);
    return json;
}

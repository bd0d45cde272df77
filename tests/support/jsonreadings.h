#pragma once

// Both readings of a JSON text, parseJson's decoded value and JsonDocument's tokens, told in one
// form that shows every difference: the kind of each number (an integer 5, an unsigned 5 and a
// real 5 differ, as do 0.0 and -0.0), every byte of a text, members in their order; or the kind
// and message of the failure.

#include "base/errors.h"
#include "base/json.h"
#include "base/jsonview.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace jsonreadings {

using Json = nlohmann::ordered_json;

// `depth` times `open`, a 0, `depth` times `close`: a text nested that deep.
inline std::string nested(int depth, const std::string &open, const std::string &close) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += "0";
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// An object of `members` members "m0": 0, "m1": 1, ...
inline std::string objectWith(int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

// A text's bytes, printable and unambiguous.
inline std::string shown(std::string_view text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

inline std::string realBits(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "r:%a", value);
    return text + std::string(std::signbit(value) ? "-" : "+");
}

// A decoded value with the kind of every number spelt out (an integer 5, an unsigned 5 and a
// real 5 differ; so do 0.0 and -0.0), and its members in their order.
inline std::string describe(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
        return "i:" + std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return "u:" + std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return realBits(value.get<double>());
    case Json::value_t::string:
        return shown(value.get_ref<const std::string &>());
    case Json::value_t::array: {
        std::string out = "[";
        for (const Json &element : value)
            out += describe(element) + ",";
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        for (auto it = value.begin(); it != value.end(); ++it)
            out += shown(it.key()) + ":" + describe(it.value()) + ",";
        return out + "}";
    }
    default:
        return "?";
    }
}

// The same description of a document's value, read through its views.
inline std::string describe(const JsonView &value) {
    if (value.isNull())
        return "null";
    if (value.isBoolean())
        return value.boolean() ? "true" : "false";
    if (value.isUnsigned())
        return "u:" + std::to_string(value.unsignedInteger());
    if (value.isInteger())
        return "i:" + std::to_string(value.integer());
    if (value.isNumber())
        return realBits(value.real());
    if (value.isText())
        return shown(value.text());
    if (value.isList()) {
        std::string out = "[";
        value.forEachElement(
            [&](std::size_t, const JsonView &element) { out += describe(element) + ","; });
        return out + "]";
    }
    if (value.isObject()) {
        std::string out = "{";
        value.forEachMember([&](std::string_view name, const JsonView &member) {
            out += shown(name) + ":" + describe(member) + ",";
        });
        return out + "}";
    }
    return "?";
}

// What a reading gives: the value described, or the kind of failure and its message.
template <typename Read> std::string outcome(Read &&read) {
    try {
        return "value " + read();
    } catch (const nlohmann::json::parse_error &error) {
        return std::string("parse_error ") + error.what();
    } catch (const nlohmann::json::out_of_range &error) {
        return std::string("out_of_range ") + error.what();
    } catch (const FormatError &error) {
        return std::string("FormatError ") + error.what();
    }
}

// Both readings of `text`, and whether the document was read in the quick pass.
struct Readings {
    std::string decoder;
    std::string document;
    bool quick = false;
};

inline Readings readBoth(std::string_view text) {
    Readings readings;
    readings.decoder = outcome([&] { return describe(parseJson(text)); });
    readings.document = outcome([&] {
        const JsonDocument document(text);
        readings.quick = !document.readByDecoder();
        return describe(document.root());
    });
    return readings;
}

} // namespace jsonreadings

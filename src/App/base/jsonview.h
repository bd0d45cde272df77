#pragma once

#include "json.h"

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class JsonView;

// A JSON text read once into a flat list of tokens, read through JsonView without a tree of
// values: no object or list is made, no member is copied. It accepts what parseJson (base/json.h)
// accepts, with the same values and limits, and refuses what parseJson refuses with the same
// error. A monitor's reply is read this way straight into its record.
//
// The text is read in one pass by a small reader of its own; a text that reader does not take
// (a fault, a limit passed, a number beyond a double's range) is read again by parseJson's
// decoder, which names the fault exactly as parseJson does.
class JsonDocument {
public:
    explicit JsonDocument(std::string_view text, int maxDepth = kMaxJsonDepth,
                          int maxMembers = kMaxJsonMembers);

    // The value the text holds.
    JsonView root() const;

    // Whether the text was read by parseJson's decoder rather than in the one quick pass: never
    // for a monitor's usual reply.
    bool readByDecoder() const { return m_readByDecoder; }

private:
    friend class JsonView;
    friend class JsonTokenWriter;
    friend class JsonQuickReader;

    enum class Kind : std::uint8_t {
        Null,
        Boolean,
        Integer,
        Unsigned,
        Real,
        Text,
        Object,
        List,
        Key
    };

    struct Token {
        Kind kind = Kind::Null;
        // The index just past this value: past the last token inside an object or a list.
        std::uint32_t next = 0;
        // A text's or key's characters in m_text.
        std::uint32_t textAt = 0;
        std::uint32_t textSize = 0;
        union {
            bool boolean;
            std::int64_t integer;
            std::uint64_t unsignedInteger;
            double real;
        };
    };

    std::vector<Token> m_tokens;
    // Every text and key, one after the other.
    std::string m_text;
    bool m_readByDecoder = false;
};

// One value of a JsonDocument, which must outlive it. Answers the questions of a record's
// reader: the kind of the value, the value itself, a member by name, the elements of a list and
// the members of an object. A member named twice counts once, at its first place, with its last
// value (as parseJson makes it).
class JsonView {
public:
    bool isNull() const { return kind() == Kind::Null; }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isText() const { return kind() == Kind::Text; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isList() const { return kind() == Kind::List; }
    bool isNumber() const {
        return kind() == Kind::Integer || kind() == Kind::Unsigned || kind() == Kind::Real;
    }
    // A number written without fraction or exponent; non-negative ones are also isUnsigned().
    bool isInteger() const { return kind() == Kind::Integer || kind() == Kind::Unsigned; }
    bool isUnsigned() const { return kind() == Kind::Unsigned; }

    // The value of its kind; for another kind the result is meaningless.
    bool boolean() const { return token().boolean; }
    std::string_view text() const {
        return std::string_view(m_document->m_text).substr(token().textAt, token().textSize);
    }
    std::int64_t integer() const { return token().integer; }
    std::uint64_t unsignedInteger() const { return token().unsignedInteger; }
    // Any number as a real, as a decoded value gives it.
    double real() const;

    // "null", "an object", "a list", "a text", "a boolean", "an integer" or "a real number".
    std::string kindName() const;

    // The value of the member `name` of an object (its last, when named twice), or none.
    std::optional<JsonView> member(std::string_view name) const;

    // Calls visit(index, element) for each element of a list, in order.
    template <typename Visit> void forEachElement(Visit &&visit) const {
        std::size_t index = 0;
        for (std::uint32_t at = m_index + 1; at < token().next; at = tokenAt(at).next)
            visit(index++, JsonView(m_document, at));
    }
    // Calls visit(name, value) for each member of an object, in the order they were first
    // named, with the last value of a member named twice.
    template <typename Visit> void forEachMember(Visit &&visit) const {
        std::vector<std::uint32_t> keys;
        for (std::uint32_t at = m_index + 1; at < token().next; at = tokenAt(at + 1).next)
            keys.push_back(at);
        // The place of each member's last value, by name; found at once for the usual object
        // whose names differ.
        std::unordered_map<std::string_view, std::uint32_t> last;
        last.reserve(keys.size());
        for (std::uint32_t key : keys)
            last[keyText(key)] = key + 1;
        for (std::uint32_t key : keys) {
            const auto it = last.find(keyText(key));
            if (it == last.end())
                continue; // named before, already visited
            visit(it->first, JsonView(m_document, it->second));
            last.erase(it);
        }
    }

private:
    friend class JsonDocument;
    using Kind = JsonDocument::Kind;
    using Token = JsonDocument::Token;

    JsonView(const JsonDocument *document, std::uint32_t index)
        : m_document(document)
        , m_index(index) {}

    const Token &tokenAt(std::uint32_t index) const { return m_document->m_tokens[index]; }
    const Token &token() const { return tokenAt(m_index); }
    Kind kind() const { return token().kind; }
    std::string_view keyText(std::uint32_t index) const {
        const Token &key = tokenAt(index);
        return std::string_view(m_document->m_text).substr(key.textAt, key.textSize);
    }

    const JsonDocument *m_document;
    std::uint32_t m_index;
};

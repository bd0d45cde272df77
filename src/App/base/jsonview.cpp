#include "jsonview.h"

#include "errors.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

// Appends a token for each event of the decoder, enforcing parseJson's limits as it goes.
class JsonTokenWriter {
public:
    using number_integer_t = nlohmann::ordered_json::number_integer_t;
    using number_unsigned_t = nlohmann::ordered_json::number_unsigned_t;
    using number_float_t = nlohmann::ordered_json::number_float_t;
    using string_t = nlohmann::ordered_json::string_t;
    using binary_t = nlohmann::ordered_json::binary_t;
    using Kind = JsonDocument::Kind;

    JsonTokenWriter(JsonDocument &document, int maxDepth, int maxMembers)
        : m_document(document)
        , m_maxDepth(maxDepth)
        , m_maxMembers(maxMembers) {}

    bool null() {
        add(Kind::Null);
        return true;
    }
    bool boolean(bool value) {
        add(Kind::Boolean).boolean = value;
        return true;
    }
    bool number_integer(number_integer_t value) {
        add(Kind::Integer).integer = value;
        return true;
    }
    bool number_unsigned(number_unsigned_t value) {
        add(Kind::Unsigned).unsignedInteger = value;
        return true;
    }
    bool number_float(number_float_t value, const string_t &) {
        add(Kind::Real).real = value;
        return true;
    }
    bool string(string_t &value) {
        addText(Kind::Text, value);
        return true;
    }
    bool binary(binary_t &) {
        // Never produced by a JSON text.
        add(Kind::Null);
        return true;
    }
    bool start_object(std::size_t) {
        open(Kind::Object);
        return true;
    }
    bool key(string_t &name) {
        Open &object = m_open.back();
        if (object.members >= m_maxMembers)
            throwJsonTooManyMembers(m_maxMembers);
        ++object.members;
        addText(Kind::Key, name);
        return true;
    }
    bool end_object() {
        close();
        return true;
    }
    bool start_array(std::size_t) {
        open(Kind::List);
        return true;
    }
    bool end_array() {
        close();
        return true;
    }
    bool parse_error(std::size_t position, const std::string &,
                     const nlohmann::detail::exception &error) {
        throwJsonParseError(position, error);
    }

private:
    struct Open {
        std::uint32_t index;
        int members = 0;
    };

    std::uint32_t size() const { return std::uint32_t(m_document.m_tokens.size()); }

    JsonDocument::Token &add(Kind kind) {
        if (m_document.m_tokens.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
            throw FormatError(std::string(), "JSON text too large");
        JsonDocument::Token &token = m_document.m_tokens.emplace_back();
        token.kind = kind;
        token.next = size();
        token.unsignedInteger = 0;
        return token;
    }

    void addText(Kind kind, const std::string &text) {
        JsonDocument::Token &token = add(kind);
        token.textAt = std::uint32_t(m_document.m_text.size());
        token.textSize = std::uint32_t(text.size());
        m_document.m_text += text;
    }

    void open(Kind kind) {
        if (int(m_open.size()) >= m_maxDepth)
            throwJsonTooDeep(m_maxDepth);
        add(kind);
        m_open.push_back({size() - 1});
    }

    void close() {
        m_document.m_tokens[m_open.back().index].next = size();
        m_open.pop_back();
    }

    JsonDocument &m_document;
    int m_maxDepth;
    int m_maxMembers;
    std::vector<Open> m_open;
};

namespace {

// Whether the bytes at `at` (before `end`) start one well-formed UTF-8 sequence of a character
// beyond ASCII, as the decoder takes them (RFC 3629: no overlong forms, no surrogates, nothing
// past U+10FFFF); its length, or 0.
int utf8SequenceAt(const unsigned char *at, const unsigned char *end) {
    const unsigned char first = at[0];
    const auto follows = [&](std::ptrdiff_t index, unsigned char low, unsigned char high) {
        return end - at > index && at[index] >= low && at[index] <= high;
    };
    if (first >= 0xC2 && first <= 0xDF)
        return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        const unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = first == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        const unsigned char low = first == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The bytes a text holds as they are: printable ASCII but for the quote and the backslash.
constexpr std::array<bool, 256> kPlainTextBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[std::size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Reads a JSON text into a document's tokens in one pass over its bytes: the quick way for the
// texts that parseJson's decoder accepts and this reader reads exactly (all of a monitor's
// replies). It gives up, leaving the document to be read again by the decoder, at anything
// else: a fault, whose message is then the decoder's, a limit passed, whose error is then
// raised in the decoder's order, and the rare number it leaves to the decoder (beyond the
// range of a double, or too small for one). What it accepts, the decoder accepts with the same
// tokens.
class JsonQuickReader {
public:
    using Kind = JsonDocument::Kind;

    JsonQuickReader(JsonDocument &document, std::string_view text, int maxDepth, int maxMembers)
        : m_document(document)
        , m_at(reinterpret_cast<const unsigned char *>(text.data()))
        , m_end(m_at + text.size())
        , m_maxDepth(maxDepth)
        , m_maxMembers(maxMembers) {}

    bool read() {
        // The decoder skips a byte order mark at the start.
        if (m_end - m_at >= 3 && m_at[0] == 0xEF && m_at[1] == 0xBB && m_at[2] == 0xBF)
            m_at += 3;
        // Texts are written straight into the document's store, which they never outgrow:
        // an escape is longer than what it stands for.
        m_document.m_text.resize(std::size_t(m_end - m_at));
        m_out = m_document.m_text.data();
        if (!readValues())
            return false;
        m_document.m_text.resize(std::size_t(m_out - m_document.m_text.data()));
        return true;
    }

private:
    struct Open {
        std::uint32_t index;
        bool object;
        int members;
    };

    void skipSpace() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    JsonDocument::Token &add(Kind kind) {
        JsonDocument::Token &token = m_document.m_tokens.emplace_back();
        token.kind = kind;
        token.next = std::uint32_t(m_document.m_tokens.size());
        token.unsignedInteger = 0;
        return token;
    }

    bool open(Kind kind) {
        if (int(m_open.size()) >= m_maxDepth)
            return false;
        add(kind);
        m_open.push_back({std::uint32_t(m_document.m_tokens.size() - 1), kind == Kind::Object, 0});
        return true;
    }

    void close() {
        m_document.m_tokens[m_open.back().index].next = std::uint32_t(m_document.m_tokens.size());
        m_open.pop_back();
    }

    // The values of the text, iteratively: a hostile text nests no deeper here than the limit.
    bool readValues() {
        for (;;) {
            // A value is due.
            skipSpace();
            if (m_at == m_end)
                return false;
            bool complete = true;
            switch (*m_at) {
            case '{':
            case '[': {
                const bool object = *m_at == '{';
                ++m_at;
                if (!open(object ? Kind::Object : Kind::List))
                    return false;
                skipSpace();
                if (m_at < m_end && *m_at == (object ? '}' : ']')) {
                    ++m_at;
                    close();
                    break;
                }
                // An object's first member begins with its name.
                if (object && !readKey())
                    return false;
                complete = false;
                break;
            }
            case '"':
                ++m_at;
                if (!readText(Kind::Text))
                    return false;
                break;
            case 't':
                if (!readWord("true", 4))
                    return false;
                add(Kind::Boolean).boolean = true;
                break;
            case 'f':
                if (!readWord("false", 5))
                    return false;
                add(Kind::Boolean).boolean = false;
                break;
            case 'n':
                if (!readWord("null", 4))
                    return false;
                add(Kind::Null);
                break;
            default:
                if (!readNumber())
                    return false;
                break;
            }
            if (!complete)
                continue;
            // What follows a complete value: the end of the text, or a separator or the end of
            // the object or list that holds it.
            for (;;) {
                skipSpace();
                if (m_open.empty()) {
                    // The decoder takes a NUL byte for the end of the text.
                    return m_at == m_end || *m_at == 0;
                }
                if (m_at == m_end)
                    return false;
                const Open &holder = m_open.back();
                if (*m_at == ',') {
                    ++m_at;
                    if (holder.object && !readKey())
                        return false;
                    break;
                }
                if (*m_at != (holder.object ? '}' : ']'))
                    return false;
                ++m_at;
                close();
            }
        }
    }

    // A member's name and the colon after it, in the innermost open object.
    bool readKey() {
        skipSpace();
        if (m_at == m_end || *m_at != '"')
            return false;
        Open &object = m_open.back();
        if (object.members >= m_maxMembers)
            return false;
        ++object.members;
        ++m_at;
        if (!readText(Kind::Key))
            return false;
        skipSpace();
        if (m_at == m_end || *m_at != ':')
            return false;
        ++m_at;
        return true;
    }

    bool readWord(const char *word, std::ptrdiff_t length) {
        if (m_end - m_at < length || std::memcmp(m_at, word, std::size_t(length)) != 0)
            return false;
        m_at += length;
        return true;
    }

    // A text after its opening quote, decoded into the document's store.
    bool readText(Kind kind) {
        char *const start = m_out;
        for (;;) {
            // The plain run first: most texts are nothing else. Eight bytes at a time while none
            // of them can be special (a control, a quote, a backslash or beyond ASCII), then byte
            // by byte up to the one that is.
            const unsigned char *run = m_at;
            constexpr std::uint64_t ones = 0x0101010101010101;
            constexpr std::uint64_t highs = 0x8080808080808080;
            while (m_end - m_at >= 8) {
                std::uint64_t bytes = 0;
                std::memcpy(&bytes, m_at, 8);
                const std::uint64_t quotes = bytes ^ (ones * '"');
                const std::uint64_t backslashes = bytes ^ (ones * '\\');
                const std::uint64_t special =
                    (bytes | ((bytes - ones * 0x20) & ~bytes) | ((quotes - ones) & ~quotes) |
                     ((backslashes - ones) & ~backslashes)) &
                    highs;
                if (special != 0)
                    break;
                m_at += 8;
            }
            while (m_at < m_end && kPlainTextBytes[*m_at])
                ++m_at;
            if (m_at != run) {
                std::memcpy(m_out, run, std::size_t(m_at - run));
                m_out += m_at - run;
            }
            if (m_at == m_end)
                return false;
            const unsigned char c = *m_at;
            if (c == '"') {
                ++m_at;
                break;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!readEscape())
                    return false;
                continue;
            }
            const int length = utf8SequenceAt(m_at, m_end);
            if (length == 0)
                return false;
            std::memcpy(m_out, m_at, std::size_t(length));
            m_out += length;
            m_at += length;
        }
        JsonDocument::Token &token = add(kind);
        token.textAt = std::uint32_t(start - m_document.m_text.data());
        token.textSize = std::uint32_t(m_out - start);
        return true;
    }

    // The four hex digits of a \u escape, after the "u".
    int readCodeUnit() {
        if (m_end - m_at < 4)
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_at[i]);
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        m_at += 4;
        return unit;
    }

    // An escape at its backslash.
    bool readEscape() {
        ++m_at;
        if (m_at == m_end)
            return false;
        const unsigned char c = *m_at++;
        char plain = 0;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            plain = char(c);
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            return readUnicodeEscape();
        default:
            return false;
        }
        *m_out++ = plain;
        return true;
    }

    // A \u escape after its "u": one code unit, or a surrogate pair as two escapes.
    bool readUnicodeEscape() {
        std::uint32_t code = 0;
        const int first = readCodeUnit();
        if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF))
            return false;
        if (first >= 0xD800 && first <= 0xDBFF) {
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                return false;
            m_at += 2;
            const int second = readCodeUnit();
            if (second < 0xDC00 || second > 0xDFFF)
                return false;
            code = 0x10000 + ((std::uint32_t(first) - 0xD800) << 10) +
                   (std::uint32_t(second) - 0xDC00);
        } else {
            code = std::uint32_t(first);
        }
        if (code < 0x80) {
            *m_out++ = char(code);
        } else if (code < 0x800) {
            *m_out++ = char(0xC0 | (code >> 6));
            *m_out++ = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *m_out++ = char(0xE0 | (code >> 12));
            *m_out++ = char(0x80 | ((code >> 6) & 0x3F));
            *m_out++ = char(0x80 | (code & 0x3F));
        } else {
            *m_out++ = char(0xF0 | (code >> 18));
            *m_out++ = char(0x80 | ((code >> 12) & 0x3F));
            *m_out++ = char(0x80 | ((code >> 6) & 0x3F));
            *m_out++ = char(0x80 | (code & 0x3F));
        }
        return true;
    }

    // A number, as the decoder reads it: a whole number that fits 64 bits is an integer
    // (negative ones signed, others unsigned), anything else a double.
    bool readNumber() {
        const unsigned char *const start = m_at;
        const bool negative = *m_at == '-';
        if (negative)
            ++m_at;
        const auto isDigit = [this] { return m_at < m_end && *m_at >= '0' && *m_at <= '9'; };
        // A fraction's or an exponent's digits: at least one.
        const auto skipDigits = [&] {
            if (!isDigit())
                return false;
            while (isDigit())
                ++m_at;
            return true;
        };
        if (!isDigit())
            return false;
        std::uint64_t magnitude = 0;
        bool fits = true;
        if (*m_at == '0') {
            ++m_at;
        } else {
            while (isDigit()) {
                fits = fits && !__builtin_mul_overflow(magnitude, 10u, &magnitude) &&
                       !__builtin_add_overflow(magnitude, std::uint64_t(*m_at - '0'), &magnitude);
                ++m_at;
            }
        }
        bool whole = true;
        if (m_at < m_end && *m_at == '.') {
            ++m_at;
            if (!skipDigits())
                return false;
            whole = false;
        }
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (!skipDigits())
                return false;
            whole = false;
        }
        if (whole && fits) {
            if (!negative) {
                add(Kind::Unsigned).unsignedInteger = magnitude;
                return true;
            }
            constexpr std::uint64_t lowest = std::uint64_t(1) << 63;
            if (magnitude <= lowest) {
                add(Kind::Integer).integer = magnitude == lowest
                                                 ? std::numeric_limits<std::int64_t>::min()
                                                 : -std::int64_t(magnitude);
                return true;
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(reinterpret_cast<const char *>(start),
                                                  reinterpret_cast<const char *>(m_at), value);
        // Beyond a double's range the decoder fails, below it the decoder takes what strtod
        // makes of it: either is left to the decoder.
        if (error != std::errc() || end != reinterpret_cast<const char *>(m_at))
            return false;
        add(Kind::Real).real = value;
        return true;
    }

    JsonDocument &m_document;
    const unsigned char *m_at;
    const unsigned char *const m_end;
    char *m_out = nullptr;
    const int m_maxDepth;
    const int m_maxMembers;
    std::vector<Open> m_open;
};

JsonDocument::JsonDocument(std::string_view text, int maxDepth, int maxMembers) {
    // A token or less per few characters of text; the texts themselves are shorter than it.
    m_tokens.reserve(text.size() / 8 + 4);
    if (text.size() < std::numeric_limits<std::uint32_t>::max() / 2 &&
        JsonQuickReader(*this, text, maxDepth, maxMembers).read())
        return;
    // Read again by the decoder, which names the fault (or reads what the quick reader leaves
    // to it).
    m_tokens.clear();
    m_text.clear();
    m_text.reserve(text.size());
    m_readByDecoder = true;
    JsonTokenWriter writer(*this, maxDepth, maxMembers);
    nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &writer);
}

JsonView JsonDocument::root() const {
    return JsonView(this, 0);
}

double JsonView::real() const {
    switch (kind()) {
    case Kind::Integer:
        return double(token().integer);
    case Kind::Unsigned:
        return double(token().unsignedInteger);
    case Kind::Real:
        return token().real;
    default:
        return 0;
    }
}

std::string JsonView::kindName() const {
    switch (kind()) {
    case Kind::Null:
        return "null";
    case Kind::Object:
        return "an object";
    case Kind::List:
        return "a list";
    case Kind::Text:
        return "a text";
    case Kind::Boolean:
        return "a boolean";
    case Kind::Integer:
    case Kind::Unsigned:
        return "an integer";
    case Kind::Real:
        return "a real number";
    case Kind::Key:
        break;
    }
    return "an unknown value";
}

std::optional<JsonView> JsonView::member(std::string_view name) const {
    if (!isObject())
        return std::nullopt;
    // Every name is compared, the last match wins; most differ in length from the one sought.
    const JsonDocument::Token *const tokens = m_document->m_tokens.data();
    const char *const text = m_document->m_text.data();
    const std::uint32_t end = tokens[m_index].next;
    std::uint32_t found = 0;
    for (std::uint32_t at = m_index + 1; at < end; at = tokens[at + 1].next) {
        const JsonDocument::Token &key = tokens[at];
        if (key.textSize == name.size() &&
            std::memcmp(text + key.textAt, name.data(), name.size()) == 0)
            found = at + 1;
    }
    if (found == 0)
        return std::nullopt;
    return JsonView(m_document, found);
}

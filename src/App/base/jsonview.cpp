#include "jsonview.h"

#include "errors.h"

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

JsonDocument::JsonDocument(std::string_view text, int maxDepth, int maxMembers) {
    // A token or less per few characters of text; the texts themselves are shorter than it.
    m_tokens.reserve(text.size() / 8 + 4);
    m_text.reserve(text.size());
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
    std::optional<JsonView> found;
    for (std::uint32_t at = m_index + 1; at < token().next; at = tokenAt(at + 1).next) {
        if (keyText(at) == name)
            found = JsonView(m_document, at + 1);
    }
    return found;
}

#include "json.h"

#include "errors.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Builds the value in the decoder's single pass, enforcing the limits as it goes. Each
// object's members are gathered first and the object made once, with room for all of them:
// an ordered object that grows one member at a time copies its members, deeply, whenever it
// reallocates, which costs depth times size on nested input.
class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Builder(int maxDepth, int maxMembers)
        : m_maxDepth(maxDepth)
        , m_maxMembers(maxMembers) {}

    Json take() { return std::move(m_root); }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t &) { return add(Json(value)); }
    bool string(string_t &value) { return add(Json(std::move(value))); }
    bool binary(binary_t &value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        open(true);
        return true;
    }
    bool key(string_t &name) {
        Frame &frame = m_open.back();
        if (qsizetype(frame.members.size()) >= m_maxMembers)
            throwJsonTooManyMembers(m_maxMembers);
        frame.key = std::move(name);
        return true;
    }
    bool end_object() {
        Frame frame = std::move(m_open.back());
        m_open.pop_back();
        return add(makeObject(std::move(frame.members)));
    }
    bool start_array(std::size_t) {
        open(false);
        return true;
    }
    bool end_array() {
        Frame frame = std::move(m_open.back());
        m_open.pop_back();
        return add(Json(std::move(frame.items)));
    }

    // The decoder's own message quotes the text it had read; the text may carry secrets, so
    // the error says where and what kind of fault, never what was there.
    bool parse_error(std::size_t position, const std::string &,
                     const nlohmann::detail::exception &error) {
        throwJsonParseError(position, error);
    }

private:
    struct Frame {
        bool object = false;
        std::string key;
        std::vector<std::pair<std::string, Json>> members;
        std::vector<Json> items;
    };

    void open(bool object) {
        if (int(m_open.size()) >= m_maxDepth)
            throwJsonTooDeep(m_maxDepth);
        m_open.emplace_back().object = object;
    }

    bool add(Json &&value) {
        if (m_open.empty()) {
            m_root = std::move(value);
        } else if (Frame &frame = m_open.back(); frame.object) {
            frame.members.emplace_back(std::move(frame.key), std::move(value));
        } else {
            frame.items.push_back(std::move(value));
        }
        return true;
    }

    // A member named twice keeps its first place and its last value, as the decoder's own
    // builder does.
    static Json makeObject(std::vector<std::pair<std::string, Json>> &&members) {
        Json json = Json::object();
        auto &object = json.get_ref<Json::object_t &>();
        auto &entries = static_cast<Json::object_t::Container &>(object);
        entries.reserve(members.size());
        std::unordered_map<std::string_view, std::size_t> seen;
        seen.reserve(members.size());
        for (auto &[name, value] : members) {
            if (const auto it = seen.find(name); it != seen.end()) {
                entries[it->second].second = std::move(value);
                continue;
            }
            entries.emplace_back(std::move(name), std::move(value));
            seen.emplace(entries.back().first, entries.size() - 1);
        }
        return json;
    }

    int m_maxDepth;
    int m_maxMembers;
    std::vector<Frame> m_open;
    Json m_root;
};

} // namespace

void throwJsonParseError(std::size_t position, const nlohmann::detail::exception &error) {
    if (error.id == 406)
        throw Json::out_of_range::create(406, "number overflow at byte " + std::to_string(position),
                                         nullptr);
    std::string message = error.what();
    if (const auto start = message.find(": "); start != std::string::npos)
        message.erase(0, start + 2);
    if (const auto quoted = message.find("; last read:"); quoted != std::string::npos)
        message.erase(quoted);
    throw Json::parse_error::create(error.id, position, message, nullptr);
}

void throwJsonTooDeep(int maxDepth) {
    throw FormatError(std::string(),
                      "JSON text nested deeper than " + std::to_string(maxDepth) + " levels");
}

void throwJsonTooManyMembers(int maxMembers) {
    throw FormatError(std::string(),
                      "JSON object with more than " + std::to_string(maxMembers) + " members");
}

nlohmann::ordered_json parseJson(std::string_view text, int maxDepth, int maxMembers) {
    Builder builder(maxDepth, maxMembers);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return builder.take();
}

QString prettyJson(const nlohmann::ordered_json &value) {
    return QString::fromStdString(
        value.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

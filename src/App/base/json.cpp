#include "json.h"

#include "errors.h"

#include <string>
#include <vector>

namespace {

// Checks the nesting and object sizes of a JSON text in one pass before it is decoded. Exact
// for well-formed text; on malformed text it agrees with the decoder up to the first error,
// which is as far as the decoder builds anything.
void checkShape(std::string_view text, int maxDepth, int maxMembers) {
    constexpr int kList = -1;
    // Per open container: the members of an object so far, or kList.
    std::vector<int> open;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (int(open.size()) >= maxDepth)
                throw FormatError(std::string(), "JSON text nested deeper than " +
                                                     std::to_string(maxDepth) + " levels");
            open.push_back(c == '{' ? 0 : kList);
            break;
        case ':':
            if (!open.empty() && open.back() != kList && ++open.back() > maxMembers)
                throw FormatError(std::string(), "JSON object with more than " +
                                                     std::to_string(maxMembers) + " members");
            break;
        case '}':
        case ']':
            if (!open.empty())
                open.pop_back();
            break;
        default:
            break;
        }
    }
}

} // namespace

nlohmann::ordered_json parseJson(std::string_view text, int maxDepth, int maxMembers) {
    checkShape(text, maxDepth, maxMembers);
    return nlohmann::ordered_json::parse(text.begin(), text.end());
}

QString prettyJson(const nlohmann::ordered_json &value) {
    return QString::fromStdString(
        value.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

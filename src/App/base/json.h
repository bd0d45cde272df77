#pragma once

#include <QString>

#include <nlohmann/json.hpp>
#include <string_view>

// Limits of parseJson. The monitors' replies nest a handful of levels and their objects hold
// a few dozen members; the limits only stop hostile or corrupt texts.
inline constexpr int kMaxJsonDepth = 100;
inline constexpr int kMaxJsonMembers = 1000;

// Decodes a JSON text (a monitor's reply, a stored value) keeping member order, in one pass
// whose time is proportional to the text's length. Throws nlohmann::json::exception for
// malformed text (parse_error; out_of_range for a number beyond the range of double) whose
// message gives the byte position and the kind of fault but never quotes the text, and
// FormatError (base/errors.h) when objects and lists nest deeper than `maxDepth` or an object
// has more than `maxMembers` members. Destroying a value recurses as deep as it nests, and each
// member is found by a linear search, hence the limits. A member named twice keeps its first
// place and its last value.
nlohmann::ordered_json parseJson(std::string_view text, int maxDepth = kMaxJsonDepth,
                                 int maxMembers = kMaxJsonMembers);

// The failures of parseJson, for the readers that share its decoder (base/jsonview.h): the
// decoder's error at `position` without the text it quotes, and the two limits.
[[noreturn]] void throwJsonParseError(std::size_t position,
                                      const nlohmann::detail::exception &error);
[[noreturn]] void throwJsonTooDeep(int maxDepth);
[[noreturn]] void throwJsonTooManyMembers(int maxMembers);

// The JSON text of a value for people to read: members in the object's own order, each level
// indented by four more spaces, non-ASCII characters kept as they are. Text that is not valid
// UTF-8 is written with replacement characters instead of failing.
QString prettyJson(const nlohmann::ordered_json &value);

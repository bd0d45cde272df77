#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The JSON text of a value for people to read: members in the object's own order, each level
// indented by four more spaces, non-ASCII characters kept as they are. Text that is not valid
// UTF-8 is written with replacement characters instead of failing.
QString prettyJson(const nlohmann::ordered_json &value);

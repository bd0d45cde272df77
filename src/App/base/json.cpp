#include "json.h"

QString prettyJson(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(
        value.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

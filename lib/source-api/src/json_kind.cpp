/*
 * Maps nlohmann::json value types to readable names for sync-state messages: signed and unsigned
 * integers share "integer", and each remaining type falls to "object".
 */
#include "source-api/json_kind.h"

namespace sources {

std::string json_kind(const nlohmann::json& value) {
    using Json = nlohmann::json;
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer";
        case Json::value_t::number_float:
            return "floating point";
        case Json::value_t::string:
            return "string";
        case Json::value_t::array:
            return "array";
        // Besides objects, the library's binary and discarded types also land here.
        default:
            return "object";
    }
}

}  // namespace sources

/*
 * Turns a parsed Value into nlohmann JSON, recursing through nested tables. A non-empty table that
 * `as_sequence` accepts becomes an array in its order; any other table becomes an object keyed by
 * each key's text.
 */
#include "savedvars/json.h"

#include <cmath>

namespace savedvars {

nlohmann::json to_json(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Nil:
            return nullptr;
        case Value::Kind::Bool:
            return *value.as_bool();
        case Value::Kind::Int:
            return *value.as_int();
        case Value::Kind::Float: {
            const double d = *value.as_float();
            // JSON has no text for NaN or the infinities, so they become null.
            if (!std::isfinite(d)) {
                return nullptr;
            }
            return d;
        }
        case Value::Kind::Str:
            return std::string(*value.as_str());
        case Value::Kind::Table:
            return to_json(*value.as_table());
    }
    return nullptr;
}

nlohmann::json to_json(const Table& table) {
    // An empty table skips the sequence check and comes out as {}, not [].
    if (!table.empty()) {
        if (const auto sequence = table.as_sequence()) {
            nlohmann::json array = nlohmann::json::array();
            // Reserving the sequence's size up front saves regrowing the array while elements are
            // pushed.
            array.get_ref<nlohmann::json::array_t&>().reserve(sequence->size());
            for (const Value* value : *sequence) {
                array.push_back(to_json(*value));
            }
            return array;
        }
    }
    // Objects keep their keys sorted byte by byte; assigning in entry order lets the last
    // of several entries with the same key text win.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : table.iter()) {
        object[key.to_key_string()] = to_json(value);
    }
    return object;
}

}  // namespace savedvars

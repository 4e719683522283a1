/*
 * Implements the fishing-only table readers. Each looks up a string key and gives nothing, or an
 * empty container, when the value is missing or of the wrong type; none of them fails.
 */
#include "source-fishing/fields.h"

#include <cmath>

namespace sources::fishing {

std::optional<double> number_field(const savedvars::Table& table, std::string_view key) {
    const auto* value = table.get_str(key);
    if (value == nullptr)
        return std::nullopt;
    // An Int is checked first and widened to double; a NaN or infinite Float reads as absent.
    if (const auto* i = value->as_int())
        return static_cast<double>(*i);
    if (const auto* f = value->as_float(); f != nullptr && std::isfinite(*f))
        return *f;
    return std::nullopt;
}

std::vector<const savedvars::Value*> list_field(const savedvars::Table& table,
                                                std::string_view key) {
    const auto* value = table.get_str(key);
    const auto* inner = value == nullptr ? nullptr : value->as_table();
    if (inner == nullptr)
        return {};
    // A table that reads as a sequence comes back in key order; otherwise every entry's value is
    // taken, whatever its key.
    if (auto sequence = inner->as_sequence())
        return *sequence;
    std::vector<const savedvars::Value*> out;
    out.reserve(inner->size());
    for (const auto& entry : inner->iter())
        out.push_back(&entry.second);
    return out;
}

std::map<std::string, std::int64_t> int_map_field(const savedvars::Table& table,
                                                  std::string_view key) {
    std::map<std::string, std::int64_t> out;
    const auto* value = table.get_str(key);
    const auto* inner = value == nullptr ? nullptr : value->as_table();
    if (inner == nullptr)
        return out;
    for (const auto& [entry_key, entry_value] : inner->iter()) {
        // Non-integer values are skipped, and assigning by key text lets a later entry overwrite
        // an earlier one.
        if (auto number = as_int(entry_value))
            out[entry_key.to_key_string()] = *number;
    }
    return out;
}

}  // namespace sources::fishing

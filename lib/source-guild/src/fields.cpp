#include "source-guild/fields.h"

namespace sources::guild {

const savedvars::Table* table_field(const savedvars::Table& table, std::string_view key) {
    const auto* value = table.get_str(key);
    return value == nullptr ? nullptr : value->as_table();
}

std::vector<IdEntry> ids(const savedvars::Table& table) {
    std::vector<IdEntry> out;
    for (const auto& [key, value] : table.iter()) {
        const auto* i = key.as_int();
        if (i != nullptr && *i > 0)
            out.push_back({*i, std::to_string(*i), &value});
    }
    return out;
}

}  // namespace sources::guild

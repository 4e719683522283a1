#include <cstdint>
#include <optional>

#include "source-guild/character_json.h"
#include "source-guild/fields.h"

namespace sources::guild {

nlohmann::json info_json(const savedvars::Table& character) {
    auto out = nlohmann::json::object();
    for (const char* key : {"guid", "firstName", "surname", "fullName", "realm", "region", "class",
                            "race", "faction", "game"}) {
        if (auto text = string_field(character, key))
            out[key] = *text;
    }
    for (const char* key : {"level", "projectId", "updated"}) {
        if (auto number = int_field(character, key))
            out[key] = *number;
    }
    if (const auto* season = character.get_str("season")) {
        if (const auto* i = season->as_int()) {
            out["season"] = *i;
        } else if (const auto s = season->as_str()) {
            out["season"] = *s;
        }
    }
    return out;
}

nlohmann::json professions(const savedvars::Table* table) {
    auto out = nlohmann::json::object();
    if (table == nullptr)
        return out;
    for (const auto& id : ids(*table)) {
        const auto* profession = id.value->as_table();
        if (profession == nullptr)
            continue;
        auto rank = int_field(*profession, "rank");
        auto max = int_field(*profession, "max");
        if (rank && max)
            out[id.text] = {{"rank", *rank}, {"max", *max}};
    }
    return out;
}

}  // namespace sources::guild

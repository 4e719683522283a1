/*
 * Writes the fishing character types as JSON objects. Required fields always appear, and each
 * optional field is either left out through put_if or written as null through or_null, chosen
 * field by field.
 */
#include "source-fishing/character.h"

namespace sources::fishing {
namespace {

template <typename T>
void put_if(nlohmann::json& out, const char* key, const std::optional<T>& value) {
    // An absent value leaves no key at all in the object.
    if (value)
        out[key] = *value;
}

template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
    // An absent value still writes its key, as JSON null.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json to_json(const GameInfo& game) {
    auto out = nlohmann::json::object();
    put_if(out, "version", game.version);
    put_if(out, "build", game.build);
    // Version and build are left out when absent, but project is always present, null when
    // unknown.
    out["interface"] = game.interface;
    out["project"] = or_null(game.project);
    return out;
}

nlohmann::json to_json(const std::map<std::string, std::int64_t>& map) {
    auto out = nlohmann::json::object();
    // Each map key becomes an object key, and the integer values are written as they are.
    for (const auto& [key, value] : map)
        out[key] = value;
    return out;
}

}  // namespace

nlohmann::json to_json(const Catch& c) {
    // The five fields every read catch has are written first; the optional ones follow only when
    // present.
    nlohmann::json out = {
        {"id", c.id},        {"time", c.time}, {"itemID", c.item_id}, {"quantity", c.quantity},
        {"mapID", c.map_id},
    };
    put_if(out, "sourceID", c.source_id);
    put_if(out, "pool", c.pool);
    put_if(out, "instanceID", c.instance_id);
    put_if(out, "subzone", c.subzone);
    put_if(out, "x", c.x);
    put_if(out, "y", c.y);
    put_if(out, "zoneMapID", c.zone_map_id);
    put_if(out, "zoneX", c.zone_x);
    put_if(out, "zoneY", c.zone_y);
    put_if(out, "facing", c.facing);
    put_if(out, "bobberX", c.bobber_x);
    put_if(out, "bobberY", c.bobber_y);
    put_if(out, "skill", c.skill);
    put_if(out, "skillMod", c.skill_mod);
    put_if(out, "hour", c.hour);
    return out;
}

nlohmann::json to_json(const Character& character) {
    auto catches = nlohmann::json::array();
    for (const auto& c : character.catches)
        catches.push_back(to_json(c));

    auto out = nlohmann::json::object();
    out["guid"] = character.guid;
    out["name"] = character.name;
    put_if(out, "fullName", character.full_name);
    // Missing game info leaves out the game key, while region, casts and castsSince below become
    // null.
    if (character.game)
        out["game"] = to_json(*character.game);
    out["realm"] = character.realm;
    out["region"] = or_null(character.region);
    out["casts"] = or_null(character.casts);
    out["castsSince"] = or_null(character.casts_since);
    out["nextCatchID"] = character.next_catch_id;
    out["catches"] = std::move(catches);
    out["achievements"] = to_json(character.achievements);
    out["gearCollected"] = to_json(character.gear_collected);
    out["secrets"] = to_json(character.secrets);
    out["quests"] = to_json(character.quests);
    // luresApplied is always written, with total 0 and an empty byLure when the file had none.
    out["luresApplied"] = {{"total", character.lures_applied.total},
                           {"byLure", to_json(character.lures_applied.by_lure)}};
    return out;
}

nlohmann::json to_json(const AddonInfo& addon) {
    return {{"schema", addon.schema}, {"version", or_null(addon.version)}};
}

}  // namespace sources::fishing

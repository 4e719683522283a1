#include "source-fishing/character.h"

#include <algorithm>

#include "source-fishing/fields.h"

namespace sources::fishing {
namespace {

std::optional<Catch> read_catch(const savedvars::Value& value) {
    const auto* table = value.as_table();
    if (table == nullptr)
        return std::nullopt;
    auto id = int_field(*table, "id");
    auto time = int_field(*table, "time");
    auto item_id = int_field(*table, "itemID");
    auto quantity = int_field(*table, "quantity");
    auto map_id = int_field(*table, "mapID");
    if (!id || *id <= 0 || !time || !item_id || !quantity || !map_id)
        return std::nullopt;

    auto pool = string_field(*table, "pool");
    if (pool && pool->empty())
        pool.reset();
    return Catch{
        .id = *id,
        .time = *time,
        .item_id = *item_id,
        .quantity = *quantity,
        .map_id = *map_id,
        .source_id = int_field(*table, "sourceID"),
        .pool = std::move(pool),
        .instance_id = int_field(*table, "instanceID"),
        .subzone = string_field(*table, "subzone"),
        .x = number_field(*table, "x"),
        .y = number_field(*table, "y"),
        .zone_map_id = int_field(*table, "zoneMapID"),
        .zone_x = number_field(*table, "zoneX"),
        .zone_y = number_field(*table, "zoneY"),
        .facing = number_field(*table, "facing"),
        .bobber_x = number_field(*table, "bobberX"),
        .bobber_y = number_field(*table, "bobberY"),
        .skill = int_field(*table, "skill"),
        .skill_mod = int_field(*table, "skillMod"),
        .hour = int_field(*table, "hour"),
    };
}

// The catches above the threshold, by id; equal ids keep their list order.
std::vector<Catch> new_catches(const std::vector<const savedvars::Value*>& list,
                               std::int64_t threshold) {
    std::vector<Catch> out;
    for (const auto* element : list) {
        auto c = read_catch(*element);
        if (c && c->id > threshold)
            out.push_back(std::move(*c));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Catch& a, const Catch& b) { return a.id < b.id; });
    return out;
}

std::optional<GameInfo> read_game(const savedvars::Table& entry) {
    const auto* value = entry.get_str("game");
    const auto* table = value == nullptr ? nullptr : value->as_table();
    if (table == nullptr)
        return std::nullopt;
    auto interface = int_field(*table, "interface");
    if (!interface)
        return std::nullopt;
    return GameInfo{
        .version = string_field(*table, "version"),
        .build = string_field(*table, "build"),
        .interface = *interface,
        .project = int_field(*table, "project"),
    };
}

LuresApplied read_lures(const savedvars::Table& entry) {
    const auto* value = entry.get_str("luresApplied");
    const auto* table = value == nullptr ? nullptr : value->as_table();
    if (table == nullptr)
        return {};
    return LuresApplied{int_field(*table, "total").value_or(0), int_map_field(*table, "byLure")};
}

}  // namespace

std::optional<Character> character(const savedvars::Key& key, const savedvars::Value& value,
                                   const SyncState& state) {
    const auto* guid = key.as_str();
    if (guid == nullptr || !is_player_guid(*guid))
        return std::nullopt;
    const auto* entry = value.as_table();
    if (entry == nullptr)
        return std::nullopt;
    auto name = string_field(*entry, "name");
    auto realm = string_field(*entry, "realm");
    if (!name || !realm)
        return std::nullopt;

    auto list = list_field(*entry, "catches");
    auto next_catch_id =
        int_field(*entry, "nextCatchID").value_or(static_cast<std::int64_t>(list.size()) + 1);
    // The site holds IDs up to its last; a next ID at or below that means the addon's IDs
    // started over, so everything is new again. (Compared without "- 1" so that the
    // smallest integer can't overflow.)
    auto site_last = state.last_catch_id(*guid);
    auto threshold = next_catch_id <= site_last ? 0 : site_last;

    auto full_name = string_field(*entry, "fullName");
    if (full_name == name)
        full_name.reset();

    return Character{
        .guid = *guid,
        .name = std::move(*name),
        .full_name = std::move(full_name),
        .game = read_game(*entry),
        .realm = std::move(*realm),
        .region = int_field(*entry, "region"),
        .casts = int_field(*entry, "casts"),
        .casts_since = int_field(*entry, "castsSince"),
        .next_catch_id = next_catch_id,
        .catches = new_catches(list, threshold),
        .achievements = int_map_field(*entry, "achievements"),
        .gear_collected = int_map_field(*entry, "gearCollected"),
        .secrets = int_map_field(*entry, "secrets"),
        .quests = int_map_field(*entry, "quests"),
        .lures_applied = read_lures(*entry),
    };
}

std::string game_edition(const Character& character) {
    if (!character.game)
        return "other";
    const auto& game = *character.game;
    if (game.interface == 16001 || game.project == 18)
        return "forever";
    if (game.project == 2)
        return "classic_era";
    if (!game.project && game.interface >= 11000 && game.interface <= 11999)
        return "classic_era";
    return "other";
}

}  // namespace sources::fishing

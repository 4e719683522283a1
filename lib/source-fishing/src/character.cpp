/*
 * Turns one entry of the fishing file's "characters" table into a Character to upload or into a
 * one-count preview summary. Both paths first pass the entry through entry_of, which rejects
 * anything that isn't a string player GUID key with a table holding a name and a realm. They then
 * call new_catch_threshold, which compares the addon's next catch ID with the site's last one.
 * character parses and sorts the catches above that threshold, while summary only validates and
 * counts them, so the two agree on which catches are valid and new. game_edition classifies the
 * game info that both read.
 */
#include "source-fishing/character.h"

#include <algorithm>

#include "source-fishing/fields.h"

namespace sources::fishing {
namespace {

// The ID of a catch that has everything a catch needs.
std::optional<std::int64_t> valid_catch_id(const savedvars::Value& value) {
    const auto* table = value.as_table();
    if (table == nullptr)
        return std::nullopt;
    // Only a positive integer ID counts, and the four other required fields must read as integers;
    // a catch lacking any of them is dropped rather than failing the character.
    auto id = int_field(*table, "id");
    if (!id || *id <= 0 || !int_field(*table, "time") || !int_field(*table, "itemID") ||
        !int_field(*table, "quantity") || !int_field(*table, "mapID"))
        return std::nullopt;
    return id;
}

std::optional<Catch> read_catch(const savedvars::Value& value) {
    auto id = valid_catch_id(value);
    if (!id)
        return std::nullopt;
    // The dereferences below rely on valid_catch_id having already found each required field in
    // this same table.
    const auto* table = value.as_table();
    auto time = int_field(*table, "time");
    auto item_id = int_field(*table, "itemID");
    auto quantity = int_field(*table, "quantity");
    auto map_id = int_field(*table, "mapID");

    auto pool = string_field(*table, "pool");
    // An empty pool text becomes absent, while an empty subzone below is kept as given.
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
    // Game info without an integer interface is dropped as a whole, so game_edition then answers
    // "other".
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
    // A missing total reads as 0, and a missing or non-table byLure gives an empty map.
    return LuresApplied{int_field(*table, "total").value_or(0), int_map_field(*table, "byLure")};
}

// An entry of "characters" that is a player character with a name and a realm.
struct Entry {
    std::string guid;
    // This refers into the document's value, so an Entry must not outlive the parsed document.
    const savedvars::Table& table;
    std::string name;
    std::string realm;
    std::vector<const savedvars::Value*> catches;
    std::int64_t next_catch_id;
};

std::optional<Entry> entry_of(const savedvars::Key& key, const savedvars::Value& value) {
    const auto guid = key.as_str();
    if (!guid || !is_player_guid(*guid))
        return std::nullopt;
    const auto* entry = value.as_table();
    if (entry == nullptr)
        return std::nullopt;
    auto name = string_field(*entry, "name");
    auto realm = string_field(*entry, "realm");
    if (!name || !realm)
        return std::nullopt;
    auto list = list_field(*entry, "catches");
    // Without nextCatchID the next ID is taken as the list length plus one; three listed catches
    // give 4.
    auto next_catch_id =
        int_field(*entry, "nextCatchID").value_or(static_cast<std::int64_t>(list.size()) + 1);
    return Entry{std::string(*guid), *entry,          std::move(*name),
                 std::move(*realm),  std::move(list), next_catch_id};
}

// Catches with IDs above this are new to the site. The site holds IDs up to its last; a
// next ID at or below that means the addon's IDs started over, so everything is new again.
// (Compared without "- 1" so that the smallest integer can't overflow.)
std::int64_t new_catch_threshold(const Entry& entry, const SyncState& state) {
    // The site's last ID is 0 for a character it doesn't list, so all valid catches are new then.
    // With a site last of 10 and a next of 11, the threshold is 10 and catches 11 and up are new.
    // With a next of 5, the threshold is 0 and every valid catch is new.
    auto site_last = state.last_catch_id(entry.guid);
    return entry.next_catch_id <= site_last ? 0 : site_last;
}

}  // namespace

std::optional<Character> character(const savedvars::Key& key, const savedvars::Value& value,
                                   const SyncState& state) {
    auto entry = entry_of(key, value);
    if (!entry)
        return std::nullopt;
    auto threshold = new_catch_threshold(*entry, state);

    auto full_name = string_field(entry->table, "fullName");
    // A fullName equal to the name is dropped, so the upload carries it only when it differs.
    if (full_name == entry->name)
        full_name.reset();

    return Character{
        .guid = entry->guid,
        .name = std::move(entry->name),
        .full_name = std::move(full_name),
        .game = read_game(entry->table),
        .realm = std::move(entry->realm),
        .region = int_field(entry->table, "region"),
        .casts = int_field(entry->table, "casts"),
        .casts_since = int_field(entry->table, "castsSince"),
        .next_catch_id = entry->next_catch_id,
        .catches = new_catches(entry->catches, threshold),
        .achievements = int_map_field(entry->table, "achievements"),
        .gear_collected = int_map_field(entry->table, "gearCollected"),
        .secrets = int_map_field(entry->table, "secrets"),
        .quests = int_map_field(entry->table, "quests"),
        .lures_applied = read_lures(entry->table),
    };
}

std::optional<CharacterSummary> summary(const savedvars::Key& key, const savedvars::Value& value,
                                        const SyncState& state) {
    auto entry = entry_of(key, value);
    if (!entry)
        return std::nullopt;
    auto threshold = new_catch_threshold(*entry, state);
    // These counts mirror new_catches without reading the full catch: a valid ID above the
    // threshold is new, and an invalid catch is in neither count.
    std::uint64_t catches = 0;
    std::uint64_t new_catches = 0;
    for (const auto* element : entry->catches) {
        if (auto id = valid_catch_id(*element)) {
            ++catches;
            new_catches += *id > threshold ? 1 : 0;
        }
    }
    // Unlike character, the summary shows fullName whenever it is present, even when it equals the
    // name, and falls back to the name otherwise.
    auto full_name = string_field(entry->table, "fullName");
    return CharacterSummary{
        .guid = entry->guid,
        .name = full_name ? std::move(*full_name) : std::move(entry->name),
        .realm = std::move(entry->realm),
        .game = game_edition(read_game(entry->table)),
        .known_to_site = state.knows(entry->guid),
        .counts = {Count{"catch", catches, new_catches}},
    };
}

std::string game_edition(const Character& character) {
    return game_edition(character.game);
}

std::string game_edition(const std::optional<GameInfo>& info) {
    if (!info)
        return "other";
    const auto& game = *info;
    // The checks run in order. Interface 16001 or project 18 gives "forever", then project 2 gives
    // "classic_era". With no project, an interface from 11000 to 11999, such as 11507, gives
    // "classic_era". Project 5 with interface 11507 gives "other".
    if (game.interface == 16001 || game.project == 18)
        return "forever";
    if (game.project == 2)
        return "classic_era";
    if (!game.project && game.interface >= 11000 && game.interface <= 11999)
        return "classic_era";
    return "other";
}

}  // namespace sources::fishing

#pragma once
// One character of the fishing file with the catches the site doesn't hold yet.
//
// An entry that isn't a player character with a name and a realm gives no character, and
// a malformed catch is skipped; nothing here fails. In the JSON form optional fields are
// left out or written as null field by field, and numbers are always floats.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/value.h"
#include "source-api/source.h"
#include "source-fishing/sync_state.h"

namespace sources::fishing {

struct Catch {
    std::int64_t id = 0;
    std::int64_t time = 0;
    std::int64_t item_id = 0;
    std::int64_t quantity = 0;
    std::int64_t map_id = 0;
    std::optional<std::int64_t> source_id;
    std::optional<std::string> pool;  // an empty text reads as absent
    std::optional<std::int64_t> instance_id;
    std::optional<std::string> subzone;  // an empty text is kept
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::int64_t> zone_map_id;
    std::optional<double> zone_x;
    std::optional<double> zone_y;
    std::optional<double> facing;
    std::optional<double> bobber_x;
    std::optional<double> bobber_y;
    std::optional<std::int64_t> skill;
    std::optional<std::int64_t> skill_mod;
    std::optional<std::int64_t> hour;
};

struct GameInfo {
    std::optional<std::string> version;
    std::optional<std::string> build;
    std::int64_t interface = 0;
    std::optional<std::int64_t> project;
};

struct LuresApplied {
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> by_lure;
};

struct AddonInfo {
    std::int64_t schema = 0;
    std::optional<std::string> version;
};

struct Character {
    std::string guid;
    std::string name;
    std::optional<std::string> full_name;  // only when it differs from the name
    std::optional<GameInfo> game;
    std::string realm;
    std::optional<std::int64_t> region;
    std::optional<std::int64_t> casts;
    std::optional<std::int64_t> casts_since;
    std::int64_t next_catch_id = 0;
    std::vector<Catch> catches;  // by id, ascending
    std::map<std::string, std::int64_t> achievements;
    std::map<std::string, std::int64_t> gear_collected;
    std::map<std::string, std::int64_t> secrets;
    std::map<std::string, std::int64_t> quests;
    LuresApplied lures_applied;
};

// One entry of "characters": the character with the catches above the site's last catch
// ID, or with every valid catch when the addon's catch IDs restarted below it.
std::optional<Character> character(const savedvars::Key& key, const savedvars::Value& value,
                                   const SyncState& state);

// The same entry as the preview shows it, with one "catch" count: its valid catches and
// those `character` would send, counted without building the character.
std::optional<CharacterSummary> summary(const savedvars::Key& key, const savedvars::Value& value,
                                        const SyncState& state);

// "forever", "classic_era" or "other".
std::string game_edition(const Character& character);
std::string game_edition(const std::optional<GameInfo>& game);

nlohmann::json to_json(const Catch& c);
nlohmann::json to_json(const Character& character);
nlohmann::json to_json(const AddonInfo& addon);

}  // namespace sources::fishing

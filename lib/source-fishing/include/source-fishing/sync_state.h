#pragma once
// The site's fishing sync state: the highest catch ID it holds for each character.

#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace sources::fishing {

struct CharacterSync {
    std::int64_t last_catch_id = 0;
};

struct SyncState {
    std::map<std::string, CharacterSync> characters;

    bool knows(const std::string& guid) const { return characters.contains(guid); }
    // 0 for a character the site doesn't list.
    std::int64_t last_catch_id(const std::string& guid) const;
};

// JSON null reads as an empty state. Otherwise {"characters": {GUID: {"lastCatchID": n}}},
// each record also accepted as a one-element array; anything else fails with a message
// for the user.
std::expected<SyncState, std::string> sync_state(const nlohmann::json& value);

}  // namespace sources::fishing

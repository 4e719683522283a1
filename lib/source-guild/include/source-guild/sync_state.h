#pragma once
// The site's guild sync state: the updated mark it holds for each character.
//
// The site holds a character when it lists the GUID with a mark at least the file's.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sources::guild {

struct CharacterSync {
    std::optional<std::int64_t> updated;
};

struct SyncState {
    std::map<std::string, CharacterSync> characters;

    bool knows(const std::string& guid) const { return characters.contains(guid); }
    bool holds(const std::string& guid, std::int64_t updated) const;
};

// JSON null reads as an empty state; anything that doesn't fit
// {"characters": {GUID: {"updated": integer or null}}} fails with a message for the user.
std::expected<SyncState, std::string> sync_state(const nlohmann::json& value);

}  // namespace sources::guild

#pragma once
// What the site already holds, left out: the items of a character's lists that are new
// against the marks of the sync state, and the counts the preview shows.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "savedvars/value.h"

#include <nlohmann/json.hpp>

#include "source-stats/character_file.h"
#include "source-stats/sync_state.h"

namespace sources::stats {

// The elements of member `key`: an array's in order, an object's values by key text
// (byte order); anything else has none.
std::vector<nlohmann::json> items(const nlohmann::json& value, std::string_view key);

// The items of member `key` the site doesn't hold: an item is dropped only when `mark` is
// present and the item's `field` is an integer (not a float, even a whole one) at or
// below it.
std::vector<nlohmann::json> newer(const nlohmann::json& value, std::string_view key,
                                  std::string_view field, std::optional<std::int64_t> mark);

// The character's data as it is uploaded: without "buffed", with "sessions" and
// "segments" as arrays of the new items only.
nlohmann::json trimmed(const CharacterFile& file, const SyncState& state);

struct FileCounts {
    std::uint64_t sessions = 0;
    std::uint64_t new_sessions = 0;
    std::uint64_t segments = 0;
    std::uint64_t new_segments = 0;
};

FileCounts summarize(const CharacterFile& file, const SyncState& state);

// The same counts read straight from the file's global table, without its JSON form.
FileCounts summarize(const CheckedFile& file, const SyncState& state);

}  // namespace sources::stats

#pragma once
// The site's stats sync state: which characters it knows and, per character, the marks
// of the newest session and path segment it holds.
//
// Read from the site's JSON answer: null is an empty state; each record is an object or
// an array of its values in field order. A shape it doesn't accept gives a message for
// the user that names the problem.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sources::stats {

struct CharacterSync {
    std::optional<std::int64_t> last_session_start;
    std::optional<std::int64_t> last_segment_end;
    std::optional<std::string> last_segment_id;  // accepted, not consulted
};

struct SyncState {
    std::map<std::string, CharacterSync, std::less<>> characters;
};

std::expected<SyncState, std::string> sync_state(const nlohmann::json& value);

}  // namespace sources::stats

#pragma once
// The upload bodies of the stats source and how characters are split among them.
//
// Characters go into a payload in file order until the next one's compact JSON would
// take the payload's character JSON over the byte limit; a payload always holds at least
// one character, so a character over the limit travels alone. Reaching the limit exactly
// still fits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "source-api/source.h"
#include "source-stats/character_file.h"
#include "source-stats/sync_state.h"

namespace sources::stats {

struct Payload {
    std::uint32_t payload_version = 1;
    ClientInfo client;
    std::optional<std::string> timezone;     // null when none
    std::optional<std::string> game_folder;  // null when none
    std::optional<std::string> install_id;   // left out when none
    std::vector<nlohmann::json> characters;

    static Payload start(const BuildOptions& options);
    nlohmann::json to_json() const;
};

struct Payloads {
    std::vector<Payload> payloads;
    std::uint64_t characters = 0;
    std::uint64_t new_sessions = 0;
    std::uint64_t new_segments = 0;
};

Payloads build(const std::vector<CharacterFile>& files, const SyncState& state,
               const BuildOptions& options);

// The length of the compact JSON text that the upload body carries for `value`.
std::uint64_t json_size(const nlohmann::json& value);

}  // namespace sources::stats

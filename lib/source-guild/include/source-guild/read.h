#pragma once
// Reading the guild file: the data version check and one entry per valid character.
//
// Only a file without the addon's table or with an unsupported data version fails; a
// character that doesn't meet the rules is skipped without a message.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/document.h"

namespace sources::guild {

inline constexpr std::string_view kGlobalName = "OrvaneGuildDB";
inline constexpr std::int64_t kSchema = 1;

struct CharacterEntry {
    std::string guid;  // the key of the entry, equal to character.guid
    std::string name;  // fullName when it is a text, else firstName
    std::string realm;
    std::string game;
    nlohmann::json data;  // the character's object in the payload
    // The larger of "updated" and "guildUpdated", a missing one counting as 0.
    std::int64_t updated = 0;
};

// What `read` builds of each character.
enum class Parts { WithData, WithoutData };

// The valid characters ordered by GUID, byte by byte; `WithoutData` leaves each `data`
// null, for callers that only need the identity and the mark.
std::expected<std::vector<CharacterEntry>, std::string> read(const savedvars::Document& document,
                                                             Parts parts = Parts::WithData);

}  // namespace sources::guild

#pragma once
// One fishing file made into an upload: the data version check and the characters of
// the file with their new catches.
//
// Data versions 5 and above are read. A file whose characters are all excluded or
// invalid still builds, with no characters.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/document.h"
#include "source-api/source.h"
#include "source-fishing/character.h"
#include "source-fishing/sync_state.h"

namespace sources::fishing {

inline constexpr std::string_view kGlobalName = "OrvaneFishingDB";
inline constexpr std::int64_t kOldestSchema = 5;

struct Payload {
    std::uint32_t payload_version = 1;
    ClientInfo client;
    AddonInfo addon;
    std::optional<std::string> install_id;
    std::optional<std::string> game_folder;
    std::vector<Character> characters;  // in the file's order

    std::size_t catch_count() const;
};

struct NoTable {};
struct Missing {
    std::string field;  // "schema" or "characters"
};
struct Version {
    std::int64_t found;  // at most 4
};
using BuildError = std::variant<NoTable, Missing, Version>;

std::string display(const BuildError& error);

std::expected<Payload, BuildError> build(const savedvars::Document& document,
                                         const SyncState& state, const BuildOptions& options);

// One summary per valid character, excluded ones included: all its valid catches against
// those new to the site.
std::expected<std::vector<CharacterSummary>, BuildError> summarize(
    const savedvars::Document& document, const SyncState& state);

nlohmann::json to_json(const Payload& payload);

}  // namespace sources::fishing

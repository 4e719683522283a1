#pragma once
// One character's stats file, read and checked.
//
// `read` accepts a document whose "OrvaneStatsCharDB" table has data version 2 and a
// character with a player GUID, a name, a realm and a game; the checks run in a fixed
// order so that a file with several faults reports the first. The contents of the
// sessions and segments are not checked here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/document.h"
#include "savedvars/value.h"
#include "source-api/fields.h"

namespace sources::stats {

inline constexpr std::string_view kGlobalName = "OrvaneStatsCharDB";
inline constexpr std::int64_t kDataVersion = 2;

struct CharacterFile {
    std::string guid;
    std::string name;
    std::string realm;
    std::string game;
    nlohmann::json data;  // the whole global table as JSON; always an object
};

// Why a file can't be read. Only its display text leaves this source.
struct BuildError {
    struct NoTable {};
    struct Version {
        std::int64_t found;
    };
    struct Missing {
        std::string path;  // "schema", "character.guid", ...
    };
    std::variant<NoTable, Version, Missing> kind;

    std::string display() const;
};

std::expected<CharacterFile, BuildError> read(const savedvars::Document& document);

// The checks of `read` without the JSON copy: the character (its `data` left null) and
// the global table it was read from, which lives as long as the document.
struct CheckedFile {
    CharacterFile file;
    const savedvars::Table* table;
};
std::expected<CheckedFile, BuildError> check(const savedvars::Document& document);

// Every document in order; the first failure ends the reading with its display text.
std::expected<std::vector<CharacterFile>, std::string> read_all(
    const std::vector<const savedvars::Document*>& documents);

// A copy of the text under a string key, when it is a string.
std::optional<std::string> string(const savedvars::Table& table, std::string_view key);

// "Player-<digits>-<hex digits>", exactly three parts.
using sources::is_player_guid;

}  // namespace sources::stats

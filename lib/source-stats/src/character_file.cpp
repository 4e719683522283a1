/*
 * Reads one character's stats file: `check` looks up the global table, then its schema, data
 * version, character table, guid, name, realm and game, and returns the first failure. `read` adds
 * the JSON copy of the whole table, and `read_all` applies `read` to each document, turning the
 * first `BuildError` into its display text.
 */
#include "source-stats/character_file.h"

#include <cstdint>

#include "savedvars/json.h"

namespace sources::stats {
namespace {

// Merges the lambdas into one callable, so `std::visit` in `display` can pick a branch by the
// variant's alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// A schema that is absent or not an integer both report Missing{"schema"}; the comparison with
// kDataVersion is left to `check`.
std::expected<std::int64_t, BuildError> schema_of(const savedvars::Table& db) {
    const savedvars::Value* schema = db.get_str("schema");
    if (schema != nullptr) {
        if (auto number = as_int(*schema))
            return *number;
    }
    return std::unexpected(BuildError{BuildError::Missing{"schema"}});
}

BuildError missing(std::string path) {
    return BuildError{BuildError::Missing{std::move(path)}};
}

}  // namespace

// Version 3 gives the "newer, update the uploader" sentence and version 1 the "log in to update"
// one. A Missing path such as "character.guid" becomes "OrvaneStatsCharDB.character.guid is
// missing or the wrong type".
std::string BuildError::display() const {
    return std::visit(
        Overloaded{
            [](const NoTable&) {
                return "this file has no " + std::string(kGlobalName) +
                       "; is it a character's Orvane Stats SavedVariables file?";
            },
            [](const Version& v) {
                if (v.found > kDataVersion) {
                    return "this file uses data version " + std::to_string(v.found) +
                           ", which is newer than this uploader; update the uploader";
                }
                return "this file uses data version " + std::to_string(v.found) +
                       "; log in to the game with the current Orvane Stats addon once to "
                       "update it";
            },
            [](const Missing& m) {
                return std::string(kGlobalName) + "." + m.path + " is missing or the wrong type";
            },
        },
        kind);
}

std::optional<std::string> string(const savedvars::Table& table, std::string_view key) {
    return string_field(table, key);
}

// The steps run in the order of their failures, so a file with several faults reports the first.
// The returned table pointer points into `document` and must not outlive it.
std::expected<CheckedFile, BuildError> check(const savedvars::Document& document) {
    const savedvars::Value* global = document.get(kGlobalName);
    const savedvars::Table* db = global ? global->as_table() : nullptr;
    if (db == nullptr)
        return std::unexpected(BuildError{BuildError::NoTable{}});

    auto schema = schema_of(*db);
    if (!schema)
        return std::unexpected(schema.error());
    if (*schema != kDataVersion)
        return std::unexpected(BuildError{BuildError::Version{*schema}});

    const savedvars::Value* character_value = db->get_str("character");
    const savedvars::Table* character = character_value ? character_value->as_table() : nullptr;
    if (character == nullptr)
        return std::unexpected(missing("character"));

    CharacterFile file;
    auto guid = string(*character, "guid");
    if (!guid || !is_player_guid(*guid))
        return std::unexpected(missing("character.guid"));
    file.guid = std::move(*guid);

    // fullName wins over firstName. When neither is text, the error names firstName.
    auto name = string(*character, "fullName");
    if (!name)
        name = string(*character, "firstName");
    if (!name)
        return std::unexpected(missing("character.firstName"));
    file.name = std::move(*name);

    auto realm = string(*character, "realm");
    if (!realm)
        return std::unexpected(missing("character.realm"));
    file.realm = std::move(*realm);

    auto game = string(*character, "game");
    if (!game)
        return std::unexpected(missing("character.game"));
    file.game = std::move(*game);
    return CheckedFile{std::move(file), db};
}

std::expected<CharacterFile, BuildError> read(const savedvars::Document& document) {
    auto checked = check(document);
    if (!checked)
        return std::unexpected(checked.error());
    // The copy is of the whole global table, not just the checked fields.
    checked->file.data = savedvars::to_json(*checked->table);
    return std::move(checked->file);
}

// Every pointer is dereferenced, so none may be null. The first failure discards the files already
// read.
std::expected<std::vector<CharacterFile>, std::string> read_all(
    const std::vector<const savedvars::Document*>& documents) {
    std::vector<CharacterFile> files;
    files.reserve(documents.size());
    for (const savedvars::Document* document : documents) {
        auto file = read(*document);
        if (!file)
            return std::unexpected(file.error().display());
        files.push_back(std::move(*file));
    }
    return files;
}

}  // namespace sources::stats

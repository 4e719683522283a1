/*
 * Checks a fishing file's global table and turns it into an upload Payload or a list of preview
 * summaries. check runs first on both paths and yields pointers into the document, so the document
 * must outlive their use. build then skips excluded GUIDs and passes each remaining entry to
 * character, while summarize passes every entry to summary with no exclusion. display turns each
 * BuildError into a message for the user.
 */
#include "source-fishing/payload.h"

#include "source-fishing/fields.h"

namespace sources::fishing {
namespace {

// Combines the lambdas in display into one visitor with an operator() per BuildError alternative.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

nlohmann::json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The global table, its data version and its characters table.
struct Checked {
    const savedvars::Table* table;
    std::int64_t schema;
    const savedvars::Table* characters;
};

std::expected<Checked, BuildError> check(const savedvars::Document& document) {
    // The order of checks picks the error: no global table, then no integer schema, then a schema
    // below 5, then no characters table. A schema of 4 gives Version{4}, so an old file reports
    // its version even when its characters table is also missing.
    const auto* global = document.get(kGlobalName);
    const auto* table = global == nullptr ? nullptr : global->as_table();
    if (table == nullptr)
        return std::unexpected(NoTable{});
    auto schema = int_field(*table, "schema");
    if (!schema)
        return std::unexpected(Missing{"schema"});
    if (*schema < kOldestSchema)
        return std::unexpected(Version{*schema});
    const auto* characters_value = table->get_str("characters");
    const auto* characters = characters_value == nullptr ? nullptr : characters_value->as_table();
    if (characters == nullptr)
        return std::unexpected(Missing{"characters"});
    return Checked{table, *schema, characters};
}

}  // namespace

std::size_t Payload::catch_count() const {
    std::size_t count = 0;
    // Counts only the catches kept in the payload, which are the new ones.
    for (const auto& character : characters)
        count += character.catches.size();
    return count;
}

std::string display(const BuildError& error) {
    const std::string global(kGlobalName);
    return std::visit(
        Overloaded{
            [&](const NoTable&) {
                return "this file has no " + global +
                       "; is it the Orvane Fishing SavedVariables file?";
            },
            [&](const Missing& m) {
                return global + "." + m.field + " is missing or the wrong type";
            },
            [&](const Version& v) {
                return "this file uses data version " + std::to_string(v.found) +
                       "; log in to the game with the current Orvane Fishing addon once to "
                       "update it";
            },
        },
        error);
}

std::expected<Payload, BuildError> build(const savedvars::Document& document,
                                         const SyncState& state, const BuildOptions& options) {
    auto checked = check(document);
    if (!checked)
        return std::unexpected(checked.error());
    const auto& [table, schema, characters] = *checked;

    Payload payload{
        .client = options.client,
        .addon = {schema, string_field(*table, "addonVersion")},
        .install_id = options.install_id,
        .game_folder = options.game_folder,
        .characters = {},
    };
    for (const auto& [key, value] : characters->iter()) {
        // Exclusion is checked on the key before the entry is read. A non-string key isn't
        // excluded here, but character then rejects it.
        if (const auto guid = key.as_str(); guid && options.is_excluded(std::string(*guid))) {
            continue;
        }
        if (auto c = character(key, value, state))
            payload.characters.push_back(std::move(*c));
    }
    return payload;
}

std::expected<std::vector<CharacterSummary>, BuildError> summarize(
    const savedvars::Document& document, const SyncState& state) {
    auto checked = check(document);
    if (!checked)
        return std::unexpected(checked.error());
    std::vector<CharacterSummary> out;
    for (const auto& [key, value] : checked->characters->iter()) {
        // Excluded characters are summarized too, since no options reach this function.
        if (auto one = summary(key, value, state))
            out.push_back(std::move(*one));
    }
    return out;
}

nlohmann::json to_json(const Payload& payload) {
    auto characters = nlohmann::json::array();
    for (const auto& c : payload.characters)
        characters.push_back(to_json(c));
    // installID and gameFolder are written as null when absent rather than left out.
    return {
        {"payloadVersion", payload.payload_version},
        {"client", sources::to_json(payload.client)},
        {"addon", to_json(payload.addon)},
        {"installID", text_or_null(payload.install_id)},
        {"gameFolder", text_or_null(payload.game_folder)},
        {"characters", std::move(characters)},
    };
}

}  // namespace sources::fishing

/*
 * Both entry points parse the site's sync state before reading any file, so a bad state is
 * reported even when the file is bad too. `summarize` reads one document without building
 * character JSON and turns each entry into a summary. `build` reads every document with data,
 * keeps characters in document order and then GUID order, and drops those excluded or held by the
 * site. The payload's addonVersion comes from the first document that has one, whichever
 * characters were sent.
 */
#include "source-guild/guild.h"

#include "source-guild/fields.h"
#include "source-guild/read.h"
#include "source-guild/sync_state.h"

namespace sources::guild {
namespace {

// The same label keys the per-character summary counts and the build's total count.
constexpr const char* kLabel = "profession update";

nlohmann::json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// "addonVersion" of the first document whose global table has it as a text.
std::optional<std::string> addon_version(const std::vector<const savedvars::Document*>& documents) {
    for (const auto* document : documents) {
        const auto* global = document->get(kGlobalName);
        const auto* table = global == nullptr ? nullptr : global->as_table();
        if (table == nullptr)
            continue;
        if (auto version = string_field(*table, "addonVersion"))
            return version;
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<CharacterSummary>, std::string> Guild::summarize(
    const savedvars::Document& document, const nlohmann::json& sync) const {
    auto state = sync_state(sync);
    if (!state)
        return std::unexpected(state.error());
    // Summaries need only the identity and the updated mark, so the JSON of each character is not
    // built.
    auto entries = read(document, Parts::WithoutData);
    if (!entries)
        return std::unexpected(entries.error());

    std::vector<CharacterSummary> out;
    out.reserve(entries->size());
    for (auto& entry : *entries) {
        // Both lookups read entry.guid before it is moved into the summary below; reordering them
        // would query with an empty GUID.
        const bool held = state->holds(entry.guid, entry.updated);
        const bool known = state->knows(entry.guid);
        out.push_back(CharacterSummary{
            .guid = std::move(entry.guid),
            .name = std::move(entry.name),
            .realm = std::move(entry.realm),
            .game = std::move(entry.game),
            .known_to_site = known,
            .counts = {Count{kLabel, 1, held ? 0u : 1u}},
        });
    }
    return out;
}

std::expected<Built, std::string> Guild::build(
    const std::vector<const savedvars::Document*>& documents, const nlohmann::json& sync,
    const BuildOptions& options) const {
    auto state = sync_state(sync);
    if (!state)
        return std::unexpected(state.error());

    auto characters = nlohmann::json::array();
    for (const auto* document : documents) {
        // One failing document aborts the whole build, even when earlier documents were read
        // without trouble.
        auto entries = read(*document);
        if (!entries)
            return std::unexpected(entries.error());
        for (auto& entry : *entries) {
            if (options.is_excluded(entry.guid) || state->holds(entry.guid, entry.updated)) {
                continue;
            }
            characters.push_back(std::move(entry.data));
        }
    }

    Built built;
    built.characters = characters.size();
    // The label is written even for 0, so callers always find it in counts.
    built.counts[kLabel] = characters.size();
    if (characters.empty())
        return built;

    // nlohmann::json objects keep keys sorted, so the payload's keys come out in byte order
    // whatever the order here.
    nlohmann::json payload = {
        {"payloadVersion", 1},
        {"client", to_json(options.client)},
        {"timezone", text_or_null(options.timezone)},
        {"gameFolder", text_or_null(options.game_folder)},
        {"installID", text_or_null(options.install_id)},
        {"addonVersion", text_or_null(addon_version(documents))},
        {"characters", std::move(characters)},
    };
    built.payloads.push_back(std::move(payload));
    return built;
}

}  // namespace sources::guild

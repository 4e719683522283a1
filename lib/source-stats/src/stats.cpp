/*
 * Turns parsed saved-variables documents and the site's sync JSON into what the uploader shows and
 * sends. summarize checks a single document and reports its character with total and new counts.
 * build reads the sync state and every document and drops excluded characters. It then renders the
 * packed payloads as JSON, with totals of new sessions and path segments.
 */
#include "source-stats/stats.h"

#include "source-stats/character_file.h"
#include "source-stats/payload.h"
#include "source-stats/sync_state.h"
#include "source-stats/trimming.h"

namespace sources::stats {

std::expected<std::vector<CharacterSummary>, std::string> Stats::summarize(
    const savedvars::Document& document, const nlohmann::json& sync_value) const {
    // The file first: its own fault is reported even when the sync state is bad too.
    auto file = check(document);
    if (!file)
        return std::unexpected(file.error().display());
    auto state = sync_state(sync_value);
    if (!state)
        return std::unexpected(state.error());

    FileCounts counts = stats::summarize(*file, *state);
    CharacterFile& character = file->file;
    // Read before guid is moved into the summary below, just as the counts were taken from the
    // still intact file.
    const bool known = state->characters.contains(character.guid);
    CharacterSummary summary{
        .guid = std::move(character.guid),
        .name = std::move(character.name),
        .realm = std::move(character.realm),
        .game = std::move(character.game),
        .known_to_site = known,
        .counts = {{"session", counts.sessions, counts.new_sessions},
                   {"path segment", counts.segments, counts.new_segments}},
    };
    return std::vector<CharacterSummary>{std::move(summary)};
}

std::expected<Built, std::string> Stats::build(
    const std::vector<const savedvars::Document*>& documents, const nlohmann::json& sync_value,
    const BuildOptions& options) const {
    // Unlike summarize, the sync state is read before any document here, so a bad state is the
    // error reported.
    auto state = sync_state(sync_value);
    if (!state)
        return std::unexpected(state.error());
    auto files = read_all(documents);
    if (!files)
        return std::unexpected(files.error());
    // Excluded characters are removed before building, so they are neither uploaded nor counted in
    // characters or the new totals.
    std::erase_if(*files, [&](const CharacterFile& f) { return options.is_excluded(f.guid); });

    Payloads built = stats::build(*files, *state, options);
    Built out;
    out.payloads.reserve(built.payloads.size());
    for (const auto& payload : built.payloads)
        out.payloads.push_back(payload.to_json());
    out.characters = built.characters;
    out.counts["session"] = built.new_sessions;
    out.counts["path segment"] = built.new_segments;
    return out;
}

}  // namespace sources::stats

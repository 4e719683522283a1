/*
 * Adapts the fishing library to the shared source interface. Each call reads the site's sync state
 * JSON once, then summarizes one document or builds a payload per document, turning library errors
 * into display text.
 */
#include "source-fishing/fishing.h"

#include "source-fishing/payload.h"
#include "source-fishing/sync_state.h"

namespace sources::fishing {

std::expected<std::vector<CharacterSummary>, std::string> Fishing::summarize(
    const savedvars::Document& document, const nlohmann::json& sync) const {
    auto state = sync_state(sync);
    if (!state)
        return std::unexpected(state.error());
    auto summaries = fishing::summarize(document, *state);
    if (!summaries)
        return std::unexpected(display(summaries.error()));
    return std::move(*summaries);
}

std::expected<Built, std::string> Fishing::build(
    const std::vector<const savedvars::Document*>& documents, const nlohmann::json& sync,
    const BuildOptions& options) const {
    auto state = sync_state(sync);
    if (!state)
        return std::unexpected(state.error());

    Built built;
    std::uint64_t catches = 0;
    for (const auto* document : documents) {
        auto payload = fishing::build(*document, *state, options);
        // The first document that fails to build fails the whole call, and no partial result is
        // returned.
        if (!payload)
            return std::unexpected(display(payload.error()));
        // A document with no characters left adds neither a payload nor counts.
        if (payload->characters.empty())
            continue;
        built.characters += payload->characters.size();
        catches += payload->catch_count();
        built.payloads.push_back(to_json(*payload));
    }
    built.counts["catch"] = catches;
    return built;
}

}  // namespace sources::fishing

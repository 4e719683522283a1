#pragma once
// The fishing summaries as the payloads tell them: every valid catch from a build against
// an empty sync state, the new ones from a build against the real one. The summaries the
// source counts directly must equal these.

#include <expected>
#include <vector>

#include "savedvars/document.h"
#include "source-api/source.h"
#include "source-fishing/payload.h"
#include "source-fishing/sync_state.h"

namespace sources::fishing::testing {

inline std::expected<std::vector<CharacterSummary>, BuildError> summary_from_build(
    const savedvars::Document& document, const SyncState& state) {
    BuildOptions options;
    auto all = build(document, SyncState{}, options);
    if (!all)
        return std::unexpected(all.error());
    auto fresh = build(document, state, options);
    if (!fresh)
        return std::unexpected(fresh.error());
    std::vector<CharacterSummary> out;
    for (std::size_t i = 0; i < all->characters.size(); ++i) {
        const auto& c = all->characters[i];
        out.push_back(CharacterSummary{
            .guid = c.guid,
            .name = c.full_name ? *c.full_name : c.name,
            .realm = c.realm,
            .game = game_edition(c),
            .known_to_site = state.knows(c.guid),
            .counts = {Count{"catch", c.catches.size(), fresh->characters[i].catches.size()}},
        });
    }
    return out;
}

}  // namespace sources::fishing::testing

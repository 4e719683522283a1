#pragma once
// The guild source: one "Orvane_Guild.lua" file per game account.
//
// `summarize` answers one summary per valid character with a single "profession update"
// count, new unless the site already holds the character's updated mark. `build` makes
// at most one payload for all documents, holding every character that is neither
// excluded nor held by the site.

#include "source-api/identities.h"
#include "source-api/source.h"

namespace sources::guild {

class Guild : public SourceWithIdentity {
  public:
    constexpr Guild() : SourceWithIdentity(kGuild) {}

    std::expected<std::vector<CharacterSummary>, std::string> summarize(
        const savedvars::Document& document, const nlohmann::json& sync_state) const override;

    std::expected<Built, std::string> build(
        const std::vector<const savedvars::Document*>& documents, const nlohmann::json& sync_state,
        const BuildOptions& options) const override;
};

}  // namespace sources::guild

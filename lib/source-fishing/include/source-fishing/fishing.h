#pragma once
// The fishing source: one "Orvane_Fishing.lua" file per game account.
//
// `summarize` answers one summary per valid character with a single "catch" count (all
// valid catches against those the site doesn't hold yet). `build` makes one payload per
// document that has at least one character left after exclusion, each character with
// only its new catches.

#include "source-api/identities.h"
#include "source-api/source.h"

namespace sources::fishing {

class Fishing : public SourceWithIdentity {
  public:
    constexpr Fishing() : SourceWithIdentity(kFishing) {}

    std::expected<std::vector<CharacterSummary>, std::string> summarize(
        const savedvars::Document& document, const nlohmann::json& sync_state) const override;

    std::expected<Built, std::string> build(
        const std::vector<const savedvars::Document*>& documents, const nlohmann::json& sync_state,
        const BuildOptions& options) const override;
};

}  // namespace sources::fishing

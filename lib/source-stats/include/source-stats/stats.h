#pragma once
// The stats source: one Orvane Stats saved-variables file per character.
//
// `summarize` answers exactly one character with its session and path-segment counts;
// `build` turns the new sessions and segments of several characters into upload
// payloads of bounded JSON size, with movement points from the combat logs attached to
// the sessions recorded with combat logging on. Failures are sentences for the user.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/document.h"
#include "source-api/identities.h"
#include "source-api/source.h"

namespace sources::stats {

class Stats final : public SourceWithIdentity {
  public:
    constexpr Stats() : SourceWithIdentity(kStats) {}

    std::expected<std::vector<CharacterSummary>, std::string> summarize(
        const savedvars::Document& document, const nlohmann::json& sync_state) const override;

    std::expected<Built, std::string> build(
        const std::vector<const savedvars::Document*>& documents, const nlohmann::json& sync_state,
        const BuildOptions& options) const override;
};

}  // namespace sources::stats

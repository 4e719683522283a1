#include "source-stats/stats.h"

namespace sources::stats {

std::expected<std::vector<CharacterSummary>, std::string> Stats::summarize(
    const savedvars::Document&, const nlohmann::json&) const {
    return std::unexpected(std::string("The stats source isn't ready yet."));
}

std::expected<Built, std::string> Stats::build(const std::vector<const savedvars::Document*>&,
                                               const nlohmann::json&, const BuildOptions&) const {
    return std::unexpected(std::string("The stats source isn't ready yet."));
}

}  // namespace sources::stats

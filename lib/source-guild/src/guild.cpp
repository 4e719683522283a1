#include "source-guild/guild.h"

namespace sources::guild {

std::expected<std::vector<CharacterSummary>, std::string> Guild::summarize(
    const savedvars::Document&, const nlohmann::json&) const {
    return std::unexpected(std::string("not available yet"));
}

std::expected<Built, std::string> Guild::build(const std::vector<const savedvars::Document*>&,
                                               const nlohmann::json&, const BuildOptions&) const {
    return std::unexpected(std::string("not available yet"));
}

}  // namespace sources::guild

#include "source-fishing/fishing.h"

namespace sources::fishing {

std::expected<std::vector<CharacterSummary>, std::string> Fishing::summarize(
    const savedvars::Document&, const nlohmann::json&) const {
    return std::unexpected(std::string("not available yet"));
}

std::expected<Built, std::string> Fishing::build(const std::vector<const savedvars::Document*>&,
                                                 const nlohmann::json&, const BuildOptions&) const {
    return std::unexpected(std::string("not available yet"));
}

}  // namespace sources::fishing

#pragma once
// A semantic version (MAJOR.MINOR.PATCH with an optional pre-release and build part), as
// the application's package information and the update feed write it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace desktop {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty when absent
    std::string build;        // empty when absent

    bool operator==(const SemanticVersion&) const = default;
};

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace desktop

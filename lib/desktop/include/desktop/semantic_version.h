#pragma once
// A semantic version (MAJOR.MINOR.PATCH with an optional pre-release and build part), as
// the application's package information and the update feed write it.

#include <compare>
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

// The version written back as text: "MAJOR.MINOR.PATCH[-pre][+build]".
std::string to_string(const SemanticVersion& version);

// Semantic-version precedence: numbers first, then a release above its pre-releases, then the
// pre-release identifiers one by one (numeric ones by value and below alphanumeric ones).
// Build metadata doesn't count, so "1.0.0+a" and "1.0.0+b" are equivalent.
std::strong_ordering precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace desktop

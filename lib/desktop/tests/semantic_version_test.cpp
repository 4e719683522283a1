/*
 * Tests of parse_semantic_version, precedence and to_string. They cover reading the three numbers
 * with optional prerelease and build parts, and refusing malformed text with one message form.
 * They also check ordering: numeric identifiers compare as numbers and rank below alphanumeric
 * ones, and a prerelease ranks below its release. Finally, text is written back unchanged.
 */
#include "desktop/semantic_version.h"

#include <gtest/gtest.h>

#include <vector>

namespace desktop {
namespace {

TEST(SemanticVersion, ReadsTheThreeNumbersAndTheOptionalParts) {
    // Absent prerelease and build parts come back as empty strings.
    EXPECT_EQ(*parse_semantic_version("0.3.11"), (SemanticVersion{0, 3, 11, "", ""}));
    EXPECT_EQ(*parse_semantic_version("10.0.2-beta.1+build.5"),
              (SemanticVersion{10, 0, 2, "beta.1", "build.5"}));
    // A hyphen after '+' belongs to the build part; it doesn't start a prerelease.
    EXPECT_EQ(*parse_semantic_version("1.2.3+exp-sha"), (SemanticVersion{1, 2, 3, "", "exp-sha"}));
}

TEST(SemanticVersion, RefusesWhatIsNotOne) {
    // Cases, in order: empty, two numbers, four numbers, a prefix, a leading zero, an empty
    // prerelease, an empty identifier, an empty build, a non-digit, a leading space, a sign, and a
    // number too large.
    for (std::string_view text :
         {"", "0.3", "0.3.11.1", "v0.3.11", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3+", "1.2.x",
          " 1.2.3", "1.2.-3", "1.2.99999999999999999999"}) {
        auto parsed = parse_semantic_version(text);
        ASSERT_FALSE(parsed) << text;
        // The error quotes the whole input text between double quotes.
        EXPECT_EQ(parsed.error(), "\"" + std::string(text) + "\" isn't a semantic version.");
    }
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each version ranks strictly above the one before it.
    const std::vector<std::string_view> ascending = {"0.3.9",         "0.3.11",
                                                     "0.4.0-1",       "0.4.0-2",
                                                     "0.4.0-10",      "0.4.0-alpha",
                                                     "0.4.0-alpha.1", "0.4.0-alpha.beta",
                                                     "0.4.0-beta.2",  "0.4.0-beta.11",
                                                     "0.4.0-rc.1",    "0.4.0",
                                                     "1.0.0",         "18446744073709551615.0.0"};
    // Checking each neighbouring pair both ways proves the chain strictly ascending. For example,
    // "0.4.0-10" ranks above "0.4.0-2" numerically, but below "0.4.0-alpha".
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        auto lower = *parse_semantic_version(ascending[i - 1]);
        auto higher = *parse_semantic_version(ascending[i]);
        EXPECT_EQ(precedence(lower, higher), std::strong_ordering::less) << ascending[i];
        EXPECT_EQ(precedence(higher, lower), std::strong_ordering::greater) << ascending[i];
    }
    // Build parts don't affect precedence: versions differing only after '+' compare equal.
    EXPECT_EQ(precedence(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")),
              std::strong_ordering::equal);
}

TEST(SemanticVersion, WritesItselfBack) {
    for (std::string_view text : {"0.3.11", "10.0.2-beta.1+build.5", "1.2.3+exp-sha"}) {
        // Parsing then writing must reproduce the exact input, build part included.
        EXPECT_EQ(to_string(*parse_semantic_version(text)), text);
    }
}

}  // namespace
}  // namespace desktop

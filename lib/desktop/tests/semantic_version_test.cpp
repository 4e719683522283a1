#include "desktop/semantic_version.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

TEST(SemanticVersion, ReadsTheThreeNumbersAndTheOptionalParts) {
    EXPECT_EQ(*parse_semantic_version("0.3.11"), (SemanticVersion{0, 3, 11, "", ""}));
    EXPECT_EQ(*parse_semantic_version("10.0.2-beta.1+build.5"),
              (SemanticVersion{10, 0, 2, "beta.1", "build.5"}));
    EXPECT_EQ(*parse_semantic_version("1.2.3+exp-sha"), (SemanticVersion{1, 2, 3, "", "exp-sha"}));
}

TEST(SemanticVersion, RefusesWhatIsNotOne) {
    for (std::string_view text :
         {"", "0.3", "0.3.11.1", "v0.3.11", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3+", "1.2.x",
          " 1.2.3", "1.2.-3", "1.2.99999999999999999999"}) {
        auto parsed = parse_semantic_version(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), "\"" + std::string(text) + "\" isn't a semantic version.");
    }
}

}  // namespace
}  // namespace desktop

#include "desktop/content_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace desktop {
namespace {

TEST(ContentPolicy, ScriptHashesJoinTheScriptSources) {
    struct Case {
        std::string_view policy;
        std::vector<std::string_view> hashes;
        std::string_view served;
    };
    const Case cases[] = {
        // No script-src: the new directive keeps what default-src allowed.
        {"default-src 'self'; img-src 'self' data:",
         {"'sha256-A='"},
         "default-src 'self'; img-src 'self' data:; script-src 'self' 'sha256-A='"},
        {"default-src 'self' https://cdn.example",
         {"'sha256-A='"},
         "default-src 'self' https://cdn.example; script-src 'self' https://cdn.example "
         "'sha256-A='"},
        {"img-src data:", {"'sha256-A='"}, "img-src data:; script-src 'self' 'sha256-A='"},
        // An existing script-src gains the hashes, whatever the case of its name.
        {"default-src 'none'; Script-Src 'self'",
         {"'sha256-A='", "'sha256-B='"},
         "default-src 'none'; Script-Src 'self' 'sha256-A=' 'sha256-B='"},
        // Without hashes the policy is served as written.
        {"default-src 'self';", {}, "default-src 'self';"},
        // Stray separators and blanks are tidied when the policy is rewritten.
        {" default-src 'self' ;; style-src 'self' ",
         {"'sha256-A='"},
         "default-src 'self'; style-src 'self'; script-src 'self' 'sha256-A='"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(policy_with_script_hashes(c.policy, c.hashes), c.served) << c.policy;
    }
}

}  // namespace
}  // namespace desktop

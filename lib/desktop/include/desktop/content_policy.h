#pragma once
// The content security policy a served page gets: the application's policy with the hash
// sources of the build added to its "script-src" directive.
//
// When the policy has no "script-src", the new directive starts from the sources of
// "default-src" (or 'self' when there is none), so adding a hash never stops the page's
// own script files from loading.

#include <span>
#include <string>
#include <string_view>

namespace desktop {

std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> hashes);

}  // namespace desktop

#pragma once
// Reads the update feed's answer into a release.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/updater.h"

namespace desktop::detail {

// The release of `platform` in a feed answered with `status`; none for 204 No Content.
std::expected<std::optional<Release>, std::string> read_feed(long status, std::string_view body,
                                                             std::string_view platform);

}  // namespace desktop::detail

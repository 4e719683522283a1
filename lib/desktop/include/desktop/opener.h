#pragma once
// Opens an address with the desktop's default handler for its scheme (GIO). The error is
// GIO's own text.

#include <expected>
#include <string>
#include <string_view>

namespace desktop {

std::expected<void, std::string> open_uri(std::string_view uri);

}  // namespace desktop

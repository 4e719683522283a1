#pragma once
// Decodes bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.

#include <string>
#include <string_view>

namespace core::detail {

std::string utf8_lossy(std::string_view bytes);

}  // namespace core::detail

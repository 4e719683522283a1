#pragma once
// Standard base64 (with padding) through libsodium.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace desktop::detail {

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text);

}  // namespace desktop::detail

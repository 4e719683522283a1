#pragma once
// A window icon: raw RGBA pixels, 8 bits per channel, straight alpha, rows from the top.
// The pixels live in the program's read-only data and are referred to, not copied.

#include <cstdint>
#include <span>

namespace desktop {

struct Icon {
    std::span<const std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

}  // namespace desktop

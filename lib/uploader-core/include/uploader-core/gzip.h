#pragma once
// Whole-buffer gzip at level 6: one member with the fixed header 1F 8B 08 00 00 00 00 00 00 FF
// (no name, no time stamp, operating system "unknown"), the deflate stream, then the CRC-32
// and the length of the input. The same input always gives the same bytes.

#include <string>
#include <string_view>

namespace core {

inline constexpr int kGzipLevel = 6;

std::string gzip(std::string_view bytes);

}  // namespace core

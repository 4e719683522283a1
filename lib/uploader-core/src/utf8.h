#pragma once
// UTF-8 checks for texts that come from outside (request heads, folder names).

#include <string>
#include <string_view>

namespace core {

bool is_utf8(std::string_view bytes);

// Every ill-formed sequence (its longest valid start, or a single byte) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace core

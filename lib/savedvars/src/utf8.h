#pragma once
// UTF-8 decoding with replacement: every ill-formed sequence (its maximal valid prefix, or
// a single stray byte) stands for one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace savedvars::utf8 {

// Appends `bytes` to `out`, each ill-formed sequence replaced by U+FFFD.
void append_lossy(std::string& out, std::string_view bytes);

// The number of characters in `bytes`, each ill-formed sequence counting one.
std::size_t count_lossy(std::string_view bytes);

// The character whose code point is `byte` (Latin-1), encoded as UTF-8.
std::string latin1_char(unsigned char byte);

}  // namespace savedvars::utf8

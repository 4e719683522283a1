#pragma once
// UTF-8 decoding with replacement: every ill-formed sequence (its maximal valid prefix, or
// a single stray byte) stands for one U+FFFD, the usual "maximal subpart" practice.
// Overlong forms, surrogates and code points above U+10FFFF are ill-formed; well-formed
// sequences, noncharacters and NUL included, pass unchanged.

#include <cstddef>
#include <string>
#include <string_view>

namespace savedvars::utf8 {

// Appends `bytes` to `out`, each ill-formed sequence replaced by U+FFFD.
void append_lossy(std::string& out, std::string_view bytes);

// `bytes` with each ill-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 throughout.
bool is_valid(std::string_view bytes);

// The number of characters in `bytes`, each ill-formed sequence counting one.
std::size_t count_lossy(std::string_view bytes);

// The character whose code point is `byte` (Latin-1), encoded as UTF-8.
std::string latin1_char(unsigned char byte);

}  // namespace savedvars::utf8

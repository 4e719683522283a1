#pragma once
// Byte scans of combat-log lines that look at 16 bytes at a time.

#include <string_view>

namespace sources::stats::combat_log {

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool valid_utf8(std::string_view bytes);

// The first ',' or '"' in [from, end), or end.
const char* find_comma_or_quote(const char* from, const char* end);

}  // namespace sources::stats::combat_log

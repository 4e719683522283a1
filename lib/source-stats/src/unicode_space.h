#pragma once
// Trimming of Unicode white space (the White_Space property) at both ends of UTF-8 text.

#include <string_view>

namespace sources::stats::combat_log {

std::string_view trim_unicode_space(std::string_view text);

}  // namespace sources::stats::combat_log

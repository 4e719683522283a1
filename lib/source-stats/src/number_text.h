#pragma once
// The number texts of combat-log fields and timestamps. An integer text is an optional
// sign and ASCII digits within the 64-bit signed range; a float text is an optional
// sign and a decimal number with an optional exponent, or inf, infinity or nan in any
// case, read to the nearest double. Neither allows spaces or anything else.

#include <cstdint>
#include <optional>
#include <string_view>

namespace sources::stats::combat_log {

std::optional<std::int64_t> integer_text(std::string_view text);
std::optional<double> float_text(std::string_view text);

}  // namespace sources::stats::combat_log

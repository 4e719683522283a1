/*
 * Implements the shared field checks. Whole numbers come from Int values or from finite whole
 * Floats held to the 64-bit ends. String fields are copied out. A player GUID is matched by
 * splitting on hyphens and checking each part's characters.
 */
#include "source-api/fields.h"

#include <cmath>
#include <limits>

namespace sources {
namespace {

// Empty text is rejected, which is what makes an empty GUID part fail.
bool all_of(std::string_view text, bool (*accept)(char)) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!accept(c))
            return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::int64_t saturate(double d) {
    // 2^63 is exactly representable, so d >= kTwo63 catches every double too large for int64;
    // anything below it converts without overflow.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (d >= kTwo63)
        return std::numeric_limits<std::int64_t>::max();
    // -2^63 is the int64 minimum itself, so <= returns it without a cast.
    if (d <= -kTwo63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> as_int(const savedvars::Value& value) {
    if (const auto* i = value.as_int())
        return *i;
    const auto* f = value.as_float();
    // Infinities are turned away here even though saturate would hold them; 7.5 fails the trunc
    // test and gives nothing.
    if (f == nullptr || !std::isfinite(*f) || std::trunc(*f) != *f)
        return std::nullopt;
    return saturate(*f);
}

std::optional<std::int64_t> int_field(const savedvars::Table& table, std::string_view key) {
    const auto* value = table.get_str(key);
    return value == nullptr ? std::nullopt : as_int(*value);
}

std::optional<std::string> string_field(const savedvars::Table& table, std::string_view key) {
    const auto* value = table.get_str(key);
    if (value == nullptr || !value->as_str())
        return std::nullopt;
    return std::string(*value->as_str());
}

// E.g. "Player-1-0A-2" finds two hyphens, then a third in the rest, and fails.
bool is_player_guid(std::string_view text) {
    auto first = text.find('-');
    if (first == std::string_view::npos)
        return false;
    auto second = text.find('-', first + 1);
    if (second == std::string_view::npos)
        return false;
    auto rest = text.substr(second + 1);
    if (rest.find('-') != std::string_view::npos)
        return false;
    return text.substr(0, first) == "Player" &&
           all_of(text.substr(first + 1, second - first - 1), is_digit) && all_of(rest, is_hex);
}

}  // namespace sources

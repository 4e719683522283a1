#pragma once
// Strict reading of one JSON text for the site's answers and the settings file: UTF-8, no
// byte-order mark, no raw NUL byte anywhere, nothing but white space after the value. The parsed
// value keeps the last of repeated keys; the repeats are listed so that a reader can refuse the
// ones that name its own fields. A text nested deeper than `kMaxJsonDepth` arrays and objects is
// refused before any of it becomes a value, so that nothing recursive ever meets it.

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace core::detail {

// Far beyond any answer or settings file; the outermost value is level 1.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct StrictJson {
    nlohmann::ordered_json value;
    // Paths to repeated keys: object keys from the top down, "[]" for an array element,
    // then the repeated key itself.
    std::set<std::vector<std::string>> repeated;

    bool is_repeated(const std::vector<std::string>& path) const { return repeated.contains(path); }
};

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text);

}  // namespace core::detail

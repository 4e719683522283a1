#pragma once
// Field checks the addon files share: whole numbers read from saved-variables values, and
// the shape of a player GUID. Each check takes a value and never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "savedvars/value.h"

namespace sources {

// `d` (not NaN) truncated toward zero and held within the 64-bit range: anything at or
// beyond an end, infinities included, gives that end.
std::int64_t saturate(double d);

// An Int, or a finite whole Float through `saturate`; nothing for any other value.
std::optional<std::int64_t> as_int(const savedvars::Value& value);

// The value under the string key `key` through `as_int`; nothing when there is none.
std::optional<std::int64_t> int_field(const savedvars::Table& table, std::string_view key);

// A copy of the text under the string key `key` when it is a Str (an empty one counts).
std::optional<std::string> string_field(const savedvars::Table& table, std::string_view key);

// "Player-<digits>-<hex digits>", exactly three parts, none of them empty.
bool is_player_guid(std::string_view text);

}  // namespace sources

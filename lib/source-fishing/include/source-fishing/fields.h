#pragma once
// Typed reads of the fishing file's tables; each takes a table and a key and never fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savedvars/value.h"
#include "source-api/fields.h"

namespace sources::fishing {

// An Int, or a finite whole Float converted with saturation at the ends of the range.
using sources::as_int;
using sources::int_field;

// An Int as a float, or a finite Float.
std::optional<double> number_field(const savedvars::Table& table, std::string_view key);

// A Str (an empty one counts).
using sources::string_field;

// A sequence's values in key order 1..n; any other table's values in entry order; nothing
// when the key holds no table.
std::vector<const savedvars::Value*> list_field(const savedvars::Table& table,
                                                std::string_view key);

// Key text -> integer for the entries with an integer value; the later of two entries
// with the same key text wins.
std::map<std::string, std::int64_t> int_map_field(const savedvars::Table& table,
                                                  std::string_view key);

// "Player-<digits>-<hex digits>", exactly three parts.
using sources::is_player_guid;

}  // namespace sources::fishing

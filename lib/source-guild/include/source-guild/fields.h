#pragma once
// Typed reads of the guild file's tables. A field of the wrong kind reads as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savedvars/value.h"
#include "source-api/fields.h"

namespace sources::guild {

// An Int, or a finite whole Float converted with saturation at the ends of the range.
using sources::as_int;
using sources::int_field;

// The text under `key` when it is a Str.
using sources::string_field;

// The table under `key` when it is one.
const savedvars::Table* table_field(const savedvars::Table& table, std::string_view key);

// An entry keyed by an Int above 0, with the key's decimal text.
struct IdEntry {
    std::int64_t number;
    std::string text;
    const savedvars::Value* value;
};

// The entries whose key is an Int above 0, in the table's order.
std::vector<IdEntry> ids(const savedvars::Table& table);

// "Player-<digits>-<hex digits>", exactly three parts.
using sources::is_player_guid;

}  // namespace sources::guild

#pragma once
// The parts of a guild character's payload object, built from the addon's tables.
// Entries that don't fit the expected shape are skipped or written as absent; nothing
// here fails.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "savedvars/value.h"

namespace sources::guild {

// Recipe names are cut to this many Unicode code points.
inline constexpr std::size_t kRecipeNameLimit = 128;
// At most this many recipes per profession carry a category.
inline constexpr std::size_t kCategorisedRecipeLimit = 1000;
// A category text is at most this many bytes.
inline constexpr std::size_t kCategoryBytesLimit = 81;

// The character table's known fields, each only when present with the right type.
nlohmann::json info_json(const savedvars::Table& character);

// Profession number -> {"rank", "max"}; the empty object without a table.
nlohmann::json professions(const savedvars::Table* table);

// Profession number -> recipe number -> name (cut to 128 code points; "" for a non-text);
// professions without recipes are left out.
nlohmann::json recipes(const savedvars::Table* table);

// Profession number -> {"order": [...], "recipes": {recipe number: category}}, from the
// entry's "recipes", "categories" and "categoryOrder".
nlohmann::json categories(const savedvars::Table& entry);

// 1 to 81 bytes; one part, or two non-empty parts joined by one ">"; no "|" and no
// control characters (U+0000..U+001F, U+007F..U+009F).
bool is_category(std::string_view text);

// The first `limit` code points of a UTF-8 text.
std::string_view first_code_points(std::string_view text, std::size_t limit);

// The character's guild: texts and rankIndex as null when missing, canEditInfo false
// when not a boolean, and the roster's members only as hashes.
nlohmann::json guild_json(const savedvars::Table& guild);

// SHA-256 of "orvane-guild-roster:" + member, as 64 lower-case hex digits.
std::string roster_hash(std::string_view member);

}  // namespace sources::guild

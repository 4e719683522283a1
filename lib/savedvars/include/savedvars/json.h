#pragma once
// Conversion of saved-variables values into JSON.
//
// A non-empty table whose keys are exactly 1..n becomes an array in key order; every
// other table (the empty one included) becomes an object keyed by `Key::to_key_string`,
// where the last entry of colliding key texts wins. Infinite and NaN floats become null;
// finite floats stay floats.

#include <nlohmann/json.hpp>

#include "savedvars/value.h"

namespace savedvars {

nlohmann::json to_json(const Value& value);
nlohmann::json to_json(const Table& table);

}  // namespace savedvars

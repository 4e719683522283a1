#pragma once
// The name a sync-state reader gives a JSON value's type in its messages.

#include <string>

#include <nlohmann/json.hpp>

namespace sources {

// "null", "boolean", "integer" (signed or unsigned), "floating point", "string", "array"
// or "object".
std::string json_kind(const nlohmann::json& value);

}  // namespace sources

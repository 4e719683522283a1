#pragma once
// A parsed saved-variables file: its top-level assignments in file order.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "savedvars/value.h"

namespace savedvars {

struct Document {
    std::vector<std::pair<std::string, Value>> assignments;

    // The value of the last assignment of `name` (byte for byte), or nullptr.
    const Value* get(std::string_view name) const;
};

}  // namespace savedvars

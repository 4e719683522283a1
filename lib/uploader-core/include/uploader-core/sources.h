#pragma once
// The registry of data sources: stats, guild and fishing, in this order. Sources hold no
// state, so every list behaves the same; the application keeps the one made at start.

#include <memory>
#include <string_view>
#include <vector>

#include "source-api/source.h"

namespace sources {

using SourceList = std::vector<std::unique_ptr<Source>>;

SourceList all();

// The first source whose id equals `id` byte for byte, or nullptr.
const Source* find(const SourceList& list, std::string_view id);

}  // namespace sources

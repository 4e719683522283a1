#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Writes a stats saved-variables file of at least `min_bytes`, laid out as the game writes
// one: tab-indented, bracketed keys, "-- [n]" after list items. Many sessions, each with
// hundreds of point tables, texts and nested tables. The same arguments give the same file.
bool generate_stats_file(const std::string& path, std::size_t min_bytes);

}  // namespace bench

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The shapes of saved-variables file the benchmark reads, each written the way the game
// writes files (tab indents, bracketed keys, "-- [n]" after list items):
//   stats    sessions of point tables, numbers of up to 14 significant digits, some
//            tables one field a line and some one table a line;
//   account  guild and fishing data of a whole account: long lists of records with many
//            text fields, recipe names in several scripts;
//   addon    a generic addon's options: deep nesting, many distinct names, integer and
//            float keys mixed, long texts with escapes and long brackets, comments.
std::vector<std::string_view> shapes();

// Writes a file of the shape of at least `min_bytes`; the same arguments give the same
// file. False when the shape is unknown or the file can't be written.
bool generate(std::string_view shape, const std::string& path, std::size_t min_bytes);

}  // namespace bench

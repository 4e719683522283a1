#pragma once
// A combat log that looks like the game's: timestamps with a zone offset, event names,
// player and creature GUIDs, quoted names with commas, advanced unit fields with
// positions, and zone and map changes. The same seed gives the same file.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The player GUIDs the log uses; the first few are the ones a benchmark asks for.
std::vector<std::string> player_guids();

// Writes at least `bytes` bytes to `path`; false when the file can't be written.
bool generate_log(const std::string& path, std::uint64_t bytes);

// Another shape, written independently of the first: a raid's log of longer lines (about
// 290 bytes) with a fractional second of four digits, other event kinds, names with
// commas in most lines and a zone change every 40,000 lines.
bool generate_raid_log(const std::string& path, std::uint64_t bytes);

}  // namespace bench

#pragma once

#include <cstddef>
#include <filesystem>

namespace bench {

// Writes a game folder below `root` ("_retail_/WTF/Account/...") of five accounts, each
// with four characters' stats files, a guild file, a fishing file and a core file: thirty
// saved-variables files of about `file_bytes` each. The same arguments give the same files.
bool generate_game_folder(const std::filesystem::path& root, std::size_t file_bytes);

}  // namespace bench

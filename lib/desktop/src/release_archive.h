#pragma once
// Unpacks a release archive (a gzip tar) into an empty folder, refusing any entry that could
// write outside it: absolute paths, "..", links whose target leaves the folder, writes
// through links, and anything but files, folders and links. Set-id bits are dropped.

#include <expected>
#include <filesystem>
#include <string>

namespace desktop::detail {

std::expected<void, std::string> unpack_release(const std::filesystem::path& archive,
                                                const std::filesystem::path& into);

}  // namespace desktop::detail

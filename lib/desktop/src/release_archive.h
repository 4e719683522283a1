#pragma once
// Unpacks a release archive (a gzip tar) into an empty folder, refusing any entry that could
// write or point outside it: absolute paths, "..", links whose target leaves the folder,
// writes through links, hard links to links, and anything but files, folders and links.
// Names may start with "./", and an entry "./" for the folder itself is passed over, as
// `tar -C tree .` writes them. Set-id bits are dropped, folders stay writable by their owner,
// so the tree can always be removed again, and files readable by their owner, so they can be
// written through to disk. An archive of more entries or bytes than any release holds is refused as
// soon as it passes the limit, before it fills the disk.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace desktop::detail {

struct UnpackLimits {
    std::uint64_t max_bytes = 512ull * 1024 * 1024;  // all files' sizes together
    std::size_t max_entries = 10'000;
};

std::expected<void, std::string> unpack_release(const std::filesystem::path& archive,
                                                const std::filesystem::path& into,
                                                const UnpackLimits& limits = {});

// The application's folder of an unpacked release, `release_folder` under `unpacked`: a real
// folder holding the executable, whose links all stay inside it.
std::expected<std::filesystem::path, std::string> release_app_folder(
    const std::filesystem::path& unpacked, const std::filesystem::path& release_folder,
    const std::filesystem::path& executable);

}  // namespace desktop::detail

/*
 * Linux disk operations for installs, each giving 0 or the failing call's errno. fsync writes a
 * descriptor to disk, renameat2 with RENAME_EXCHANGE swaps two paths in one step, and tree removal
 * ignores every error.
 */
#include "desktop/install_disk.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace desktop {

int InstallDisk::flush(int fd, const std::filesystem::path&) const {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int InstallDisk::exchange(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void InstallDisk::remove_tree(const std::filesystem::path& path) const {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace desktop

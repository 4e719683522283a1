#pragma once
// What an install asks of the file system to put a new version in place for good: writing a
// file or folder through to the disk, exchanging two folders in one step, and removing a tree.
//
// An install writes every file and folder of the new version to disk, exchanges it with the
// installed folder, writes the folder holding them to disk, and only then removes the old
// version, so that a power cut or a kill at any moment leaves one whole version in place.
// This class does each step with the real system calls; tests pass their own to watch the
// order or to stop an install part-way.

#include <filesystem>

namespace desktop {

class InstallDisk {
  public:
    virtual ~InstallDisk() = default;

    // Writes the file or folder open at `fd`, found at `path`, to disk: 0 or an errno.
    virtual int flush(int fd, const std::filesystem::path& path) const;
    // Exchanges the two entries in one step: 0 or an errno (EINVAL, ENOSYS or EOPNOTSUPP on
    // a file system that can't).
    virtual int exchange(const std::filesystem::path& a, const std::filesystem::path& b) const;
    // Removes `path` and everything under it, never following a link; what can't be removed
    // stays.
    virtual void remove_tree(const std::filesystem::path& path) const;
};

}  // namespace desktop

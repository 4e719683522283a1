#pragma once
// A folder's tree shown through a FUSE file system on which chosen pages of chosen files
// can't be read: reads that touch them fail with EIO, as on a failing disk. The file system
// runs in a process of its own, mounted in a mount namespace of its own; this process
// reaches it through `root()`. Mounting needs root and /dev/fuse.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace failing_fs {

// Why FUSE can't be mounted here (not root, no /dev/fuse), or nothing when it can.
std::optional<std::string> unavailable();

class FailingFs {
  public:
    // Shows `source`; for each file (a path below `source`) the pages holding the given
    // byte offsets fail.
    static std::expected<FailingFs, std::string> start(
        const std::filesystem::path& source,
        const std::map<std::string, std::vector<off_t>>& failing_offsets);
    FailingFs(FailingFs&& other) noexcept;
    FailingFs& operator=(FailingFs&&) = delete;
    FailingFs(const FailingFs&) = delete;
    ~FailingFs();  // unmounts

    // Where `source` shows.
    const std::filesystem::path& root() const { return root_; }

  private:
    FailingFs(pid_t server, std::filesystem::path mount_point, std::filesystem::path root)
        : server_(server), mount_point_(std::move(mount_point)), root_(std::move(root)) {}

    pid_t server_ = -1;
    std::filesystem::path mount_point_;
    std::filesystem::path root_;
};

}  // namespace failing_fs

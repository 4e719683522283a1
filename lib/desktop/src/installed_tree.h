#pragma once
// The installed application's folder, as an install replaces it: a lock that keeps installs
// apart, scratch space beside the folder, and the swap of a fresh folder for the installed
// one. The lock and the scratch space are named after the folder: ".<name>.update-lock",
// ".<name>.download-XXXXXX" and ".<name>.new-XXXXXX".

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "desktop/install_disk.h"

namespace desktop::detail {

// Held for a whole install; a second install, in this process or another, is refused.
// Taking it never waits, and never follows a link planted under the lock's name.
class InstallLock {
  public:
    static std::expected<InstallLock, std::string> take(const std::filesystem::path& installed);
    InstallLock(InstallLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InstallLock& operator=(InstallLock&&) = delete;
    ~InstallLock();

  private:
    explicit InstallLock(int fd) : fd_(fd) {}
    int fd_;
};

// A file or folder beside the installed folder that is removed when this goes away, unless
// it is kept for the next install or start-up to remove.
class Scratch {
  public:
    static std::expected<Scratch, std::string> file(const std::filesystem::path& installed);
    static std::expected<Scratch, std::string> folder(const std::filesystem::path& installed);
    Scratch(Scratch&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    Scratch& operator=(Scratch&&) = delete;
    ~Scratch();

    const std::filesystem::path& path() const { return path_; }
    void keep() { path_.clear(); }

  private:
    explicit Scratch(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The scratch files and folders beside `installed` that installs cut short left behind:
// exactly the names a `Scratch` takes. Only call `remove_leftovers` while holding the lock;
// it writes the folder holding `installed` to disk first, so that what it removes is never
// the version a power cut would bring back.
std::vector<std::filesystem::path> leftovers_beside(const std::filesystem::path& installed);
void remove_leftovers(const std::filesystem::path& installed, const InstallDisk& disk);

// Where a release can be unpacked by hand when this file system can't install it.
struct ByHand {
    std::string url;
    std::filesystem::path prefix;
};

// Whether the file system beside `installed` can exchange two folders in one step, found by
// exchanging two scratch folders there; when it can't, the error says how to install by hand.
std::expected<void, std::string> probe_exchange(const std::filesystem::path& installed,
                                                const InstallDisk& disk, const ByHand& by_hand);

// Puts `fresh`, a folder inside `unpacked`, where `installed` is: writes all of it to disk,
// exchanges the two in one step, writes their folder to disk and only then removes
// `unpacked` with the old tree. A failure before the exchange leaves `installed` as it was;
// one after it keeps `unpacked` for the next clean-up.
std::expected<void, std::string> swap_in(Scratch unpacked, const std::filesystem::path& fresh,
                                         const std::filesystem::path& installed,
                                         const InstallDisk& disk, const ByHand& by_hand);

}  // namespace desktop::detail

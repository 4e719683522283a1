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

namespace desktop::detail {

// Held for a whole install; a second install, in this process or another, is refused.
// Taking it never waits.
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

// A file or folder beside the installed folder that is removed when this goes away.
class Scratch {
  public:
    static std::expected<Scratch, std::string> file(const std::filesystem::path& installed);
    static std::expected<Scratch, std::string> folder(const std::filesystem::path& installed);
    Scratch(Scratch&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    Scratch& operator=(Scratch&&) = delete;
    ~Scratch();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit Scratch(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The scratch files and folders beside `installed` that installs cut short left behind:
// exactly the names a `Scratch` takes. Only call `remove_leftovers` while holding the lock.
std::vector<std::filesystem::path> leftovers_beside(const std::filesystem::path& installed);
void remove_leftovers(const std::filesystem::path& installed);

// Puts `fresh` where `installed` is, in one atomic exchange where the file system allows it
// and otherwise in two renames undone on failure; `fresh` then holds the old tree.
std::expected<void, std::string> swap_in(const std::filesystem::path& fresh,
                                         const std::filesystem::path& installed);

}  // namespace desktop::detail

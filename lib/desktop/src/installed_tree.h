#pragma once
// The installed application's folder, as an install replaces it: a lock that keeps installs
// apart, scratch space beside the folder, and the swap of a fresh tree for the installed one.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace desktop::detail {

// Held for a whole install; a second install, in this process or another, is refused.
class InstallLock {
  public:
    static std::expected<InstallLock, std::string> take(const std::filesystem::path& prefix);
    InstallLock(InstallLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InstallLock& operator=(InstallLock&&) = delete;
    ~InstallLock();

  private:
    explicit InstallLock(int fd) : fd_(fd) {}
    int fd_;
};

// A file or folder beside the installed tree that is removed when this goes away.
class Scratch {
  public:
    static std::expected<Scratch, std::string> file(const std::filesystem::path& prefix);
    static std::expected<Scratch, std::string> folder(const std::filesystem::path& prefix);
    Scratch(Scratch&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    Scratch& operator=(Scratch&&) = delete;
    ~Scratch();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit Scratch(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Whether `fresh` can stand in for `installed`: it holds the executable, and every entry at
// the top of the installed tree (so the prefix is the application's own, not a shared one).
std::expected<void, std::string> check_replacement(const std::filesystem::path& fresh,
                                                   const std::filesystem::path& installed,
                                                   const std::filesystem::path& executable);

// Puts `fresh` where `installed` is, in one atomic exchange where the file system allows it
// and otherwise in two renames undone on failure; `fresh` then holds the old tree.
std::expected<void, std::string> swap_in(const std::filesystem::path& fresh,
                                         const std::filesystem::path& installed);

}  // namespace desktop::detail

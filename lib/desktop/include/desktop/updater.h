#pragma once
// The application's self-update: a signed feed, a release archive, an atomic install.
//
// `check` reads the feed and answers a release whose version is greater than the running
// one, or none. `download_and_install` fetches the release's archive next to the installed
// tree, verifies its minisign signature against the configured key before anything is
// unpacked, unpacks it into a fresh folder and swaps that folder in for the installed tree
// with renames: any failure leaves the installed application exactly as it was. Only one
// install runs at a time, across processes too.
//
// The installed tree is what `cmake --install` makes under a prefix of its own: the
// executable in "bin/", the rest in "share/"; the archive is a gzip tar of that tree.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/minisign_key.h"
#include "desktop/semantic_version.h"

namespace desktop {

// The feed's name for this build's platform.
#if defined(__aarch64__)
inline constexpr const char* kUpdatePlatform = "linux-aarch64";
#elif defined(__i386__)
inline constexpr const char* kUpdatePlatform = "linux-i686";
#elif defined(__arm__)
inline constexpr const char* kUpdatePlatform = "linux-armv7";
#else
inline constexpr const char* kUpdatePlatform = "linux-x86_64";
#endif

struct UpdaterSettings {
    std::vector<std::string> endpoints{};  // feed addresses, tried in order
    std::string pubkey{};                  // base64 text of a minisign public-key file
    std::string current_version{};         // the running application's semantic version
    std::string platform = kUpdatePlatform;
    // The tree an install replaces, and the executable inside it.
    std::filesystem::path install_prefix{};
    std::filesystem::path executable = "bin/orvane-uploader";
};

// A release the feed offered.
struct Release {
    SemanticVersion version{};
    std::optional<std::string> notes{};
    std::optional<std::string> pub_date{};  // RFC 3339, as the feed wrote it
    std::string url{};
    std::string signature{};  // base64 text of the minisign signature file
};

struct InstallProgress {
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_chunk;
    std::function<void()> on_downloaded;
};

class Updater {
  public:
    // Fails when the settings can't be used (no feed address, an unreadable key or version).
    static std::expected<Updater, std::string> make(UpdaterSettings settings);

    // A newer release, none, or why the feed couldn't be read.
    std::expected<std::optional<Release>, std::string> check() const;

    // Replaces the installed tree with the release's archive.
    std::expected<void, std::string> download_and_install(const Release& release,
                                                          const InstallProgress& progress) const;

    // The executable of the installed tree, to start after an install.
    std::filesystem::path installed_executable() const;

  private:
    Updater(UpdaterSettings settings, MinisignPublicKey key, SemanticVersion current)
        : settings_(std::move(settings)), key_(std::move(key)), current_(std::move(current)) {}

    UpdaterSettings settings_;
    MinisignPublicKey key_;
    SemanticVersion current_;
};

// The install prefix of a running executable at "<prefix>/bin/<name>", or none when it runs
// from somewhere else (a build folder).
std::optional<std::filesystem::path> install_prefix_of(const std::filesystem::path& executable);

}  // namespace desktop

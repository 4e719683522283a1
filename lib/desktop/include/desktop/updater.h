#pragma once
// The application's self-update: a signed feed, a release archive, an atomic install.
//
// `check` reads the feed and answers a release whose version is greater than the running
// one, or none. `download_and_install` fetches the release's archive next to the
// application's folder, verifies its minisign signature against the configured key before
// anything is unpacked, unpacks it into a fresh folder, writes it to disk and exchanges the
// archive's application folder with the installed one in one step: any failure, and a kill
// or power cut at any moment, leaves one whole version in place. Where the file system can't
// exchange folders in one step the install is refused before anything is downloaded, saying
// how to install the release by hand. Only one install runs at a time, across processes too.
//
// An install prefix (such as ~/.local) holds the application's own folder,
// "lib/orvane-uploader", with the executable, desktop entry and icons, and links into it from
// "bin/" and "share/"; the archive is a gzip tar of that tree. An install replaces the
// application's folder and nothing else: the prefix's other files are never touched, and the
// links keep pointing at the new version. Beside the folder it keeps only its lock and, while
// it runs, scratch files named after the folder.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/install_disk.h"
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
    // The application's folder, which an install replaces whole, and the executable in it;
    // an empty folder when this copy wasn't installed from a release.
    std::filesystem::path app_folder{};
    std::filesystem::path executable = "orvane-uploader";
    // Where a release archive holds the application's folder.
    std::filesystem::path release_folder = "lib/orvane-uploader";
    // The file system's side of an install.
    std::shared_ptr<const InstallDisk> disk = std::make_shared<const InstallDisk>();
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

    // Replaces the application's folder with the one in the release's archive, after removing
    // what earlier installs that were cut short left beside it.
    std::expected<void, std::string> download_and_install(const Release& release,
                                                          const InstallProgress& progress) const;

    // The executable in the application's folder, to start after an install.
    std::filesystem::path installed_executable() const;

  private:
    Updater(UpdaterSettings settings, MinisignPublicKey key, SemanticVersion current)
        : settings_(std::move(settings)), key_(std::move(key)), current_(std::move(current)) {}

    UpdaterSettings settings_;
    MinisignPublicKey key_;
    SemanticVersion current_;
};

// The application's folder of a running executable at "<prefix>/lib/orvane-uploader/
// orvane-uploader" (its real path, links resolved), or none when it runs from somewhere else
// (a build folder).
std::optional<std::filesystem::path> app_folder_of(const std::filesystem::path& executable);

// Removes the scratch files and folders that installs cut short (killed at any step) left
// beside the application's folder, unless an install runs now or the lock is not a plain file.
// Cheap when there are none; what can't be removed stays for the next time.
void remove_update_leftovers(const std::filesystem::path& app_folder);

}  // namespace desktop

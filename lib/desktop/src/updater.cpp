/*
 * Checks update feeds for a newer release and installs it over the application's folder. make
 * validates every setting up front, so later calls rely on a disk, at least one allowed feed, a
 * parsed key and a parsed current version. check asks the feeds in order until one yields a
 * readable feed. download_and_install takes an install lock, probes that the folder can be
 * swapped, downloads into a scratch file, verifies the signature before unpacking, unpacks into a
 * scratch folder, finds the new app folder inside it and swaps it in.
 */
#include "desktop/updater.h"

#include <cstdio>
#include <memory>

#include "desktop/minisign_signature.h"
#include "installed_tree.h"
#include "release_archive.h"
#include "update_feed.h"
#include "update_http.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A feed may be up to 1 MiB within a minute; an archive up to 512 MiB within an hour.
constexpr detail::Limits kFeedLimits{
    .max_bytes = 1024 * 1024, .connect_timeout = 15s, .total_timeout = 60s};
constexpr detail::Limits kArchiveLimits{
    .max_bytes = 512ull * 1024 * 1024, .connect_timeout = 30s, .total_timeout = 3600s};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file is closed explicitly on success so a failed close, which can lose buffered data, is
// reported; on earlier failures the unique_ptr closes it.
std::expected<void, std::string> download(const std::string& url, const fs::path& to,
                                          const InstallProgress& progress) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(to.c_str(), "wb"));
    if (!file) {
        return std::unexpected("couldn't write the download to " + to.string());
    }
    auto fetched = detail::fetch_to_file(url, kArchiveLimits, file.get(), progress.on_chunk);
    if (!fetched) {
        return fetched;
    }
    if (std::fclose(file.release()) != 0) {
        return std::unexpected(std::string("the download couldn't be written to disk"));
    }
    if (progress.on_downloaded) {
        progress.on_downloaded();
    }
    return {};
}

// The folder a release archive is unpacked into: `installed` without the release's folder.
fs::path prefix_of(fs::path installed, const fs::path& release_folder) {
    for (auto step = release_folder.begin(); step != release_folder.end(); ++step) {
        installed = installed.parent_path();
    }
    return installed;
}

}  // namespace

std::expected<Updater, std::string> Updater::make(UpdaterSettings settings) {
    if (!settings.disk) {
        return std::unexpected(std::string("no disk is configured for installs"));
    }
    if (settings.endpoints.empty()) {
        return std::unexpected(std::string("no update feed is configured"));
    }
    for (const std::string& endpoint : settings.endpoints) {
        if (auto allowed = detail::check_update_address(endpoint); !allowed) {
            return std::unexpected("the update feed " + allowed.error());
        }
    }
    auto key = parse_minisign_public_key(settings.pubkey);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto current = parse_semantic_version(settings.current_version);
    if (!current) {
        return std::unexpected(current.error());
    }
    return Updater(std::move(settings), std::move(*key), std::move(*current));
}

// The first feed that yields a readable answer decides, even when it has no newer release; a
// release of equal or lower precedence counts as none. Only when every feed fails is an error
// returned, holding the last feed's reason.
std::expected<std::optional<Release>, std::string> Updater::check() const {
    std::string failure;
    for (const std::string& endpoint : settings_.endpoints) {
        auto fetched = detail::fetch_text(endpoint, kFeedLimits);
        if (!fetched) {
            failure = fetched.error();
            continue;
        }
        auto release = detail::read_feed(fetched->status, fetched->body, settings_.platform);
        if (!release) {
            failure = release.error();
            continue;
        }
        if (*release && precedence((*release)->version, current_) > 0) {
            return release;
        }
        return std::nullopt;
    }
    return std::unexpected(failure);
}

std::expected<void, std::string> Updater::download_and_install(
    const Release& release, const InstallProgress& progress) const {
    if (settings_.app_folder.empty()) {
        return std::unexpected(
            std::string("this copy of the application wasn't installed from a release, so it "
                        "can't update itself"));
    }
    std::error_code error;
    // Resolves links, so the lock, probe and swap all act on the real folder.
    const fs::path installed = fs::canonical(settings_.app_folder, error);
    if (error || !fs::is_regular_file(installed / settings_.executable, error)) {
        return std::unexpected("the application isn't installed in " +
                               settings_.app_folder.string());
    }
    // Held until the function returns, which covers the swap; another install or a starting copy's
    // cleanup can't run meanwhile.
    auto lock = detail::InstallLock::take(installed);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    const InstallDisk& disk = *settings_.disk;
    detail::remove_leftovers(installed, disk);
    // Before the download, which is in vain where the folder can't be swapped.
    const detail::ByHand by_hand{.url = release.url,
                                 .prefix = prefix_of(installed, settings_.release_folder)};
    if (auto can = detail::probe_exchange(installed, disk, by_hand); !can) {
        return can;
    }
    auto archive = detail::Scratch::file(installed);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    if (auto fetched = download(release.url, archive->path(), progress); !fetched) {
        return fetched;
    }
    // Verification comes before unpacking, so an archive that fails the signature is never
    // extracted.
    if (auto verified = verify_minisign(key_, release.signature, archive->path()); !verified) {
        return verified;
    }
    auto unpacked = detail::Scratch::folder(installed);
    if (!unpacked) {
        return std::unexpected(unpacked.error());
    }
    if (auto done = detail::unpack_release(archive->path(), unpacked->path()); !done) {
        return done;
    }
    auto fresh = detail::release_app_folder(unpacked->path(), settings_.release_folder,
                                            settings_.executable);
    if (!fresh) {
        return std::unexpected(fresh.error());
    }
    // The scratch folder is handed to swap_in, which now decides what happens to it.
    return detail::swap_in(std::move(*unpacked), *fresh, installed, disk, by_hand);
}

fs::path Updater::installed_executable() const {
    return settings_.app_folder / settings_.executable;
}

// Accepts only an executable with a fixed name inside a folder of the same name directly under
// "lib", e.g. ".../lib/NAME/NAME"; any other layout means the copy wasn't installed from a
// release.
std::optional<fs::path> app_folder_of(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    if (executable.filename() != "orvane-uploader" || folder.filename() != "orvane-uploader" ||
        folder.parent_path().filename() != "lib") {
        return std::nullopt;
    }
    return folder;
}

// Cleans what an interrupted update left beside the folder; an empty folder, a failed canonical
// lookup or nothing found returns at once.
void remove_update_leftovers(const fs::path& app_folder) {
    if (app_folder.empty()) {
        return;
    }
    std::error_code error;
    const fs::path installed = fs::canonical(app_folder, error);
    // Looking first keeps an ordinary start from writing even the lock.
    if (error || detail::leftovers_beside(installed).empty()) {
        return;
    }
    // An install that runs now owns what lies beside the folder.
    if (auto lock = detail::InstallLock::take(installed)) {
        detail::remove_leftovers(installed, InstallDisk{});
    }
}

}  // namespace desktop

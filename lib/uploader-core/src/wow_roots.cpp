#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "uploader-core/discover.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// Where the Windows installer puts the game inside a Wine prefix's "drive_c".
constexpr const char* kInstallFolders[] = {"Program Files (x86)/World of Warcraft",
                                           "Program Files/World of Warcraft"};

// The folders a manager keeps its prefixes in, one under a name of the user's (or, for
// Steam, the game's) choosing, and the path from that folder to the prefix's "drive_c".
struct PrefixFolder {
    const char* below_home;
    const char* to_drive_c;
};
constexpr PrefixFolder kPrefixFolders[] = {
    {"Games", "drive_c"},                                                 // Lutris
    {".var/app/com.usebottles.bottles/data/bottles/bottles", "drive_c"},  // Bottles (Flatpak)
    {".local/share/bottles/bottles", "drive_c"},                          // Bottles
    {".steam/steam/steamapps/compatdata", "pfx/drive_c"},                 // Steam (Proton)
    {".local/share/Steam/steamapps/compatdata", "pfx/drive_c"},
    {".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata",  // Steam (Flatpak)
     "pfx/drive_c"},
    {".var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata", "pfx/drive_c"},
};

std::string text_of(const char* value) {
    return value == nullptr ? std::string() : std::string(value);
}

std::string home_folder() {
    if (std::string home = text_of(std::getenv("HOME")); !home.empty()) {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return {};
    }
    return text_of(found->pw_dir);
}

void add_installs(const fs::path& drive_c, std::vector<fs::path>& out) {
    for (const char* install : kInstallFolders) {
        out.push_back(drive_c / install);
    }
}

// The names in a folder, sorted by their bytes; one listing, nothing below it.
std::vector<fs::path> sorted_names(const fs::path& folder) {
    std::vector<fs::path> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename());
    }
    std::ranges::sort(names,
                      [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return names;
}

}  // namespace

std::vector<std::string> default_wow_roots(const WowPlaces& places) {
    std::vector<fs::path> candidates;
    if (!places.wine_prefix.empty()) {
        add_installs(fs::path(places.wine_prefix) / "drive_c", candidates);
    }
    if (!places.home.empty()) {
        const fs::path home(places.home);
        add_installs(home / ".wine/drive_c", candidates);
        for (const auto& folder : kPrefixFolders) {
            const fs::path managed = home / folder.below_home;
            for (const auto& name : sorted_names(managed)) {
                add_installs(managed / name / folder.to_drive_c, candidates);
            }
        }
    }
    // A folder reached twice (~/.steam/steam is usually a link to ~/.local/share/Steam, the
    // Flatpak's two Steam folders may be linked the same way, and WINEPREFIX may be ~/.wine)
    // is one root, or its files would be listed twice.
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> roots;
    for (const auto& candidate : candidates) {
        struct stat st;
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        if (seen.emplace(st.st_dev, st.st_ino).second) {
            roots.push_back(candidate.string());
        }
    }
    return roots;
}

std::vector<std::string> default_wow_roots() {
    return default_wow_roots(
        WowPlaces{.home = home_folder(), .wine_prefix = text_of(std::getenv("WINEPREFIX"))});
}

}  // namespace core

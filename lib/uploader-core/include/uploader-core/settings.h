#pragma once
// The user's settings and their file, "settings.json".
//
// Loading never fails: a missing, unreadable or invalid file gives the defaults (a key
// that is missing takes its default), and so does anything that isn't a regular file or
// is larger than `kMaxSettingsFileBytes`; loading never waits on a special file. Saving
// writes the whole record to a new file of its own ("<name>.json.tmp.<random>", never
// through a link), flushes it to disk and renames it over the file, so a failed save
// leaves the old file as it was and saves running at once never disturb each other. A
// file that exists but isn't valid settings is first kept aside as
// "settings.json.invalid" rather than written over.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "uploader-core/path_order.h"

namespace core {

inline constexpr std::string_view kDefaultServerUrl = "https://orvane.com";
inline constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

struct Settings {
    std::string server_url{kDefaultServerUrl};
    std::vector<std::string> extra_folders;
    bool auto_upload = false;
    std::set<std::string> excluded_characters;                     // `character_key`s
    std::map<std::string, std::uint64_t, PathLess> last_uploaded;  // path to Unix seconds
    bool tray_notice_shown = false;

    bool operator==(const Settings&) const = default;

    static Settings defaults() { return Settings{}; }
    static Settings load(const std::filesystem::path& path);
    // The error is the system's description of what failed.
    std::expected<void, std::string> save(const std::filesystem::path& path) const;

    // The GUIDs of the characters excluded for one source.
    std::set<std::string> excluded_for(std::string_view source_id) const;
};

// "{source_id}:{guid}", the stored key of an excluded character.
std::string character_key(std::string_view source_id, std::string_view guid);

// The settings file's text: pretty JSON, all six keys in order, no final line feed.
std::string settings_text(const Settings& settings);

}  // namespace core

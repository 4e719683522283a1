#pragma once
// The records the main commands answer to the page. Each is written as JSON with its keys
// in the order below and every key present: an absent value is null, never left out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "uploader-core/found_file.h"

namespace app {

class AppState;

// One found file as the page sees it: the found file's keys, then "lastUploaded".
struct FileView {
    core::FoundFile file;
    std::optional<std::uint64_t> last_uploaded;  // Unix seconds
};

// "serverUrl", "autoUpload", "extraFolders", "files".
struct Overview {
    std::string server_url;
    bool auto_upload = false;
    std::vector<std::string> extra_folders;
    std::vector<FileView> files;
};

// "closesToTray", "trayName", "startAtLogin". On Linux the icon lives in the panel's tray,
// which the page names in its texts.
struct Background {
    bool closes_to_tray = false;
    std::string tray_name = "tray";
    bool start_at_login = false;
};

nlohmann::ordered_json to_json(const FileView& view);
nlohmann::ordered_json to_json(const Overview& overview);
nlohmann::ordered_json to_json(const Background& background);

// The settings and a fresh scan of the game folders, as the page shows them.
Overview overview(const AppState& state);
// What closing the window does now and whether the application starts at login.
Background background(const AppState& state);

}  // namespace app

/*
 * Builds the JSON records the page reads about files, settings and background behaviour.
 * overview() takes one settings snapshot and pairs each found file with its last upload time, if
 * any. background() reads the tray's shown state and the login item. The to_json overloads
 * serialize these records with their keys in a fixed order.
 */
#include "app/records.h"

#include "app/app_state.h"
#include "app/tray.h"

namespace app {

nlohmann::ordered_json to_json(const FileView& view) {
    nlohmann::ordered_json out = core::to_json(view.file);
    // A file that was never uploaded has no entry in last_uploaded, so the key is still written,
    // as null, and every file record has the same shape.
    out["lastUploaded"] = view.last_uploaded ? nlohmann::ordered_json(*view.last_uploaded)
                                             : nlohmann::ordered_json(nullptr);
    return out;
}

nlohmann::ordered_json to_json(const Overview& overview) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const FileView& view : overview.files) {
        files.push_back(to_json(view));
    }
    nlohmann::ordered_json out;
    out["serverUrl"] = overview.server_url;
    out["autoUpload"] = overview.auto_upload;
    out["extraFolders"] = overview.extra_folders;
    out["files"] = std::move(files);
    return out;
}

nlohmann::ordered_json to_json(const Background& background) {
    nlohmann::ordered_json out;
    out["closesToTray"] = background.closes_to_tray;
    out["trayName"] = background.tray_name;
    out["startAtLogin"] = background.start_at_login;
    return out;
}

Overview overview(const AppState& state) {
    // One copy of the settings is taken, so the address, flags, folders and upload times all come
    // from the same moment; its fields are moved out below because the copy is local.
    core::Settings snapshot = state.settings();
    Overview out{.server_url = std::move(snapshot.server_url),
                 .auto_upload = snapshot.auto_upload,
                 .extra_folders = std::move(snapshot.extra_folders),
                 .files = {}};
    for (core::FoundFile& file : state.files()) {
        // Paths with no recorded time keep an empty optional and become null in the JSON.
        auto last = snapshot.last_uploaded.find(file.path);
        std::optional<std::uint64_t> last_uploaded;
        if (last != snapshot.last_uploaded.end()) {
            last_uploaded = last->second;
        }
        out.files.push_back({std::move(file), last_uploaded});
    }
    return out;
}

Background background(const AppState& state) {
    // If the login-item query gives no value, start at login is reported as off; tray_name is not
    // set here.
    return {.closes_to_tray = tray::shown(state),
            .start_at_login = state.services.login_item.enabled().value_or(false)};
}

}  // namespace app

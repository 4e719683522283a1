/*
 * Handles page commands that change settings or read state: extra folders, the site URL, included
 * characters, auto upload, sign-out, opening the site's data page and starting at login. Settings
 * changes go through update_settings, so they are saved before anything else runs; changes to
 * folders or the site then restart the watcher and answer with a fresh overview. A failure is
 * answered as one message for the page, and commands with nothing to report answer null.
 */
#include "app/main_commands.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/auto_upload.h"
#include "app/records.h"
#include "app/server_url.h"
#include "app/tray.h"
#include "uploader-core/path_order.h"

namespace app {
namespace {

using Change = std::function<void(core::Settings&)>;

// Saves the change, then restarts the watcher and answers the overview: in this order, and
// with the settings lock released before the watcher and the scan.
desktop::CommandResult change_folders_or_site(AppState& state, const Change& change) {
    // A failed save returns before the restart, so the watcher keeps the previous folders and
    // site.
    if (auto saved = state.update_settings(change); !saved) {
        return std::unexpected(saved.error());
    }
    restart_watcher(state);
    return to_json(overview(state));
}

// Equality under compare_paths rather than string ==, so two spellings it orders as equal count as
// one folder.
bool same_path(std::string_view a, std::string_view b) {
    return core::compare_paths(a, b) == 0;
}

}  // namespace

desktop::CommandResult get_overview_command(AppState& state, const nlohmann::json&) {
    return to_json(overview(state));
}

desktop::CommandResult add_folder_command(AppState& state, const nlohmann::json& args) {
    const std::string path = args.at("path").get<std::string>();
    return change_folders_or_site(state, [&path](core::Settings& settings) {
        auto& folders = settings.extra_folders;
        // Adding a folder that is already listed changes nothing, but the settings are still saved
        // and the watcher restarted.
        if (std::ranges::none_of(folders, [&](const auto& f) { return same_path(f, path); })) {
            folders.push_back(path);
        }
    });
}

desktop::CommandResult remove_folder_command(AppState& state, const nlohmann::json& args) {
    const std::string path = args.at("path").get<std::string>();
    return change_folders_or_site(state, [&path](core::Settings& settings) {
        // Every entry equal to the path is removed; an unlisted path still saves and restarts.
        std::erase_if(settings.extra_folders, [&](const auto& f) { return same_path(f, path); });
    });
}

desktop::CommandResult set_character_included_command(AppState& state, const nlohmann::json& args) {
    // Included erases the key from the excluded set and excluded inserts it, so repeating either
    // is harmless; the watcher isn't restarted since the file set stays the same.
    const std::string key = core::character_key(args.at("source").get<std::string>(),
                                                args.at("guid").get<std::string>());
    const bool included = args.at("included").get<bool>();
    auto saved = state.update_settings([&](core::Settings& settings) {
        if (included) {
            settings.excluded_characters.erase(key);
        } else {
            settings.excluded_characters.insert(key);
        }
    });
    if (!saved) {
        return std::unexpected(saved.error());
    }
    return nullptr;
}

desktop::CommandResult open_my_data_command(AppState& state, const nlohmann::json&) {
    const core::Client client = state.client();
    if (auto opened = state.services.opener.open_url(client.my_data_url()); !opened) {
        return std::unexpected("Couldn't open the browser: " + opened.error());
    }
    return nullptr;
}

desktop::CommandResult set_server_url_command(AppState& state, const nlohmann::json& args) {
    // Only a URL that accepted_server_url accepts is stored, in the form it returns.
    std::optional<std::string> url = accepted_server_url(args.at("url").get<std::string>());
    if (!url) {
        return std::unexpected(std::string(kServerUrlRefused));
    }
    return change_folders_or_site(state,
                                  [&url](core::Settings& settings) { settings.server_url = *url; });
}

desktop::CommandResult sign_out_command(AppState& state, const nlohmann::json&) {
    // The keychain entry is keyed by the site URL.
    const std::string account = state.settings().server_url;
    auto removed = state.services.keychain.remove(account);
    // Only a failure of Kind::Other is reported; any other kind is answered like a successful
    // sign-out.
    if (!removed && removed.error().kind == KeychainFailure::Kind::Other) {
        return std::unexpected("Couldn't remove the sign-in from the keychain: " +
                               removed.error().message);
    }
    return nullptr;
}

desktop::CommandResult set_auto_upload_command(AppState& state, const nlohmann::json& args) {
    const bool enabled = args.at("enabled").get<bool>();
    auto saved = state.update_settings(
        [enabled](core::Settings& settings) { settings.auto_upload = enabled; });
    if (!saved) {
        return std::unexpected(saved.error());
    }
    // The watcher restarts only after a successful save, and the tray's check mark is then set to
    // match.
    restart_watcher(state);
    tray::set_auto_upload(state, enabled);
    return nullptr;
}

desktop::CommandResult get_background_command(AppState& state, const nlohmann::json&) {
    return to_json(background(state));
}

desktop::CommandResult set_start_at_login_command(AppState& state, const nlohmann::json& args) {
    // Starting at login is kept by the login item, not in the saved settings.
    if (auto changed = state.services.login_item.set_enabled(args.at("enabled").get<bool>());
        !changed) {
        return std::unexpected("Couldn't change starting with your computer: " + changed.error());
    }
    return nullptr;
}

}  // namespace app

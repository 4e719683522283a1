#pragma once
// The bodies of the commands that run on the main thread: the overview, the game folders,
// the characters left out, the site address, signing out, automatic upload, the tray and
// starting at login. Each changes the settings under the settings lock only; the watcher,
// the folder scan and the tray come after the lock is released.

#include <nlohmann/json.hpp>

#include "desktop/commands.h"

namespace app {

class AppState;

desktop::CommandResult get_overview_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult add_folder_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult remove_folder_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult set_character_included_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult open_my_data_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult set_server_url_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult sign_out_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult set_auto_upload_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult get_background_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult set_start_at_login_command(AppState& state, const nlohmann::json& args);

}  // namespace app

/*
 * Registers every page command from one static table, where each entry gives the name, the typed
 * arguments, whether it runs on the main thread or a worker, and the handler. register_commands
 * wraps each handler in a closure bound to the app state, plus the pending update for the two
 * update commands, and command_names reads the same table, so the list of names always matches
 * what was registered.
 */
#include "app/command_handler.h"

#include "app/app_state.h"
#include "app/main_commands.h"
#include "app/preview.h"
#include "app/sign_in.h"
#include "app/updates.h"
#include "app/upload.h"

namespace app {
namespace {

using desktop::Arg;
using desktop::ArgType;
using desktop::RunsOn;
using Body = desktop::CommandResult (*)(AppState&, const nlohmann::json&);
using UpdateBody = desktop::CommandResult (*)(AppState&, PendingUpdate&, const nlohmann::json&);

// Each entry sets either body or update_body; register_commands uses update_body when it is set
// and body otherwise.
struct Entry {
    const char* name;
    std::vector<Arg> args;
    RunsOn runs_on;
    Body body = nullptr;
    UpdateBody update_body = nullptr;
};

const std::vector<Entry>& table() {
    // Built once, on first call, and never changed, so the reference handed out stays valid for
    // the whole run.
    static const std::vector<Entry> entries = {
        {"get_overview", {}, RunsOn::Main, get_overview_command},
        {"get_account", {}, RunsOn::Worker, get_account_command},
        {"add_folder", {{"path", ArgType::String}}, RunsOn::Main, add_folder_command},
        {"remove_folder", {{"path", ArgType::String}}, RunsOn::Main, remove_folder_command},
        {"preview", {}, RunsOn::Worker, preview_command},
        {"set_character_included",
         {{"source", ArgType::String}, {"guid", ArgType::String}, {"included", ArgType::Boolean}},
         RunsOn::Main,
         set_character_included_command},
        {"open_my_data", {}, RunsOn::Main, open_my_data_command},
        {"set_server_url", {{"url", ArgType::String}}, RunsOn::Main, set_server_url_command},
        {"sign_in_start", {}, RunsOn::Worker, sign_in_start_command},
        {"sign_in_finish", {}, RunsOn::Worker, sign_in_finish_command},
        {"sign_in_cancel", {}, RunsOn::Main, sign_in_cancel_command},
        {"sign_out", {}, RunsOn::Main, sign_out_command},
        {"upload", {{"paths", ArgType::StringList}}, RunsOn::Worker, upload_command},
        {"set_auto_upload", {{"enabled", ArgType::Boolean}}, RunsOn::Main, set_auto_upload_command},
        {"check_for_update", {}, RunsOn::Worker, nullptr, check_for_update_command},
        {"install_update", {}, RunsOn::Worker, nullptr, install_update_command},
        {"get_background", {}, RunsOn::Main, get_background_command},
        {"set_start_at_login",
         {{"enabled", ArgType::Boolean}},
         RunsOn::Main,
         set_start_at_login_command},
    };
    return entries;
}

}  // namespace

void register_commands(desktop::Commands& commands, AppState& state, PendingUpdate& pending) {
    for (const Entry& entry : table()) {
        desktop::CommandBody body;
        if (entry.update_body != nullptr) {
            // state and pending are captured by reference, so they must outlive the Commands they
            // are registered with.
            body = [&state, &pending, run = entry.update_body](const nlohmann::json& args) {
                return run(state, pending, args);
            };
        } else {
            body = [&state, run = entry.body](const nlohmann::json& args) {
                return run(state, args);
            };
        }
        commands.add({entry.name, entry.args, entry.runs_on, std::move(body)});
    }
}

const std::vector<std::string>& command_names() {
    // The names are copied out of the table once, in table order, and reused on later calls.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Entry& entry : table()) {
            out.emplace_back(entry.name);
        }
        return out;
    }();
    return names;
}

}  // namespace app

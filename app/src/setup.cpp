/*
 * Builds the app state at launch and decides how the app first appears. setup_app loads settings
 * from the config folder, starts the watcher and creates the tray icon. It then shows the window
 * unless a hidden start is allowed, sets the tray tooltip, starts automatic uploads and keeps a
 * periodic tooltip refresh running. A hidden start needs --hidden, automatic upload turned on and
 * a tray icon.
 */
#include <algorithm>
#include <cstdio>

#include "app/auto_upload.h"
#include "app/run.h"
#include "app/tray.h"
#include "desktop/config_folder.h"

namespace app {

bool wants_hidden(const std::vector<std::string>& arguments) {
    return std::ranges::find(arguments, "--hidden") != arguments.end();
}

bool closes_to_tray(const AppState& state) {
    return state.settings().auto_upload && tray::shown(state);
}

void decide_window(AppState& state, bool hidden_start) {
    auto icon = state.tray();
    // Without an icon the window is always shown, because nothing else could reopen it.
    if (!hidden_start || !icon) {
        show_window(state);
    }
    if (!icon) {
        return;
    }
    // If the tray host doesn't confirm the icon within the wait, a hidden start falls back to
    // showing the window; a window that is already open is left as it is.
    icon->when_shown(state.timings.tray_host_wait,
                     [&state, hidden_start](std::expected<void, std::string> shown) {
                         if (shown) {
                             return;
                         }
                         std::fprintf(stderr, "no tray icon: %s\n", shown.error().c_str());
                         if (hidden_start) {
                             show_window(state);
                         }
                     });
}

std::expected<std::unique_ptr<AppState>, std::string> setup_app(const Launch& launch) {
    auto folder = desktop::config_folder(launch.identifier);
    // Without a config folder no state is made, and the error goes to the caller.
    if (!folder) {
        return std::unexpected(folder.error());
    }
    std::filesystem::path settings_path = *folder / "settings.json";
    core::Settings settings = core::Settings::load(settings_path);
    auto state = std::make_unique<AppState>(std::move(settings_path), sources::all(),
                                            std::move(settings), launch.services, launch.timings);
    AppState& made = *state;

    restart_watcher(made);
    const bool auto_upload = made.settings().auto_upload;
    auto tray = tray::create(made, launch.tray_host, auto_upload,
                             [&made](bool enabled) { auto_upload_from_tray(made, enabled); });
    // A missing tray is only logged; the app runs on without one.
    if (!tray) {
        std::fprintf(stderr, "no tray icon: %s\n", tray.error().c_str());
    }
    decide_window(made, wants_hidden(launch.arguments) && auto_upload && made.tray() != nullptr);
    show_last_upload(made);
    start_auto_uploads(made);
    // The tooltip's "ago" text goes stale, so it is redrawn every tooltip_refresh.
    made.keep_running(std::make_unique<Periodic>(made.timings.tooltip_refresh,
                                                 [&made] { show_last_upload(made); }));
    return state;
}

}  // namespace app

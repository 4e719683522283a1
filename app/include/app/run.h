#pragma once
// The application's spine: `run` builds the app loop, the window "main" and the services,
// `setup_app` makes the state once the loop is ready, and the window and launch handlers
// decide what closing and launching again do.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/services.h"

namespace app {

// Runs the application until it ends; answers the process's exit status.
int run(int argc, char** argv);

// What `setup_app` is given: the identifier, the process arguments (the program path
// first) and the services.
struct Launch {
    std::string identifier;
    std::vector<std::string> arguments;
    Services services;
    TrayHost& tray_host;
    Timings timings = {};
};

// Makes the state from the settings in the configuration folder, starts the watcher, the
// tray icon and the periodic tasks, and shows the window unless it starts hidden. Fails
// only when the configuration folder can't be found.
std::expected<std::unique_ptr<AppState>, std::string> setup_app(const Launch& launch);

// True when any argument, the program path included, is exactly "--hidden".
bool wants_hidden(const std::vector<std::string>& arguments);

// The window's close request: true (keep the application running, hide the window) while
// automatic upload is on and a tray host shows the icon, so the user can reach it there.
bool closes_to_tray(const AppState& state);

// Shows the window "main" unless the start is hidden. A hidden start waits up to the
// timings' `tray_host_wait` for a tray host to show the icon, without holding up the loop,
// and shows the window when none does. When no host shows the icon within that time,
// "no tray icon: {}" goes to standard error.
void decide_window(AppState& state, bool hidden_start);

}  // namespace app

#pragma once
// Starts the installed application again and ends this one.
//
// The new process must become the single instance: this one first gives up the
// application's name on the session bus, so the new launch can't hand itself back to a
// process that is about to end. Then the new process is started and this one's loop is
// asked to quit. If the new process can't be started, the name is taken back and this
// process keeps running.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/app.h"

namespace desktop {

std::expected<void, std::string> restart_application(App& app,
                                                     const std::filesystem::path& executable,
                                                     const std::vector<std::string>& arguments);

}  // namespace desktop

#pragma once
// Checking the update feed and installing an update.

#include <mutex>

#include <nlohmann/json.hpp>

#include "desktop/commands.h"

namespace app {

class AppState;

// The update that the last check found, waiting to be installed.
struct PendingUpdate {
    std::mutex mutex;
};

desktop::CommandResult check_for_update_command(AppState& state, PendingUpdate& pending,
                                                const nlohmann::json& args);
desktop::CommandResult install_update_command(AppState& state, PendingUpdate& pending,
                                              const nlohmann::json& args);

}  // namespace app

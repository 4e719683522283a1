#pragma once
// The "preview" command: every found file with its characters and their new records.

#include <nlohmann/json.hpp>

#include "desktop/commands.h"

namespace app {

class AppState;

desktop::CommandResult preview_command(AppState& state, const nlohmann::json& args);

}  // namespace app

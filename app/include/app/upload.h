#pragma once
// The "upload" command and the upload flow it shares with automatic uploads.

#include <nlohmann/json.hpp>

#include "desktop/commands.h"

namespace app {

class AppState;

desktop::CommandResult upload_command(AppState& state, const nlohmann::json& args);

}  // namespace app

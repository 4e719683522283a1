#pragma once
// The "upload" command and the upload flow it shares with automatic uploads.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/upload_result.h"
#include "desktop/commands.h"

namespace app {

class AppState;

std::expected<UploadResult, std::string> run_upload(AppState& state,
                                                    const std::vector<std::string>& paths);

desktop::CommandResult upload_command(AppState& state, const nlohmann::json& args);

}  // namespace app

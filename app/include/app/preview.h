#pragma once
// The "preview" command: every found file with its characters and their counts of records
// in total and new to the site. It fetches each involved source's sync state once, then
// reads and summarizes the files; a file that can't be read shows its reason in its row,
// and a sync state that can't be fetched only means the counts weren't compared with the
// site. It changes nothing. Blocks the calling thread: run it on a worker.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "app/file_label.h"
#include "app/preview_records.h"
#include "desktop/commands.h"

namespace app {

class AppState;

std::expected<Preview, std::string> preview(const AppState& state);

desktop::CommandResult preview_command(AppState& state, const nlohmann::json& args);

}  // namespace app

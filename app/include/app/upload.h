#pragma once
// Uploading files: the "upload" command and the flow that automatic uploads share.
//
// `run_upload` checks that the files are still there, marks them as being uploaded (an
// upload that names a file already being uploaded fails at once), sends them with
// `upload_files`, clears the mark, records the time of the upload for the files sent when
// the site has processed everything, and refreshes the tray's tooltip. Everything blocks
// the calling thread: run it on a worker. A failure is one message for the user; a file
// that can't be read is only a warning in the result.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/upload_result.h"
#include "desktop/commands.h"
#include "uploader-core/found_file.h"

namespace app {

class AppState;

inline constexpr std::string_view kFileGone = "A file is no longer there. Refresh the list.";
inline constexpr std::string_view kAlreadyUploading = "These characters are already uploading.";

// The discovered files of the paths, in the order of the paths, from a fresh scan.
std::expected<std::vector<core::FoundFile>, std::string> known_files(
    const AppState& state, const std::vector<std::string>& paths);

// Sends the files' new records, source by source ("fishing", "guild", "stats") and within a
// source by game folder and account. A file given twice is sent once.
std::expected<UploadResult, std::string> upload_files(AppState& state,
                                                      const std::vector<core::FoundFile>& files);

std::expected<UploadResult, std::string> run_upload(AppState& state,
                                                    const std::vector<std::string>& paths);

// "upload" with "paths": the `UploadResult` or the message.
desktop::CommandResult upload_command(AppState& state, const nlohmann::json& args);

}  // namespace app

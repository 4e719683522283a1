#include "app/upload.h"

#include "app/app_state.h"

namespace app {

std::expected<UploadResult, std::string> run_upload(AppState&, const std::vector<std::string>&) {
    return std::unexpected(std::string("This isn't available yet."));
}

desktop::CommandResult upload_command(AppState&, const nlohmann::json&) {
    return std::unexpected(std::string("This isn't available yet."));
}

}  // namespace app

#include "app/updates.h"

#include "app/app_state.h"

namespace app {
namespace {

desktop::CommandResult not_yet() {
    return std::unexpected(std::string("This isn't available yet."));
}

}  // namespace

desktop::CommandResult check_for_update_command(AppState&, PendingUpdate&, const nlohmann::json&) {
    return not_yet();
}

desktop::CommandResult install_update_command(AppState&, PendingUpdate&, const nlohmann::json&) {
    return not_yet();
}

}  // namespace app

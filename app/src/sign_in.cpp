#include "app/sign_in.h"

#include "app/app_state.h"

namespace app {
namespace {

desktop::CommandResult not_yet() {
    return std::unexpected(std::string("This isn't available yet."));
}

}  // namespace

desktop::CommandResult get_account_command(AppState&, const nlohmann::json&) {
    return not_yet();
}

desktop::CommandResult sign_in_start_command(AppState&, const nlohmann::json&) {
    return not_yet();
}

desktop::CommandResult sign_in_finish_command(AppState&, const nlohmann::json&) {
    return not_yet();
}

desktop::CommandResult sign_in_cancel_command(AppState&, const nlohmann::json&) {
    return not_yet();
}

}  // namespace app

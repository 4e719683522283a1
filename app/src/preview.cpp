#include "app/preview.h"

#include "app/app_state.h"

namespace app {

desktop::CommandResult preview_command(AppState&, const nlohmann::json&) {
    return std::unexpected(std::string("This isn't available yet."));
}

}  // namespace app

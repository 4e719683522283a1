/*
 * Restarts the application from the given executable with the stored application handle and
 * arguments.
 */
#include "app/desktop_restarter.h"

#include "desktop/restart.h"

namespace app {

std::expected<void, std::string> DesktopRestarter::restart(
    const std::filesystem::path& executable) {
    return desktop::restart_application(app_, executable, arguments_);
}

}  // namespace app

#pragma once
// The application's restart on the desktop: the installed executable starts with this
// process's own arguments and takes over the single instance, then this process's loop ends.

#include <string>
#include <utility>
#include <vector>

#include "app/services.h"
#include "desktop/app.h"

namespace app {

class DesktopRestarter : public Restarter {
  public:
    DesktopRestarter(desktop::App& app, std::vector<std::string> arguments)
        : app_(app), arguments_(std::move(arguments)) {}

    std::expected<void, std::string> restart(const std::filesystem::path& executable) override;

  private:
    desktop::App& app_;
    std::vector<std::string> arguments_;
};

}  // namespace app

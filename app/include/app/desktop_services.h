#pragma once
// The application's services on the Linux desktop: the window "main" and the app loop, the
// page's events, the GIO opener, the XDG autostart login item and the tray icon.

#include <memory>
#include <optional>

#include "app/services.h"
#include "desktop/app.h"
#include "desktop/login_item.h"
#include "desktop/tray.h"
#include "desktop/window.h"

namespace app {

// The window "main" once it exists, and the application loop. Main-thread work is carried
// there; calls before the window exists do nothing.
class DesktopShell final : public Shell, public EventSink {
  public:
    explicit DesktopShell(desktop::App& application) : application_(application) {}
    // Main thread only.
    void set_window(desktop::Window* window) { window_ = window; }

    void show_window() override;
    void quit() override;
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  private:
    desktop::App& application_;
    desktop::Window* window_ = nullptr;
};

class GioOpener final : public Opener {
  public:
    std::expected<void, std::string> open_url(std::string_view url) override;
};

class AutostartLoginItem final : public LoginItem {
  public:
    explicit AutostartLoginItem(desktop::LoginItem item) : item_(std::move(item)) {}
    std::expected<bool, std::string> enabled() override;
    std::expected<void, std::string> set_enabled(bool enabled) override;

  private:
    desktop::LoginItem item_;
};

class IndicatorTrayHost final : public TrayHost {
  public:
    IndicatorTrayHost(std::string id, std::optional<desktop::TrayImage> image)
        : id_(std::move(id)), image_(std::move(image)) {}
    std::expected<std::shared_ptr<TrayIcon>, std::string> create(
        std::string_view tooltip, const std::vector<TrayMenuEntry>& menu,
        std::function<void(std::string_view id)> on_menu) override;

  private:
    std::string id_;
    std::optional<desktop::TrayImage> image_;
};

}  // namespace app

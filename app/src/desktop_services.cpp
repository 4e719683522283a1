/*
 * Implements the app's service interfaces on top of the desktop layer. The shell posts window
 * showing, quitting and event emission to the main thread, so callers on worker threads only queue
 * a closure; the opener and login item forward to desktop helpers; and the tray host wraps a
 * desktop tray in the app's TrayIcon interface.
 */
#include "app/desktop_services.h"

#include "desktop/main_thread.h"
#include "desktop/opener.h"
#include "desktop/tray.h"

namespace app {
namespace {

// Adapts desktop::Tray to TrayIcon by forwarding each call; the tooltip is set through the tray's
// title.
class IndicatorIcon final : public TrayIcon {
  public:
    explicit IndicatorIcon(std::unique_ptr<desktop::Tray> tray) : tray_(std::move(tray)) {}
    void set_checked(std::string_view id, bool checked) override {
        tray_->set_checked(id, checked);
    }
    std::optional<bool> checked(std::string_view id) override { return tray_->checked(id); }
    void set_tooltip(std::string_view text) override { tray_->set_title(text); }
    bool shown() override { return tray_->shown(); }
    void when_shown(std::chrono::milliseconds wait, ShownHandler then) override {
        tray_->when_shown(wait, std::move(then));
    }
    void on_shown_changed(std::function<void(bool shown)> changed) override {
        tray_->on_shown_changed(std::move(changed));
    }

  private:
    std::unique_ptr<desktop::Tray> tray_;
};

}  // namespace

void DesktopShell::show_window() {
    // The window pointer is checked when the closure runs on the main thread, not when it is
    // posted.
    desktop::on_main_thread([this] {
        if (window_ != nullptr) {
            window_->show();
        }
    });
}

void DesktopShell::quit() {
    desktop::on_main_thread([this] { application_.quit(); });
}

void DesktopShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    // The event name and payload are copied into the closure, since the caller's view and
    // reference may not outlive the posted task.
    desktop::on_main_thread([this, event = std::string(event), payload] {
        if (window_ != nullptr) {
            window_->emit(event, payload);
        }
    });
}

std::expected<void, std::string> GioOpener::open_url(std::string_view url) {
    return desktop::open_uri(url);
}

std::expected<bool, std::string> AutostartLoginItem::enabled() {
    return item_.enabled();
}

std::expected<void, std::string> AutostartLoginItem::set_enabled(bool enabled) {
    return item_.set_enabled(enabled);
}

std::expected<std::shared_ptr<TrayIcon>, std::string> IndicatorTrayHost::create(
    std::string_view tooltip, const std::vector<TrayMenuEntry>& menu,
    std::function<void(std::string_view id)> on_menu) {
    // Without an image no tray is made, and the result is success holding a null icon rather than
    // an error.
    if (!image_) {
        return nullptr;
    }
    auto tray = desktop::Tray::create(id_, *image_, tooltip, menu, std::move(on_menu));
    if (!tray) {
        return std::unexpected(tray.error());
    }
    return std::make_shared<IndicatorIcon>(std::move(*tray));
}

}  // namespace app

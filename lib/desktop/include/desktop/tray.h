#pragma once
// A tray icon: a StatusNotifierItem (libayatana-appindicator) with its menu, exported over
// D-Bus for the desktop's tray host.
//
// The icon is made only when a StatusNotifierWatcher is on the session bus, since without
// one no host shows it. Its title is the text that hosts show beside or over the icon. The
// menu handler gets the id of a chosen entry on the main thread, after a check item has
// toggled; setting a check mark from code calls no handler. `set_checked`, `checked` and
// `set_title` may be called from any thread; `create` on the main thread.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/icon.h"
#include "desktop/tray_menu.h"

namespace desktop {

// The well-known bus name of the session's StatusNotifierWatcher.
inline constexpr std::string_view kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

class Tray {
  public:
    using MenuHandler = std::function<void(std::string_view id)>;

    static std::expected<std::unique_ptr<Tray>, std::string> create(
        const std::string& id, const Icon& icon, std::string_view title,
        const std::vector<TrayMenuEntry>& menu, MenuHandler on_menu);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    void set_checked(std::string_view id, bool checked);
    std::optional<bool> checked(std::string_view id) const;
    void set_title(std::string_view title);

    struct State;

  private:
    explicit Tray(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace desktop

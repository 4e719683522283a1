#pragma once
// A tray icon: a StatusNotifierItem with its menu (com.canonical.dbusmenu), served over the
// session bus for the desktop's tray host.
//
// The item exists whether or not a host runs: it registers with every StatusNotifierWatcher
// that appears on the session bus, at start or later, and again when the watcher restarts.
// `shown` says whether a host shows it now: a watcher took the item and has a host; a panel
// that starts, stops or restarts changes it at any time. The
// title is the text hosts show as the icon's tooltip. The host opens the menu on a click of
// the icon; the menu handler gets the id of a chosen entry on the main thread, after a check
// item has toggled; setting a check mark from code calls no handler.
//
// One tray per process (its objects have fixed paths on the bus). `create` and the
// destructor on the main thread, never from within its own handlers; everything else from
// any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/icon.h"
#include "desktop/tray_menu.h"

namespace desktop {

// The well-known bus name of the session's StatusNotifierWatcher.
inline constexpr std::string_view kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

// What the icon looks like. A host draws the themed icon `theme_name` when it is installed
// (in the hicolor theme of an XDG data folder); otherwise it picks among the images: smooth
// copies of `pixels` at smaller sizes, `pixels` and the PNG files at their own sizes, smallest
// first. The images are referred to, not copied, and must outlive the tray; they are decoded
// once, when a host first asks for them.
struct TrayImage {
    std::string theme_name;
    Icon pixels;
    std::span<const std::span<const std::uint8_t>> png_files;
};

class Tray {
  public:
    using MenuHandler = std::function<void(std::string_view id)>;
    // Success once a host shows the item, or why none does.
    using ShownHandler = std::function<void(std::expected<void, std::string> shown)>;
    using ShownChanged = std::function<void(bool shown)>;

    // Fails only when the item can't be served: no session bus, a malformed image.
    static std::expected<std::unique_ptr<Tray>, std::string> create(
        const std::string& id, const TrayImage& image, std::string_view title,
        const std::vector<TrayMenuEntry>& menu, MenuHandler on_menu);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    void set_checked(std::string_view id, bool checked);
    std::optional<bool> checked(std::string_view id) const;
    void set_title(std::string_view title);

    // Whether a tray host shows the item now.
    bool shown() const;
    // Calls `then` once on the main thread: as soon as a host shows the item (at once when
    // one does), or with the reason when none does within `wait`.
    void when_shown(std::chrono::milliseconds wait, ShownHandler then);
    // Calls `changed` on the main thread with the new value each time `shown` changes from
    // then on; replaces an earlier handler.
    void on_shown_changed(ShownChanged changed);

    struct State;

  private:
    explicit Tray(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace desktop

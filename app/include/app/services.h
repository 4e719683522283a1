#pragma once
// What the application needs of the desktop, as small interfaces. The commands and flows
// reach the desktop only through these, so they run the same on a real desktop and in
// tests without a display. Unless a method says otherwise it may be called from any
// thread; implementations carry widget work to the main thread themselves.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/tray_menu.h"

namespace app {

// Sends an event to every listener of the page.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

// The application itself: its window "main" and its end.
class Shell {
  public:
    virtual ~Shell() = default;
    // Un-minimises, shows and focuses the window "main"; nothing when it doesn't exist.
    virtual void show_window() = 0;
    // Ends the application with exit code 0.
    virtual void quit() = 0;
};

// Opens an address with the desktop's default handler; the error is the handler's text.
class Opener {
  public:
    virtual ~Opener() = default;
    virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
};

// Starting the application when the user logs in (with "--hidden").
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual std::expected<bool, std::string> enabled() = 0;
    virtual std::expected<void, std::string> set_enabled(bool enabled) = 0;
};

struct KeychainFailure {
    enum class Kind { Unreachable, Missing, Other };
    Kind kind = Kind::Other;
    std::string message;  // the keychain's own text
};

// The stored sign-in of each site address.
class Keychain {
  public:
    virtual ~Keychain() = default;
    // None when nothing is stored or the keychain can't be read.
    virtual std::optional<std::string> token(std::string_view account) = 0;
    virtual std::expected<void, KeychainFailure> store(std::string_view account,
                                                       std::string_view token) = 0;
    // `Missing` when there was no item to remove.
    virtual std::expected<void, KeychainFailure> remove(std::string_view account) = 0;
};

using desktop::TrayMenuEntry;

// A tray icon that exists, whether or not a tray host shows it now. Failures of its
// operations are ignored.
class TrayIcon {
  public:
    using ShownHandler = std::function<void(std::expected<void, std::string> shown)>;

    virtual ~TrayIcon() = default;
    virtual void set_checked(std::string_view id, bool checked) = 0;
    // None when the item isn't a check item or its state can't be read.
    virtual std::optional<bool> checked(std::string_view id) = 0;
    virtual void set_tooltip(std::string_view text) = 0;
    // Whether a tray host shows the icon now, so the user can reach the application there.
    virtual bool shown() = 0;
    // Calls `then` once on the main thread: as soon as a host shows the icon, or with the
    // reason when none does within `wait`.
    virtual void when_shown(std::chrono::milliseconds wait, ShownHandler then) = 0;
    // Calls `changed` on the main thread each time `shown` changes from then on.
    virtual void on_shown_changed(std::function<void(bool shown)> changed) = 0;
};

// Makes the tray icon: its menu, in order, and the handler that a chosen menu entry's id
// is given to (on the main thread, after a check item has toggled). A null icon and no
// error when there is no image to show.
class TrayHost {
  public:
    virtual ~TrayHost() = default;
    virtual std::expected<std::shared_ptr<TrayIcon>, std::string> create(
        std::string_view tooltip, const std::vector<TrayMenuEntry>& menu,
        std::function<void(std::string_view id)> on_menu) = 0;
};

// Starts the freshly installed application and ends this one; the new process becomes the
// single instance. On failure this process keeps running and the error says why.
class Restarter {
  public:
    virtual ~Restarter() = default;
    virtual std::expected<void, std::string> restart(const std::filesystem::path& executable) = 0;
};

// Everything above, as one bundle the application state refers to. Each part must outlive
// the state.
struct Services {
    EventSink& events;
    Shell& shell;
    Opener& opener;
    LoginItem& login_item;
    Keychain& keychain;
    Restarter& restarter;
};

}  // namespace app

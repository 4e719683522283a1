/*
 * Builds and drives the tray icon: a menu to open the window, toggle automatic upload and quit,
 * the handling of menu clicks, the check mark, and a tooltip saying how long ago the last upload
 * was. create hands the menu to the tray host. When the host makes an icon, create stores it in
 * the state and emits a background-changed event whenever its shown state changes.
 * show_last_upload passes the newest saved upload time and the current time to the tooltip.
 */
#include "app/tray.h"

#include <algorithm>
#include <chrono>

#include "app/app_state.h"
#include "app/records.h"

namespace app {
namespace tray {
namespace {

using Kind = TrayMenuEntry::Kind;

// Each unit rounds down: 59 s gives "just now", 125 s gives "2 min ago", 7200 s gives "2 hours
// ago" and 90000 s gives "1 day ago".
std::string ago_text(std::uint64_t ago) {
    auto counted = [](std::uint64_t n, std::string_view unit) {
        return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s") + " ago";
    };
    if (ago < 60) {
        return "just now";
    }
    if (ago < 3'600) {
        return std::to_string(ago / 60) + " min ago";
    }
    if (ago < 86'400) {
        return counted(ago / 3'600, "hour");
    }
    return counted(ago / 86'400, "day");
}

}  // namespace

std::vector<TrayMenuEntry> menu(bool auto_upload) {
    return {
        {Kind::Item, std::string(kOpen), "Open uploader", false},
        {Kind::Check, std::string(kAutoUpload), "Upload automatically", auto_upload},
        {Kind::Separator, "", "", false},
        {Kind::Item, std::string(kQuit), "Quit", false},
    };
}

std::expected<void, std::string> create(AppState& state, TrayHost& host, bool auto_upload,
                                        ToggleHandler on_toggle) {
    auto icon = host.create(kTitle, menu(auto_upload),
                            [&state, on_toggle = std::move(on_toggle)](std::string_view id) {
                                on_tray_menu(state, id, on_toggle);
                            });
    if (!icon) {
        return std::unexpected(icon.error());
    }
    // The host can succeed without making an icon, and then the state keeps none.
    if (*icon) {
        (*icon)->on_shown_changed([&state](bool) {
            state.services.events.emit(kBackgroundChangedEvent, to_json(background(state)));
        });
        state.set_tray(std::move(*icon));
    }
    return {};
}

void on_tray_menu(AppState& state, std::string_view id, const ToggleHandler& on_toggle) {
    if (id == kOpen) {
        show_window(state);
    } else if (id == kQuit) {
        state.services.shell.quit();
    } else if (id == kAutoUpload) {
        auto icon = state.tray();
        if (!icon) {
            return;
        }
        // The toggle gets the state the menu shows after the click, read back from the icon.
        if (std::optional<bool> checked = icon->checked(kAutoUpload)) {
            on_toggle(*checked);
        }
    }
}

void set_auto_upload(AppState& state, bool enabled) {
    if (auto icon = state.tray()) {
        icon->set_checked(kAutoUpload, enabled);
    }
}

bool shown(const AppState& state) {
    auto icon = state.tray();
    return icon != nullptr && icon->shown();
}

std::string tooltip(std::optional<std::uint64_t> last, std::uint64_t now) {
    if (!last) {
        return std::string(kTitle);
    }
    // A time later than now, as after a clock change, counts as zero seconds ago instead of
    // wrapping around.
    const std::uint64_t ago = *last > now ? 0 : now - *last;
    return std::string(kTitle) + ": last upload " + ago_text(ago);
}

void set_last_upload(AppState& state, std::optional<std::uint64_t> last, std::uint64_t now) {
    if (auto icon = state.tray()) {
        icon->set_tooltip(tooltip(last, now));
    }
}

}  // namespace tray

void show_window(AppState& state) {
    state.services.shell.show_window();
}

void show_last_upload(AppState& state) {
    const core::Settings snapshot = state.settings();
    std::optional<std::uint64_t> last;
    for (const auto& [path, seconds] : snapshot.last_uploaded) {
        // The newest of all recorded times; it stays empty when nothing was ever uploaded.
        last = std::max(last.value_or(0), seconds);
    }
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before the epoch is taken as zero.
    tray::set_last_upload(state, last, seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
}

}  // namespace app

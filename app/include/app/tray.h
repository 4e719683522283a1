#pragma once
// The tray icon: its menu ("Open uploader", "Upload automatically", a separator, "Quit"),
// the menu's handler, its check mark and its tooltip, which says how long ago the last
// upload was. Every function may be called from any thread; without a tray icon they do
// nothing.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.h"

namespace app {

class AppState;

namespace tray {

inline constexpr std::string_view kOpen = "open";
inline constexpr std::string_view kAutoUpload = "auto-upload";
inline constexpr std::string_view kQuit = "quit";
inline constexpr std::string_view kTitle = "Orvane Uploader";
// Tells the page, with the whole background record, that what closing the window does has
// changed: a tray host started or stopped showing the icon.
inline constexpr std::string_view kBackgroundChangedEvent = "background-changed";

using ToggleHandler = std::function<void(bool enabled)>;

// The menu's entries in order, the check item marked as given.
std::vector<TrayMenuEntry> menu(bool auto_upload);

// Makes the tray icon through `host` and keeps it in the state; each time a tray host starts
// or stops showing it, the page hears "background-changed". A host without an image to show
// makes no icon and that is no error.
std::expected<void, std::string> create(AppState& state, TrayHost& host, bool auto_upload,
                                        ToggleHandler on_toggle);

// What choosing the menu entry `id` does; the check item has already toggled.
void on_tray_menu(AppState& state, std::string_view id, const ToggleHandler& on_toggle);

void set_auto_upload(AppState& state, bool enabled);

// Whether the tray icon exists and a tray host shows it now.
bool shown(const AppState& state);

// The tooltip for a last upload at `last` (Unix seconds, none when nothing was uploaded)
// seen at `now`.
std::string tooltip(std::optional<std::uint64_t> last, std::uint64_t now);
void set_last_upload(AppState& state, std::optional<std::uint64_t> last, std::uint64_t now);

}  // namespace tray

// Shows the window "main" (un-minimised and focused).
void show_window(AppState& state);

// Sets the tooltip from the newest last-upload time of the settings and the clock.
void show_last_upload(AppState& state);

}  // namespace app

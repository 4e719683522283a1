#pragma once
// A tray icon's menu, exported over D-Bus as com.canonical.dbusmenu: the tray host reads
// its layout and shows it as a native menu on a click of the icon, and sends the clicks back.
//
// Entries get the ids 1, 2, … in order under the root 0. A click on a check item toggles
// its mark before the handler gets the entry's id. `checked` may be called from any thread,
// everything else on the main thread; the handler runs on the main thread.

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/tray_menu.h"

namespace desktop {

class DbusMenu {
  public:
    using Chosen = std::function<void(std::string_view id)>;

    DbusMenu(std::vector<TrayMenuEntry> entries, Chosen on_chosen);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Serves the menu at `path` on `bus` until destroyed.
    std::expected<void, std::string> export_on(GDBusConnection* bus, const std::string& path);

    // Sets a check item's mark and tells the host; calls no handler.
    void set_checked(std::string_view id, bool checked);
    // A check item's mark; none for other entries.
    std::optional<bool> checked(std::string_view id) const;

    // Method calls from the host; public for the D-Bus dispatch only.
    void handle(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* property(const gchar* name) const;

  private:
    GVariant* layout(int parent, int depth, const std::vector<std::string>& names) const;
    GVariant* entry_properties(int id, const std::vector<std::string>& names) const;
    bool has_entry(int id) const { return id >= 0 && id <= static_cast<int>(entries_.size()); }
    // A click on entry `id`; false when there is no such entry.
    bool clicked(int id);
    void announce(int id);

    std::vector<TrayMenuEntry> entries_;
    Chosen on_chosen_;
    mutable std::mutex marks_mutex_;  // guards the entries' marks
    unsigned revision_ = 1;
    GDBusConnection* bus_ = nullptr;
    std::string path_;
    guint registration_ = 0;
};

}  // namespace desktop

#pragma once
// The tray icon itself, exported over D-Bus as org.kde.StatusNotifierItem: its id, its
// image (as pixmaps, so no icon file is needed), its title and tooltip, and the path of
// its menu, which the host opens on a left or right click. Main thread only.

#include <gio/gio.h>

#include <expected>
#include <string>
#include <string_view>

#include "desktop/icon.h"

namespace desktop {

class StatusNotifierItem {
  public:
    // The image must be well formed: `rgba` holds width × height pixels.
    StatusNotifierItem(std::string id, const Icon& icon, std::string title, std::string menu_path);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Serves the item at `path` on `bus` until destroyed.
    std::expected<void, std::string> export_on(GDBusConnection* bus, const std::string& path);

    // Sets the title and the tooltip and tells the host.
    void set_title(std::string_view title);

    // Method calls and properties for the D-Bus dispatch only.
    void handle(const gchar* method, GDBusMethodInvocation* invocation);
    GVariant* property(const gchar* name) const;

  private:
    void emit(const char* signal);

    std::string id_;
    GVariant* pixmaps_ = nullptr;  // a(iiay), the image in a few sizes
    std::string title_;
    std::string menu_path_;
    GDBusConnection* bus_ = nullptr;
    std::string path_;
    guint registration_ = 0;
};

}  // namespace desktop

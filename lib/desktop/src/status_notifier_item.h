#pragma once
// The tray icon itself, exported over D-Bus as org.kde.StatusNotifierItem: its id, its
// image (the themed icon's name when the icon theme has it, and pixmaps for hosts that
// can't find it), its title and tooltip, and the path of its menu, which the host opens on a
// left or right click. The pixmaps and the name are worked out once, when a host first asks.
// Main thread only.

#include <gio/gio.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/tray.h"

namespace desktop {

class StatusNotifierItem {
  public:
    // Whether the pixels hold width × height pixels and each file starts as a PNG file does.
    static bool well_formed(const TrayImage& image);

    // The image must be well formed and outlive the item.
    StatusNotifierItem(std::string id, const TrayImage& image, std::string title,
                       std::string menu_path);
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
    TrayImage image_;
    mutable GVariant* pixmaps_ = nullptr;           // a(iiay), the image in a few sizes
    mutable std::optional<std::string> icon_name_;  // empty when the theme lacks the icon
    std::string title_;
    std::string menu_path_;
    GDBusConnection* bus_ = nullptr;
    std::string path_;
    guint registration_ = 0;
};

}  // namespace desktop

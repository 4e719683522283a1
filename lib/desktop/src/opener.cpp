/*
 * Opens a URI with the desktop's default application through GIO, and returns the GLib error text
 * on failure.
 */
#include "desktop/opener.h"

#include <gio/gio.h>

namespace desktop {

std::expected<void, std::string> open_uri(std::string_view uri) {
    const std::string text(uri);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string message = error != nullptr ? error->message : "no application answered";
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return {};
}

}  // namespace desktop

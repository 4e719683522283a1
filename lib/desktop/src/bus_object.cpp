/*
 * Wraps GDBus object registration for a single interface. It parses the introspection XML,
 * registers the first interface at the path and turns a registration id of 0 into a message naming
 * what was being served.
 */
#include "bus_object.h"

namespace desktop::detail {

std::expected<guint, std::string> serve_interface(GDBusConnection* bus, const std::string& path,
                                                  const char* introspection_xml,
                                                  const GDBusInterfaceVTable& vtable, gpointer data,
                                                  std::string_view what) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    GError* error = nullptr;
    const guint registration = g_dbus_connection_register_object(
        bus, path.c_str(), node->interfaces[0], &vtable, data, nullptr, &error);
    // The parsed node is released whether or not the registration succeeded.
    g_dbus_node_info_unref(node);
    if (registration == 0) {
        // For example: "can't serve the tray menu on the session bus: " followed by the GDBus
        // message.
        std::string message = "can't serve " + std::string(what) + " on the session bus: " +
                              (error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return registration;
}

}  // namespace desktop::detail

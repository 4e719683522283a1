#pragma once
// Serves one D-Bus interface of ours at an object path of the session bus.

#include <gio/gio.h>

#include <expected>
#include <string>
#include <string_view>

namespace desktop::detail {

// Registers the first interface of `introspection_xml` at `path` with `vtable`, handing
// `data` to its handlers. Answers the registration, to unregister later, or why it failed,
// naming `what` is served ("the tray menu").
std::expected<guint, std::string> serve_interface(GDBusConnection* bus, const std::string& path,
                                                  const char* introspection_xml,
                                                  const GDBusInterfaceVTable& vtable, gpointer data,
                                                  std::string_view what);

}  // namespace desktop::detail

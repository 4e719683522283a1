/*
 * Restarts the application as a new process. It frees the bus name held under the application id
 * and spawns the executable with the given arguments. On success it asks the main thread to quit.
 * If the spawn fails, the name is requested back so this instance keeps it, and the reason is
 * returned.
 */
#include "desktop/restart.h"

#include <gio/gio.h>

#include "desktop/main_thread.h"

namespace desktop {
namespace {

constexpr int kBusTimeoutMs = 5000;

// Calls a name method of the bus ("RequestName" or "ReleaseName").
bool call_bus(GDBusConnection* bus, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    // Blocks for up to five seconds and expects a reply holding a single unsigned value; any
    // error, a timeout included, only yields false.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

std::expected<void, std::string> restart_application(App& app,
                                                     const std::filesystem::path& executable,
                                                     const std::vector<std::string>& arguments) {
    GApplication* application = G_APPLICATION(app.gtk_application());
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* id = g_application_get_application_id(application);
    // The name is released only when the process is on a bus and has an id; the flag later decides
    // whether the name must be requested back.
    const bool released =
        bus != nullptr && id != nullptr && call_bus(bus, "ReleaseName", g_variant_new("(s)", id));

    std::vector<std::string> texts{executable.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // These pointers point into `texts`, which must outlive the spawn; the null at the end closes
    // the list as spawn requires.
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
        std::string why = error->message;
        g_error_free(error);
        if (released) {
            constexpr guint32 kDoNotQueue = 4;
            call_bus(bus, "RequestName", g_variant_new("(su)", id, kDoNotQueue));
        }
        return std::unexpected("the application couldn't start again: " + why);
    }
    on_main_thread([&app] { app.quit(); });
    return {};
}

}  // namespace desktop

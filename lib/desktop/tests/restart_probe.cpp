// Stands in for the restarted application: registers the application id given as its first
// argument on the session bus and writes to the file of its second argument whether it
// became the single instance ("primary") or handed its launch to a running one ("remote").
#include <gio/gio.h>

#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    GApplication* application = g_application_new(argv[1], G_APPLICATION_DEFAULT_FLAGS);
    const bool registered = g_application_register(application, nullptr, nullptr);
    std::ofstream(argv[2]) << (!registered                                ? "failed"
                               : g_application_get_is_remote(application) ? "remote"
                                                                          : "primary");
    g_object_unref(application);
    return 0;
}

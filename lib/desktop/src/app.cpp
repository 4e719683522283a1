#include "desktop/app.h"

namespace desktop {

App::App(const std::string& identifier)
    : application_(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS)) {
    // Desktops match a window to its launcher by these names (X11's WM_CLASS, Wayland's app
    // id). The program's name is set before GTK starts, which would take the file's name.
    g_set_prgname(identifier.c_str());
    g_signal_connect(application_, "startup",
                     G_CALLBACK(+[](GApplication* application, gpointer data) {
                         // GTK has started and set the class to the capitalised program name.
                         gdk_set_program_class(g_application_get_application_id(application));
                         auto* app = static_cast<App*>(data);
                         if (app->on_ready_) {
                             app->on_ready_();
                         }
                     }),
                     this);
    g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* app = static_cast<App*>(data);
                         if (app->on_activate_) {
                             app->on_activate_();
                         }
                     }),
                     this);
}

App::~App() {
    g_object_unref(application_);
}

std::expected<int, std::string> App::run(const char* program, std::function<void()> on_ready,
                                         std::function<void()> on_activate) {
    on_ready_ = std::move(on_ready);
    on_activate_ = std::move(on_activate);
    // What g_application_run would do before registering, so the windows made on ready see
    // the same program name.
    if (g_get_prgname() == nullptr) {
        gchar* name = g_path_get_basename(program);
        g_set_prgname(name);
        g_free(name);
    }
    // Registered here rather than inside g_application_run, which would only print its own
    // line on failure and end with status 1.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
        std::string message = error ? error->message : "the application couldn't be registered";
        g_clear_error(&error);
        return std::unexpected(std::move(message));
    }
    char* argv[] = {const_cast<char*>(program), nullptr};
    return g_application_run(G_APPLICATION(application_), 1, argv);
}

void App::quit() {
    g_application_quit(G_APPLICATION(application_));
}

}  // namespace desktop

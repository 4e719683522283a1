#pragma once
// The application loop: a GtkApplication under the application's identifier.
//
// `on_ready` runs once, when the loop is ready and before the first activation; it is
// where the windows are made. `on_activate` runs at each launch, including a later launch
// of the same identifier while this one runs (that launch then exits). The command line is
// left to the application: GTK sees only the program name.
//
// The program's name and window class are the identifier, so the windows belong to the
// desktop entry of that name (its StartupWMClass) and, on Wayland, carry it as their app id.
//
// `run` first registers the identifier on the session bus. When that fails (the name is
// held by a program that isn't this application, say) it answers the bus's error and runs
// nothing; otherwise it answers the loop's exit status. Without a session bus the
// application runs on its own, as GLib does then: a later launch doesn't find it.

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>

namespace desktop {

class App {
  public:
    explicit App(const std::string& identifier);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    std::expected<int, std::string> run(const char* program, std::function<void()> on_ready,
                                        std::function<void()> on_activate);
    void quit();

    GtkApplication* gtk_application() const { return application_; }

  private:
    GtkApplication* application_;
    std::function<void()> on_ready_;
    std::function<void()> on_activate_;
};

}  // namespace desktop

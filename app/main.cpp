// The executable's entry: builds the application context, then runs the app loop with the
// window "main" showing the embedded page.
#include <memory>

#include "app-web/context.h"
#include "desktop/app.h"
#include "desktop/commands.h"
#include "desktop/window.h"
#include "desktop/worker_pool.h"

namespace {

#ifdef NDEBUG
// Builds with NDEBUG defined hide the page's developer tools; other builds offer them.
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;
#endif

}  // namespace

int main(int, char** argv) {
    const app::web::Context context = app::web::build_context();
    const desktop::AssetMap assets(context.assets);
    desktop::Commands commands;
    desktop::WorkerPool workers;
    desktop::App application(context.config.identifier);
    std::unique_ptr<desktop::Window> main_window;

    // Shared by both callbacks given to run; it does nothing until the window has been created.
    auto show = [&] {
        if (main_window) {
            main_window->show();
        }
    };
    int status = application.run(
        argv[0],
        [&] {
            // Created hidden, as configured; shown once it exists.
            main_window = desktop::Window::create(
                application.gtk_application(), context.config.main_window(),
                desktop::PageParts{.assets = assets,
                                   .policy = context.config.content_security_policy,
                                   .grant = context.grant,
                                   .commands = commands,
                                   .workers = workers,
                                   .icon = context.default_window_icon,
                                   .developer_tools = kDeveloperTools});
            show();
        },
        show);
    // The window is released as soon as the loop ends, while the application, workers, commands
    // and assets it was built with are still alive.
    main_window.reset();
    return status;
}

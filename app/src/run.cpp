/*
 * Runs the desktop application from start to exit. It builds the web context, assets, command
 * table, worker pool and platform services, then hands two callbacks to application.run. The ready
 * callback creates the main window, sets up the app state and registers the commands; a close
 * request then hides the window when closes_to_tray allows it. The activate callback shows the
 * window on every activation after the first. When run returns, the process ends at once with its
 * status, without running destructors.
 */
#include "app/run.h"

#include <cstdio>
#include <cstdlib>

#include "app-web/context.h"
#include "app/command_handler.h"
#include "app/desktop_restarter.h"
#include "app/desktop_services.h"
#include "app/secret_keychain.h"
#include "app/tray.h"
#include "app/updates.h"
#include "desktop/worker_pool.h"

namespace app {
namespace {

#ifdef NDEBUG
// Developer tools in the web view are on only in builds without NDEBUG.
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;
#endif

}  // namespace

int run(int argc, char** argv) {
    // Kept whole, argv[0] included; the restarter below gets them without the first.
    const std::vector<std::string> arguments(argv, argv + argc);
    const web::Context context = web::build_context();
    const desktop::AssetMap assets(context.assets);
    desktop::Commands commands;
    desktop::WorkerPool workers;
    desktop::App application(context.config.identifier);

    DesktopShell shell(application);
    GioOpener opener;
    // The login item relaunches this program's own executable with --hidden, which setup reads to
    // start without a window.
    AutostartLoginItem login_item(desktop::LoginItem(context.config.identifier,
                                                     context.config.product_name,
                                                     desktop::own_executable(), {"--hidden"}));
    SecretKeychain keychain;
    // The installed icon theme's files are named after the identifier (see install.cmake).
    IndicatorTrayHost tray_host(context.config.identifier,
                                desktop::TrayImage{.theme_name = context.config.identifier,
                                                   .pixels = context.default_window_icon,
                                                   .png_files = context.tray_images});
    // A restart passes the current arguments again, leaving out the program name.
    DesktopRestarter restarter(application, {arguments.begin() + 1, arguments.end()});
    PendingUpdate pending_update(installed_updater_settings(
        context.config.updater.endpoints, context.config.updater.pubkey, context.config.version));
    // What an install cut short left beside the application's folder goes, off the main
    // thread: a half-unpacked release can take a moment to remove.
    workers.post([folder = pending_update.updater_settings.app_folder] {
        desktop::remove_update_leftovers(folder);
    });
    // Both are filled only inside on_ready, and state stays null until setup succeeds, which
    // on_activate checks. They live on this frame and the lambdas capture them by reference; the
    // frame stays alive because the function only leaves through _Exit.
    std::unique_ptr<desktop::Window> window;
    std::unique_ptr<AppState> state;

    auto on_ready = [&] {
        window = desktop::Window::create(
            application.gtk_application(), context.config.main_window(),
            desktop::PageParts{.assets = assets,
                               .policy = context.config.content_security_policy,
                               .grant = context.grant,
                               .commands = commands,
                               .workers = workers,
                               .icon = context.default_window_icon,
                               .developer_tools = kDeveloperTools});
        // The shell must know the window before setup runs, because setup may show it.
        shell.set_window(window.get());
        auto made = setup_app(Launch{.identifier = context.config.identifier,
                                     .arguments = arguments,
                                     .services = {.events = shell,
                                                  .shell = shell,
                                                  .opener = opener,
                                                  .login_item = login_item,
                                                  .keychain = keychain,
                                                  .restarter = restarter},
                                     .tray_host = tray_host});
        // A setup failure after the window exists ends the process with status 1.
        if (!made) {
            std::fprintf(stderr, "error while setting up the uploader: %s\n", made.error().c_str());
            std::exit(1);
        }
        state = std::move(*made);
        // Commands are registered only once state exists, because they are bound to it.
        register_commands(commands, *state, pending_update);
        // Returning true keeps the window alive but hidden; returning false lets it close as
        // usual.
        window->on_close_request([&] {
            if (!closes_to_tray(*state)) {
                return false;
            }
            window->hide();
            return true;
        });
    };
    // The first activation is this launch's own; later ones are the desktop's activate or
    // a second launch handing over.
    bool launched = false;
    auto on_activate = [&] {
        if (!launched) {
            launched = true;
        } else if (state) {
            show_window(*state);
        }
    };
    // Blocks until the application quits.
    const auto status = application.run(argv[0], on_ready, on_activate);
    if (!status) {
        std::fprintf(stderr, "error while starting the uploader: %s\n", status.error().c_str());
        std::fflush(nullptr);
        // _Exit skips destructors and atexit handlers, so buffered output is flushed by hand
        // first.
        std::_Exit(1);
    }
    // Uploads in flight, the periodic tasks and the watcher are abandoned, not awaited:
    // every settings change was saved when it was made.
    std::fflush(nullptr);
    std::_Exit(*status);
}

}  // namespace app

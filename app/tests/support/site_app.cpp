/*
 * Builds an AppState connected to a fake site. Waits return at once, the settings point at the
 * site and at the game folder, the site's token is stored in the keychain and the recorded tray is
 * attached. The destructor removes that token again.
 */
#include "site_app.h"

namespace app::test {

Timings quick_timings(std::chrono::milliseconds sign_in_timeout) {
    Timings timings;
    timings.waits.sleep = [](std::chrono::milliseconds) {};
    timings.sign_in_timeout = sign_in_timeout;
    return timings;
}

// Members start in declaration order, site then app then game, so game can use app's temporary
// game folder.
SiteApp::SiteApp(Timings timings)
    : app(core::Settings{}, nullptr, nullptr, timings), game(app.game.path()) {
    (void)state().update_settings([&](core::Settings& settings) {
        settings.server_url = site.base();
        settings.extra_folders = {game.root().string()};
    });
    (void)app.keychain.store(site.base(), site.token());
    state().set_tray(tray);
}

SiteApp::~SiteApp() {
    sign_out();
}

void SiteApp::sign_out() {
    (void)app.keychain.remove(site.base());
}

std::vector<std::string> SiteApp::requests() const {
    std::vector<std::string> out;
    for (const auto& request : site.requests()) {
        out.push_back(request.method + " " + request.path);
    }
    return out;
}

}  // namespace app::test

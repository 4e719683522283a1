#pragma once
// An application state that talks to a fake site on loopback, with a temporary game folder
// among its folders, the site's token stored in the session's keychain, a tray icon that
// records its tooltips, and no pauses between read attempts or status polls.

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "fake-site/fake_site.h"
#include "game_files.h"

namespace app::test {

// Timings for tests: nothing sleeps, and a sign-in waits `sign_in_timeout`.
Timings quick_timings(std::chrono::milliseconds sign_in_timeout = std::chrono::seconds(20));

struct SiteApp {
    fake::FakeSite site;
    AppFixture app;
    GameFiles game;
    std::shared_ptr<RecordedTray> tray = std::make_shared<RecordedTray>();

    explicit SiteApp(Timings timings = quick_timings());
    ~SiteApp();  // forgets the sign-in kept in the keychain

    AppState& state() { return *app.state; }
    void sign_out();
    // The requests the site got, as "METHOD /path".
    std::vector<std::string> requests() const;
};

}  // namespace app::test

// The page in the application's real window: the real bridge and commands on an application
// state that talks to the fake site, with a temporary game folder. Each state the user
// reaches is saved as a screenshot in the build folder (page-*.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app-web/context.h"
#include "app/command_handler.h"
#include "app/tray.h"
#include "app/updates.h"
#include "app_fixture.h"
#include "desktop/window.h"
#include "fake-site/fake_site.h"
#include "window_support.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kInstall = "0123456789abcdef0123456789abcdef";

// A character's stats file with two play sessions, and the account's core file, as the game
// writes them below a game folder.
std::string write_character(const fs::path& game_folder) {
    const fs::path account = game_folder / "_retail_" / "WTF" / "Account" / "ACC1";
    write_file(account / "SavedVariables" / "Orvane.lua",
               "OrvaneCoreDB = { installID = \"" + std::string(kInstall) + "\" }\n");
    const fs::path stats = account / "Silvermoon" / "Ayla" / "SavedVariables" / "Orvane_Stats.lua";
    write_file(stats,
               "OrvaneStatsCharDB = {\n  schema = 2,\n  character = { guid = \"Player-1-0A\", "
               "firstName = \"Ayla\", realm = \"Silvermoon\", game = \"retail\" },\n"
               "  sessions = { { startTime = 100 }, { startTime = 200 }, },\n}\n");
    return stats.string();
}

// A JavaScript string literal of `text`.
std::string quoted(std::string_view text) {
    return json(text).dump();
}

// Saves what the web view shows, the whole document, as a PNG file.
bool save_screenshot(WebKitWebView* view, const fs::path& file) {
    struct Shot {
        cairo_surface_t* surface = nullptr;
        bool done = false;
    } shot;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* shot = static_cast<Shot*>(data);
            shot->surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            shot->done = true;
        },
        &shot);
    if (!desktop::test::pump_until([&] { return shot.done; }) || shot.surface == nullptr) {
        return false;
    }
    fs::create_directories(file.parent_path());
    const bool saved =
        cairo_surface_write_to_png(shot.surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(shot.surface);
    return saved;
}

// The folder chooser the page opened, when it is on screen.
GtkFileChooser* open_folder_chooser() {
    GtkFileChooser* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
            gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            found = GTK_FILE_CHOOSER(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

class PageInApp : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        game_folder_ = app_.game.path();
        write_character(game_folder_);
        site_.set_pending_answers(0);
        ASSERT_TRUE(app_.state->update_settings([&](core::Settings& settings) {
            settings.server_url = site_.base();
            settings.extra_folders = {game_folder_.string()};
        }));
        ASSERT_TRUE(app_.keychain.store(site_.base(), site_.token()));
        app_.state->set_tray(tray_);
        register_commands(commands_, *app_.state, pending_update_);
    }

    void TearDown() override { (void)app_.keychain.remove(site_.base()); }

    // Opens the window on the page and waits until the page has listed the found files.
    void open_window() {
        window_ = desktop::Window::create(
            nullptr, context_.config.main_window(),
            desktop::PageParts{.assets = assets_,
                               .policy = context_.config.content_security_policy,
                               .grant = context_.grant,
                               .commands = commands_,
                               .workers = workers_,
                               .icon = context_.default_window_icon,
                               .developer_tools = false});
        desktop::test::record_page_problems(window_->web_view());
        webkit_web_view_reload(window_->web_view());
        ASSERT_TRUE(desktop::test::wait_for_load(window_->web_view()));
        window_->show();
        wait_for("document.querySelector('#files .file') !== null");
    }

    json js(std::string_view body) {
        auto value = desktop::test::run_js(window_->web_view(), body);
        EXPECT_TRUE(value) << value.error() << "\n" << body;
        return value.value_or(json("<failed>"));
    }

    // Waits until the page's `condition` (an expression) holds.
    void wait_for(const std::string& condition) {
        EXPECT_TRUE(desktop::test::pump_until(
            [&] { return js("return Boolean(" + condition + ");") == json(true); }, 30s))
            << condition;
    }

    void click(std::string_view selector) {
        js("document.querySelector(" + quoted(selector) + ").click(); return null;");
    }

    std::string text(std::string_view selector) {
        json value = js("const e = document.querySelector(" + quoted(selector) +
                        "); return e ? e.textContent : null;");
        return value.is_string() ? value.get<std::string>() : "<none>";
    }

    void screenshot(const std::string& name) {
        desktop::test::pump_for(300ms);
        EXPECT_TRUE(save_screenshot(window_->web_view(),
                                    fs::path(SCREENSHOT_DIR) / ("page-" + name + ".png")));
    }

    void expect_no_problems() { EXPECT_EQ(js("return window.__problems;"), json::array()); }

    fake::FakeSite site_;
    AppFixture app_;
    fs::path game_folder_;
    std::shared_ptr<RecordedTray> tray_ = std::make_shared<RecordedTray>();
    web::Context context_ = web::build_context();
    desktop::AssetMap assets_{context_.assets};
    desktop::Commands commands_;
    desktop::WorkerPool workers_{2};
    PendingUpdate pending_update_;
    std::unique_ptr<desktop::Window> window_;
};

TEST_F(PageInApp, SwitchingAutomaticUploadMovesTheTrayCheckMark) {
    open_window();
    EXPECT_NE(tray_->checked(tray::kAutoUpload), std::optional(true));
    click("#auto-upload");
    EXPECT_TRUE(
        desktop::test::pump_until([&] { return tray_->checked(tray::kAutoUpload) == true; }));
    wait_for("!document.getElementById('tray-hint').hidden");
    EXPECT_TRUE(app_.state->settings().auto_upload);
    screenshot("auto-upload-on");

    click("#auto-upload");
    EXPECT_TRUE(
        desktop::test::pump_until([&] { return tray_->checked(tray::kAutoUpload) == false; }));
    wait_for("document.getElementById('tray-hint').hidden");
}

TEST_F(PageInApp, AddsAndRemovesAFolderChosenInTheFolderChooser) {
    const fs::path chosen = app_.config.path() / "Other <WoW> & \"Games\"";
    fs::create_directories(chosen);
    open_window();
    js("document.querySelector('details').open = true; return null;");

    click("#add-folder");
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(desktop::test::pump_until([&] { return (chooser = open_folder_chooser()); }));
    gtk_file_chooser_set_current_folder(chooser, chosen.c_str());
    desktop::test::pump_for(500ms);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);

    wait_for("document.querySelectorAll('#extra-folders .folder').length === 2");
    EXPECT_EQ(text("#extra-folders .folder:last-child span"), chosen.string());
    screenshot("folder-added");

    js("document.querySelector('#extra-folders .folder:last-child button').click(); return null;");
    wait_for("document.querySelectorAll('#extra-folders .folder').length === 1");
    EXPECT_EQ(app_.state->settings().extra_folders,
              (std::vector<std::string>{game_folder_.string()}));
}

}  // namespace
}  // namespace app::test

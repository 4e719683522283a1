// The page in the application's real window: the real bridge and commands on an application
// state that talks to the fake site, with a temporary game folder. Each state the user
// reaches is saved as a screenshot in the build folder (page-*.png).
#include <gtest/gtest.h>

#include <httplib.h>

#include <boost/url/parse.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app-web/context.h"
#include "app/command_handler.h"
#include "app/tray.h"
#include "app/updates.h"
#include "desktop/window.h"
#include "site_app.h"
#include "window_support.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kInstall = "0123456789abcdef0123456789abcdef";

// A JavaScript string literal of `text`.
std::string quoted(std::string_view text) {
    // Serialising through nlohmann adds the surrounding double quotes and escapes quotes,
    // backslashes and control characters, so any selector splices into the script as one string
    // literal.
    return json(text).dump();
}

// Saves what the web view shows, the whole document, as a PNG file.
bool save_screenshot(WebKitWebView* view, const fs::path& file) {
    // The snapshot finishes asynchronously: the callback fills this struct through the user-data
    // pointer, and done ends the pump loop below.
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
    // A timeout and a null surface both return false before any folder or file is created.
    if (!desktop::test::pump_until([&] { return shot.done; }) || shot.surface == nullptr) {
        return false;
    }
    // On a fresh build the screenshot folder may not exist yet.
    fs::create_directories(file.parent_path());
    const bool saved =
        cairo_surface_write_to_png(shot.surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    // The surface from the finish call is released whether or not the PNG write succeeded.
    cairo_surface_destroy(shot.surface);
    return saved;
}

// The folder chooser the page opened, when it is on screen.
GtkFileChooser* open_folder_chooser() {
    GtkFileChooser* found = nullptr;
    // GTK returns a new list without taking references on the windows, so only the list itself is
    // freed below.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        // Only a visible chooser dialog counts; if several are visible, the last one in the list
        // is returned.
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
            gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            found = GTK_FILE_CHOOSER(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

// Splits an absolute address's query into key and value. An unparsable address gives an empty map,
// and a repeated key keeps its first value because emplace doesn't overwrite. For example,
// ...?port=5000&state=abc gives port 5000 and state abc.
std::map<std::string, std::string> query_of(const std::string& address) {
    std::map<std::string, std::string> out;
    if (auto url = boost::urls::parse_absolute_uri(address)) {
        for (auto param : url->params()) {
            out.emplace(param.key, param.value);
        }
    }
    return out;
}

class PageInApp : public ::testing::Test {
  protected:
    // GTK is initialised once for the whole suite; without a display, every test fails here.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        // One retail account, ACC1, holding the character Ayla on Silvermoon, gives the page
        // exactly one file and one character to show.
        s_.game.stats("_retail_", "ACC1", "Silvermoon", "Ayla",
                      stats_text("Player-1-0A", {100, 200}));
        s_.game.core("_retail_", "ACC1", core_text(kInstall));
        s_.site.set_pending_answers(0);
        // The commands are registered before any window exists, so the page's first calls already
        // reach the real handlers over s_'s state.
        register_commands(commands_, s_.state(), pending_update_);
    }

    // Opens the window on the page and waits until the page has read the preview.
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
        // Reloading after the problem recording is attached means the page is loaded again while
        // the recording is in place; wait_for_load then blocks until that load ends.
        webkit_web_view_reload(window_->web_view());
        ASSERT_TRUE(desktop::test::wait_for_load(window_->web_view()));
        window_->show();
        // While the game files are read, #files says "Reading files". A .file entry that exists
        // without that text means the preview has arrived.
        wait_for(
            "document.querySelector('#files .file') !== null && "
            "!document.getElementById('files').textContent.includes('Reading files')");
    }

    // Runs body as a function in the page and returns its result. A failure is reported together
    // with the script and becomes the string "<failed>", so comparisons with true or with an array
    // then fail.
    json js(std::string_view body) {
        auto value = desktop::test::run_js(window_->web_view(), body);
        EXPECT_TRUE(value) << value.error() << "\n" << body;
        return value.value_or(json("<failed>"));
    }

    // Waits until the page's `condition` (an expression) holds.
    void wait_for(const std::string& condition) {
        // Each poll evaluates the condition in the page again. Boolean() makes any truthy value
        // count, and the wait gives up after 30 seconds.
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
        // A short pause lets the page finish drawing before the snapshot is taken.
        desktop::test::pump_for(300ms);
        EXPECT_TRUE(save_screenshot(window_->web_view(),
                                    fs::path(SCREENSHOT_DIR) / ("page-" + name + ".png")));
    }

    // Passes only when the page's recorded problems are an empty array.
    void expect_no_problems() { EXPECT_EQ(js("return window.__problems;"), json::array()); }

    SiteApp s_;
    web::Context context_ = web::build_context();
    // context_ is declared before assets_, so build_context has already run when assets_ is built
    // from its assets.
    desktop::AssetMap assets_{context_.assets};
    desktop::Commands commands_;
    desktop::WorkerPool workers_{2};
    PendingUpdate pending_update_;
    // Declared last, so it is destroyed first, before the workers, commands and state the window
    // uses.
    std::unique_ptr<desktop::Window> window_;
};

TEST_F(PageInApp, ShowsTheCharactersOfTheFoundFiles) {
    open_window();
    EXPECT_EQ(text("#files .file-title"), "Retail · ACC1");
    EXPECT_EQ(text("#files .char-toggle > span:nth-child(2)"), "Ayla Silvermoon");
    EXPECT_EQ(text("#files .char-head .count"), "2 new sessions");
    EXPECT_EQ(text("#files [data-upload]"), "Upload");
    EXPECT_EQ(text("#account span"), s_.site.battletag());
    screenshot("characters");
    expect_no_problems();
}

TEST_F(PageInApp, SignsInThroughTheBrowser) {
    s_.sign_out();
    // The battletag holds <, &, > and quotes, so the checks below see it shown as text, not as
    // markup.
    s_.site.set_account("token-7", "Ayla <&> \"Quick\"#1234");
    open_window();
    EXPECT_EQ(text("#account"), "Sign in with Battle.net");
    EXPECT_TRUE(js("return document.querySelector('[data-upload]').disabled;") == json(true));

    click("#sign-in-button");
    wait_for("!document.getElementById('sign-in').hidden");
    screenshot("sign-in-waiting");
    ASSERT_EQ(s_.app.desktop.opened.size(), 1u);
    // The sign-in click made the app ask the fake desktop to open exactly one address. Its query
    // carries the listener's port and the state that the callback must send back.
    auto query = query_of(s_.app.desktop.opened[0]);
    EXPECT_EQ(js("return document.getElementById('sign-in-copy').dataset.url;"),
              json(s_.app.desktop.opened[0]));

    // The test is the browser: the site sends it back to the listener with a code.
    httplib::Client browser("127.0.0.1", std::stoi(query.at("port")));
    browser.set_read_timeout(10s);
    // Sends the state from the address back unchanged, together with a code, as the site's
    // redirect would.
    auto landed = browser.Get("/callback?code=c0de&state=" + query.at("state"));
    ASSERT_TRUE(landed);

    wait_for("document.getElementById('message').className === 'good'");
    EXPECT_EQ(text("#message"), "Signed in as Ayla <&> \"Quick\"#1234.");
    wait_for("document.querySelector('#account span') !== null");
    EXPECT_EQ(text("#account span"), "Ayla <&> \"Quick\"#1234");
    wait_for("document.getElementById('sign-in').hidden");
    screenshot("signed-in");
    expect_no_problems();
}

TEST_F(PageInApp, UploadsAGroupAndShowsTheSummary) {
    open_window();
    click("#files [data-upload]");
    wait_for("document.getElementById('message').className === 'good'");
    EXPECT_EQ(text("#message"),
              "Uploaded Stats for 1 character: 2 new sessions sent. See it on the site.");
    EXPECT_EQ(s_.site.uploads("/uploads").size(), 1u);
    // The file's last-upload time stops ending with "never" once the upload is recorded.
    wait_for("!document.querySelector('#files .file-head .muted').textContent.endsWith('never')");
    screenshot("upload-summary");
    expect_no_problems();
}

TEST_F(PageInApp, SwitchingAutomaticUploadMovesTheTrayCheckMark) {
    open_window();
    // Comparing with optional(true) also passes when the tray has no value for this mark yet.
    EXPECT_NE(s_.tray->checked(tray::kAutoUpload), std::optional(true));
    click("#auto-upload");
    // The tray follows the setting asynchronously, so the test pumps the loop until the mark
    // changes.
    EXPECT_TRUE(
        desktop::test::pump_until([&] { return s_.tray->checked(tray::kAutoUpload) == true; }));
    wait_for("!document.getElementById('tray-hint').hidden");
    EXPECT_TRUE(s_.state().settings().auto_upload);
    screenshot("auto-upload-on");

    click("#auto-upload");
    EXPECT_TRUE(
        desktop::test::pump_until([&] { return s_.tray->checked(tray::kAutoUpload) == false; }));
    wait_for("document.getElementById('tray-hint').hidden");
    expect_no_problems();
}

TEST_F(PageInApp, AddsAndRemovesAFolderChosenInTheFolderChooser) {
    // The folder name holds <, &, > and quotes, so the folder list must show the path as plain
    // text.
    const fs::path chosen = s_.app.config.path() / "Other <WoW> & \"Games\"";
    fs::create_directories(chosen);
    open_window();
    // Opens the first details element on the page before the add button is clicked.
    js("document.querySelector('details').open = true; return null;");

    click("#add-folder");
    GtkFileChooser* chooser = nullptr;
    // The dialog appears only through the main loop, so the test pumps until a visible chooser
    // exists; the assignment inside the lambda keeps it.
    ASSERT_TRUE(desktop::test::pump_until([&] { return (chooser = open_folder_chooser()); }));
    gtk_file_chooser_set_current_folder(chooser, chosen.c_str());
    // Gives the chooser time to move to the folder before the dialog is accepted.
    desktop::test::pump_for(500ms);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);

    // Two entries: the game root from SetUp and the chosen folder.
    wait_for("document.querySelectorAll('#extra-folders .folder').length === 2");
    EXPECT_EQ(text("#extra-folders .folder:last-child span"), chosen.string());
    screenshot("folder-added");

    js("document.querySelector('#extra-folders .folder:last-child button').click(); return null;");
    wait_for("document.querySelectorAll('#extra-folders .folder').length === 1");
    // Removing the last entry leaves only the game root in the saved settings.
    EXPECT_EQ(s_.state().settings().extra_folders,
              (std::vector<std::string>{s_.game.root().string()}));
    expect_no_problems();
}

}  // namespace
}  // namespace app::test

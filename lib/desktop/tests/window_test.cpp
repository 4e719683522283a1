// The window, its page and the page's bridge, on a real display (the tests run under Xvfb).
#include "desktop/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "desktop/asset_map.h"
#include "window_support.h"

namespace desktop::test {
// Supplies the embedded assets that the tests' windows serve, including index.html and plain.html.
desktop::EmbeddedAssets window_test_page();
}

namespace desktop {
namespace {

using nlohmann::json;
using test::pump_for;
using test::pump_until;
using test::run_js;
using namespace std::chrono_literals;

// Starts hidden and resizable. The 480 by 480 least size is what the resize test expects to be
// clamped to, and an empty background means no background colour.
const WindowConfig kConfig{.label = "main",
                           .title = "Bridge test",
                           .url = "index.html",
                           .width = 760,
                           .height = 700,
                           .min_width = 480,
                           .min_height = 480,
                           .center = false,
                           .resizable = true,
                           .visible = false,
                           .background = ""};

// Grants the "main" window only listen, unlisten and open-dialog. Every other operation must be
// refused.
const Grant kGrant{"main",
                   {std::string(operation::kEventListen), std::string(operation::kEventUnlisten),
                    std::string(operation::kDialogOpen)}};

class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        // Sleeps for the given number of milliseconds on a worker, then answers the same text, so
        // the order of answers shows which call finished first.
        commands.add({"echo_after",
                      {{"value", ArgType::String}},
                      RunsOn::Worker,
                      [](const json& args) -> CommandResult {
                          std::string value = args["value"];
                          std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
                          return value;
                      }});
        // Answers whether the calling thread owns the default main context, which is how the tests
        // tell main-thread commands from worker commands.
        commands.add({"where", {}, RunsOn::Main, [](const json&) -> CommandResult {
                          return g_main_context_is_owner(g_main_context_default()) ? "main"
                                                                                   : "elsewhere";
                      }});
        commands.add({"where_async", {}, RunsOn::Worker, [](const json&) -> CommandResult {
                          return g_main_context_is_owner(g_main_context_default()) ? "main"
                                                                                   : "worker";
                      }});
        // Always fails, and counts each run. The count shows whether a call got past argument
        // checking and reached a body.
        commands.add({"add_folder",
                      {{"path", ArgType::String}},
                      RunsOn::Main,
                      [this](const json&) -> CommandResult {
                          ++bodies_run;
                          return std::unexpected(std::string("Couldn't save settings: disk full"));
                      }});
    }

    std::unique_ptr<Window> open(Grant grant = kGrant, WindowConfig config = kConfig) {
        auto window = Window::create(nullptr, config,
                                     PageParts{.assets = assets,
                                               .policy = "default-src 'self'",
                                               .grant = std::move(grant),
                                               .commands = commands,
                                               .workers = workers,
                                               .icon = std::nullopt,
                                               .developer_tools = false});
        // The recorder script is added only after the window has started its first load, so the
        // reload makes the recorded document the one the test uses. wait_for_load skips the
        // cancelled first load for this reason.
        test::record_page_problems(window->web_view());
        webkit_web_view_reload(window->web_view());
        EXPECT_TRUE(test::wait_for_load(window->web_view()));
        return window;
    }

    // Posts a raw call, as a page could without the client library.
    std::expected<json, std::string> raw_call(Window& window, const std::string& kind,
                                              const std::string& name) {
        // Posts straight to the desktop message handler and parses its text reply, bypassing the
        // page's client library.
        return run_js(window.web_view(),
                      "return JSON.parse(await window.webkit.messageHandlers.desktop.postMessage("
                      "JSON.stringify({kind: '" +
                          kind + "', name: '" + name + "', args: {}})));");
    }

    AssetMap assets{test::window_test_page()};
    Commands commands;
    WorkerPool workers{4};
    std::atomic<int> bodies_run = 0;
};

TEST_F(WindowTest, IsCreatedHiddenWithItsSizesThenShown) {
    auto window = open();
    GtkWindow* gtk = window->gtk_window();
    EXPECT_FALSE(window->visible());
    int width = 0, height = 0;
    gtk_window_get_default_size(gtk, &width, &height);
    EXPECT_EQ(width, 760);
    EXPECT_EQ(height, 700);
    EXPECT_STREQ(gtk_window_get_title(gtk), "Bridge test");
    EXPECT_TRUE(gtk_window_get_resizable(gtk));

    window->show();
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk)); }));
    ASSERT_TRUE(pump_until([&] {
        gtk_window_get_size(gtk, &width, &height);
        return width == 760 && height == 700;
    })) << width
        << 'x' << height;

    // It can't be made smaller than its least size.
    gtk_window_resize(gtk, 200, 300);
    EXPECT_TRUE(pump_until([&] {
        gtk_window_get_size(gtk, &width, &height);
        return width != 760;
    }));
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 480);

    window->hide();
    EXPECT_FALSE(window->visible());
}

// What the frames drawn on the display showed: how many were looked at, and how many held a
// light pixel or a pixel of another colour than the expected one.
struct Frames {
    int seen = 0;
    int light = 0;
    int other = 0;
};

// Inspects one captured frame. A frame counts as light if any pixel has a channel at 0x80 or
// above, and as other if any pixel's packed RGB differs. For example, the pixel (0x20, 0x30, 0x4a)
// packs to 0x20304a and matches, while white counts as both light and other.
void look_at(GdkWindow* window, guint32 expected_rgb, Frames& frames) {
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                   gdk_window_get_height(window));
    // A window that can't be captured yet gives no pixbuf and isn't counted as seen.
    if (pixbuf == nullptr) {
        return;
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    bool light = false;
    bool other = false;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            light = light || std::max({p[0], p[1], p[2]}) >= 0x80;
            other = other || ((guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2]) != expected_rgb;
        }
    }
    g_object_unref(pixbuf);
    ++frames.seen;
    frames.light += light ? 1 : 0;
    frames.other += other ? 1 : 0;
}

TEST_F(WindowTest, ShowsItsBackgroundColourFromItsFirstFrameOn) {
    WindowConfig config = kConfig;
    config.url = "plain.html";  // one flat colour, the same as the background below
    config.background = "#20304a";
    auto window = Window::create(nullptr, config,
                                 PageParts{.assets = assets,
                                           .policy = "default-src 'self'",
                                           .grant = kGrant,
                                           .commands = commands,
                                           .workers = workers,
                                           .icon = std::nullopt,
                                           .developer_tools = false});
    // Stays true once any finished load has been reported.
    bool loaded = false;
    g_signal_connect(window->web_view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         *static_cast<bool*>(data) =
                             *static_cast<bool*>(data) || event == WEBKIT_LOAD_FINISHED;
                     }),
                     &loaded);

    // What the display shows right after the window maps, before anything is drawn in it
    // (the display's own black), and then every frame drawn, before the page has drawn and
    // after: without the background, the toolkit's light grey and the web view's white.
    GtkWidget* widget = GTK_WIDGET(window->gtk_window());
    // Realizing first creates the GdkWindow, so its frame clock can be watched before the first
    // frame is drawn.
    gtk_widget_realize(widget);
    struct Watch {
        GdkWindow* surface;
        Frames frames;
    } watch{gtk_widget_get_window(widget), {}};
    GdkFrameClock* clock = gdk_window_get_frame_clock(watch.surface);
    const gulong painted =
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                             auto& watch = *static_cast<Watch*>(data);
                             look_at(watch.surface, 0x20304a, watch.frames);
                         }),
                         &watch);
    Frames at_map;
    g_signal_connect(
        widget, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) {
            look_at(gtk_widget_get_window(widget), 0x20304a, *static_cast<Frames*>(data));
            return FALSE;
        }),
        &at_map);
    window->show();
    // Waits for the page to load and for the map-time look to have happened exactly once.
    ASSERT_TRUE(pump_until([&] { return loaded && at_map.seen == 1; }));
    const int before_load = watch.frames.seen;
    // Gives up to three more frames after the load, or two seconds, and ignores the result. The
    // checks below only need at least two frames.
    pump_until([&] { return watch.frames.seen >= before_load + 3; }, 2s);
    g_signal_handler_disconnect(clock, painted);

    EXPECT_EQ(at_map.light, 0);
    EXPECT_GE(watch.frames.seen, 2);
    EXPECT_EQ(watch.frames.light, 0) << "of " << watch.frames.seen << " frames";
    EXPECT_EQ(watch.frames.other, 0) << "of " << watch.frames.seen << " frames";
}

TEST_F(WindowTest, ServesThePageWithItsPolicyAndNoProblems) {
    auto window = open();
    WebKitWebView* view = window->web_view();
    // The page is served from the app scheme on localhost, not from a file path.
    EXPECT_STREQ(webkit_web_view_get_uri(view), "app://localhost/index.html");
    // The page's module script runs once the document has been parsed.
    EXPECT_TRUE(pump_until([&] {
        return run_js(view, "return document.getElementById('ready').textContent;") ==
               json("ready");
    }));
    EXPECT_EQ(*run_js(view, "return window.__problems;"), json::array());

    auto served = run_js(view, R"js(
        const response = await fetch('/index.html');
        return [response.headers.get('content-security-policy'),
                response.headers.get('content-type')];)js");
    ASSERT_TRUE(served) << served.error();
    std::string policy = (*served)[0];
    // The served policy extends the configured one with a script-src holding hashes, so only the
    // page's own listed scripts may run.
    EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self' 'sha256-")) << policy;
    EXPECT_EQ((*served)[1], "text/html");

    // The policy is enforced: an inline script is refused and reported.
    auto inline_ran = run_js(view, R"js(
        const script = document.createElement('script');
        script.textContent = 'window.__inline = true;';
        document.body.append(script);
        await new Promise(resolve => setTimeout(resolve, 100));
        return [window.__inline === true, window.__problems.length > 0];)js");
    // The inline script didn't run, and the refusal was recorded as a problem.
    EXPECT_EQ(*inline_ran, json::array({false, true}));
}

TEST_F(WindowTest, CommandsRoundTripAndAsyncAnswersArriveAsTheyFinish) {
    auto window = open();
    // The 400, 200 and 0 ms calls start together. Promise.all keeps call order, while `order`
    // records completion order.
    auto outcome = run_js(window->web_view(), R"js(
        const order = [];
        const calls = ['400', '200', '0'].map(value =>
            desktop.invoke('echo_after', {value}).then(answer => { order.push(answer); return answer; }));
        const answers = await Promise.all(calls);
        return {answers, order,
                main: await desktop.invoke('where'),
                worker: await desktop.invoke('where_async')};)js");
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ((*outcome)["answers"], json::array({"400", "200", "0"}));
    // Reversed order shows worker commands run concurrently and each answer arrives when its own
    // command finishes.
    EXPECT_EQ((*outcome)["order"], json::array({"0", "200", "400"}));
    EXPECT_EQ((*outcome)["main"], "main");
    EXPECT_EQ((*outcome)["worker"], "worker");
}

TEST_F(WindowTest, FailuresReachThePageAsTheirMessageAndBadCallsRunNothing) {
    auto window = open();
    struct Case {
        std::string call;
        std::string message;
    };
    // Only the first call is well formed. The unknown name, the wrong type and the missing key are
    // refused before any body runs.
    const Case cases[] = {
        {"desktop.invoke('add_folder', {path: '/games'})", "Couldn't save settings: disk full"},
        {"desktop.invoke('nope')", "Command nope not found"},
        {"desktop.invoke('add_folder', {path: 5})",
         "invalid args `path` for command `add_folder`: expected a string, got a number"},
        {"desktop.invoke('add_folder')",
         "invalid args `path` for command `add_folder`: command add_folder missing required key "
         "path"},
    };
    for (const Case& c : cases) {
        // The rejection value is the message text itself, so the catch answers it unchanged.
        auto outcome = run_js(window->web_view(), "try { await " + c.call +
                                                      "; return 'resolved'; } catch (message) {"
                                                      " return message; }");
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, c.message) << c.call;
    }
    EXPECT_EQ(bodies_run, 1);  // only the well-formed call ran its body
}

TEST_F(WindowTest, EventsReachEveryListenerAsData) {
    auto window = open();
    WebKitWebView* view = window->web_view();
    // Two listeners on one event and one on another. The first listener's unlisten function is
    // kept in __stop.
    ASSERT_TRUE(run_js(view, R"js(
        window.__seen = [];
        window.__stop = await desktop.listen('auto-upload', e => __seen.push(['a', e.payload]));
        await desktop.listen('auto-upload', e => __seen.push(['b', e.event, e.payload]));
        await desktop.listen('auto-upload-queued', e => __seen.push(['q', e.payload]));)js"));

    // Text that would break out of a script if it were spliced into one.
    const json payload = {{"error", "</script>'\"); alert(1); //\u2028${x}\\"}, {"paths", {"/a"}}};
    window->emit("auto-upload", payload);
    window->emit("auto-upload-queued", 180);
    window->emit("nobody-listens", true);
    // Exactly three entries: the event with no listener adds nothing.
    ASSERT_TRUE(pump_until([&] { return run_js(view, "return __seen.length;") == json(3); }));
    EXPECT_EQ(*run_js(view, "return __seen;"),
              json::array({json::array({"a", payload}), json::array({"b", "auto-upload", payload}),
                           json::array({"q", 180})}));

    // After withdrawing one subscription only the other listener hears the event.
    ASSERT_TRUE(run_js(view, "await __stop(); __seen = [];"));
    window->emit("auto-upload", false);
    ASSERT_TRUE(pump_until([&] { return run_js(view, "return __seen.length;") == json(1); }));
    EXPECT_EQ(*run_js(view, "return __seen;"),
              json::array({json::array({"b", "auto-upload", false})}));
    EXPECT_EQ(*run_js(view, "return window.__problems;"), json::array());
}

TEST_F(WindowTest, AnEventWhosePayloadIsntUtf8IsDropped) {
    auto window = open();
    WebKitWebView* view = window->web_view();
    ASSERT_TRUE(run_js(view, R"js(
        window.__seen = [];
        await desktop.listen('auto-upload', e => __seen.push(e.payload));)js"));

    const nlohmann::ordered_json latin1 = {{"paths", {"/games/caf\xE9/Orvane_Stats.lua"}}};
    const nlohmann::ordered_json utf8 = {{"paths", {"/games/caf\u00e9/Orvane_Stats.lua"}}};
    window->emit("auto-upload", latin1);
    window->emit("auto-upload", utf8);
    // Events arrive in the order they were sent, so the first would be there by now.
    ASSERT_TRUE(
        pump_until([&] { return run_js(view, "return __seen.length > 0;") == json(true); }));
    // Extra time for the dropped event to show up if it were delivered after all.
    pump_for(200ms);
    EXPECT_EQ(*run_js(view, "return __seen;"),
              json::parse(R"([{"paths": ["/games/caf\u00e9/Orvane_Stats.lua"]}])"));
}

// Answers the last visible file-chooser dialog with the given title, or null. g_list_free frees
// only the list, not the windows in it.
GtkFileChooser* find_chooser(const char* title) {
    GtkFileChooser* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0 &&
            gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            found = GTK_FILE_CHOOSER(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

// An empty string when the chooser reports no current folder.
std::string current_folder(GtkFileChooser* chooser) {
    char* folder = gtk_file_chooser_get_current_folder(chooser);
    std::string text = folder ? folder : "";
    g_free(folder);
    return text;
}

TEST_F(WindowTest, TheFolderChooserOpensInTheHomeFolderForFoldersOnlyAndAnswersThePath) {
    auto window = open();
    window->show();
    // A folder per process id, so runs at the same time don't share folders.
    auto root =
        std::filesystem::temp_directory_path() / ("window-test-" + std::to_string(::getpid()));
    const auto folder = root / "games";
    const auto latin1 = root / "caf\xE9";  // a name that isn't UTF-8
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(latin1);
    const char* title = "Choose your World of Warcraft folder";

    // Accepting answers the path, cancelling resolves with a null path, and accepting a non-UTF-8
    // folder rejects with the message shown.
    const struct {
        std::filesystem::path folder;
        bool accept;
        json answer;
    } cases[] = {
        {folder, true, {{"path", folder.string()}}},
        {folder, false, {{"path", nullptr}}},
        {latin1,
         true,
         {{"refused",
           "The folder's path has characters that aren't UTF-8, so the uploader can't use it. "
           "Rename the folder and choose it again."}}},
    };
    for (const auto& c : cases) {
        // A resolved path is stored as {path} and a rejection as {refused}, so the test can tell
        // the two apart.
        ASSERT_TRUE(
            run_js(window->web_view(), "window.__chosen = undefined; desktop.openFolder({title: '" +
                                           std::string(title) +
                                           "'}).then(path => window.__chosen = {path},"
                                           " refused => window.__chosen = {refused});"));
        GtkFileChooser* chooser = nullptr;
        ASSERT_TRUE(pump_until([&] { return (chooser = find_chooser(title)) != nullptr; }));
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        EXPECT_TRUE(pump_until([&] { return current_folder(chooser) == g_get_home_dir(); }, 5s))
            << "opens in the home folder, not at \"Recent\": " << current_folder(chooser);
        // The dialog is driven directly: it is moved to the case's folder, then the test waits
        // until the chooser reports that folder as its selection.
        gtk_file_chooser_set_current_folder(chooser, c.folder.c_str());
        ASSERT_TRUE(pump_until([&] {
            char* current = gtk_file_chooser_get_filename(chooser);
            bool there = current && c.folder == current;
            g_free(current);
            return there;
        }));
        // Answers the dialog as a user would, accepting or cancelling.
        gtk_dialog_response(GTK_DIALOG(chooser),
                            c.accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(pump_until([&] {
            return run_js(window->web_view(), "return window.__chosen !== undefined;") ==
                   json(true);
        }));
        EXPECT_EQ(*run_js(window->web_view(), "return window.__chosen;"), c.answer);
    }
    std::filesystem::remove_all(root);
}

TEST_F(WindowTest, OperationsOutsideTheGrantAreRefusedAndRunNothing) {
    // The same label as the page, but granted only event listening, so opening a dialog is outside
    // the grant.
    Grant without_dialog{"main", {std::string(operation::kEventListen)}};
    auto window = open(without_dialog);
    window->show();
    auto refused = run_js(window->web_view(),
                          "try { await desktop.openFolder({title: 'Refused'}); return 'opened'; }"
                          " catch (message) { return message; }");
    EXPECT_EQ(*refused, "operation `dialog.open` is not allowed in window `main`");
    pump_for(300ms);
    // Waits a moment so that a chooser which opened despite the refusal would be found.
    EXPECT_EQ(find_chooser("Refused"), nullptr);

    for (const char* name : {"window.hide", "dialog.message", "dialog.save", "app.quit",
                             "opener.open_url", "updater.check", "notification.notify"}) {
        auto answer = raw_call(*window, "operation", name);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["error"],
                  "operation `" + std::string(name) + "` is not allowed in window `main`");
    }
    // Still visible, so the refused "window.hide" did nothing.
    EXPECT_TRUE(window->visible());

    // A window with another label is granted nothing, and its bridge answers no command.
    WindowConfig other = kConfig;
    other.label = "other";
    auto second = open(kGrant, other);
    // Even an operation granted to "main" is refused here, because the window's label is "other".
    EXPECT_EQ((*raw_call(*second, "operation", "event.listen"))["error"],
              "The bridge answers only the application's page.");
    EXPECT_EQ((*raw_call(*second, "command", "where"))["error"],
              "The bridge answers only the application's page.");
}

TEST_F(WindowTest, NavigationAwayFromThePageIsRefused) {
    auto window = open();
    WebKitWebView* view = window->web_view();
    ASSERT_TRUE(run_js(view, "window.__marker = 1;"));
    // Each attempt must leave the page in place, not reloaded. Reloading would clear __marker.
    for (const char* away :
         {"location.href = 'https://example.com/';", "location.href = 'about:blank';",
          "window.open('https://example.com/');", "location.href = 'data:text/html,<p>x</p>';"}) {
        ASSERT_TRUE(run_js(view, away));
        pump_for(300ms);
        EXPECT_STREQ(webkit_web_view_get_uri(view), "app://localhost/index.html") << away;
        EXPECT_EQ(*run_js(view, "return window.__marker;"), 1) << away;
    }
    // A load started from the toolkit side, not by the page, is refused the same way.
    webkit_web_view_load_uri(view, "http://127.0.0.1:9/");
    pump_for(300ms);
    EXPECT_STREQ(webkit_web_view_get_uri(view), "app://localhost/index.html");
    EXPECT_EQ(*run_js(view, "return window.__marker;"), 1);
}

TEST_F(WindowTest, AFailedLoadBringsThePageBackAndNoOtherDocumentRunsACommand) {
    auto window = open();
    WebKitWebView* view = window->web_view();
    ASSERT_TRUE(run_js(view, "window.__marker = 1;"));
    ASSERT_TRUE(run_js(view, "location.href = 'app://localhost/missing.html';"));

    // Whatever document shows meanwhile tries a command unless it is our page.
    std::vector<json> other_documents;
    // Polls until our page is back and has been reloaded (__marker gone). Every other document
    // seen meanwhile tries add_folder through the bridge.
    const bool back = pump_until([&] {
        auto probe = run_js(view, R"js(
            const own = location.href === 'app://localhost/index.html' &&
                        document.getElementById('ready') !== null;
            let answer = null;
            if (!own) {
              try {
                answer = JSON.parse(await window.webkit.messageHandlers.desktop.postMessage(
                    JSON.stringify({kind: 'command', name: 'add_folder', args: {path: '/x'}})));
              } catch (error) {
                answer = {thrown: String(error)};
              }
            }
            return {own, reloaded: window.__marker === undefined, href: location.href, answer};)js");
        // A failed probe, for example while a document is being replaced, is recorded and the
        // polling goes on.
        if (!probe) {
            other_documents.push_back(probe.error());
            return false;
        }
        if (!(*probe)["own"].get<bool>()) {
            other_documents.push_back(*probe);
        }
        return (*probe)["own"].get<bool>() && (*probe)["reloaded"].get<bool>();
    });
    EXPECT_TRUE(back) << "our page wasn't shown again";
    // Zero runs means no other document's command reached a body. The first such document is
    // printed to help diagnose a failure.
    EXPECT_EQ(bodies_run, 0) << (other_documents.empty() ? json() : other_documents.front()).dump();
    EXPECT_STREQ(webkit_web_view_get_uri(view), "app://localhost/index.html");
    EXPECT_TRUE(pump_until([&] {
        return run_js(view, "return document.getElementById('ready').textContent;") ==
               json("ready");
    }));
    // The bridge still answers the reloaded page.
    EXPECT_EQ(*run_js(view, "return await desktop.invoke('where');"), "main");
}

}  // namespace
}  // namespace desktop

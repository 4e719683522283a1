// The tray module: its menu, what choosing an entry does and the tooltip's text.
#include <gtest/gtest.h>

#include <chrono>

#include "app/main_commands.h"
#include "app/run.h"
#include "app/tray.h"
#include "app_fixture.h"

namespace app::test {
namespace {

// One tooltip case: the seconds since the last upload, and the text expected after "last upload ".
struct TooltipCase {
    std::uint64_t ago;
    std::string text;
};

// gtest names a failing case with this, for example "60 s ago", instead of a byte dump.
void PrintTo(const TooltipCase& c, std::ostream* out) {
    *out << c.ago << " s ago";
}

class Tooltip : public testing::TestWithParam<TooltipCase> {};

TEST_P(Tooltip, SaysHowLongAgoTheLastUploadWas) {
    const std::uint64_t now = 1'800'000'000;
    EXPECT_EQ(tray::tooltip(now - GetParam().ago, now),
              "Orvane Uploader: last upload " + GetParam().text);
}

// Each pair of cases brackets one boundary. Ages round down, so 59 s is "just now", 119 s is "1
// min ago" and 3,599 s is "59 min ago". Hours start at 3,600 s and days at 86,400 s, and the
// plural starts at 2.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Tooltip,
    testing::Values(TooltipCase{0, "just now"}, TooltipCase{59, "just now"},
                    TooltipCase{60, "1 min ago"}, TooltipCase{119, "1 min ago"},
                    TooltipCase{3'599, "59 min ago"}, TooltipCase{3'600, "1 hour ago"},
                    TooltipCase{7'199, "1 hour ago"}, TooltipCase{7'200, "2 hours ago"},
                    TooltipCase{86'399, "23 hours ago"}, TooltipCase{86'400, "1 day ago"},
                    TooltipCase{172'799, "1 day ago"}, TooltipCase{172'800, "2 days ago"}));

TEST(Tray, TooltipWithoutAnUploadOrWithTheClockSetBack) {
    // With no upload time the tooltip is the bare title, without a colon.
    EXPECT_EQ(tray::tooltip(std::nullopt, 100), "Orvane Uploader");
    // An upload stamped after now (500 against 100) reads "just now" rather than a negative age.
    EXPECT_EQ(tray::tooltip(500, 100), "Orvane Uploader: last upload just now");
}

TEST(Tray, TheNewestOfSeveralUploadsCounts) {
    // show_last_upload takes no time argument, so the ages below are set relative to the wall
    // clock.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    core::Settings settings;
    // /a.lua and /c.lua are days old. Only the newest, /b.lua at 2 h 30 s, decides the text, which
    // is "2 hours ago".
    settings.last_uploaded = {{"/a.lua", static_cast<std::uint64_t>(now - 3 * 86'400)},
                              {"/b.lua", static_cast<std::uint64_t>(now - 2 * 3'600 - 30)},
                              {"/c.lua", static_cast<std::uint64_t>(now - 5 * 86'400)}};
    AppFixture app(settings);
    show_last_upload(*app.state);  // no tray icon: nothing to set, nothing fails
    auto icon = std::make_shared<RecordedTray>();
    app.state->set_tray(icon);
    show_last_upload(*app.state);
    // The tooltip list has a single entry because the first call, made before an icon was
    // attached, set nothing.
    EXPECT_EQ(icon->tooltips, std::vector<std::string>{"Orvane Uploader: last upload 2 hours ago"});
}

TEST(Tray, MenuEntriesInOrder) {
    auto menu = tray::menu(true);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].id, "open");
    EXPECT_EQ(menu[0].text, "Open uploader");
    EXPECT_EQ(menu[1].kind, TrayMenuEntry::Kind::Check);
    EXPECT_EQ(menu[1].id, "auto-upload");
    EXPECT_EQ(menu[1].text, "Upload automatically");
    EXPECT_TRUE(menu[1].checked);
    EXPECT_EQ(menu[2].kind, TrayMenuEntry::Kind::Separator);
    EXPECT_EQ(menu[3].id, "quit");
    EXPECT_EQ(menu[3].text, "Quit");
    // The auto-upload entry's check mark follows the argument to menu.
    EXPECT_FALSE(tray::menu(false)[1].checked);
}

// A host that hands out one recorded icon and keeps the menu handler it was given.
struct RecordedHost : TrayHost {
    std::shared_ptr<RecordedTray> icon = std::make_shared<RecordedTray>();
    std::function<void(std::string_view)> on_menu;
    std::optional<std::string> error;

    // Copies the initial tooltip and the check marks onto the shared icon, then keeps the handler
    // so the test can fire menu choices by id.
    std::expected<std::shared_ptr<TrayIcon>, std::string> create(
        std::string_view tooltip, const std::vector<TrayMenuEntry>& menu,
        std::function<void(std::string_view)> handler) override {
        if (error) {
            return std::unexpected(*error);
        }
        icon->tooltips.emplace_back(tooltip);
        for (const TrayMenuEntry& entry : menu) {
            if (entry.kind == TrayMenuEntry::Kind::Check) {
                icon->checks[entry.id] = entry.checked;
            }
        }
        on_menu = std::move(handler);
        return icon;
    }
};

TEST(Tray, ChoosingEntriesShowsTheWindowTogglesOrQuits) {
    AppFixture app;
    RecordedHost host;
    std::vector<bool> toggles;
    // The third argument is the initial auto-upload state. The callback collects each value that a
    // toggle reports.
    ASSERT_TRUE(tray::create(*app.state, host, false, [&](bool on) { toggles.push_back(on); }));
    EXPECT_EQ(host.icon->tooltips, std::vector<std::string>{"Orvane Uploader"});
    ASSERT_EQ(app.state->tray(), host.icon);

    host.on_menu("open");
    EXPECT_EQ(app.desktop.windows_shown, 1);
    // Before each choice the test sets the mark as a click would leave it, and the reported
    // toggles must match those marks.
    host.icon->checks["auto-upload"] = true;  // the click toggled the mark
    host.on_menu("auto-upload");
    host.icon->checks["auto-upload"] = false;
    host.on_menu("auto-upload");
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
    // An unknown id does nothing; in particular it does not quit.
    host.on_menu("something else");
    EXPECT_EQ(app.desktop.quits, 0);
    host.on_menu("quit");
    EXPECT_EQ(app.desktop.quits, 1);
}

TEST(Tray, AFailedIconLeavesNoTray) {
    AppFixture app;
    RecordedHost host;
    host.error = "no tray host";
    // The host's error is passed back unchanged, and no icon is attached to the state.
    EXPECT_EQ(tray::create(*app.state, host, true, [](bool) {}).error(), "no tray host");
    EXPECT_EQ(app.state->tray(), nullptr);
    // With no tray attached, setting the auto-upload mark has nothing to update.
    tray::set_auto_upload(*app.state, true);  // nothing to set, nothing fails
}

// Closing the window keeps the application only where the user can reach it again.
TEST(Tray, ClosingKeepsTheAppOnlyWhileAHostShowsTheIconAndAutomaticUploadIsOn) {
    core::Settings settings;
    settings.auto_upload = true;
    AppFixture app(settings);
    EXPECT_FALSE(closes_to_tray(*app.state)) << "no tray icon";
    auto icon = std::make_shared<RecordedTray>();
    app.state->set_tray(icon);
    EXPECT_TRUE(closes_to_tray(*app.state));
    // If no host shows the icon, the user can't reopen the window, so closing must quit.
    icon->is_shown = false;  // the tray host went away
    EXPECT_FALSE(closes_to_tray(*app.state));
    icon->is_shown = true;
    // Closing keeps the application only while automatic upload is on, even with a visible icon.
    ASSERT_TRUE(app.state->update_settings([](core::Settings& s) { s.auto_upload = false; }));
    EXPECT_FALSE(closes_to_tray(*app.state));
}

// The page hears each change with the whole background, as get_background would answer it
// then, so the hint matches what closing does.
TEST(Tray, AHostThatComesOrGoesTellsThePageWhatClosingDoesNow) {
    AppFixture app;
    app.desktop.login_enabled = true;
    RecordedHost host;
    ASSERT_TRUE(tray::create(*app.state, host, true, [](bool) {}));
    // create registered a handler for changes in whether a host shows the icon.
    ASSERT_TRUE(host.icon->shown_changed);
    // Creating the icon sends no event; only later changes of shown do.
    EXPECT_TRUE(app.desktop.events.empty());

    for (bool shown : {false, true}) {
        host.icon->is_shown = shown;
        host.icon->shown_changed(shown);
        ASSERT_FALSE(app.desktop.events.empty());
        EXPECT_EQ(app.desktop.events.back().first, "background-changed");
        // The event payload is compared with what get_background_command answers at the same
        // moment, so a fresh query and the event agree.
        EXPECT_EQ(app.desktop.events.back().second, get_background_command(*app.state, {}).value());
        EXPECT_EQ(app.desktop.events.back().second.at("closesToTray"), shown);
        // startAtLogin reflects the login item, which the test enabled before creating the icon.
        EXPECT_EQ(app.desktop.events.back().second.at("startAtLogin"), true);
    }
    // Exactly one event for each of the two changes.
    EXPECT_EQ(app.desktop.events.size(), 2u);
}

// One start: whether it is hidden, what the host wait answers, and how many times the window was
// shown before and after that answer.
struct WindowCase {
    const char* name;
    bool hidden_start;
    std::optional<std::string> host_missing;  // the answer of the wait: none means shown
    int windows_before_answer;
    int windows_after_answer;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class StartWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(StartWindow, IsShownUnlessAHostShowsTheIconWithinTheWaitOfAHiddenStart) {
    const WindowCase& c = GetParam();
    Timings timings;
    timings.tray_host_wait = std::chrono::milliseconds(1234);
    // Custom timings let the test check the exact wait the icon is given.
    AppFixture app({}, nullptr, nullptr, timings);
    auto icon = std::make_shared<RecordedTray>();
    // The icon starts hidden, so no host shows it when decide_window runs.
    icon->is_shown = false;
    app.state->set_tray(icon);

    testing::internal::CaptureStderr();
    decide_window(*app.state, c.hidden_start);
    EXPECT_EQ(app.desktop.windows_shown, c.windows_before_answer);
    // Every start, hidden or shown, asks the icon to wait once, for tray_host_wait.
    ASSERT_EQ(icon->waits.size(), 1u);
    EXPECT_EQ(icon->waits[0].first, std::chrono::milliseconds(1234));
    if (c.host_missing) {
        // An error answer means no host showed the icon within the wait.
        icon->waits[0].second(std::unexpected(*c.host_missing));
    } else {
        icon->waits[0].second({});
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.desktop.windows_shown, c.windows_after_answer);
    // A missing host is reported on stderr as "no tray icon: " followed by the reason, for shown
    // starts as well as hidden ones.
    EXPECT_EQ(errors, c.host_missing ? "no tray icon: " + *c.host_missing + "\n" : "");
}

// Only a hidden start without a host shows the window, and only once the wait has answered. A
// shown start shows it at once, whatever the answer. The lambda names each case by its name field.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartWindow,
    testing::Values(WindowCase{"ShownStartWithAHost", false, std::nullopt, 1, 1},
                    WindowCase{"ShownStartWithoutAHost", false, "no tray host is running", 1, 1},
                    WindowCase{"HiddenStartWithAHostWithinTheWait", true, std::nullopt, 0, 0},
                    WindowCase{"HiddenStartWithoutAHostWithinTheWait", true,
                               "no tray host is running", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tray, WithoutATrayIconTheWindowShowsAtOnce) {
    AppFixture app;
    // With no tray attached, even a hidden start shows the window immediately.
    decide_window(*app.state, true);
    EXPECT_EQ(app.desktop.windows_shown, 1);
}

}  // namespace
}  // namespace app::test

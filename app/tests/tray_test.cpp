// The tray module: its menu, what choosing an entry does and the tooltip's text.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tray.h"
#include "app_fixture.h"

namespace app::test {
namespace {

struct TooltipCase {
    std::uint64_t ago;
    std::string text;
};

void PrintTo(const TooltipCase& c, std::ostream* out) {
    *out << c.ago << " s ago";
}

class Tooltip : public testing::TestWithParam<TooltipCase> {};

TEST_P(Tooltip, SaysHowLongAgoTheLastUploadWas) {
    const std::uint64_t now = 1'800'000'000;
    EXPECT_EQ(tray::tooltip(now - GetParam().ago, now),
              "Orvane Uploader: last upload " + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, Tooltip,
    testing::Values(TooltipCase{0, "just now"}, TooltipCase{59, "just now"},
                    TooltipCase{60, "1 min ago"}, TooltipCase{119, "1 min ago"},
                    TooltipCase{3'599, "59 min ago"}, TooltipCase{3'600, "1 hour ago"},
                    TooltipCase{7'199, "1 hour ago"}, TooltipCase{7'200, "2 hours ago"},
                    TooltipCase{86'399, "23 hours ago"}, TooltipCase{86'400, "1 day ago"},
                    TooltipCase{172'799, "1 day ago"}, TooltipCase{172'800, "2 days ago"}));

TEST(Tray, TooltipWithoutAnUploadOrWithTheClockSetBack) {
    EXPECT_EQ(tray::tooltip(std::nullopt, 100), "Orvane Uploader");
    EXPECT_EQ(tray::tooltip(500, 100), "Orvane Uploader: last upload just now");
}

TEST(Tray, TheNewestOfSeveralUploadsCounts) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    core::Settings settings;
    settings.last_uploaded = {{"/a.lua", static_cast<std::uint64_t>(now - 3 * 86'400)},
                              {"/b.lua", static_cast<std::uint64_t>(now - 2 * 3'600 - 30)},
                              {"/c.lua", static_cast<std::uint64_t>(now - 5 * 86'400)}};
    AppFixture app(settings);
    show_last_upload(*app.state);  // no tray icon: nothing to set, nothing fails
    auto icon = std::make_shared<RecordedTray>();
    app.state->set_tray(icon);
    show_last_upload(*app.state);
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
    EXPECT_FALSE(tray::menu(false)[1].checked);
}

// A host that hands out one recorded icon and keeps the menu handler it was given.
struct RecordedHost : TrayHost {
    std::shared_ptr<RecordedTray> icon = std::make_shared<RecordedTray>();
    std::function<void(std::string_view)> on_menu;
    std::optional<std::string> error;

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
    ASSERT_TRUE(tray::create(*app.state, host, false, [&](bool on) { toggles.push_back(on); }));
    EXPECT_EQ(host.icon->tooltips, std::vector<std::string>{"Orvane Uploader"});
    ASSERT_EQ(app.state->tray(), host.icon);

    host.on_menu("open");
    EXPECT_EQ(app.desktop.windows_shown, 1);
    host.icon->checks["auto-upload"] = true;  // the click toggled the mark
    host.on_menu("auto-upload");
    host.icon->checks["auto-upload"] = false;
    host.on_menu("auto-upload");
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
    host.on_menu("something else");
    EXPECT_EQ(app.desktop.quits, 0);
    host.on_menu("quit");
    EXPECT_EQ(app.desktop.quits, 1);
}

TEST(Tray, AFailedIconLeavesNoTray) {
    AppFixture app;
    RecordedHost host;
    host.error = "no tray host";
    EXPECT_EQ(tray::create(*app.state, host, true, [](bool) {}).error(), "no tray host");
    EXPECT_EQ(app.state->tray(), nullptr);
    tray::set_auto_upload(*app.state, true);  // nothing to set, nothing fails
}

}  // namespace
}  // namespace app::test

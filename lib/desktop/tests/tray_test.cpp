// The tray icon as a tray host sees it over D-Bus: registered with the session's
// StatusNotifierWatcher, its title, and its menu read and clicked through dbusmenu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>

#include "desktop/tray.h"
#include "status_notifier_watcher.h"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using test::DbusMenuEntry;
using test::RegisteredItem;

const std::uint8_t kPixels[4 * 4 * 4] = {};
const Icon kIcon{kPixels, 4, 4};

std::vector<TrayMenuEntry> menu(bool checked) {
    return {{TrayMenuEntry::Kind::Item, "open", "Open uploader", false},
            {TrayMenuEntry::Kind::Check, "auto-upload", "Upload automatically", checked},
            {TrayMenuEntry::Kind::Separator, "", "", false},
            {TrayMenuEntry::Kind::Item, "quit", "Quit", false}};
}

// Runs `work` on another thread while this one serves the tray item's D-Bus calls.
template <class Work>
auto off_main(Work work) {
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(10ms) != std::future_status::ready) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    return result.get();
}

void serve_for(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(5ms);
    }
}

class TrayTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(TrayTest, WithoutATrayHostNoIconIsMade) {
    auto tray = Tray::create("com.orvane.test", kIcon, "Title", menu(false), nullptr);
    ASSERT_FALSE(tray);
    EXPECT_NE(tray.error().find("org.kde.StatusNotifierWatcher"), std::string::npos)
        << tray.error();
}

TEST_F(TrayTest, AHostSeesTheTitleAndTheMenuAndItsClicksReachTheHandler) {
    test::StatusNotifierWatcher watcher;
    std::vector<std::string> chosen;
    std::optional<bool> mark_when_chosen;
    std::unique_ptr<Tray> tray;
    auto made = Tray::create("com.orvane.test", kIcon, "Orvane Uploader", menu(true),
                             [&](std::string_view id) {
                                 chosen.emplace_back(id);
                                 if (id == "auto-upload") {
                                     mark_when_chosen = tray->checked("auto-upload");
                                 }
                             });
    ASSERT_TRUE(made) << made.error();
    tray = std::move(*made);

    auto item = off_main([&] { return watcher.wait_for_item(10s); });
    ASSERT_TRUE(item) << "the item never registered";
    EXPECT_EQ(off_main([&] { return test::item_title(*item); }), "Orvane Uploader");

    tray->set_title("Orvane Uploader: last upload just now");
    serve_for(200ms);
    EXPECT_EQ(off_main([&] { return test::item_title(*item); }),
              "Orvane Uploader: last upload just now");

    std::vector<DbusMenuEntry> entries = off_main([&] { return test::item_menu(*item); });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].label, "Open uploader");
    EXPECT_EQ(entries[0].toggle_type, "");
    EXPECT_EQ(entries[1].label, "Upload automatically");
    EXPECT_EQ(entries[1].toggle_type, "checkmark");
    EXPECT_EQ(entries[1].toggle_state, 1);
    EXPECT_EQ(entries[2].type, "separator");
    EXPECT_EQ(entries[3].label, "Quit");

    off_main([&] { test::click_menu_entry(*item, entries[1].id); });
    serve_for(300ms);
    EXPECT_EQ(chosen, std::vector<std::string>{"auto-upload"});
    EXPECT_EQ(mark_when_chosen, false) << "the click toggles the mark before the handler runs";
    entries = off_main([&] { return test::item_menu(*item); });
    EXPECT_EQ(entries[1].toggle_state, 0);

    tray->set_checked("auto-upload", true);  // from code: no handler call
    serve_for(200ms);
    entries = off_main([&] { return test::item_menu(*item); });
    EXPECT_EQ(entries[1].toggle_state, 1);
    EXPECT_EQ(tray->checked("auto-upload"), true);

    off_main([&] { test::click_menu_entry(*item, entries[0].id); });
    off_main([&] { test::click_menu_entry(*item, entries[3].id); });
    serve_for(300ms);
    EXPECT_EQ(chosen, (std::vector<std::string>{"auto-upload", "open", "quit"}));
}

}  // namespace
}  // namespace desktop

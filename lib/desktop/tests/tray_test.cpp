// The tray icon as a tray host sees it over D-Bus: registered with the session's
// StatusNotifierWatcher whenever one is there (at start, later, again after a restart), its
// properties and title, and its menu read and clicked through dbusmenu.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "busy_cores.h"
#include "desktop/tray.h"
#include "status_notifier_watcher.h"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using test::DbusMenuEntry;
using test::RegisteredItem;
using test::StatusNotifierWatcher;

// A 32 × 32 image whose first pixel is (10, 20, 30, 40) in RGBA.
const std::vector<std::uint8_t> kPixels = [] {
    // All bytes are 255 except the first pixel, so the 32 × 32 × 4 buffer holds 4096 bytes.
    std::vector<std::uint8_t> pixels(32 * 32 * 4, 255);
    pixels[0] = 10;
    pixels[1] = 20;
    pixels[2] = 30;
    pixels[3] = 40;
    return pixels;
}();

// A PNG file of `size` × `size` pixels, each (200, 100, 50, 150) in RGBA.
std::vector<std::uint8_t> png_file(int size) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    // gdk_pixbuf_fill takes the colour packed one byte per channel in RGBA order, and every pixel
    // gets the same value.
    gdk_pixbuf_fill(image, 0xc8643296u);
    gchar* bytes = nullptr;
    gsize length = 0;
    // EXPECT rather than ASSERT, because this helper returns a value; on failure it returns
    // whatever bytes there are.
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(image, &bytes, &length, "png", nullptr, nullptr));
    std::vector<std::uint8_t> file(bytes, bytes + length);
    g_free(bytes);
    g_object_unref(image);
    return file;
}

const std::vector<std::uint8_t> kPng48 = png_file(48), kPng64 = png_file(64),
                                kPng128 = png_file(128), kPng256 = png_file(256);
// The spans view vectors with static storage, so kImage stays valid for the whole run.
const std::span<const std::uint8_t> kPngs[] = {kPng48, kPng64, kPng128, kPng256};
const TrayImage kImage{"com.orvane.tray-test", {kPixels, 32, 32}, kPngs};

// Four entries in a fixed order: the test indexes the layout by position. `checked` sets the check
// entry's initial state.
std::vector<TrayMenuEntry> menu(bool checked) {
    return {{TrayMenuEntry::Kind::Item, "open", "Open uploader", false},
            {TrayMenuEntry::Kind::Check, "auto-upload", "Upload automatically", checked},
            {TrayMenuEntry::Kind::Separator, "", "", false},
            {TrayMenuEntry::Kind::Item, "quit", "Quit", false}};
}

// Runs `work` on another thread while this one serves the tray item's D-Bus calls.
template <class Work>
auto off_main(Work work) {
    // The helpers block until the tray replies, and the tray answers only when this thread
    // iterates its default context. The work therefore runs elsewhere while this loop keeps
    // dispatching; without it both sides would wait until the call times out.
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(5ms) != std::future_status::ready) {
        // Drains every pending event without blocking, then rechecks the future after at most 5
        // ms.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // get() rethrows anything `work` threw, such as a helper's runtime_error.
    return result.get();
}

// Serves the main loop until `done` holds or the time is up; answers whether it held.
bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // `done` is checked first, so a condition that already holds returns true without any
    // iteration.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void serve_for(std::chrono::milliseconds time) {
    // The condition never holds, so this always serves the full time, and the false result is
    // ignored.
    serve_until([] { return false; }, time);
}

std::unique_ptr<Tray> make_tray(Tray::MenuHandler on_menu = nullptr,
                                const TrayImage& image = kImage) {
    auto made =
        Tray::create("com.orvane.test", image, "Orvane Uploader", menu(true), std::move(on_menu));
    // The creation error is printed, and the null result lets callers stop with ASSERT_TRUE.
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : nullptr;
}

// What `when_shown` answered, once it has.
struct ShownAnswer {
    std::optional<std::expected<void, std::string>> answer;
    Tray::ShownHandler handler() {
        // The handler captures this, so the ShownAnswer must stay alive as long as the tray may
        // still call it.
        return [this](std::expected<void, std::string> shown) { answer = std::move(shown); };
    }
};

TEST(TrayTest, AHostSeesTheItemItsTitleAndItsMenuAndItsClicksReachTheHandler) {
    StatusNotifierWatcher watcher;
    std::vector<std::string> chosen;
    std::optional<bool> mark_when_chosen;
    std::unique_ptr<Tray> tray;
    // The handler reads `tray` through the reference, which is assigned before any click is
    // served.
    tray = make_tray([&](std::string_view id) {
        chosen.emplace_back(id);
        if (id == "auto-upload") {
            // Records the check state as the handler sees it, for comparison after the click.
            mark_when_chosen = tray->checked("auto-upload");
        }
    });
    ASSERT_TRUE(tray);

    // Registration needs this thread's loop, so the wait runs in off_main while the loop is served
    // here.
    auto item = off_main([&] { return watcher.wait_for_item(20s); });
    ASSERT_TRUE(item) << "the item never registered";
    ASSERT_TRUE(serve_until([&] { return tray->shown(); }));

    test::ItemProperties properties = off_main([&] { return test::item_properties(*item); });
    EXPECT_EQ(properties.id, "com.orvane.test");
    EXPECT_EQ(properties.category, "ApplicationStatus");
    EXPECT_EQ(properties.status, "Active");
    EXPECT_EQ(properties.title, "Orvane Uploader");
    EXPECT_EQ(properties.tooltip_title, "Orvane Uploader");
    EXPECT_TRUE(properties.item_is_menu) << "hosts open the menu on a left click too";
    EXPECT_EQ(properties.menu, "/MenuBar");
    std::vector<int> sizes;
    for (const test::Pixmap& pixmap : properties.pixmaps) {
        sizes.push_back(pixmap.width);
        EXPECT_EQ(pixmap.height, pixmap.width);
        // The size is checked first so that reading four bytes from the start stays in range; a 32
        // × 32 pixmap needs 4096 bytes.
        ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(pixmap.width * pixmap.height * 4));
        // Pixmaps are ARGB in network byte order.
        const std::vector<std::uint8_t> first(pixmap.argb.begin(), pixmap.argb.begin() + 4);
        if (pixmap.width == 32) {
            // The RGBA pixel (10, 20, 30, 40) reordered to ARGB gives 40, 10, 20, 30.
            EXPECT_EQ(first, (std::vector<std::uint8_t>{40, 10, 20, 30}));
        } else if (pixmap.width > 32) {
            EXPECT_EQ(first, (std::vector<std::uint8_t>{150, 200, 100, 50})) << pixmap.width;
            // The PNG images are uniform, so the first and last pixels must match.
            EXPECT_TRUE(std::ranges::equal(first, std::span(pixmap.argb).last(4)));
        }
    }
    // Includes 16, 22 and 24, sizes that were not supplied, which the test expects the tray to
    // produce.
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}))
        << "what panels draw, from the smallest";

    tray->set_title("Orvane Uploader: last upload just now");
    // A zero timeout makes each check non-blocking, so serve_until keeps the loop running until
    // the second signal arrives.
    serve_until([&] { return watcher.wait_for_item_signal("NewToolTip", 0ms); });
    properties = off_main([&] { return test::item_properties(*item); });
    EXPECT_EQ(properties.title, "Orvane Uploader: last upload just now");
    EXPECT_EQ(properties.tooltip_title, "Orvane Uploader: last upload just now");
    // The list is exact, so any other item signal sent since the watcher started fails this check.
    EXPECT_EQ(watcher.item_signals(), (std::vector<std::string>{"NewTitle", "NewToolTip"}))
        << "hosts read the title and tooltip again on these signals";

    std::vector<DbusMenuEntry> entries = off_main([&] { return test::item_menu(*item); });
    // Asserted before the entries are indexed.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].label, "Open uploader");
    EXPECT_EQ(entries[0].toggle_type, "");
    EXPECT_EQ(entries[1].label, "Upload automatically");
    EXPECT_EQ(entries[1].toggle_type, "checkmark");
    // The state is 1 because the menu was created with menu(true).
    EXPECT_EQ(entries[1].toggle_state, 1);
    EXPECT_EQ(entries[2].type, "separator");
    EXPECT_EQ(entries[3].label, "Quit");
    for (const DbusMenuEntry& entry : entries) {
        EXPECT_TRUE(entry.enabled);
    }

    off_main([&] { test::click_menu_entry(*item, entries[1].id); });
    serve_until([&] { return !chosen.empty(); });
    EXPECT_EQ(chosen, std::vector<std::string>{"auto-upload"});
    // The handler saw false, so the click flipped the mark from true before the handler ran.
    EXPECT_EQ(mark_when_chosen, false) << "the click toggles the mark before the handler runs";
    entries = off_main([&] { return test::item_menu(*item); });
    EXPECT_EQ(entries[1].toggle_state, 0);

    // chosen still holds one entry afterwards, which confirms no handler call.
    tray->set_checked("auto-upload", true);  // from code: no handler call
    // Gives the tray's pending work time to run before the layout is read again.
    serve_for(100ms);
    entries = off_main([&] { return test::item_menu(*item); });
    EXPECT_EQ(entries[1].toggle_state, 1);
    EXPECT_EQ(tray->checked("auto-upload"), true);
    // A plain item has no check state, so checked() answers nullopt.
    EXPECT_EQ(tray->checked("open"), std::nullopt);

    off_main([&] { test::click_menu_entry(*item, entries[0].id); });
    // Hosts built on libdbusmenu send their clicks as a group; an unknown entry is refused.
    EXPECT_EQ(off_main([&] {
                  // 99 is no entry of this menu, so only it is refused while the Quit click goes
                  // through.
                  return test::click_menu_entries(*item, {entries[3].id, 99});
              }),
              std::vector<int>{99});
    // Three choices in total: auto-upload from before, then open and quit.
    serve_until([&] { return chosen.size() == 3; });
    EXPECT_EQ(chosen, (std::vector<std::string>{"auto-upload", "open", "quit"}));
}

TEST(TrayTest, WithoutAHostTheItemWaitsAndRegistersWithTheFirstThatAppears) {
    std::unique_ptr<Tray> tray = make_tray();
    ASSERT_TRUE(tray) << "no host at start is no reason to go without an item";
    // served_item finds the item by pid alone, which shows it is exported even with no watcher.
    EXPECT_TRUE(off_main([] { return test::served_item(getpid(), 20s); }));

    ShownAnswer early;
    // With no watcher, the 200 ms wait runs out and the error names the missing watcher.
    tray->when_shown(200ms, early.handler());
    ASSERT_TRUE(serve_until([&] { return early.answer.has_value(); }));
    ASSERT_FALSE(*early.answer);
    EXPECT_NE(early.answer->error().find("org.kde.StatusNotifierWatcher"), std::string::npos)
        << early.answer->error();
    EXPECT_FALSE(tray->shown());

    StatusNotifierWatcher watcher;
    // The watcher that appears later receives the registration without any further call on the
    // tray.
    EXPECT_TRUE(off_main([&] { return watcher.wait_for_item(20s); }));
    EXPECT_TRUE(serve_until([&] { return tray->shown(); }));
}

struct WaitCase {
    const char* name;
    // 0 ms means the watcher exists before the tray; a positive value means it starts after that
    // much serving.
    std::optional<std::chrono::milliseconds> host_after;  // none: no host comes
    std::chrono::milliseconds wait;
    bool shown;
};

// gtest uses this to print a parameter by its case name.
void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

class WhenShown : public testing::TestWithParam<WaitCase> {};

// A host already there, one that comes within the wait, none within it.
TEST_P(WhenShown, AnswersOnceAHostShowsTheItemOrTheWaitIsOver) {
    const WaitCase& c = GetParam();
    std::unique_ptr<StatusNotifierWatcher> watcher;
    // An empty optional compares unequal to 0 ms, so only HostAlreadyThere creates the watcher up
    // front.
    if (c.host_after == 0ms) {
        watcher = std::make_unique<StatusNotifierWatcher>();
    }
    std::unique_ptr<Tray> tray = make_tray();
    ASSERT_TRUE(tray);
    ShownAnswer shown;
    tray->when_shown(c.wait, shown.handler());
    // Only HostWithinTheWait gets here; no answer may come during the 300 ms without a host.
    if (c.host_after && *c.host_after > 0ms) {
        serve_for(*c.host_after);
        EXPECT_FALSE(shown.answer) << "answered before a host came or the wait was over";
        watcher = std::make_unique<StatusNotifierWatcher>();
    }
    // The limit is the case's wait plus 20 s, which leaves room in every case, from 300 ms to 20
    // s.
    ASSERT_TRUE(serve_until([&] { return shown.answer.has_value(); }, c.wait + 20s));
    EXPECT_EQ(shown.answer->has_value(), c.shown);
    EXPECT_EQ(tray->shown(), c.shown);

    ShownAnswer later;  // asked again, it answers at once when a host shows the item
    // Once shown, even a 60 s wait answers at once. When not shown, a 0 ms wait answers with an
    // error at once.
    tray->when_shown(c.shown ? 60s : 0ms, later.handler());
    ASSERT_TRUE(serve_until([&] { return later.answer.has_value(); }));
    EXPECT_EQ(later.answer->has_value(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Hosts, WhenShown,
                         testing::Values(WaitCase{"HostAlreadyThere", 0ms, 20s, true},
                                         WaitCase{"HostWithinTheWait", 300ms, 20s, true},
                                         WaitCase{"NoHostWithinTheWait", std::nullopt, 300ms,
                                                  false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrayTest, AHostThatRestartsGetsTheItemAgain) {
    std::unique_ptr<Tray> tray = make_tray();
    ASSERT_TRUE(tray);
    for (int start = 0; start < 3; ++start) {
        // Each watcher is destroyed at the end of its round, releasing the name, so the tray must
        // register again with the next one.
        StatusNotifierWatcher watcher;
        auto item = off_main([&] { return watcher.wait_for_item(20s); });
        ASSERT_TRUE(item) << "start " << start << " of the host";
        ASSERT_TRUE(serve_until([&] { return tray->shown(); })) << "start " << start;
        EXPECT_EQ(off_main([&] { return test::item_menu(*item); }).size(), 4u);
        // The host ends with the watcher.
    }
    // After the last watcher is gone, shown must fall back to false.
    EXPECT_TRUE(serve_until([&] { return !tray->shown(); }));
}

TEST(TrayTest, AWatcherWithoutAHostDoesNotShowTheItem) {
    // The item registers, but the watcher reports no host, so the item is not shown.
    StatusNotifierWatcher watcher(false);
    std::unique_ptr<Tray> tray = make_tray();
    ASSERT_TRUE(tray);
    ASSERT_TRUE(off_main([&] { return watcher.wait_for_item(20s); }));
    ShownAnswer shown;
    tray->when_shown(300ms, shown.handler());
    ASSERT_TRUE(serve_until([&] { return shown.answer.has_value(); }));
    ASSERT_FALSE(*shown.answer);
    EXPECT_NE(shown.answer->error().find("no tray host"), std::string::npos)
        << shown.answer->error();
    EXPECT_FALSE(tray->shown());

    // Each change emits the watcher's host signal, which the tray must follow in both directions.
    watcher.set_host_registered(true);
    EXPECT_TRUE(serve_until([&] { return tray->shown(); }));
    watcher.set_host_registered(false);
    EXPECT_TRUE(serve_until([&] { return !tray->shown(); }));
}

// Hosts draw the themed icon when the icon theme has it; the pixmaps are for the others.
TEST(TrayTest, TheIconIsNamedOnlyWhenItsThemedIconIsInstalled) {
    // A themed icon under the user data dir's hicolor theme. It is removed before each round, so
    // the first round runs without it.
    const std::filesystem::path file = std::filesystem::path(g_get_user_data_dir()) /
                                       "icons/hicolor/48x48/apps/com.orvane.tray-test.png";
    for (bool installed : {false, true}) {
        std::filesystem::remove(file);
        if (installed) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(kPng48.data()),
                       static_cast<std::streamsize>(kPng48.size()));
        }
        std::unique_ptr<Tray> tray = make_tray();
        ASSERT_TRUE(tray);
        // No watcher runs here, so the item is found through its pid.
        auto item = off_main([] { return test::served_item(getpid(), 20s); });
        ASSERT_TRUE(item);
        const test::ItemProperties properties =
            off_main([&] { return test::item_properties(*item); });
        EXPECT_EQ(properties.icon_name, installed ? "com.orvane.tray-test" : "")
            << (installed ? "installed" : "not installed");
        // Eight pixmaps whether or not the icon is installed.
        EXPECT_EQ(properties.pixmaps.size(), 8u) << "the pixmaps stay the fallback";
    }
    // Removed again so later runs start without the icon.
    std::filesystem::remove(file);
}

TEST(TrayTest, AMalformedImageMakesNoTray) {
    const std::vector<std::uint8_t> not_png(64, 7);
    const std::span<const std::uint8_t> files[] = {kPng48, not_png};
    // The first image declares 32 × 31 while kPixels holds 32 × 32 × 4 bytes. The second has a
    // valid pixmap but a file that is not a PNG. Both must fail with the same message.
    const TrayImage images[] = {{"", {kPixels, 32, 31}, {}}, {"", {kPixels, 32, 32}, files}};
    for (const TrayImage& image : images) {
        auto made = Tray::create("com.orvane.test", image, "Orvane Uploader", menu(true), nullptr);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), "the tray icon's image is malformed");
    }
}

// Every change of `shown` is told, once, as it happens: a host that comes later, a watcher
// whose host goes and comes back, a watcher that ends.
TEST(TrayTest, EachChangeOfShownIsToldOnce) {
    std::unique_ptr<Tray> tray = make_tray();
    ASSERT_TRUE(tray);
    std::vector<bool> changes;
    tray->on_shown_changed([&](bool shown) {
        // Checks that shown() is already updated when the handler runs.
        EXPECT_EQ(shown, tray->shown()) << "the handler runs after the change";
        changes.push_back(shown);
    });
    serve_for(200ms);
    EXPECT_EQ(changes, std::vector<bool>{}) << "no host yet: nothing changed";

    auto watcher = std::make_unique<StatusNotifierWatcher>();
    // Each step below expects exactly one more change than before.
    ASSERT_TRUE(serve_until([&] { return changes.size() == 1; }));
    watcher->set_host_registered(false);
    ASSERT_TRUE(serve_until([&] { return changes.size() == 2; }));
    watcher->set_host_registered(true);
    ASSERT_TRUE(serve_until([&] { return changes.size() == 3; }));
    watcher.reset();
    ASSERT_TRUE(serve_until([&] { return changes.size() == 4; }));
    // The extra serving catches any late duplicate report before the whole sequence is compared.
    serve_for(200ms);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

// The tray host and the application start together at login, on a machine busy with both.
TEST(TrayTest, ManyStartsInARowWithEveryCoreBusyAllRegister) {
    StatusNotifierWatcher watcher;
    test::BusyCores busy;
    constexpr std::size_t kStarts = 20;
    for (std::size_t start = 0; start < kStarts; ++start) {
        // Each tray is destroyed at the end of its round, and the next one registers anew.
        std::unique_ptr<Tray> tray = make_tray();
        ASSERT_TRUE(tray);
        // After round k there must be k + 1 registrations. The zero timeout only checks, while
        // serve_until keeps the loop running.
        ASSERT_TRUE(serve_until([&] { return watcher.wait_for_items(start + 1, 0ms); }, 30s))
            << "start " << start << " never registered";
        ASSERT_TRUE(serve_until([&] { return tray->shown(); }, 30s)) << "start " << start;
    }
    // Exactly 20 registrations in total, so no start registered twice.
    EXPECT_EQ(watcher.items().size(), kStarts);
}

}  // namespace
}  // namespace desktop

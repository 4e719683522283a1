/*
 * Checks the compiled configuration against fixed values and the source tree's VERSION file,
 * checks the updater feed address and its minisign key, and checks the package, icons and grant of
 * the context that inner builds. A death test caps the address space so that build_context can't
 * create its 8 MiB stack and must exit with code 101 and its one-line message.
 */
#include "app-web/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app-web/context.h"
#include "desktop/minisign_key.h"

namespace app::web {
namespace {

// The version the source tree is at: the one line of its VERSION file.
std::string version_file() {
    // The path is two levels above PAGE_SOURCE_DIR. If the file can't be opened, getline leaves
    // line empty and the version checks fail.
    std::ifstream in(std::string(PAGE_SOURCE_DIR) + "/../../VERSION");
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(CompiledConfig, HoldsTheApplicationsValues) {
    Config config = compiled_config();
    EXPECT_EQ(config.product_name, "Orvane Uploader");
    EXPECT_EQ(config.version, version_file());
    EXPECT_EQ(config.identifier, "com.orvane.uploader");
    EXPECT_EQ(config.content_security_policy,
              "default-src 'self'; connect-src 'none'; img-src 'self' data:; style-src 'self'");

    ASSERT_EQ(config.windows.size(), 1u);
    const desktop::WindowConfig& main = config.main_window();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Orvane Uploader");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.width, 760);
    EXPECT_EQ(main.height, 700);
    EXPECT_EQ(main.min_width, 480);
    EXPECT_EQ(main.min_height, 480);
    EXPECT_FALSE(main.center);
    EXPECT_TRUE(main.resizable);
    EXPECT_FALSE(main.visible);
}

TEST(CompiledConfig, TheUpdaterHasOneFeedAndAMinisignKey) {
    UpdaterConfig updater = compiled_config().updater;
    ASSERT_EQ(updater.endpoints.size(), 1u);
    // https, or plain http to this computer, as the updater allows it.
    EXPECT_TRUE(std::regex_match(
        updater.endpoints[0],
        std::regex("(https://[^/]+|http://(127\\.[0-9.]+|localhost|\\[::1\\])(:[0-9]+)?)"
                   "/uploader/latest\\.json")))
        << updater.endpoints[0];
    // The length of the base64 text is fixed exactly; the parse below then checks its content.
    EXPECT_EQ(updater.pubkey.size(), 152u);
    auto key = desktop::parse_minisign_public_key(updater.pubkey);
    ASSERT_TRUE(key) << key.error();
    // The key file's comment line must name the key's own id.
    EXPECT_EQ(key->comment, "minisign public key " + key->key_id_text());
}

TEST(Context, CarriesThePackageTheIconAndTheGrant) {
    auto context = inner();
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->package.name, "Orvane Uploader");
    EXPECT_EQ(context->package.version, desktop::parse_semantic_version(version_file()));
    EXPECT_EQ(context->package.authors, "");
    EXPECT_EQ(context->package.description, "Uploads Orvane addon data to the Orvane site");
    EXPECT_EQ(context->package.package_name, "orvane-uploader");

    EXPECT_EQ(context->default_window_icon.width, 32);
    EXPECT_EQ(context->default_window_icon.height, 32);
    // 32 × 32 pixels × 4 bytes each = 4096.
    ASSERT_EQ(context->default_window_icon.rgba.size(), 4096u);
    // Transparent corners, opaque centre.
    EXPECT_EQ(context->default_window_icon.rgba[3], 0);
    EXPECT_EQ(context->default_window_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
    // The tray's larger sizes: the icon theme's files as they are, from the smallest.
    const char* theme_files[] = {"/art/icon-48.png", "/art/icon-64.png", "/icon.png",
                                 "/art/icon-256.png"};
    ASSERT_EQ(context->tray_images.size(), std::size(theme_files));
    for (std::size_t i = 0; i < std::size(theme_files); ++i) {
        std::ifstream in(std::string(PAGE_SOURCE_DIR) + theme_files[i], std::ios::binary);
        const std::vector<char> file(std::istreambuf_iterator<char>(in), {});
        EXPECT_FALSE(file.empty()) << theme_files[i];
        // Each file char is cast to uint8_t before comparing, so that bytes above 127 match where
        // char is signed.
        EXPECT_TRUE(std::ranges::equal(context->tray_images[i], file, [](std::uint8_t a, char b) {
            return a == static_cast<std::uint8_t>(b);
        })) << theme_files[i];
    }

    const desktop::Grant& grant = context->grant;
    struct Case {
        std::string_view window;
        bool local;
        std::string_view operation;
        bool allowed;
    };
    // Only the three granted operations, in "main" and with local content, are allowed. The same
    // operation is refused for non-local content or in another window.
    for (auto c :
         {Case{"main", true, "event.listen", true}, Case{"main", true, "event.unlisten", true},
          Case{"main", true, "dialog.open", true}, Case{"main", false, "dialog.open", false},
          Case{"other", true, "event.listen", false}, Case{"main", true, "dialog.message", false},
          Case{"main", true, "dialog.save", false}, Case{"main", true, "event.emit", false},
          Case{"main", true, "window.set_title", false}, Case{"main", true, "window.hide", false},
          Case{"main", true, "app.quit", false}, Case{"main", true, "opener.open_url", false},
          Case{"main", true, "updater.check", false},
          Case{"main", true, "notification.notify", false},
          Case{"main", true, "autostart.enable", false}}) {
        EXPECT_EQ(grant.allows(c.window, c.local, c.operation), c.allowed)
            << c.window << ' ' << c.local << ' ' << c.operation;
    }
}

// Lets the process map at most `room` bytes more than it has mapped now.
void leave_address_space(rlim_t room) {
    // The first number in statm is the process's total size in pages; multiplying it by the page
    // size gives the bytes mapped now.
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    // Only the soft limit changes, and the hard limit stays as it was.
    limit.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

TEST(ContextDeathTest, WithoutRoomForTheThreadsStackTheStartStopsSayingSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map address space of their own";
#endif
    // A process of its own: a forked one could reuse a stack cached by an earlier thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            leave_address_space(2u << 20);
            build_context();
        },
        testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack\n$");
}

}  // namespace
}  // namespace app::web

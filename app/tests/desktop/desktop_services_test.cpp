// The commands that reach the desktop, with the desktop's own services in a temporary home:
// the XDG autostart entry and the GIO opener with a stand-in browser as the https handler.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/desktop_services.h"
#include "app/main_commands.h"
#include "app_fixture.h"
#include "desktop/login_item.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A missing or unreadable file reads as empty, which the polling loop in
// MyDataOpensInTheDefaultBrowser relies on.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GLib reads these once per process, so they are set before anything asks.
class DesktopHome : public testing::Test {
  protected:
    // Each test gets its own config and data folders, overwriting whatever the process had set.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    }

    TempDir home_;
};

// The autostart entry is named after the login item's id; its Exec line quotes the program and
// each argument, and switching off removes the file.
TEST_F(DesktopHome, StartingAtLoginWritesReadsBackAndRemovesTheAutostartEntry) {
    AutostartLoginItem login_item(desktop::LoginItem("com.orvane.uploader", "Orvane Uploader",
                                                     "/opt/orvane/orvane-uploader", {"--hidden"}));
    AppFixture app({}, nullptr, &login_item);
    const fs::path entry = home_.path() / "config/autostart/com.orvane.uploader.desktop";

    EXPECT_EQ(get_background_command(*app.state, json::object())->at("startAtLogin"), false);
    EXPECT_EQ(set_start_at_login_command(*app.state, {{"enabled", true}}).value(), nullptr);
    EXPECT_NE(read(entry).find("\nExec=\"/opt/orvane/orvane-uploader\" \"--hidden\"\n"),
              std::string::npos)
        << read(entry);
    EXPECT_EQ(get_background_command(*app.state, json::object())->at("startAtLogin"), true);

    EXPECT_EQ(set_start_at_login_command(*app.state, {{"enabled", false}}).value(), nullptr);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(get_background_command(*app.state, json::object())->at("startAtLogin"), false);

    // A folder where the entry's temporary file goes makes the write fail, and the command then
    // reports an error with this prefix.
    fs::create_directories(entry.string() + ".tmp");
    auto failed = set_start_at_login_command(*app.state, {{"enabled", true}});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Couldn't change starting with your computer: can't "))
        << failed.error();
}

TEST_F(DesktopHome, MyDataOpensInTheDefaultBrowser) {
    const fs::path opened = home_.path() / "opened";
    const fs::path script = home_.path() / "stand-in-browser";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    // Registers the script as an application handling https links, and the next file makes it the
    // default one.
    write_file(home_.path() / "data/applications/stand-in-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/https;\n");
    write_file(home_.path() / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n");

    GioOpener opener;
    AppFixture app({}, &opener);
    // The server URL carries a trailing slash, yet the opened address has a single slash before
    // "me".
    ASSERT_TRUE(set_server_url_command(*app.state, {{"url", "https://site.example/"}}));
    EXPECT_EQ(open_my_data_command(*app.state, json::object()).value(), nullptr);
    // Opening runs in the background, so this polls every 50 ms for up to 5 seconds until the
    // script has written the address.
    for (int i = 0; i < 100 && read(opened).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read(opened), "https://site.example/me");
}

}  // namespace
}  // namespace app::test

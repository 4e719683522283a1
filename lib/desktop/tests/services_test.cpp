// The configuration folder and the login item in a temporary home.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/config_folder.h"
#include "desktop/login_item.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as text; a missing file gives an empty string.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh home folder. The XDG variables point into it, so config_folder and
// LoginItem touch only that folder; it is removed with everything in it afterwards.
class TemporaryHome : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "desktop-home-XXXXXX").string();
        // mkdtemp replaces the X's in place, so `pattern` then holds the new folder's path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home_); }

    fs::path home_;
};

TEST_F(TemporaryHome, TheConfigurationFolderFollowsTheEnvironment) {
    // XDG_CONFIG_HOME is followed, with the id appended as a folder name.
    EXPECT_EQ(config_folder("com.orvane.uploader").value(), home_ / "config/com.orvane.uploader");
    // A relative XDG_CONFIG_HOME is not used; the folder falls back to HOME/.config.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    setenv("HOME", home_.c_str(), 1);
    EXPECT_EQ(config_folder("id").value(), home_ / ".config/id");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    // With neither variable set, there is no folder and config_folder returns an error.
    EXPECT_FALSE(config_folder("id"));
}

TEST(LoginItemExec, ArgumentsAreQuotedAsDesktopEntriesRequire) {
    // Each argument is wrapped in double quotes, even with nothing to escape.
    EXPECT_EQ(exec_argument("/usr/bin/orvane"), "\"/usr/bin/orvane\"");
    // Traced: `"` becomes `\"`, a backtick becomes `` \` ``, `$` becomes `\$`, `\` becomes `\\`,
    // and `%` becomes `%%`. The space needs nothing inside the quotes.
    EXPECT_EQ(exec_argument("/opt/My Apps/a\"b`c$d\\e%f"),
              "\"/opt/My Apps/a\\\"b\\`c\\$d\\\\e%%f\"");
}

TEST_F(TemporaryHome, TheLoginItemIsWrittenReadBackAndRemoved) {
    LoginItem item("com.orvane.uploader", "Orvane Uploader", "/opt/My Apps/up$loader",
                   {"--hidden"});
    const fs::path entry = home_ / "config/autostart/com.orvane.uploader.desktop";
    // The entry goes under XDG_CONFIG_HOME/autostart, named after the id.
    EXPECT_EQ(item.entry_path().value(), entry);
    EXPECT_EQ(item.enabled().value(), false);

    ASSERT_TRUE(item.set_enabled(true));
    EXPECT_EQ(item.enabled().value(), true);
    // In the file, `$` appears as `\\$`: escaped for the Exec rule, then its backslash doubled
    // again as the entry's string value. Each argument is quoted separately.
    EXPECT_EQ(read(entry),
              "[Desktop Entry]\nType=Application\nName=Orvane Uploader\n"
              "Exec=\"/opt/My Apps/up\\\\$loader\" \"--hidden\"\nTerminal=false\nNoDisplay=true\n");

    // Appends a Hidden key with spaces around '='; enabled() must still read it as hidden.
    std::ofstream(entry, std::ios::app) << "Hidden = true\n";
    EXPECT_EQ(item.enabled().value(), false) << "an entry marked hidden doesn't start anything";

    ASSERT_TRUE(item.set_enabled(false));
    EXPECT_FALSE(fs::exists(entry));
    // Disabling when the entry is already gone still reports success.
    EXPECT_TRUE(item.set_enabled(false)) << "removing a missing entry succeeds";

    fs::create_directories(entry.parent_path());
    // With a folder where the ".tmp" file would be written, set_enabled(true) fails with a "can't
    // write" error.
    fs::create_directory(entry.string() + ".tmp");
    auto failed = item.set_enabled(true);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("can't write"), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace desktop

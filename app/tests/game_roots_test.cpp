// The overview finds the game where Wine and the launchers built on it install it, without
// the user adding a folder, and without walking the home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/main_commands.h"
#include "app_fixture.h"
#include "game_files.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

TEST(GameRoots, TheOverviewListsTheGameFilesOfEveryWinePrefixInTheHomeFolder) {
    TempDir home;
    ScopedVariable home_variable("HOME", home.path().c_str());
    ScopedVariable prefix_variable("WINEPREFIX", nullptr);
    const fs::path x86 = "drive_c/Program Files (x86)/World of Warcraft";
    const fs::path plain = "drive_c/Program Files/World of Warcraft";
    const fs::path& h = home.path();

    const std::string wine = GameFiles(h / ".wine" / x86).guild("_retail_", "WINE", guild_text({}));
    const std::string lutris = GameFiles(h / "Games/battlenet" / x86)
                                   .stats("_retail_", "LUTRIS", "Silvermoon", "Ayla",
                                          stats_text("Player-1-0A", {1700000000}));
    const std::string bottles =
        GameFiles(h / ".var/app/com.usebottles.bottles/data/bottles/bottles/wow" / plain)
            .fishing("_classic_era_", "BOTTLES", fishing_text("Player-1-0B", {1}));
    fs::create_directories(h / ".steam");
    fs::create_directory_symlink(h / ".local/share/Steam", h / ".steam/steam");
    const std::string steam =
        GameFiles(h / ".local/share/Steam/steamapps/compatdata/4242/pfx" / x86)
            .guild("_retail_", "STEAM", guild_text({}));
    // Steam from Flathub, whose data folder here is a link to the other one it may use.
    const fs::path flatpak = h / ".var/app/com.valvesoftware.Steam";
    fs::create_directories(flatpak / "data");
    fs::create_directory_symlink(flatpak / ".local/share/Steam", flatpak / "data/Steam");
    const std::string flatpak_steam =
        GameFiles(flatpak / ".local/share/Steam/steamapps/compatdata/4242/pfx" / plain)
            .fishing("_retail_", "FLATPAK", fishing_text("Player-1-0C", {2}));
    // Found only by walking the home folder: never looked at.
    GameFiles(h / "Documents/backup/a/b/c/d/e/f/World of Warcraft")
        .guild("_retail_", "DEEP", guild_text({}));
    GameFiles(h / "Games/group/battlenet" / x86).guild("_retail_", "NESTED", guild_text({}));

    AppFixture app;
    auto overview = get_overview_command(*app.state, nlohmann::json::object());
    ASSERT_TRUE(overview) << overview.error();
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& file : overview->at("files")) {
        found.emplace_back(file.at("path"), file.at("account"));
    }
    // Sorted by path; each Steam's prefix once, under the path that is looked at first.
    const std::string steam_by_link =
        (h / ".steam/steam/steamapps/compatdata/4242/pfx" /
         fs::path(steam).lexically_relative(h / ".local/share/Steam/steamapps/compatdata/4242/pfx"))
            .string();
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{steam_by_link, "STEAM"},
                                                                       {bottles, "BOTTLES"},
                                                                       {flatpak_steam, "FLATPAK"},
                                                                       {wine, "WINE"},
                                                                       {lutris, "LUTRIS"}}));
    EXPECT_TRUE(overview->at("extraFolders").empty());
}

}  // namespace
}  // namespace app::test

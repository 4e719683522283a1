/*
 * Tests the discovery of the game's saved-variable files, the default game folders under
 * Wine-style prefixes, and combat logs, on a real temporary tree. The fixture builds a fresh
 * folder per process and test, `file` writes files with a chosen size and modification time, and
 * `paths` runs `find_files` and returns its results relative to that folder in the order found.
 */
#include "uploader-core/discover.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

namespace core {

// Lets gtest print a FoundFile as its JSON in failure messages; gtest finds it by lookup in the
// type's namespace.
void PrintTo(const FoundFile& file, std::ostream* out) {
    *out << to_json(file).dump();
}

namespace {

namespace fs = std::filesystem;

// Every known source; the default list for `paths`.
const sources::SourceList all_sources = sources::all();

// Sets access and modification time alike; flags of 0 follow a symbolic link to its target.
void set_mtime(const fs::path& path, time_t seconds, long nanoseconds = 0) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class Discovery : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and tests apart.
        root_ = fs::temp_directory_path() /
                ("discover-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything a crashed earlier run left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes `bytes` bytes at `relative` under the test root, with its folders.
    fs::path file(const std::string& relative, std::size_t bytes = 1, time_t mtime = 1700000000) {
        fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so it is closed before the time is set, and the write cannot
        // overwrite the chosen time.
        std::ofstream(path) << std::string(bytes, 'x');
        set_mtime(path, mtime);
        return path;
    }

    // Results keep `find_files`'s order, which several tests check.
    std::vector<std::string> paths(const std::vector<std::string>& roots,
                                   const sources::SourceList& list = all_sources) {
        std::vector<std::string> out;
        for (const auto& found : find_files(roots, list)) {
            out.push_back(fs::relative(found.path, root_).string());
        }
        return out;
    }

    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
};

// The account-wide guild file has no realm or character; the character's stats file takes realm
// "Silvermoon" and character "Ayla" from its folders, and both point at the account's
// "Orvane.lua", whether or not that exists.
TEST_F(Discovery, FillsEveryFieldOfBothScopes) {
    file("Game/_retail_/WTF/Account/ACC1/SavedVariables/Orvane_Guild.lua", 12, 1700000001);
    file("Game/_retail_/WTF/Account/ACC1/Silvermoon/Ayla/SavedVariables/Orvane_Stats.lua", 34,
         1700000002);

    auto found = find_files(std::vector{at("Game")}, all_sources);
    ASSERT_EQ(found.size(), 2u);
    const std::string account = at("Game/_retail_/WTF/Account/ACC1");
    EXPECT_EQ(found[1],
              (FoundFile{"stats", account + "/Silvermoon/Ayla/SavedVariables/Orvane_Stats.lua",
                         "_retail_", "ACC1", "Silvermoon", "Ayla", 1700000002, 34,
                         account + "/SavedVariables/Orvane.lua"}));
    EXPECT_EQ(found[0], (FoundFile{"guild", account + "/SavedVariables/Orvane_Guild.lua",
                                   "_retail_", "ACC1", std::nullopt, std::nullopt, 1700000001, 12,
                                   account + "/SavedVariables/Orvane.lua"}));
}

// A root may be the game folder, a flavor folder or its WTF folder, with or without a trailing
// slash; flavor folders must be underscore-wrapped with something between, so "__" and "retail"
// are skipped; an account folder or a missing folder yields nothing.
TEST_F(Discovery, AcceptsEveryKindOfRoot) {
    file("Game/_retail_/WTF/Account/A/SavedVariables/Orvane_Fishing.lua");
    file("Game/_classic_era_/WTF/Account/B/SavedVariables/Orvane_Guild.lua");
    file("Game/_x_/WTF/Account/C/SavedVariables/Orvane_Guild.lua");
    file("Game/__/WTF/Account/D/SavedVariables/Orvane_Guild.lua");
    file("Game/retail/WTF/Account/E/SavedVariables/Orvane_Guild.lua");

    const std::vector<std::string> retail{
        "Game/_retail_/WTF/Account/A/SavedVariables/Orvane_Fishing.lua"};
    struct Case {
        std::string root;
        std::vector<std::string> expected;
    } cases[] = {
        {at("Game"),
         {"Game/_classic_era_/WTF/Account/B/SavedVariables/Orvane_Guild.lua",
          "Game/_retail_/WTF/Account/A/SavedVariables/Orvane_Fishing.lua",
          "Game/_x_/WTF/Account/C/SavedVariables/Orvane_Guild.lua"}},
        {at("Game/"), {}},  // filled below: the same as "Game"
        {at("Game/_retail_"), retail},
        {at("Game/_retail_/"), retail},
        {at("Game/_retail_/WTF"), retail},
        {at("Game/_retail_/WTF/"), retail},
        {at("Game/_retail_/wtf"), retail},  // only the name counts, not what is on disk
        {at("Game/_retail_/WTF/Account"), {}},
        {at("Game/__"), {}},
        {at("Missing"), {}},
    };
    // A trailing slash on the game folder changes nothing.
    cases[1].expected = cases[0].expected;
    for (const auto& c : cases)
        EXPECT_EQ(paths({c.root}), c.expected) << c.root;
    // No roots, or no sources, give no files.
    EXPECT_TRUE(paths({}).empty());
    EXPECT_TRUE(paths({at("Game")}, sources::SourceList{}).empty());
}

// One file reached through three spellings of its roots is listed once, under the first root's
// spelling, double slash and all.
TEST_F(Discovery, ListsAFileFoundThroughSeveralRootsOnce) {
    file("Game/_retail_/WTF/Account/A/SavedVariables/Orvane_Guild.lua");
    auto found = find_files(std::vector{at("Game//_retail_"), at("Game"), at("Game/_retail_/WTF/")},
                            all_sources);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, at("Game//_retail_/WTF/Account/A/SavedVariables/Orvane_Guild.lua"));
}

// Only an exactly named "SavedVariables" under the account is the account's own folder, so the
// lowercase one is taken as a realm; guild is kept only at account scope and stats only at
// character scope, which leaves two of the five files.
TEST_F(Discovery, TellsRealmsFromTheAccountsSavedVariables) {
    file("G/_retail_/WTF/Account/A/SavedVariables/Orvane_Guild.lua");
    file("G/_retail_/WTF/Account/A/SavedVariables/Ayla/SavedVariables/Orvane_Stats.lua");
    file("G/_retail_/WTF/Account/A/savedvariables/Ayla/SavedVariables/Orvane_Stats.lua");
    file("G/_retail_/WTF/Account/A/Realm/Ayla/SavedVariables/Orvane_Guild.lua");
    file("G/_retail_/WTF/Account/A/SavedVariables/Orvane_Stats.lua");

    auto found = find_files(std::vector{at("G")}, all_sources);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].source, "guild");
    EXPECT_EQ(found[1].source, "stats");
    EXPECT_EQ(found[1].realm, "savedvariables");
    EXPECT_EQ(found[1].character, "Ayla");
}

// A linked file is listed at the link's path with the target's size and time; a dangling link and
// a folder named like a source are skipped; a linked account folder is followed and the link's
// name is the account.
TEST_F(Discovery, FollowsSymbolicLinksToFilesAndFolders) {
    fs::path real = file("elsewhere/guild.lua", 77, 1600000000);
    fs::create_directories(root_ / "G/_retail_/WTF/Account/A/SavedVariables");
    fs::create_symlink(real, root_ / "G/_retail_/WTF/Account/A/SavedVariables/Orvane_Guild.lua");
    fs::create_symlink(root_ / "nowhere",
                       root_ / "G/_retail_/WTF/Account/A/SavedVariables/Orvane_Fishing.lua");
    fs::create_directories(root_ / "G/_retail_/WTF/Account/A/R/C/SavedVariables/Orvane_Stats.lua");
    file("linked/Realm/Char/SavedVariables/Orvane_Stats.lua", 5);
    fs::create_directory_symlink(root_ / "linked", root_ / "G/_retail_/WTF/Account/B");

    auto found = find_files(std::vector{at("G")}, all_sources);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, at("G/_retail_/WTF/Account/A/SavedVariables/Orvane_Guild.lua"));
    EXPECT_EQ(found[0].bytes, 77u);
    EXPECT_EQ(found[0].modified, 1600000000u);
    EXPECT_EQ(found[1].path,
              at("G/_retail_/WTF/Account/B/Realm/Char/SavedVariables/Orvane_Stats.lua"));
    EXPECT_EQ(found[1].account, "B");
}

// Nanoseconds are dropped, and any time before 1970 gives no value: -1 s plus half a second is
// still before 1970, so nothing is rounded toward zero.
TEST_F(Discovery, ModificationTimeIsWholeSecondsSince1970) {
    struct Case {
        time_t seconds;
        long nanoseconds;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {1700000000, 999999999, 1700000000},
        {0, 0, 0},
        {0, 500000000, 0},
        {-1, 500000000, std::nullopt},
        {-86400 * 365, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // The same file is rewritten each round; `file` sets its default time and the next line
        // overrides it.
        fs::path path = file("G/_retail_/WTF/Account/A/SavedVariables/Orvane_Guild.lua");
        set_mtime(path, c.seconds, c.nanoseconds);
        auto found = find_files(std::vector{at("G")}, all_sources);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].modified, c.expected) << c.seconds;
    }
}

// Sorting compares whole components: "Argent" precedes "Argent-Dawn", the account's
// "SavedVariables" falls between "Argent-Dawn" and "Zul", and "_classic_" precedes "_retail_".
TEST_F(Discovery, SortsByPathComponents) {
    for (std::string realm : {"Argent-Dawn", "Argent", "Zul", "Aegwynn"}) {
        file("G/_retail_/WTF/Account/A/" + realm + "/C/SavedVariables/Orvane_Stats.lua");
    }
    file("G/_retail_/WTF/Account/A/SavedVariables/Orvane_Fishing.lua");
    file("G/_classic_/WTF/Account/A/SavedVariables/Orvane_Fishing.lua");
    const std::string a = "G/_retail_/WTF/Account/A/";
    EXPECT_EQ(paths({at("G")}), (std::vector<std::string>{
                                    "G/_classic_/WTF/Account/A/SavedVariables/Orvane_Fishing.lua",
                                    a + "Aegwynn/C/SavedVariables/Orvane_Stats.lua",
                                    a + "Argent/C/SavedVariables/Orvane_Stats.lua",
                                    a + "Argent-Dawn/C/SavedVariables/Orvane_Stats.lua",
                                    a + "SavedVariables/Orvane_Fishing.lua",
                                    a + "Zul/C/SavedVariables/Orvane_Stats.lua",
                                }));
}

// Expected order: the given prefix's two Program Files folders, then ~/.wine, then ~/Games entries
// sorted byte-wise ("Alpha", "alpha", "zeta"), Bottles under Flatpak then native, Steam's
// prefixes, then the Flatpak Steam's. Steam's are listed through ~/.steam/steam; game folders
// deeper down, elsewhere in the home folder, or not under Program Files are not found, nor a file
// with a game folder's name.
TEST_F(Discovery, DefaultRootsAreTheWinePrefixesInAFixedOrder) {
    const std::string x86 = "drive_c/Program Files (x86)/World of Warcraft";
    const std::string plain = "drive_c/Program Files/World of Warcraft";
    const std::string bottles = "home/.var/app/com.usebottles.bottles/data/bottles/bottles/";
    const std::string steam = "home/.local/share/Steam/steamapps/compatdata/";
    const std::string flatpak_steam = "home/.var/app/com.valvesoftware.Steam/.local/share/Steam/";
    const std::string flatpak_data = "home/.var/app/com.valvesoftware.Steam/data/Steam/";
    for (const std::string& folder : std::vector<std::string>{
             "prefix/" + x86, "prefix/" + plain, "home/.wine/" + x86, "home/Games/zeta/" + plain,
             "home/Games/Alpha/" + x86, "home/Games/alpha/" + x86, "home/Games/alpha/" + plain,
             bottles + "Battle.net/" + x86, "home/.local/share/bottles/bottles/wow/" + plain,
             steam + "2000/pfx/" + x86, steam + "100/pfx/" + x86,
             flatpak_steam + "steamapps/compatdata/30/pfx/" + x86,
             flatpak_data + "steamapps/compatdata/7/pfx/" + plain,
             // Found only by walking the home folder, or not where the installer puts the game.
             "home/Games/group/wow/" + x86, "home/Documents/old/wine/" + x86,
             "home/Games/other/drive_c/World of Warcraft",
             "home/.wine/drive_c/World of Warcraft"}) {
        fs::create_directories(root_ / folder);
    }
    file("home/Games/file/" + x86);  // a file, not a folder
    // Steam's usual link to its data folder leads to the same prefixes: each is listed once.
    fs::create_directories(root_ / "home/.steam");
    fs::create_directory_symlink(root_ / "home/.local/share/Steam", root_ / "home/.steam/steam");
    // So does a link between the Flatpak's two Steam folders.
    fs::create_directory_symlink(root_ / flatpak_steam / "steamapps/compatdata/30",
                                 root_ / flatpak_data / "steamapps/compatdata/40");

    const std::vector<std::string> expected{
        "prefix/" + x86,
        "prefix/" + plain,
        "home/.wine/" + x86,
        "home/Games/Alpha/" + x86,
        "home/Games/alpha/" + x86,
        "home/Games/alpha/" + plain,
        "home/Games/zeta/" + plain,
        bottles + "Battle.net/" + x86,
        "home/.local/share/bottles/bottles/wow/" + plain,
        "home/.steam/steam/steamapps/compatdata/100/pfx/" + x86,
        "home/.steam/steam/steamapps/compatdata/2000/pfx/" + x86,
        flatpak_steam + "steamapps/compatdata/30/pfx/" + x86,
        flatpak_data + "steamapps/compatdata/7/pfx/" + plain,
    };
    auto relative = [&](const std::vector<std::string>& roots) {
        std::vector<std::string> out;
        for (const auto& found : roots)
            out.push_back(fs::path(found).lexically_relative(root_).string());
        return out;
    };
    // The prefix option comes first in the list, ahead of everything under the home folder.
    EXPECT_EQ(relative(default_wow_roots({.home = at("home"), .wine_prefix = at("prefix")})),
              expected);
    // When the prefix is ~/.wine, it appears once, in the prefix's place at the front.
    EXPECT_EQ(relative(default_wow_roots({.home = at("home"), .wine_prefix = at("home/.wine")})),
              std::vector(expected.begin() + 2, expected.end()))
        << "a prefix reached twice is listed once, where it comes first";
    // An empty home option leaves only the prefix's folders.
    EXPECT_EQ(relative(default_wow_roots({.home = "", .wine_prefix = at("prefix")})),
              std::vector(expected.begin(), expected.begin() + 2));
    // A missing home folder and no prefix give an empty list.
    EXPECT_TRUE(default_wow_roots({.home = at("missing"), .wine_prefix = ""}).empty());
}

// Saves HOME and WINEPREFIX, checks the no-argument form with both set and both unset, then puts
// them back as they were.
TEST_F(Discovery, TheHomeFolderComesFromTheEnvironmentOrElseThePasswordDatabase) {
    const std::string x86 = "drive_c/Program Files (x86)/World of Warcraft";
    fs::create_directories(root_ / "home/.wine" / x86);
    fs::create_directories(root_ / "prefix" / x86);
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"HOME", std::nullopt}, {"WINEPREFIX", std::nullopt}};
    for (auto& variable : saved) {
        if (const char* value = std::getenv(variable.name))
            variable.value = value;
    }

    ::setenv("HOME", at("home").c_str(), 1);
    ::setenv("WINEPREFIX", at("prefix").c_str(), 1);
    // The WINEPREFIX folder comes ahead of the one under HOME.
    EXPECT_EQ(default_wow_roots(),
              (std::vector<std::string>{at("prefix/" + x86), at("home/.wine/" + x86)}));

    ::unsetenv("HOME");
    ::unsetenv("WINEPREFIX");
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // With neither variable set, the home folder comes from the password entry of the current user
    // and no prefix is used.
    EXPECT_EQ(default_wow_roots(), default_wow_roots({.home = entry->pw_dir, .wine_prefix = ""}));

    for (const auto& variable : saved) {
        if (variable.value)
            ::setenv(variable.name, variable.value->c_str(), 1);
        else
            ::unsetenv(variable.name);
    }
}

// From a file or WTF folder under a flavor, the flavor's Logs folder is read; names must start
// with "WoWCombatLog" in that exact case, then either end or continue with '-', and end in ".txt"
// in any case. Newest come first: times 500, 300, 200 and 100, then the pre-1970 one, then the
// dangling link, which has no time.
TEST_F(Discovery, CombatLogsAreTheMatchingNamesNewestFirst) {
    file("G/_retail_/Logs/WoWCombatLog-121524_201500.txt", 1, 1700000300);
    file("G/_retail_/Logs/WoWCombatLog-121624_101500.TXT", 1, 1700000500);
    file("G/_retail_/Logs/WoWCombatLog.txt", 1, 1700000100);
    file("G/_retail_/Logs/WoWCombatLog-old.Txt", 1, -5);
    fs::create_directories(root_ / "G/_retail_/Logs/WoWCombatLog-folder.txt");
    set_mtime(root_ / "G/_retail_/Logs/WoWCombatLog-folder.txt", 1700000200);
    fs::create_symlink(root_ / "nowhere", root_ / "G/_retail_/Logs/WoWCombatLog-dangling.txt");
    // Skipped for a lowercase or uppercased prefix, no or another extension, an extra suffix, a
    // byte other than '-' after the prefix, or another name.
    for (std::string skipped :
         {"wowcombatlog-121524.txt", "WOWCombatLog-1.txt", "WoWCombatLog", "WoWCombatLog-1.log",
          "WoWCombatLog-1.txt.gz", "WoWCombatLog\xff.txt", "Other.txt"}) {
        file("G/_retail_/Logs/" + skipped);
    }
    const std::string logs = at("G/_retail_/Logs/");
    const std::vector<std::string> expected{
        logs + "WoWCombatLog-121624_101500.TXT", logs + "WoWCombatLog-121524_201500.txt",
        logs + "WoWCombatLog-folder.txt",        logs + "WoWCombatLog.txt",
        logs + "WoWCombatLog-old.Txt",           logs + "WoWCombatLog-dangling.txt",
    };
    struct Case {
        std::string from;
        std::vector<std::string> expected;
    } cases[] = {
        {at("G/_retail_/WTF/Account/A/R/C/SavedVariables/Orvane_Stats.lua"), expected},
        {at("G/_retail_/WTF/Account/A/SavedVariables/Orvane_Guild.lua"), expected},
        {at("G/_retail_/wtf/Account/A/SavedVariables/Orvane_Guild.lua"), expected},
        {at("G/_retail_/WTF"), expected},
        {at("G/_retail_/WTF/"), expected},
        {at("G/_retail_/Account/A/SavedVariables/Orvane_Guild.lua"), {}},
        {at("G/_classic_/WTF/Account/A/SavedVariables/Orvane_Guild.lua"), {}},
    };
    // A path with no WTF folder, or a flavor with no Logs folder, gives an empty list.
    for (const auto& c : cases)
        EXPECT_EQ(combat_logs(c.from), c.expected) << c.from;
}

}  // namespace
}  // namespace core

/*
 * These tests cover core::Settings. load turns a defective, oversized or special file into all
 * defaults. save writes a fixed pretty-printed JSON layout and replaces the file whole through a
 * temporary name, so failed or concurrent saves never leave a partial file or a leftover. A
 * defective file found on load is kept aside as settings.json.invalid when the file is next saved.
 * The SettingsFile fixture gives each test a fresh folder named by process and test, with helpers
 * that write a file, read one whole, and list the names in a folder.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "uploader-core/settings.h"

namespace {

namespace fs = std::filesystem;
using core::Settings;

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("site-settings-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "settings.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Lists only the top level of the folder, which is enough to see any temporary or kept-aside
    // file left beside settings.json.
    static std::set<std::string> names_in(const fs::path& dir) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(SettingsFile, DefectiveFilesGiveAllDefaults) {
    EXPECT_EQ(Settings::load(path_), Settings::defaults()) << "missing file";
    EXPECT_EQ(Settings::defaults().server_url, "https://orvane.com");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{\"autoUpload\":true}"},
        {"repeated key", R"({"autoUpload":true,"autoUpload":true})"},
        {"null site address", R"({"autoUpload":true,"serverUrl":null})"},
        {"negative time", R"({"autoUpload":true,"lastUploaded":{"/a":-1}})"},
        {"fractional time", R"({"autoUpload":true,"lastUploaded":{"/a":1.0}})"},
        {"number in folders", R"({"autoUpload":true,"extraFolders":["/a",1]})"},
        {"string for a flag", R"({"autoUpload":"true"})"},
        {"set not a list", R"({"autoUpload":true,"excludedCharacters":"stats:A"})"},
        {"trailing text", R"({"autoUpload":true} x)"},
        {"not an object", R"([{"autoUpload":true}])"},
        {"not UTF-8", "{\"autoUpload\":true,\"serverUrl\":\"https://x\xff\"}"},
        {"empty", ""},
    };
    // Every case also sets autoUpload to true, so getting exactly the defaults shows that one
    // defect discards the whole file rather than only the bad key.
    for (const auto& c : cases) {
        write(path_, c.text);
        EXPECT_EQ(Settings::load(path_), Settings::defaults()) << c.name;
    }
}

// JSON has no place for a raw NUL byte; a reader that takes one for the end of the text
// would turn automatic upload on from a file that isn't valid settings.
TEST_F(SettingsFile, ANulByteAnywhereGivesAllDefaults) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"after the value, then text", "{\"autoUpload\":true}\0{\"serverUrl\":null}"s},
        {"after the value, then bytes that aren't UTF-8", "{\"autoUpload\":true}\0\xff"s},
        {"at the very end", "{\"autoUpload\":true}\0"s},
        {"after trailing white space", "{\"autoUpload\":true}\n\0"s},
        {"before the value", "\0{\"autoUpload\":true}"s},
        {"in white space inside", "{\"autoUpload\": \0true}"s},
        {"inside a string", "{\"autoUpload\":true,\"serverUrl\":\"https://a\0b\"}"s},
        {"inside a key", "{\"autoUpload\":true,\"server\0Url\":\"https://a\"}"s},
        {"inside a number",
         "{\"autoUpload\":true,\"lastUploaded\":{\"/a\":12\0"
         "34}}"s},
        {"after a number", "{\"autoUpload\":true,\"lastUploaded\":{\"/a\":12\0}}"s},
        {"inside a literal", "{\"autoUpload\":tr\0ue}"s},
    };
    // Each text is valid JSON up to its NUL, or becomes valid if the NUL is skipped. Only
    // rejecting any NUL gives the defaults in every case.
    for (const auto& c : cases) {
        write(path_, c.text);
        EXPECT_EQ(Settings::load(path_), Settings::defaults()) << c.name;
    }
}

TEST_F(SettingsFile, ReadsWhatItFindsAndDefaultsTheRest) {
    // Unknown keys are ignored even when repeated, while a repeated known key, as in the defective
    // cases, rejects the file.
    write(path_, R"({"autoUpload":true,"other":{"x":[1,2]},"other":null})");
    Settings expected;
    expected.auto_upload = true;
    EXPECT_EQ(Settings::load(path_), expected);

    write(path_, R"({"serverUrl":"http://localhost:8000","extraFolders":["/b","/a","/b"],
        "excludedCharacters":["stats:B","guild:A","stats:B"],"trayNoticeShown":true,
        "lastUploaded":{"/a-b":1,"/a/b":2,"/a//b/":3}})");
    const Settings loaded = Settings::load(path_);
    EXPECT_EQ(loaded.server_url, "http://localhost:8000");
    // Folders keep their order and duplicates, while excluded characters form a set, deduplicated
    // and sorted.
    EXPECT_EQ(loaded.extra_folders, (std::vector<std::string>{"/b", "/a", "/b"}));
    EXPECT_EQ(loaded.excluded_characters, (std::set<std::string>{"guild:A", "stats:B"}));
    EXPECT_TRUE(loaded.tray_notice_shown);
    // /a//b/ and /a/b count as one path, so three entries give two and the later value 3 replaces
    // 2. Byte order would put /a-b first, since '-' sorts below '/', but here /a/b comes first.
    ASSERT_EQ(loaded.last_uploaded.size(), 2u);
    EXPECT_EQ(loaded.last_uploaded.begin()->first, "/a/b") << "/a/b sorts before /a-b";
    EXPECT_EQ(loaded.last_uploaded.begin()->second, 3u) << "an equal path keeps its last value";
}

TEST_F(SettingsFile, SavesTheExactFormat) {
    ASSERT_TRUE(Settings::defaults().save(path_));
    // The layout uses two-space indentation, a fixed key order and no final newline.
    EXPECT_EQ(read(path_),
              "{\n"
              "  \"serverUrl\": \"https://orvane.com\",\n"
              "  \"extraFolders\": [],\n"
              "  \"autoUpload\": false,\n"
              "  \"excludedCharacters\": [],\n"
              "  \"lastUploaded\": {},\n"
              "  \"trayNoticeShown\": false\n"
              "}");
    Settings s;
    s.extra_folders = {"/games/wow \"x\""};
    // character_key("guild", "G1") gives "guild:G1", so the set holds a single entry.
    s.excluded_characters = {core::character_key("guild", "G1"), "guild:G1"};
    s.last_uploaded["/a-b"] = 5;
    s.last_uploaded["/a/b"] = 6;
    ASSERT_TRUE(s.save(path_));
    // Quotes in folder names are escaped, and lastUploaded is written in the same path order as it
    // was read.
    EXPECT_EQ(read(path_),
              "{\n"
              "  \"serverUrl\": \"https://orvane.com\",\n"
              "  \"extraFolders\": [\n"
              "    \"/games/wow \\\"x\\\"\"\n"
              "  ],\n"
              "  \"autoUpload\": false,\n"
              "  \"excludedCharacters\": [\n"
              "    \"guild:G1\"\n"
              "  ],\n"
              "  \"lastUploaded\": {\n"
              "    \"/a/b\": 6,\n"
              "    \"/a-b\": 5\n"
              "  },\n"
              "  \"trayNoticeShown\": false\n"
              "}");
    EXPECT_EQ(Settings::load(path_), s);
}

TEST_F(SettingsFile, SaveCreatesFoldersAndDropsUnknownKeys) {
    const fs::path nested = dir_ / "a" / "b" / "settings.json";
    write(path_, R"({"autoUpload":true,"unknown":1})");
    Settings loaded = Settings::load(path_);
    // Saving to a nested path creates the missing folders a and b.
    ASSERT_TRUE(loaded.save(nested));
    ASSERT_TRUE(loaded.save(path_));
    EXPECT_EQ(read(path_).find("unknown"), std::string::npos);
    EXPECT_EQ(Settings::load(nested), loaded);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"a", "settings.json"}))
        << "no temporary file stays, and a valid file isn't kept aside";
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFile) {
    Settings old;
    old.auto_upload = true;
    ASSERT_TRUE(old.save(path_));
    const std::string before = read(path_);

    // Files can't grow past a few bytes for a moment, so the temporary file can't be written.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit tiny{16, limit.rlim_max};
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    auto saved = Settings::defaults().save(path_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "File too large");
    EXPECT_EQ(read(path_), before);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"settings.json"}) << "nothing left behind";

    // A parent path that is a regular file can't become a folder, so the save fails.
    auto blocked = Settings::defaults().save(dir_ / "settings.json" / "inner.json");
    EXPECT_FALSE(blocked) << "a parent that is a file can't be created";
}

TEST_F(SettingsFile, SaveNeverWritesThroughALinkAtTheTemporaryName) {
    const fs::path planted = dir_ / "settings.json.tmp";
    const fs::path other = dir_ / "other.txt";
    // The planted link is tried both with an existing target and with a missing one. Save must not
    // follow it: the target keeps its text or stays absent, the link itself remains, and
    // settings.json receives the new text as a regular file.
    for (bool target_exists : {true, false}) {
        fs::remove(other);
        if (target_exists) {
            write(other, "someone else's");
        }
        fs::remove(planted);
        fs::create_symlink(other, planted);
        Settings s;
        s.auto_upload = target_exists;
        ASSERT_TRUE(s.save(path_));
        EXPECT_EQ(fs::exists(other), target_exists);
        if (target_exists) {
            EXPECT_EQ(read(other), "someone else's");
        }
        EXPECT_FALSE(fs::is_symlink(path_));
        EXPECT_EQ(read(path_), core::settings_text(s));
        EXPECT_TRUE(fs::is_symlink(planted));
    }
}

TEST_F(SettingsFile, SavesAtOnceNeverFailAndReadersSeeOnlyWholeFiles) {
    constexpr int kThreads = 8;
    constexpr int kSavesEach = 40;
    std::vector<Settings> values(kThreads);
    std::set<std::string> texts;
    for (int i = 0; i < kThreads; ++i) {
        // Thread i saves i+1 copies of one folder, so the eight texts differ and each one is known
        // in advance.
        values[i].extra_folders.assign(static_cast<std::size_t>(i + 1),
                                       "/games/" + std::to_string(i));
        texts.insert(core::settings_text(values[i]));
    }
    ASSERT_TRUE(values[0].save(path_));

    std::atomic<bool> done = false;
    std::atomic<int> failed_saves = 0;
    std::vector<std::string> unexpected_texts;
    // unexpected_texts is touched only by this thread and read after join. An empty or mixed read
    // counts as unexpected.
    std::thread reader([&] {
        while (!done) {
            std::string text = read(path_);
            if (!texts.contains(text)) {
                unexpected_texts.push_back(std::move(text));
            }
        }
    });
    std::vector<std::thread> savers;
    for (int i = 0; i < kThreads; ++i) {
        savers.emplace_back([&, i] {
            for (int n = 0; n < kSavesEach; ++n) {
                // failed_saves is atomic because all saver threads add to it at once.
                failed_saves += values[i].save(path_).has_value() ? 0 : 1;
            }
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    done = true;
    reader.join();

    EXPECT_EQ(failed_saves, 0);
    EXPECT_TRUE(unexpected_texts.empty())
        << unexpected_texts.size() << " unreadable, first: \"" << unexpected_texts.front() << '"';
    // After all saves only settings.json is left, with no temporary file behind.
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"settings.json"});
}

// Meant for a child process: ends it with 0 when loading gives the defaults and saving
// succeeds without either taking much memory, and by a signal when either hangs.
[[noreturn]] void load_and_save_in_time(const fs::path& path) {
    ::alarm(10);
#ifndef __SANITIZE_ADDRESS__
    // Together with the alarm above, whose SIGALRM ends the child after 10 seconds, a 1 GiB
    // address-space cap keeps a runaway read bounded. The cap is left out under AddressSanitizer,
    // which reserves far more address space than that.
    const rlimit memory{1u << 30, 1u << 30};  // keeps a runaway read from hurting the machine
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    const bool defaults = Settings::load(path) == Settings::defaults();
    const bool saved = Settings::defaults().save(path).has_value();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is counted in KiB on Linux, so the bound is 256 MiB.
    const bool modest = usage.ru_maxrss < 256 * 1024;  // in KiB
    // _Exit ends the child without running destructors or exit handlers, so its exit code is its
    // only report.
    std::_Exit(defaults && saved && modest ? 0 : 1);
}

TEST_F(SettingsFile, SpecialAndOversizedFilesLoadAsDefaultsAtOnceAndAreKeptAside) {
    auto oversized = [&](std::size_t size) {
        const std::string head = R"({"autoUpload":true,"padding":")";
        // The result is exactly `size` bytes: the head, then x's, then the two closing bytes "}.
        // For example, a size of head.size() + 12 gives ten x's.
        return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path_); }},
        {"folder", [&] { fs::create_directory(path_); }},
        {"larger than the limit",
         [&] { write(path_, oversized(core::kMaxSettingsFileBytes + 1)); }},
    };
    for (const auto& c : cases) {
        // Both paths are cleared, since the previous case left a special file at settings.json and
        // its kept-aside copy.
        fs::remove_all(path_);
        fs::remove_all(dir_ / "settings.json.invalid");
        c.make();
        // In a child process that ends itself if loading or saving hangs or runs away.
        EXPECT_EXIT(load_and_save_in_time(path_), ::testing::ExitedWithCode(0), "") << c.name;
        // symlink_status looks at the link itself: after the save, settings.json must be a plain
        // file, and the special file must have been moved to settings.json.invalid.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_))) << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / "settings.json.invalid"))) << c.name;
    }

    fs::remove_all(dir_ / "settings.json.invalid");
    write(path_, oversized(core::kMaxSettingsFileBytes));
    // One byte fewer than the refused size is still read, so the limit is inclusive.
    EXPECT_TRUE(Settings::load(path_).auto_upload) << "a file of exactly the limit is read";
}

TEST_F(SettingsFile, DefectiveFileIsKeptAsideBeforeTheFirstSave) {
    // The string "yes" for autoUpload makes the whole file defective, so the valid
    // excludedCharacters entry is dropped as well.
    const std::string defective = R"({"excludedCharacters":["stats:A"],"autoUpload":"yes"})";
    write(path_, defective);
    Settings loaded = Settings::load(path_);
    EXPECT_EQ(loaded, Settings::defaults());
    EXPECT_EQ(read(path_), defective) << "loading changes nothing";
    ASSERT_TRUE(loaded.save(path_));
    EXPECT_EQ(read(dir_ / "settings.json.invalid"), defective);
    EXPECT_EQ(Settings::load(path_), loaded);
}

TEST(SettingsKeys, ExcludedForTakesOnlyThatSource) {
    Settings s;
    s.excluded_characters = {"fishing:A", "stats:B", "stats:C", "statsx:D", "stats:"};
    // Only keys starting with the source followed by a colon count, so statsx:D is left out and
    // stats: gives an empty name.
    EXPECT_EQ(s.excluded_for("stats"), (std::set<std::string>{"", "B", "C"}));
    EXPECT_EQ(s.excluded_for("guild"), std::set<std::string>{});
    EXPECT_EQ(core::character_key("guild", "G1"), "guild:G1");
}

}  // namespace

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    for (const auto& c : cases) {
        write(path_, c.text);
        EXPECT_EQ(Settings::load(path_), Settings::defaults()) << c.name;
    }
}

TEST_F(SettingsFile, ReadsWhatItFindsAndDefaultsTheRest) {
    write(path_, R"({"autoUpload":true,"other":{"x":[1,2]},"other":null})");
    Settings expected;
    expected.auto_upload = true;
    EXPECT_EQ(Settings::load(path_), expected);

    write(path_, R"({"serverUrl":"http://localhost:8000","extraFolders":["/b","/a","/b"],
        "excludedCharacters":["stats:B","guild:A","stats:B"],"trayNoticeShown":true,
        "lastUploaded":{"/a-b":1,"/a/b":2,"/a//b/":3}})");
    const Settings loaded = Settings::load(path_);
    EXPECT_EQ(loaded.server_url, "http://localhost:8000");
    EXPECT_EQ(loaded.extra_folders, (std::vector<std::string>{"/b", "/a", "/b"}));
    EXPECT_EQ(loaded.excluded_characters, (std::set<std::string>{"guild:A", "stats:B"}));
    EXPECT_TRUE(loaded.tray_notice_shown);
    ASSERT_EQ(loaded.last_uploaded.size(), 2u);
    EXPECT_EQ(loaded.last_uploaded.begin()->first, "/a/b") << "/a/b sorts before /a-b";
    EXPECT_EQ(loaded.last_uploaded.begin()->second, 3u) << "an equal path keeps its last value";
}

TEST_F(SettingsFile, SavesTheExactFormat) {
    ASSERT_TRUE(Settings::defaults().save(path_));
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
    s.excluded_characters = {core::character_key("guild", "G1"), "guild:G1"};
    s.last_uploaded["/a-b"] = 5;
    s.last_uploaded["/a/b"] = 6;
    ASSERT_TRUE(s.save(path_));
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
    ASSERT_TRUE(loaded.save(nested));
    ASSERT_TRUE(loaded.save(path_));
    EXPECT_EQ(read(path_).find("unknown"), std::string::npos);
    EXPECT_EQ(Settings::load(nested), loaded);
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.invalid")) << "a valid file isn't kept aside";
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFile) {
    Settings old;
    old.auto_upload = true;
    ASSERT_TRUE(old.save(path_));
    const std::string before = read(path_);
    fs::create_directory(dir_ / "settings.json.tmp");  // the temporary file can't be written
    auto saved = Settings::defaults().save(path_);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Is a directory");
    EXPECT_EQ(read(path_), before);

    auto blocked = Settings::defaults().save(dir_ / "settings.json" / "inner.json");
    EXPECT_FALSE(blocked) << "a parent that is a file can't be created";
}

TEST_F(SettingsFile, DefectiveFileIsKeptAsideBeforeTheFirstSave) {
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
    EXPECT_EQ(s.excluded_for("stats"), (std::set<std::string>{"", "B", "C"}));
    EXPECT_EQ(s.excluded_for("guild"), std::set<std::string>{});
    EXPECT_EQ(core::character_key("guild", "G1"), "guild:G1");
}

}  // namespace

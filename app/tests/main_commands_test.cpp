// The main commands on a real application state: temporary configuration and game folders,
// the session's real keychain and recorded stand-ins for the window, opener and login item.
#include <gtest/gtest.h>

#include "app/main_commands.h"
#include "app/records.h"
#include "app/server_url.h"
#include "app/tray.h"
#include "app_fixture.h"
#include "uploader-core/settings.h"

namespace app::test {
namespace {

using nlohmann::json;

json path_arg(const std::string& path) {
    return {{"path", path}};
}

std::vector<std::string> folders(const desktop::CommandResult& overview) {
    return overview.value().at("extraFolders").get<std::vector<std::string>>();
}

TEST(MainCommands, AddingAFolderTwiceWrittenDifferentlyKeepsOneAndStillSaves) {
    AppFixture app;
    const std::string game = app.game.path().string();
    EXPECT_EQ(folders(add_folder_command(*app.state, path_arg(game))), std::vector{game});

    std::filesystem::remove(app.settings_path());
    auto again = add_folder_command(*app.state, path_arg(game + "//"));
    EXPECT_EQ(folders(again), std::vector{game});
    EXPECT_TRUE(std::filesystem::exists(app.settings_path())) << "saved even though unchanged";
    EXPECT_EQ(core::Settings::load(app.settings_path()).extra_folders, std::vector{game});
}

TEST(MainCommands, RemovingAFolderRemovesEveryEqualEntry) {
    core::Settings settings;
    settings.extra_folders = {"/games/wow", "/other", "/games//wow/"};
    AppFixture app(settings);

    EXPECT_EQ(folders(remove_folder_command(*app.state, path_arg("/not/listed"))),
              settings.extra_folders);
    EXPECT_EQ(folders(remove_folder_command(*app.state, path_arg("/games/wow/"))),
              std::vector<std::string>{"/other"});
    EXPECT_EQ(core::Settings::load(app.settings_path()).extra_folders,
              std::vector<std::string>{"/other"});
}

TEST(MainCommands, TheOverviewListsTheFoundFilesWithTheirLastUpload) {
    AppFixture app;
    const auto account = app.game.path() / "_retail_/WTF/Account/ACC";
    write_file(account / "SavedVariables/Orvane_Guild.lua", "OrvaneGuildDB = {}\n");
    write_file(account / "Realm/Ayla/SavedVariables/Orvane_Stats.lua", "OrvaneStatsDB = {}\n");
    const std::string guild = (account / "SavedVariables/Orvane_Guild.lua").string();
    ASSERT_TRUE(app.state->update_settings([&](core::Settings& s) {
        s.extra_folders = {app.game.path().string()};
        s.last_uploaded[guild] = 1700000000;
    }));

    auto overview = get_overview_command(*app.state, json::object());
    ASSERT_TRUE(overview) << overview.error();
    const auto& files = overview->at("files");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].at("path"),
              (account / "Realm/Ayla/SavedVariables/Orvane_Stats.lua").string());
    EXPECT_TRUE(files[0].at("lastUploaded").is_null());
    EXPECT_EQ(files[1].at("path"), guild);
    EXPECT_EQ(files[1].at("lastUploaded"), 1700000000);
    EXPECT_EQ(overview->at("serverUrl"), "https://orvane.com");
    EXPECT_EQ(overview->at("autoUpload"), false);
}

TEST(MainCommands, RecordsKeepTheirKeysInOrderWriteNullsAndAreCompact) {
    FileView view{core::FoundFile{.source = "guild",
                                  .path = "/g/a.lua",
                                  .game_folder = "_retail_",
                                  .account = "ACC",
                                  .realm = std::nullopt,
                                  .character = std::nullopt,
                                  .modified = 5,
                                  .bytes = 12,
                                  .core_file = "/g/Orvane.lua"},
                  std::nullopt};
    EXPECT_EQ(to_json(view).dump(),
              R"({"source":"guild","path":"/g/a.lua","gameFolder":"_retail_","account":"ACC",)"
              R"("realm":null,"character":null,"modified":5,"bytes":12,)"
              R"("coreFile":"/g/Orvane.lua","lastUploaded":null})");
    view.last_uploaded = 7;
    Overview overview{
        .server_url = "https://x", .auto_upload = true, .extra_folders = {}, .files = {view}};
    EXPECT_TRUE(to_json(overview).dump().starts_with(
        R"({"serverUrl":"https://x","autoUpload":true,"extraFolders":[],"files":[{"source")"));
    EXPECT_TRUE(to_json(overview).dump().ends_with(R"("lastUploaded":7}]})"));
    EXPECT_EQ(to_json(Background{.closes_to_tray = true, .start_at_login = false}).dump(),
              R"({"closesToTray":true,"trayName":"tray","startAtLogin":false})");
}

struct ServerUrlCase {
    std::string given;
    std::optional<std::string> stored;
};

void PrintTo(const ServerUrlCase& c, std::ostream* out) {
    *out << '"' << c.given << '"';
}

class ServerUrl : public testing::TestWithParam<ServerUrlCase> {};

TEST_P(ServerUrl, IsCleanedThenAcceptedOrRefused) {
    const ServerUrlCase& c = GetParam();
    AppFixture app;
    auto answer = set_server_url_command(*app.state, {{"url", c.given}});
    if (c.stored) {
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->at("serverUrl"), *c.stored);
        EXPECT_EQ(core::Settings::load(app.settings_path()).server_url, *c.stored);
    } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), kServerUrlRefused);
        EXPECT_EQ(app.state->settings().server_url, core::kDefaultServerUrl);
        EXPECT_FALSE(std::filesystem::exists(app.settings_path()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerUrl,
    testing::Values(ServerUrlCase{"  https://example.com///\t", "https://example.com"},
                    ServerUrlCase{"\xE2\x80\x83https://example.com/path/\xC2\xA0",
                                  "https://example.com/path"},
                    ServerUrlCase{"http://localhost", "http://localhost"},
                    ServerUrlCase{"http://localhost:8080/", "http://localhost:8080"},
                    ServerUrlCase{"http://127.0.0.1/site", "http://127.0.0.1/site"},
                    ServerUrlCase{"http://127.0.0.1:3000", "http://127.0.0.1:3000"},
                    ServerUrlCase{"http://example.com", std::nullopt},
                    ServerUrlCase{"http://localhost.example.com", std::nullopt},
                    ServerUrlCase{"http://127.0.0.1.example.com", std::nullopt},
                    ServerUrlCase{"HTTPS://example.com", std::nullopt},
                    ServerUrlCase{"Http://localhost", std::nullopt},
                    ServerUrlCase{"   ", std::nullopt}, ServerUrlCase{"", std::nullopt},
                    ServerUrlCase{"http://localhost:80@evil.example", std::nullopt},
                    ServerUrlCase{"http://127.0.0.1:@evil.example", std::nullopt},
                    ServerUrlCase{"https://user:secret@example.com", std::nullopt},
                    ServerUrlCase{"https://exa mple.com", std::nullopt},
                    ServerUrlCase{"http://localhost:8080.evil.example", std::nullopt}));

TEST(MainCommands, ExcludingACharacterTwiceChangesNothingButSavesAgain) {
    AppFixture app;
    const json exclude = {{"source", "stats"}, {"guid", "Player-1-0A"}, {"included", false}};
    EXPECT_EQ(set_character_included_command(*app.state, exclude).value(), nullptr);
    std::filesystem::remove(app.settings_path());
    EXPECT_EQ(set_character_included_command(*app.state, exclude).value(), nullptr);
    EXPECT_EQ(core::Settings::load(app.settings_path()).excluded_characters,
              std::set<std::string>{"stats:Player-1-0A"});

    const json include = {{"source", "stats"}, {"guid", "Player-1-0A"}, {"included", true}};
    EXPECT_EQ(set_character_included_command(*app.state, include).value(), nullptr);
    EXPECT_TRUE(app.state->settings().excluded_characters.empty());
}

TEST(MainCommands, SigningOutRemovesTheStoredSignInAndNothingStoredIsFine) {
    AppFixture app;
    const std::string site = "https://sign-out.example";
    ASSERT_TRUE(set_server_url_command(*app.state, {{"url", site}}));
    EXPECT_EQ(sign_out_command(*app.state, json::object()).value(), nullptr);

    ASSERT_TRUE(app.keychain.store(site, "token-1"));
    EXPECT_EQ(app.state->client().token(), "token-1");
    EXPECT_EQ(sign_out_command(*app.state, json::object()).value(), nullptr);
    EXPECT_EQ(app.keychain.token(site), std::nullopt);
    EXPECT_EQ(app.state->client().token(), std::nullopt);
}

TEST(MainCommands, OpeningMyDataOpensTheSitesPageOrSaysWhyNot) {
    AppFixture app;
    EXPECT_EQ(open_my_data_command(*app.state, json::object()).value(), nullptr);
    EXPECT_EQ(app.desktop.opened, std::vector<std::string>{"https://orvane.com/me"});

    app.desktop.open_error = "no handler for https";
    EXPECT_EQ(open_my_data_command(*app.state, json::object()).error(),
              "Couldn't open the browser: no handler for https");
}

TEST(MainCommands, BackgroundSaysWhetherClosingKeepsTheAppInTheTray) {
    AppFixture app;
    auto background = get_background_command(*app.state, json::object());
    EXPECT_EQ(background.value().dump(),
              R"({"closesToTray":false,"trayName":"tray","startAtLogin":false})");

    auto icon = std::make_shared<RecordedTray>();
    app.state->set_tray(icon);
    app.desktop.login_enabled = true;
    EXPECT_EQ(get_background_command(*app.state, json::object()).value().dump(),
              R"({"closesToTray":true,"trayName":"tray","startAtLogin":true})");

    icon->is_shown = false;  // the tray host went away: closing would leave nothing to reach
    EXPECT_EQ(get_background_command(*app.state, json::object()).value().at("closesToTray"), false);

    app.desktop.login_error = "can't read the entry";
    EXPECT_EQ(get_background_command(*app.state, json::object()).value().at("startAtLogin"), false);
}

TEST(MainCommands, StartingAtLoginIsSwitchedOrTheReasonGiven) {
    AppFixture app;
    EXPECT_EQ(set_start_at_login_command(*app.state, {{"enabled", true}}).value(), nullptr);
    EXPECT_TRUE(app.desktop.login_enabled);
    app.desktop.login_error = "can't write the entry";
    EXPECT_EQ(set_start_at_login_command(*app.state, {{"enabled", false}}).error(),
              "Couldn't change starting with your computer: can't write the entry");
}

TEST(MainCommands, SwitchingAutomaticUploadSetsTheTrayCheckMark) {
    AppFixture app;
    auto tray = std::make_shared<RecordedTray>();
    tray->checks["auto-upload"] = false;
    app.state->set_tray(tray);
    EXPECT_EQ(set_auto_upload_command(*app.state, {{"enabled", true}}).value(), nullptr);
    EXPECT_TRUE(core::Settings::load(app.settings_path()).auto_upload);
    EXPECT_EQ(tray->checks["auto-upload"], true);
    EXPECT_TRUE(app.desktop.events.empty()) << "the page changed it, so it isn't told";
}

// A settings file that can't be written: its folder has become a plain file.
TEST(MainCommands, AFailedSaveKeepsTheNewValueButSkipsWatcherAndTray) {
    AppFixture app;
    ASSERT_TRUE(app.state->update_settings([](core::Settings& s) { s.auto_upload = true; }));
    auto tray = std::make_shared<RecordedTray>();
    tray->checks["auto-upload"] = true;
    app.state->set_tray(tray);
    app.state->auto_queue.lock()->add({"/waiting.lua"}, core::AutoQueue::Clock::now());
    std::filesystem::remove_all(app.config.path());
    write_file(app.config.path(), "not a folder");

    auto answer = set_auto_upload_command(*app.state, {{"enabled", false}});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Couldn't save settings: ")) << answer.error();
    EXPECT_FALSE(app.state->settings().auto_upload) << "the running app keeps the new value";
    EXPECT_EQ(app.state->auto_queue.lock()->pending().size(), 1u) << "watcher not restarted";
    EXPECT_EQ(tray->checks["auto-upload"], true) << "check mark unchanged";

    for (auto [name, body, args] :
         {std::tuple{"add_folder", &add_folder_command, path_arg("/x")},
          std::tuple{"remove_folder", &remove_folder_command, path_arg("/x")},
          std::tuple{"set_server_url", &set_server_url_command, json{{"url", "https://a.example"}}},
          std::tuple{"set_character_included", &set_character_included_command,
                     json{{"source", "s"}, {"guid", "g"}, {"included", false}}}}) {
        auto failed = body(*app.state, args);
        ASSERT_FALSE(failed) << name;
        EXPECT_TRUE(failed.error().starts_with("Couldn't save settings: ")) << name;
    }
    EXPECT_EQ(app.state->settings().server_url, "https://a.example");
}

}  // namespace
}  // namespace app::test

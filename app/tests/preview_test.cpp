// The "preview" command on a real application state against the fake site, with real
// saved-variables files in a temporary game folder.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "app/preview.h"
#include "failing-fs/failing_fs.h"
#include "site_app.h"

namespace app::test {
namespace {

class PreviewCommand : public ::testing::Test {
  protected:
    AppState& state() { return s_.state(); }
    Preview run() {
        auto answer = preview(state());
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or(Preview{});
    }
    std::string stats(std::string_view character, std::string_view guid) {
        return s_.game.stats("_retail_", "ACC1", "Silvermoon", character,
                             stats_text(guid, {100, 200}));
    }

    SiteApp s_;
};

TEST_F(PreviewCommand, NoFilesAskNothingOfTheSite) {
    auto answer = preview_command(state(), nlohmann::json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(),
              R"({"files":[],"sources":[{"id":"stats","title":"Stats"},{"id":"guild","title":)"
              R"("Guild"},{"id":"fishing","title":"Fishing"}],"comparedWithSite":true})");
    EXPECT_TRUE(s_.site.requests().empty());
}

TEST_F(PreviewCommand, OneSyncStateRequestPerSourceInOrderOfTheirIds) {
    const auto ayla = stats("Ayla", "Player-1-0A");
    const auto bryn = stats("Bryn", "Player-1-0B");
    const auto fishing = s_.game.fishing("_retail_", "ACC1", fishing_text("Player-1-0C", {1, 2}));
    s_.site.set_sync_state("/sync-state",
                           {{"characters", {{"Player-1-0A", {{"lastSessionStart", 100}}}}}});

    const Preview answer = run();
    EXPECT_EQ(s_.requests(),
              (std::vector<std::string>{"GET /api/fishing/sync-state", "GET /api/sync-state"}));
    EXPECT_TRUE(answer.compared_with_site);
    ASSERT_EQ(answer.files.size(), 3u);
    // Rows in the order of the found files, which is by path.
    EXPECT_EQ(answer.files[0].path, fishing);
    EXPECT_EQ(answer.files[1].path, ayla);
    EXPECT_EQ(answer.files[2].path, bryn);
    EXPECT_EQ(answer.files[0].source, "fishing");
    EXPECT_EQ(answer.files[0].characters.at(0).summary.counts.at(0),
              (sources::Count{"catch", 2, 2}));
    const auto& known = answer.files[1].characters.at(0).summary;
    EXPECT_TRUE(known.known_to_site);
    EXPECT_EQ(known.counts.at(0), (sources::Count{"session", 2, 1}));
    EXPECT_FALSE(answer.files[2].characters.at(0).summary.known_to_site);
    for (const auto& row : answer.files) {
        EXPECT_EQ(row.error, std::nullopt) << row.path;
    }
}

TEST_F(PreviewCommand, SignedOutEverythingIsNew) {
    stats("Ayla", "Player-1-0A");
    s_.game.guild("_retail_", "ACC1", guild_text({{"Player-1-0B", 10}}));
    s_.site.set_sync_state("/sync-state",
                           {{"characters", {{"Player-1-0A", {{"lastSessionStart", 200}}}}}});
    s_.sign_out();

    const Preview answer = run();
    EXPECT_TRUE(s_.site.requests().empty());
    EXPECT_FALSE(answer.compared_with_site);
    ASSERT_EQ(answer.files.size(), 2u);
    for (const auto& row : answer.files) {
        const auto& summary = row.characters.at(0).summary;
        EXPECT_FALSE(summary.known_to_site) << row.path;
        EXPECT_EQ(summary.counts.at(0).new_, summary.counts.at(0).total) << row.path;
    }
}

TEST_F(PreviewCommand, AFailedFetchOnlyMeansNotComparedForThatSource) {
    stats("Ayla", "Player-1-0A");
    s_.game.guild("_retail_", "ACC1", guild_text({{"Player-1-0B", 10}}));
    s_.site.set_sync_state("/sync-state",
                           {{"characters", {{"Player-1-0A", {{"lastSessionStart", 200}}}}}});
    s_.site.set_sync_state("/guild/sync-state",
                           {{"characters", {{"Player-1-0B", {{"updated", 10}}}}}});
    s_.site.override_route("GET", "/api/guild/sync-state", [](const fake::Recorded&, int) {
        return std::optional(fake::Reply::json(500, {{"message", "Down."}}));
    });

    const Preview answer = run();
    EXPECT_FALSE(answer.compared_with_site);
    ASSERT_EQ(answer.files.size(), 2u);
    const auto& guild = answer.files[0];
    EXPECT_EQ(guild.source, "guild");
    EXPECT_EQ(guild.error, std::nullopt);
    EXPECT_FALSE(guild.characters.at(0).summary.known_to_site);
    EXPECT_EQ(guild.characters.at(0).summary.counts.at(0).new_, 1u);
    const auto& stats_row = answer.files[1];
    EXPECT_TRUE(stats_row.characters.at(0).summary.known_to_site);
    EXPECT_EQ(stats_row.characters.at(0).summary.counts.at(0).new_, 0u);
}

TEST_F(PreviewCommand, AFileThatCantBeReadShowsWhyInItsRow) {
    const auto fishing = s_.game.fishing("_retail_", "ACC1", fishing_text("Player-1-0C", {1}, 4));
    const auto broken =
        s_.game.stats("_retail_", "ACC1", "Silvermoon", "Ayla", "OrvaneStatsCharDB = {");
    const auto fine = stats("Bryn", "Player-1-0B");

    const Preview answer = run();
    ASSERT_EQ(answer.files.size(), 3u);
    EXPECT_EQ(answer.files[1].path, broken);
    EXPECT_TRUE(answer.files[1].characters.empty());
    EXPECT_TRUE(
        answer.files[1].error->starts_with("The file couldn't be read as SavedVariables ("));
    EXPECT_EQ(answer.files[2].path, fine);
    EXPECT_EQ(answer.files[2].characters.size(), 1u);
    EXPECT_EQ(answer.files[0].path, fishing);
    EXPECT_TRUE(answer.files[0].characters.empty());
    EXPECT_EQ(answer.files[0].error,
              "this file uses data version 4; log in to the game with the current Orvane "
              "Fishing addon once to update it");
    EXPECT_TRUE(answer.compared_with_site);
}

TEST_F(PreviewCommand, ExclusionIsPerSource) {
    s_.game.fishing("_retail_", "ACC1", fishing_text("Player-1-0C", {1}));
    s_.game.guild("_retail_", "ACC1", guild_text({{"Player-1-0C", 1}, {"Player-1-0D", 1}}));
    (void)state().update_settings([](core::Settings& settings) {
        settings.excluded_characters = {"fishing:Player-1-0C", "stats:Player-1-0D"};
    });

    const Preview answer = run();
    ASSERT_EQ(answer.files.size(), 2u);
    const auto& fishing = answer.files[0];
    ASSERT_EQ(fishing.characters.size(), 1u);
    EXPECT_FALSE(fishing.characters[0].included);
    const auto& guild = answer.files[1];
    ASSERT_EQ(guild.characters.size(), 2u);
    EXPECT_TRUE(guild.characters[0].included);
    EXPECT_TRUE(guild.characters[1].included);
}

TEST_F(PreviewCommand, APathThatIsntUtf8CantBeAnswered) {
    s_.game.stats("_retail_", "ACC1", "Silver\xffmoon", "Ayla", stats_text("Player-1-0A", {1}));
    auto answer = preview_command(state(), nlohmann::json::object());
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("invalid UTF-8"), std::string::npos) << answer.error();
}

// Files on a disk that fails to read some of their pages (at the start, in the middle, at
// the end) answer at once, each with the system's text for the error in its row; the
// files around them are read as usual.
TEST_F(PreviewCommand, PagesTheDiskFailsToReadShowInTheirRows) {
    if (const std::optional<std::string> why = failing_fs::unavailable()) {
        GTEST_SKIP() << "no FUSE file system to fail reads: " << *why;
    }
    const TempDir source;
    const GameFiles on_disk(source.path());
    const std::string text =
        guild_text({{"Player-1-0B", 10}}) + "\n-- " + std::string(20'000, 'x') + "\n";
    const std::map<std::string, off_t> failing = {{"ACC1", 0},
                                                  {"ACC2", static_cast<off_t>(text.size() / 2)},
                                                  {"ACC3", static_cast<off_t>(text.size() - 1)}};
    std::map<std::string, std::vector<off_t>> failing_pages;
    for (const auto& [account, offset] : failing) {
        const std::filesystem::path file = on_disk.guild("_retail_", account, text);
        failing_pages["/" + file.lexically_relative(source.path()).string()] = {offset};
    }
    on_disk.guild("_retail_", "ACC4", text);
    std::optional<failing_fs::FailingFs> disk;
    if (auto started = failing_fs::FailingFs::start(source.path(), failing_pages)) {
        disk.emplace(std::move(*started));
    } else {
        FAIL() << started.error();
    }
    const std::string root = disk->root().string();
    (void)state().update_settings(
        [&](core::Settings& settings) { settings.extra_folders.push_back(root); });

    std::promise<std::expected<Preview, std::string>> answered;
    std::future<std::expected<Preview, std::string>> answer = answered.get_future();
    std::thread worker([&] { answered.set_value(preview(state())); });
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the preview didn't answer";
        disk.reset();  // reads of the file system fail from now on: the preview ends
    }
    worker.join();
    const auto rows = answer.get();
    ASSERT_TRUE(rows) << rows.error();
    std::map<std::string, std::string> errors;
    for (const FileRow& row : rows->files) {
        if (row.path.starts_with(root)) {
            errors[row.path.substr(root.size())] = row.error.value_or("read");
        }
    }
    const std::string prefix = "/_retail_/WTF/Account/";
    const std::string suffix = "/SavedVariables/Orvane_Guild.lua";
    EXPECT_EQ(errors, (std::map<std::string, std::string>{
                          {prefix + "ACC1" + suffix, "Couldn't read the file: Input/output error"},
                          {prefix + "ACC2" + suffix, "Couldn't read the file: Input/output error"},
                          {prefix + "ACC3" + suffix, "Couldn't read the file: Input/output error"},
                          {prefix + "ACC4" + suffix, "read"},
                      }));
}

}  // namespace
}  // namespace app::test

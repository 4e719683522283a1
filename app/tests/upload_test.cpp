// The upload flow on a real application state against the fake site, with real
// saved-variables files in a temporary game folder.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "app/upload.h"
#include "site_app.h"

namespace app::test {
namespace {

using nlohmann::json;

// Two 32-character hexadecimal install ids, each written into one account's core file; one test
// also gives a core file text that is no such id, and that group's payload then has no installID
// key.
constexpr std::string_view kInstall1 = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kInstall2 = "fedcba9876543210fedcba9876543210";

// Each test builds its own SiteApp s_, and reaches everything through it: s_.game writes
// saved-variables files into the temporary game folder, s_.site scripts and records the fake site,
// s_.tray keeps the tooltips that were set, and state() returns the application state.
class Upload : public ::testing::Test {
  protected:
    // Writes a stats saved-variables file for one character on realm Silvermoon and returns its
    // path. The ints are the character's session start times, so {100, 200} is a file whose newest
    // session starts at 200.
    std::string stats(std::string_view account, std::string_view character, std::string_view guid,
                      std::initializer_list<int> sessions, std::string_view flavour = "_retail_") {
        return s_.game.stats(flavour, account, "Silvermoon", character, stats_text(guid, sessions));
    }
    AppState& state() { return s_.state(); }
    // Returns a copy of the in-memory map from file path to last upload time, so a later settings
    // update doesn't change a map a test has already read.
    std::map<std::string, std::uint64_t, core::PathLess> last_uploaded() {
        return state().settings().last_uploaded;
    }

    SiteApp s_;
};

// The paths are given as stats, guild, fishing, but every check below expects fishing, guild,
// stats, so the order comes from the sources and not from the argument.
TEST_F(Upload, SourcesGoInOrderOfTheirIdsWhateverTheOrderOfThePaths) {
    const auto stats_file = stats("ACC1", "Ayla", "Player-1-0A", {100, 200});
    const auto guild_file = s_.game.guild("_retail_", "ACC1", guild_text({{"Player-1-0B", 10}}));
    const auto fishing_file =
        s_.game.fishing("_retail_", "ACC1", fishing_text("Player-1-0C", {1, 2, 3}));
    s_.game.core("_retail_", "ACC1", core_text(kInstall1));

    auto result = run_upload(state(), {stats_file, guild_file, fishing_file});
    ASSERT_TRUE(result) << result.error();
    // Each source reads its own sync state before it posts its payload, and it does this before
    // the next source starts.
    EXPECT_EQ(s_.requests(),
              (std::vector<std::string>{"GET /api/fishing/sync-state", "POST /api/fishing/uploads",
                                        "GET /api/guild/sync-state", "POST /api/guild/uploads",
                                        "GET /api/sync-state", "POST /api/uploads"}));
    // The paths actually sent follow the same source order.
    EXPECT_EQ(result->paths, (std::vector<std::string>{fishing_file, guild_file, stats_file}));
    ASSERT_EQ(result->statuses.size(), 3u);
    EXPECT_EQ(result->statuses[0].status, "processed");
    // Three different characters are sent: 0A from the stats file, 0B from the guild file and 0C
    // from the fishing file.
    EXPECT_EQ(result->sent_characters, 3u);
    EXPECT_EQ(result->sent_sources, (std::vector<std::string>{"Fishing", "Guild", "Stats"}));
    // Worked example: the two stats sessions give session 2 and the three fishing entries give
    // catch 3. A key whose count is zero, such as path segment, still appears in the map.
    EXPECT_EQ(result->sent,
              (std::map<std::string, std::uint64_t>{
                  {"catch", 3}, {"path segment", 0}, {"profession update", 1}, {"session", 2}}));
    EXPECT_TRUE(result->warnings.empty());
    // Every payload carries the install id from ACC1's core file and the game folder name.
    for (const auto& path : {"/fishing/uploads", "/guild/uploads", "/uploads"}) {
        auto payloads = s_.site.uploads(path);
        ASSERT_EQ(payloads.size(), 1u) << path;
        EXPECT_EQ(payloads[0]["installID"], kInstall1) << path;
        EXPECT_EQ(payloads[0]["gameFolder"], "_retail_") << path;
    }

    // Each file sent gets the time of the upload, in memory and on disk.
    const auto recorded = last_uploaded();
    // There is one entry per file sent. Reloading the settings from disk gives the same map, which
    // shows the times were saved as well as kept in memory.
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(core::Settings::load(s_.app.settings_path()).last_uploaded, recorded);
    // The tray tooltip is refreshed at the end of the upload so that it names the new time.
    EXPECT_EQ(s_.tray->tooltips.back(), "Orvane Uploader: last upload just now");
}

// Four stats files fall into three account and game-folder pairs, so three payloads are posted,
// and ACC1's Ayla and Bryn travel in one payload.
TEST_F(Upload, FilesOfOneAccountAndGameFolderAreBuiltAndSentTogether) {
    const auto ayla = stats("ACC1", "Ayla", "Player-1-0A", {1});
    const auto bryn = stats("ACC1", "Bryn", "Player-1-0B", {1, 2});
    const auto cale = stats("ACC2", "Cale", "Player-1-0C", {1, 2, 3});
    const auto dara = stats("ACC3", "Dara", "Player-1-0D", {1, 2, 3, 4}, "_classic_era_");
    s_.game.core("_retail_", "ACC1", core_text(kInstall1));
    s_.game.core("_retail_", "ACC2", core_text(kInstall2));
    s_.game.core("_classic_era_", "ACC3", core_text("not an install id"));

    auto result = run_upload(state(), {cale, bryn, dara, ayla});
    ASSERT_TRUE(result) << result.error();
    // Game folders in byte order, then accounts by their core file.
    const auto payloads = s_.site.uploads("/uploads");
    // Worked order: _classic_era_ sorts before _retail_ byte by byte ('c' < 'r'). Within _retail_,
    // ACC1 with kInstall1 comes before ACC2 with kInstall2.
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[0]["gameFolder"], "_classic_era_");
    EXPECT_FALSE(payloads[0].contains("installID")) << "no install id for that account";
    EXPECT_EQ(payloads[1]["installID"], kInstall1);
    EXPECT_EQ(payloads[1]["characters"].size(), 2u);
    EXPECT_EQ(payloads[2]["installID"], kInstall2);
    // Inside ACC1's group, Bryn stays before Ayla, the order in which they were passed.
    EXPECT_EQ(result->paths, (std::vector<std::string>{dara, bryn, ayla, cale}));
    EXPECT_EQ(result->statuses.size(), 3u);
    // The character count is four, and the session total is 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(result->sent_characters, 4u);
    EXPECT_EQ(result->sent,
              (std::map<std::string, std::uint64_t>{{"path segment", 0}, {"session", 10}}));
}

// Ayla's file is excluded, Bryn's file has nothing newer than the site, and only Cale's file is
// new.
TEST_F(Upload, ExcludedAndUpToDateFilesAreNeitherSentNorWarnedAbout) {
    const auto excluded = stats("ACC1", "Ayla", "Player-1-0A", {100});
    const auto up_to_date = stats("ACC1", "Bryn", "Player-1-0B", {100, 200});
    const auto fresh = stats("ACC1", "Cale", "Player-1-0C", {100});
    // The site says 0B's last session started at 200. That equals Bryn's newest session, so Bryn's
    // file has nothing to send.
    s_.site.set_sync_state("/sync-state",
                           {{"characters", {{"Player-1-0B", {{"lastSessionStart", 200}}}}}});
    (void)state().update_settings([&](core::Settings& settings) {
        // An exclusion names a source and a character. stats:Player-1-0A matches Ayla's stats
        // file, while guild:Player-1-0C names another source and leaves Cale's stats file in.
        settings.excluded_characters = {"stats:Player-1-0A", "guild:Player-1-0C"};
        // An earlier time for the excluded file, to show that skipping a file leaves its recorded
        // time as it was.
        settings.last_uploaded[excluded] = 5;
    });

    auto result = run_upload(state(), {excluded, up_to_date, fresh});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->paths, std::vector<std::string>{fresh});
    // Skipping an excluded file or an up-to-date file is silent; neither gives a warning.
    EXPECT_TRUE(result->warnings.empty());
    EXPECT_EQ(s_.site.uploads("/uploads").at(0)["characters"].size(), 1u);
    const auto recorded = last_uploaded();
    // The excluded file keeps 5, the up-to-date file gets no entry, and only the file actually
    // sent gets a new time.
    EXPECT_EQ(recorded.at(excluded), 5u);
    EXPECT_FALSE(recorded.contains(up_to_date));
    EXPECT_TRUE(recorded.contains(fresh));
}

TEST_F(Upload, FilesThatCantBeReadAreWarningsWhileTheRestIsSent) {
    // The text stops after the opening brace, so it can't be parsed as SavedVariables.
    const auto broken =
        s_.game.stats("_retail_", "ACC1", "Silvermoon", "Ayla", "OrvaneStatsCharDB = {");
    const auto fine = stats("ACC1", "Bryn", "Player-1-0B", {100});
    // The third argument writes data version 4 into the fishing file. The uploader refuses that
    // version with a warning instead of sending the file.
    const auto old = s_.game.fishing("_retail_", "ACC1", fishing_text("Player-1-0C", {1}, 4));

    auto result = run_upload(state(), {broken, fine, old});
    ASSERT_TRUE(result) << result.error();
    // The warnings come in source order, Fishing before Stats, the same order as the requests.
    ASSERT_EQ(result->warnings.size(), 2u);
    EXPECT_EQ(result->warnings[0],
              "Fishing: account ACC1: this file uses data version 4; log in to the game with the "
              "current Orvane Fishing addon once to update it");
    // Only the start and end of the message are fixed; the middle holds the parser's own text.
    EXPECT_TRUE(result->warnings[1].starts_with(
        "Stats: Ayla (Silvermoon): The file couldn't be read as SavedVariables ("))
        << result->warnings[1];
    EXPECT_TRUE(result->warnings[1].ends_with("). If the game is saving, try again in a moment."));
    EXPECT_EQ(result->paths, std::vector<std::string>{fine});
}

// Ayla is in both the stats file and the guild file. Characters are counted by id across sources,
// so 0A and 0B give 2 and not 3.
TEST_F(Upload, ACharacterSentByTwoSourcesCountsOnce) {
    const auto stats_file = stats("ACC1", "Ayla", "Player-1-0A", {100});
    const auto guild_file =
        s_.game.guild("_retail_", "ACC1", guild_text({{"Player-1-0A", 1}, {"Player-1-0B", 1}}));
    auto result = run_upload(state(), {stats_file, guild_file});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->sent_characters, 2u);
    EXPECT_EQ(result->sent_sources, (std::vector<std::string>{"Guild", "Stats"}));
}

TEST_F(Upload, AStatusStillPendingAfterTheLastPollRecordsNoTime) {
    const auto file = stats("ACC1", "Ayla", "Player-1-0A", {100});
    // The fake site answers pending far more times than the uploader polls.
    s_.site.set_pending_answers(1000);
    auto result = run_upload(state(), {file});
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->statuses.size(), 1u);
    EXPECT_EQ(result->statuses[0].status, "pending");
    // There are 2 requests for sync state and the upload, then exactly 30 status polls before the
    // uploader gives up and reports pending.
    EXPECT_EQ(s_.site.requests().size(), 2u + 30u);
    // A status that never reaches processed records no time, and the tooltip stays the bare
    // product name.
    EXPECT_TRUE(last_uploaded().empty());
    EXPECT_EQ(s_.tray->tooltips.back(), "Orvane Uploader");
}

// Three accounts give three POSTs in group order, and the fake site refuses the second of them.
TEST_F(Upload, AFailureAtTheSecondOfThreeGroupsFailsTheWholeUpload) {
    const auto a = stats("ACC1", "Ayla", "Player-1-0A", {100});
    const auto b = stats("ACC2", "Bryn", "Player-1-0B", {100});
    const auto c = stats("ACC3", "Cale", "Player-1-0C", {100});
    s_.site.override_route("POST", "/api/uploads",
                           [](const fake::Recorded&, int nth) -> std::optional<fake::Reply> {
                               // nth counts the calls to this route starting at 1. Returning
                               // nullopt lets the fake site's normal route answer.
                               if (nth == 2) {
                                   return fake::Reply::json(422, {{"message", "Too old."}});
                               }
                               return std::nullopt;
                           });
    auto result = run_upload(state(), {a, b, c});
    ASSERT_FALSE(result);
    // The error is the site's message field. The third group is never posted, so only two requests
    // reach the route.
    EXPECT_EQ(result.error(), "Too old.");
    EXPECT_EQ(s_.site.requests_to("/api/uploads").size(), 2u);
    // The first group was accepted but still records no time, because the failed upload records
    // nothing at all.
    EXPECT_TRUE(last_uploaded().empty());
    // The set of files being uploaded is emptied on failure too, so those files can be uploaded
    // again.
    EXPECT_TRUE(state().uploading.lock()->empty());
    EXPECT_EQ(s_.tray->tooltips.size(), 1u) << "refreshed after a failure too";
}

TEST_F(Upload, SignedOutOrAFileNoLongerThere) {
    const auto file = stats("ACC1", "Ayla", "Player-1-0A", {100});
    // Signing out makes the next upload fail before any request is made.
    s_.sign_out();
    EXPECT_EQ(run_upload(state(), {file}).error(), "The uploader is signed out. Sign in again.");

    std::filesystem::remove(file);
    // The session is still signed out here, yet the error names the missing file, so the files are
    // checked before the sign-in.
    EXPECT_EQ(run_upload(state(), {file}).error(), "A file is no longer there. Refresh the list.");
    EXPECT_TRUE(s_.site.requests().empty());
    EXPECT_TRUE(state().uploading.lock()->empty());
    // Two failed calls give two tooltip refreshes.
    EXPECT_EQ(s_.tray->tooltips.size(), 2u);
}

TEST_F(Upload, NoPathsSendNothingButStillSaveTheSettings) {
    // Removing the settings file first shows that even an empty upload writes it again.
    std::filesystem::remove(s_.app.settings_path());
    auto result = run_upload(state(), {});
    ASSERT_TRUE(result) << result.error();
    // Comparing as JSON makes every field equal to a default UploadResult: no paths, statuses,
    // counts or warnings.
    EXPECT_EQ(to_json(*result), to_json(UploadResult{}));
    EXPECT_TRUE(s_.site.requests().empty());
    EXPECT_TRUE(std::filesystem::exists(s_.app.settings_path()));
    EXPECT_EQ(s_.tray->tooltips.size(), 1u);
}

TEST_F(Upload, AFileListedTwiceIsSentOnce) {
    const auto file = stats("ACC1", "Ayla", "Player-1-0A", {100});
    // The same path given twice is sent once: one payload, one character and one session.
    auto result = run_upload(state(), {file, file});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->paths, std::vector<std::string>{file});
    const auto payloads = s_.site.uploads("/uploads");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["characters"].size(), 1u);
    EXPECT_EQ(result->sent.at("session"), 1u);
}

TEST_F(Upload, UploadsThatShareAFileDontRunTogether) {
    const auto ayla = stats("ACC1", "Ayla", "Player-1-0A", {100});
    const auto bryn = stats("ACC1", "Bryn", "Player-1-0B", {100});
    const auto fishing = s_.game.fishing("_retail_", "ACC1", fishing_text("Player-1-0C", {1}));
    // asked opens when the first upload's sync-state request reaches the fake site. released keeps
    // that request waiting until release.set_value.
    std::latch asked(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    // This handler holds the first upload in the middle of its run, after its files are marked as
    // uploading.
    s_.site.override_route("GET", "/api/sync-state", [&](const fake::Recorded&, int) {
        asked.count_down();
        released.wait();
        return std::optional<fake::Reply>();
    });
    // The first upload runs on another thread, and the main thread waits for the signal before it
    // tries the overlapping uploads.
    auto first = std::async(std::launch::async, [&] { return run_upload(state(), {ayla}); });
    asked.wait();

    // The call is refused as a whole because Ayla's file is busy, even though Bryn's file is free.
    EXPECT_EQ(run_upload(state(), {bryn, ayla}).error(), "These characters are already uploading.");
    // The fishing file shares no file with the first upload and reads /api/fishing/sync-state, not
    // the held route, so it runs through.
    auto other = run_upload(state(), {fishing});
    EXPECT_TRUE(other) << other.error();
    // One entry remains, belonging to the upload that is still held. The refused call and the
    // finished fishing upload left nothing behind.
    EXPECT_EQ(state().uploading.lock()->size(), 1u);

    // Letting the held request go lets the first upload finish, and then its entry is cleared.
    release.set_value();
    auto done = first.get();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->paths, std::vector<std::string>{ayla});
    EXPECT_TRUE(state().uploading.lock()->empty());
}

TEST_F(Upload, TheCommandAnswersTheResultWithItsKeysInOrder) {
    const auto file = stats("ACC1", "Ayla", "Player-1-0A", {100});
    auto answer = upload_command(state(), json{{"paths", {file}}});
    ASSERT_TRUE(answer) << answer.error();
    // The answer is an ordered_json, so items() yields the keys in insertion order and not sorted.
    std::vector<std::string> keys;
    for (const auto& item : answer->items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"paths", "statuses", "sentCharacters", "sentSources",
                                              "sent", "warnings"}));
    EXPECT_EQ((*answer)["paths"], nlohmann::ordered_json::array({file}));

    // A missing file gives the same error through the command as through run_upload.
    EXPECT_EQ(upload_command(state(), json{{"paths", {file + ".gone"}}}).error(),
              "A file is no longer there. Refresh the list.");
}

}  // namespace
}  // namespace app::test

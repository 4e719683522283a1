// The summaries the preview counts straight from the parsed files against the counts of
// the upload path (the stats JSON form, the guild records with their data, two fishing
// builds), over the bench's generated game folder and a few sync states. The folder is a
// small one made here, or the one named by PREVIEW_GAME.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generate_game.h"
#include "source-fishing/fishing.h"
#include "source-fishing/payload.h"
#include "source-guild/guild.h"
#include "source-guild/read.h"
#include "source-guild/sync_state.h"
#include "source-stats/character_file.h"
#include "source-stats/stats.h"
#include "source-stats/trimming.h"
#include "summary_from_build.h"
#include "uploader-core/sync.h"

namespace {

using nlohmann::json;

// The stats upload path's counts: the file is read into its records and summarized against the
// parsed sync state. The result is one row for sessions and one for path segments, each with its
// total and its new count.
std::vector<sources::Count> stats_counts(const savedvars::Document& document, const json& sync) {
    auto file = sources::stats::read(document);
    auto state = sources::stats::sync_state(sync);
    EXPECT_TRUE(file.has_value() && state.has_value());
    auto counts = sources::stats::summarize(*file, *state);
    return {{"session", counts.sessions, counts.new_sessions},
            {"path segment", counts.segments, counts.new_segments}};
}

// The guild summaries the upload path implies: one profession update per character. It counts as
// new unless the sync state holds that character at its recorded update time; known tells whether
// the state lists the guid at all.
std::vector<sources::CharacterSummary> guild_summaries(const savedvars::Document& document,
                                                       const json& sync) {
    auto entries = sources::guild::read(document);
    auto state = sources::guild::sync_state(sync);
    EXPECT_TRUE(entries.has_value() && state.has_value());
    std::vector<sources::CharacterSummary> out;
    for (const auto& entry : *entries) {
        const bool held = state->holds(entry.guid, entry.updated);
        out.push_back({entry.guid,
                       entry.name,
                       entry.realm,
                       entry.game,
                       state->knows(entry.guid),
                       {{"profession update", 1, held ? 0u : 1u}}});
    }
    return out;
}

// Every character of the null-state summaries, with `record` as the site's record.
json state_of(const std::vector<sources::CharacterSummary>& summaries, const json& record) {
    // Keyed by each summary's guid, so every character of the file gets the same record; an empty
    // summary list gives an empty characters object.
    json characters = json::object();
    for (const auto& summary : summaries)
        characters[summary.guid] = record;
    return {{"characters", characters}};
}

// The integer under `field` of the middle item of the stats file's list `key`, so that a
// mark falls exactly on one item; a time before every item when there is none.
std::int64_t middle_mark(const savedvars::Document& document, std::string_view key,
                         std::string_view field) {
    constexpr std::int64_t kBeforeAll = 1600000000;
    const auto* global = document.get(sources::stats::kGlobalName);
    const auto* db = global == nullptr ? nullptr : global->as_table();
    const auto* member = db == nullptr ? nullptr : db->get_str(key);
    const auto* table = member == nullptr ? nullptr : member->as_table();
    // Each step yields null when the shape differs, so a missing global, member, table or list all
    // fall back to kBeforeAll.
    auto list = table == nullptr ? std::nullopt : table->as_sequence();
    if (!list || list->empty())
        return kBeforeAll;
    // The item at index size / 2: with 9 items that is index 4, the fifth.
    const auto* item = (*list)[list->size() / 2]->as_table();
    const auto* value = item == nullptr ? nullptr : item->get_str(field);
    const auto* number = value == nullptr ? nullptr : value->as_int();
    return number == nullptr ? kBeforeAll : *number;
}

std::vector<json> states_for(const std::string& source, const savedvars::Document& document,
                             const std::vector<sources::CharacterSummary>& summaries) {
    // Every source is checked with no state and with an empty characters object. Stats also gets
    // marks placed exactly on its middle session and segment, so items equal to a mark are
    // covered.
    std::vector<json> states = {nullptr, json{{"characters", json::object()}}};
    if (source == "stats") {
        states.push_back(state_of(
            summaries, {{"lastSessionStart", middle_mark(document, "sessions", "startTime")},
                        {"lastSegmentEnd", middle_mark(document, "segments", "t1")}}));
    }
    // 1700000003 falls among the guild characters' update times, 1700000000 + c, splitting them
    // into held and new; 9000000000 is later than all of them.
    for (std::int64_t mark : {1700000003LL, 9000000000LL}) {
        if (source == "stats")
            states.push_back(
                state_of(summaries, {{"lastSessionStart", mark}, {"lastSegmentEnd", mark}}));
        if (source == "guild")
            states.push_back(state_of(summaries, {{"updated", mark}}));
    }
    if (source == "fishing") {
        // Catch IDs count from 1 in each character's list, and 1 << 40 exceeds any ID the
        // generator writes.
        for (std::int64_t last : {5LL, 200LL, 1LL << 40})
            states.push_back(state_of(summaries, {{"lastCatchID", last}}));
    }
    return states;
}

class GameFolder {
  public:
    // PREVIEW_GAME names an existing folder, used as it is and never deleted. Otherwise a folder
    // of files of about 200 KiB is generated under the temporary directory and removed by the
    // destructor.
    GameFolder() {
        if (const char* given = std::getenv("PREVIEW_GAME")) {
            root_ = given;
            return;
        }
        std::random_device random;
        // A random suffix keeps test runs that overlap from sharing or deleting each other's
        // folder.
        root_ = std::filesystem::temp_directory_path() /
                ("preview-summaries-" + std::to_string(random()));
        owned_ = true;
        EXPECT_TRUE(bench::generate_game_folder(root_, 200 * 1024));
    }
    ~GameFolder() {
        if (owned_) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
    bool owned_ = false;
};

TEST(PreviewSummaries, EqualTheUploadPathsCountsOnTheBenchFiles) {
    GameFolder game;
    const sources::stats::Stats stats;
    const sources::guild::Guild guild;
    const sources::fishing::Fishing fishing;
    int files = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(game.root())) {
        const std::string name = item.path().filename().string();
        const sources::Source* source = nullptr;
        // A file belongs to a source when its name equals that source's file name; files matching
        // none are skipped.
        for (const sources::Source* candidate : {static_cast<const sources::Source*>(&stats),
                                                 static_cast<const sources::Source*>(&guild),
                                                 static_cast<const sources::Source*>(&fishing)}) {
            if (name == candidate->file_name())
                source = candidate;
        }
        if (source == nullptr)
            continue;
        ++files;
        auto document = core::read_document(item.path().string());
        ASSERT_TRUE(document.has_value()) << item.path();
        // Summaries with no sync state give the character list that states_for keys its
        // per-character states by.
        auto first = source->summarize(*document, nullptr);
        ASSERT_TRUE(first.has_value()) << item.path();
        for (const json& sync : states_for(std::string(source->id()), *document, *first)) {
            auto summaries = source->summarize(*document, sync);
            ASSERT_TRUE(summaries.has_value()) << item.path();
            // Stats expects one summary per file and compares only its counts. Guild compares
            // whole summaries. Fishing compares against the summary derived from the upload build
            // for the same state.
            if (source == &stats) {
                ASSERT_EQ(summaries->size(), 1u);
                EXPECT_EQ(summaries->front().counts, stats_counts(*document, sync))
                    << item.path() << " " << sync.dump();
            } else if (source == &guild) {
                EXPECT_EQ(*summaries, guild_summaries(*document, sync))
                    << item.path() << " " << sync.dump();
            } else {
                auto state = sources::fishing::sync_state(sync);
                ASSERT_TRUE(state.has_value());
                auto expected = sources::fishing::testing::summary_from_build(*document, *state);
                ASSERT_TRUE(expected.has_value());
                EXPECT_EQ(*summaries, *expected) << item.path() << " " << sync.dump();
            }
        }
    }
    // Five accounts, each with four stats files plus one guild and one fishing file, make 30.
    EXPECT_EQ(files, 30);
}

}  // namespace

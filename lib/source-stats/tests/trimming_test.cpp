/*
 * Tests the helpers that turn a character's saved-variables data into what gets uploaded. items
 * lists the entries of an array or object, and newer drops entries whose integer mark is at or
 * below the site's. trimmed applies newer to sessions and segments and drops `buffed`, while
 * Stats::summarize counts total and new entries against the sync state. The last test checks that
 * counts taken from the table by check match those taken from the JSON form by read, over many
 * list shapes and states.
 */
#include "source-stats/trimming.h"

#include <gtest/gtest.h>

#include "source-stats/stats.h"
#include "support.h"

namespace sources::stats {
namespace {

using nlohmann::json;
using testing::parse;
using testing::stats_text;

// On a read failure the test is marked failed but goes on with an empty file.
CharacterFile file_of(const std::string& more, const std::string& guid = "Player-1-0A") {
    auto file = read(parse(stats_text(guid, more)));
    EXPECT_TRUE(file.has_value());
    return file ? std::move(*file) : CharacterFile{};
}

// As with file_of, a refused state marks the test failed and yields an empty SyncState.
SyncState state_of(const char* text) {
    auto state = sync_state(json::parse(text));
    EXPECT_TRUE(state.has_value());
    return state ? std::move(*state) : SyncState{};
}

TEST(Items, ArraysInOrderObjectsByKeyText) {
    json value = json::parse(R"({"a":[3,1,2],"o":{"2":"two","10":"ten","b":"bee"},"s":"x"})");
    EXPECT_EQ(json(items(value, "a")).dump(), "[3,1,2]");
    // Object values come in key text order: "10" sorts before "2", which sorts before "b".
    EXPECT_EQ(json(items(value, "o")).dump(), R"(["ten","two","bee"])");
    // A string, a missing key or a non-object root gives no items.
    EXPECT_TRUE(items(value, "s").empty());
    EXPECT_TRUE(items(value, "missing").empty());
    EXPECT_TRUE(items(json::array({1}), "a").empty());
}

TEST(Newer, OnlyIntegerMarksAtOrBelowTheMarkAreHeld) {
    // Integer and float marks come from the saved-variables file as it stands.
    CharacterFile file = file_of(
        "sessions = { { startTime = 99 }, { startTime = 100 }, { startTime = 101 },"
        " { startTime = 100.0 }, { startTime = 50.0 }, { endTime = 5 }, \"odd\","
        " { startTime = \"100\" } }");
    // Only integer startTime values at or below the mark are dropped. With mark 100, the 99 and
    // 100 entries go, while 100.0, 50.0, the entry without startTime, "odd" and the string "100"
    // stay. With 99 only the 99 entry goes, and with no mark everything stays.
    struct Case {
        std::optional<std::int64_t> mark;
        const char* kept;
    } cases[] = {
        {std::nullopt,
         R"([{"startTime":99},{"startTime":100},{"startTime":101},{"startTime":100.0},)"
         R"({"startTime":50.0},{"endTime":5},"odd",{"startTime":"100"}])"},
        {100, R"([{"startTime":101},{"startTime":100.0},{"startTime":50.0},{"endTime":5},"odd",)"
              R"({"startTime":"100"}])"},
        {99, R"([{"startTime":100},{"startTime":101},{"startTime":100.0},{"startTime":50.0},)"
             R"({"endTime":5},"odd",{"startTime":"100"}])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json(newer(file.data, "sessions", "startTime", c.mark)).dump(), c.kept);
    }
}

TEST(Trimmed, DropsBuffedAndWhatTheSiteHolds) {
    CharacterFile file = file_of(
        "buffed = { 1, 2 }, notes = \"kept\","
        " sessions = { [\"b\"] = { startTime = 20 }, [\"a\"] = { startTime = 10 } },"
        " segments = { { t1 = 5 }, { t1 = 6 } }");
    SyncState state =
        state_of(R"({"characters":{"Player-1-0A":{"lastSessionStart":10,"lastSegmentEnd":6}}})");
    json data = trimmed(file, state);
    EXPECT_FALSE(data.contains("buffed"));
    EXPECT_EQ(data["notes"], "kept");
    // Sessions are taken in key order, a then b; a's start 10 is at the mark 10, so only b's 20
    // remains.
    EXPECT_EQ(data["sessions"].dump(), R"([{"startTime":20}])");
    // Both segment t1 values, 5 and 6, are at or below lastSegmentEnd 6.
    EXPECT_EQ(data["segments"].dump(), "[]");

    // Another character's marks don't apply; nothing at all still gives both arrays.
    json other = trimmed(file_of("buffed = true", "Player-2-0B"), state);
    EXPECT_EQ(other["sessions"].dump(), "[]");
    EXPECT_EQ(other["segments"].dump(), "[]");
    EXPECT_FALSE(other.contains("buffed"));
}

TEST(StatsSummarize, CountsTotalAndNewAndKnowsTheCharacter) {
    Stats stats;
    auto document = parse(
        stats_text("Player-1-0A",
                   "sessions = { { startTime = 10 }, { startTime = 11 }, { startTime = 12.0 } },"
                   " segments = { { t1 = 1 }, { t1 = 2 } }"));
    // Without the character in the state nothing is known and every entry is new. lastSessionStart
    // 10 holds only 10, leaving 11 and 12.0 as new. lastSessionStart 11 holds 10 and 11, and 12.0
    // stays new because it is a float. lastSegmentEnd 2 holds both segments.
    struct Case {
        const char* state;
        bool known;
        std::uint64_t new_sessions, new_segments;
    } cases[] = {
        {"null", false, 3, 2},
        {R"({"characters":{}})", false, 3, 2},
        {R"({"characters":{"Player-1-0A":{}}})", true, 3, 2},
        {R"({"characters":{"Player-1-0A":{"lastSessionStart":10,"lastSegmentEnd":2}}})", true, 2,
         0},
        {R"({"characters":{"Player-1-0A":{"lastSessionStart":11}}})", true, 1, 2},
    };
    for (const auto& c : cases) {
        auto summaries = stats.summarize(document, json::parse(c.state));
        ASSERT_TRUE(summaries.has_value()) << c.state;
        ASSERT_EQ(summaries->size(), 1u);
        const CharacterSummary& s = summaries->front();
        EXPECT_EQ(s.guid, "Player-1-0A");
        EXPECT_EQ(s.name, "Ayla");
        EXPECT_EQ(s.realm, "Silvermoon");
        EXPECT_EQ(s.game, "retail");
        EXPECT_EQ(s.known_to_site, c.known) << c.state;
        // Counts list sessions before path segments, each given as kind, total and new.
        EXPECT_EQ(s.counts, (std::vector<Count>{{"session", 3, c.new_sessions},
                                                {"path segment", 2, c.new_segments}}))
            << c.state;
    }
}

TEST(StatsSummarize, FileFaultsComeBeforeSyncStateFaults) {
    Stats stats;
    auto bad_file = parse("OrvaneStatsCharDB = { schema = 3 }");
    auto good_file = parse(stats_text("Player-1-0A"));
    json bad_state = json::object();
    // The file's fault is reported even though the state is bad too.
    EXPECT_EQ(stats.summarize(bad_file, bad_state).error(),
              "this file uses data version 3, which is newer than this uploader; update the "
              "uploader");
    EXPECT_EQ(stats.summarize(good_file, bad_state).error(),
              "The site's sync state couldn't be read (missing field `characters`). Update the "
              "uploader.");
    // A null state with a file that has no lists gives zero counts for both kinds.
    auto summaries = stats.summarize(good_file, nullptr);
    ASSERT_TRUE(summaries.has_value());
    EXPECT_EQ(summaries->front().counts,
              (std::vector<Count>{{"session", 0, 0}, {"path segment", 0, 0}}));
}

// The counts read from the table must be those of the file's JSON form, which the
// payloads are built from, whatever shape the lists take.
TEST(StatsSummarize, CountsFromTheTableMatchThoseOfTheJsonForm) {
    // The lists mix shapes: missing or non-table lists, non-table entries, string and float marks,
    // string, integer, float and boolean keys, gaps and unordered integer keys, and int64
    // extremes.
    const char* lists[] = {
        "",
        "sessions = 5, segments = 'x'",
        "sessions = {}, segments = {}",
        "sessions = { { startTime = 10 }, { startTime = 11 }, { startTime = 12.0 } },"
        " segments = { { t1 = 1 }, { t1 = 2 }, 'odd', { t1 = '1' } }",
        "sessions = { a = { startTime = 3 }, b = { startTime = 30 }, c = { endTime = 1 } }",
        "sessions = { [1] = { startTime = 5 }, ['1'] = { startTime = 50 } },"
        " segments = { ['2'] = { t1 = 1 }, [2] = { t1 = 20 }, [true] = { t1 = 1 },"
        " ['true'] = { t1 = 40 } }",
        "sessions = { [2] = { startTime = 1 }, [5] = { startTime = 99 } },"
        " segments = { [1.5] = { t1 = 1 }, [2.5] = { t1 = 2 }, [1e300] = { t1 = 3 } }",
        "sessions = { [1] = { startTime = 1 }, [3] = { startTime = 2 }, [2] = { startTime = 3 } }",
        "sessions = { { 10, 11 }, { startTime = 4, 7 }, {}, { startTime = -9223372036854775807 } },"
        " segments = { { t1 = 1e18 }, { t1 = 3 }, { t1 = 9223372036854775807 } }",
        "sessions = { [1] = { startTime = 1 }, [2.0] = { startTime = 2 }, x = { startTime = 3 } }",
    };
    const char* states[] = {
        "null",
        R"({"characters":{}})",
        R"({"characters":{"Player-1-0A":{}}})",
        R"({"characters":{"Player-1-0A":{"lastSessionStart":10,"lastSegmentEnd":2}}})",
        R"({"characters":{"Player-1-0A":{"lastSessionStart":-1,"lastSegmentEnd":0}}})",
        R"({"characters":{"Player-1-0A":{"lastSessionStart":9223372036854775807,)"
        R"("lastSegmentEnd":9223372036854775807}}})",
        R"({"characters":{"Player-2-0B":{"lastSessionStart":100,"lastSegmentEnd":100}}})",
    };
    // Each of the ten lists is paired with each of the seven states, including one that names
    // another character.
    for (const char* list : lists) {
        auto document = parse(stats_text("Player-1-0A", list));
        auto from_json = read(document);
        auto from_table = check(document);
        // check counts from the table and read goes through the JSON form; both must accept every
        // list here before their counts are compared.
        ASSERT_TRUE(from_json.has_value() && from_table.has_value()) << list;
        for (const char* state_text : states) {
            SyncState state = state_of(state_text);
            FileCounts expected = summarize(*from_json, state);
            FileCounts counted = summarize(*from_table, state);
            EXPECT_EQ(counted.sessions, expected.sessions) << list << " / " << state_text;
            EXPECT_EQ(counted.new_sessions, expected.new_sessions) << list << " / " << state_text;
            EXPECT_EQ(counted.segments, expected.segments) << list << " / " << state_text;
            EXPECT_EQ(counted.new_segments, expected.new_segments) << list << " / " << state_text;
        }
    }
}

}  // namespace
}  // namespace sources::stats

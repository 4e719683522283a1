/*
 * Tests sync_state, which turns the site's sync-state JSON into per-character marks or fails with
 * a message naming the problem. The accepted shapes are null, an object holding a characters map,
 * and a positional array form. The refused shapes check that each message is wrapped in the same
 * prefix and suffix.
 */
#include "source-stats/sync_state.h"

#include <gtest/gtest.h>

namespace sources::stats {
namespace {

using nlohmann::json;

// Every refusal message is this prefix, then the specific problem, then kSuffix.
const std::string kPrefix = "The site's sync state couldn't be read (";
const std::string kSuffix = "). Update the uploader.";

TEST(SyncStateShapes, AcceptedShapes) {
    // Null gives no characters, unknown keys are ignored, and each mark may be missing or null.
    // The array form is a one-element array holding the map, and a character's array lists last
    // session start, last segment end and segment id in that order; a shorter array leaves the
    // rest unset.
    struct Case {
        const char* text;
        std::size_t characters;
        std::optional<std::int64_t> session, segment;
        std::optional<std::string> segment_id;
    } cases[] = {
        {"null", 0, {}, {}, {}},
        {R"({"characters":{}})", 0, {}, {}, {}},
        {R"({"characters":{"P":{}}, "other":1})", 1, {}, {}, {}},
        {R"({"characters":{"P":{"lastSessionStart":5,"lastSegmentEnd":-7,"lastSegmentId":"s9",
             "more":true}}})",
         1, 5, -7, "s9"},
        {R"({"characters":{"P":{"lastSessionStart":null,"lastSegmentEnd":null,
             "lastSegmentId":null}}})",
         1,
         {},
         {},
         {}},
        {R"({"characters":{"P":{"lastSessionStart":9223372036854775807}}})", 1, INT64_MAX, {}, {}},
        {R"([{"P":[1,2,"x"]}])", 1, 1, 2, "x"},
        {R"([{"P":[1]}])", 1, 1, {}, {}},
        {R"([{"P":[]}])", 1, {}, {}, {}},
        {R"({"characters":{"P":[null, 3]}})", 1, {}, 3, {}},
    };
    for (const auto& c : cases) {
        auto state = sync_state(json::parse(c.text));
        ASSERT_TRUE(state.has_value()) << c.text << ": " << state.error();
        ASSERT_EQ(state->characters.size(), c.characters) << c.text;
        // With no characters there is no "P" to look up.
        if (c.characters == 0)
            continue;
        const auto& sync = state->characters.at("P");
        EXPECT_EQ(sync.last_session_start, c.session) << c.text;
        EXPECT_EQ(sync.last_segment_end, c.segment) << c.text;
        EXPECT_EQ(sync.last_segment_id, c.segment_id) << c.text;
    }
}

TEST(SyncStateShapes, RefusedShapesNameTheProblem) {
    // Marks must be JSON integers within int64: even 1.0 is refused, 1e3 is reported as 1000.0,
    // and 2^63 overflows. A character's array may hold at most three entries.
    struct Case {
        const char* text;
        const char* problem;
    } cases[] = {
        {"{}", "missing field `characters`"},
        {"[]", "invalid length 0, expected struct SyncState with 1 element"},
        {R"([{}, {}])", "invalid length 2, expected struct SyncState with 1 element"},
        {"5", "invalid type: integer `5`, expected struct SyncState"},
        {R"("x")", "invalid type: string \"x\", expected struct SyncState"},
        {R"({"characters":null})", "invalid type: null, expected a map"},
        {R"({"characters":[]})", "invalid type: sequence, expected a map"},
        {R"({"characters":{"P":true}})",
         "invalid type: boolean `true`, expected struct CharacterSync"},
        {R"({"characters":{"P":{"lastSessionStart":1.5}}})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"characters":{"P":{"lastSessionStart":1.0}}})",
         "invalid type: floating point `1.0`, expected i64"},
        {R"({"characters":{"P":{"lastSegmentEnd":1e3}}})",
         "invalid type: floating point `1000.0`, expected i64"},
        {R"({"characters":{"P":{"lastSegmentEnd":"5"}}})",
         "invalid type: string \"5\", expected i64"},
        {R"({"characters":{"P":{"lastSessionStart":9223372036854775808}}})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"characters":{"P":{"lastSegmentId":5}}})",
         "invalid type: integer `5`, expected a string"},
        {R"({"characters":{"P":[1,2,"x",4]}})",
         "invalid length 4, expected struct CharacterSync with 3 elements"},
    };
    for (const auto& c : cases) {
        auto state = sync_state(json::parse(c.text));
        ASSERT_FALSE(state.has_value()) << c.text;
        EXPECT_EQ(state.error(), kPrefix + c.problem + kSuffix) << c.text;
    }
}

}  // namespace
}  // namespace sources::stats

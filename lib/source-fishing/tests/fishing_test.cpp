/*
 * Tests the fishing source end to end: reading the site's sync-state JSON, checking the file's
 * data version, building upload payloads, and counting per-character summaries. `sync_state` turns
 * JSON into a `SyncState` or a message. `Fishing::build` takes document pointers, optional sync
 * JSON and `BuildOptions`, and returns payloads with character and catch counts. `summarize` gives
 * one `CharacterSummary` per valid character. One test checks that the direct counts match
 * `summary_from_build`, which derives them from two builds.
 */
#include "source-fishing/fishing.h"

#include <gtest/gtest.h>

#include "document.h"
#include "source-fishing/payload.h"
#include "source-fishing/sync_state.h"
#include "summary_from_build.h"

namespace sources::fishing {
namespace {

using testing::catch_with;
using testing::entry;
using testing::fishing_file;
using testing::parse;

// nlohmann::json's default object keeps its keys sorted, so this gives them alphabetically.
std::vector<std::string> keys_of(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// Ends with a comma so the result can be joined to other entry fields.
std::string catches(std::initializer_list<int> ids) {
    std::string out = "catches = {";
    for (int id : ids)
        out += catch_with(id);
    return out + "},";
}

// JSON null is read, and unknown fields are ignored. A struct may also be given as an array with
// one element per field, so `[{"P": [12]}]` means characters P with lastCatchID 12. Every error
// names its path and is wrapped in the same "couldn't be read … Update the uploader." sentence.
TEST(FishingSyncState, ShapesReadAndRefused) {
    struct Case {
        const char* json;
        const char* error;  // nullptr: read
    } cases[] = {
        {"null", nullptr},
        {R"({"characters": {}})", nullptr},
        {R"({"characters": {"P": {"lastCatchID": 12, "x": 1}}, "other": true})", nullptr},
        {R"([{"P": [12]}])", nullptr},
        {"{}", "missing field `characters`"},
        {"5", "invalid type: integer, expected struct SyncState"},
        {"[]", "invalid length 0, expected struct SyncState with 1 element"},
        {R"({"characters": []})", "invalid type: array, expected a map at characters"},
        {R"({"characters": {"P": {}}})", "missing field `lastCatchID` at characters.P"},
        {R"({"characters": {"P": "x"}})",
         "invalid type: string, expected struct CharacterSync at characters.P"},
        {R"({"characters": {"P": [1, 2]}})",
         "invalid length 2, expected struct CharacterSync with 1 element at characters.P"},
        {R"({"characters": {"P": {"lastCatchID": 12.0}}})",
         "invalid type: floating point, expected a 64-bit signed integer at "
         "characters.P.lastCatchID"},
        {R"({"characters": {"P": {"lastCatchID": "12"}}})",
         "invalid type: string, expected a 64-bit signed integer at characters.P.lastCatchID"},
        {R"({"characters": {"P": {"lastCatchID": null}}})",
         "invalid type: null, expected a 64-bit signed integer at characters.P.lastCatchID"},
        {R"({"characters": {"P": {"lastCatchID": 9223372036854775808}}})",
         "invalid value: integer `9223372036854775808`, expected a 64-bit signed integer at "
         "characters.P.lastCatchID"},
    };
    for (const auto& c : cases) {
        auto state = sync_state(nlohmann::json::parse(c.json));
        if (c.error == nullptr) {
            EXPECT_TRUE(state.has_value()) << c.json << ": " << state.error();
        } else {
            ASSERT_FALSE(state.has_value()) << c.json;
            EXPECT_EQ(state.error(), std::string("The site's sync state couldn't be read (") +
                                         c.error + "). Update the uploader.");
        }
    }
    auto array_form = sync_state(nlohmann::json::parse(R"([{"P": [12]}])"));
    ASSERT_TRUE(array_form.has_value());
    EXPECT_EQ(array_form->last_catch_id("P"), 12);
}

// A schema of 5 or more is accepted, including 5.0. A file without `OrvaneFishingDB`, or one that
// assigns it nil after, is refused as the wrong file. Schema -7 is reported as an old version
// before the missing `characters` is checked. Build and summarize must give the same message for
// each case.
TEST(FishingBuild, DataVersionsAcceptedAndRefused) {
    struct Case {
        std::string file;
        std::string error;  // empty: builds
    } cases[] = {
        {"OrvaneFishingDB = { schema = 5, characters = {} }", ""},
        {"OrvaneFishingDB = { schema = 5.0, characters = {} }", ""},
        {"OrvaneFishingDB = { schema = 100, characters = {} }", ""},
        {"Other = {}",
         "this file has no OrvaneFishingDB; is it the Orvane Fishing SavedVariables file?"},
        {"OrvaneFishingDB = { schema = 5, characters = {} } OrvaneFishingDB = nil",
         "this file has no OrvaneFishingDB; is it the Orvane Fishing SavedVariables file?"},
        {"OrvaneFishingDB = { schema = 4, characters = {} }",
         "this file uses data version 4; log in to the game with the current Orvane Fishing addon "
         "once to update it"},
        {"OrvaneFishingDB = { schema = -7 }",
         "this file uses data version -7; log in to the game with the current Orvane Fishing "
         "addon once to update it"},
        {"OrvaneFishingDB = { schema = 4.5, characters = {} }",
         "OrvaneFishingDB.schema is missing or the wrong type"},
        {"OrvaneFishingDB = { schema = \"5\", characters = {} }",
         "OrvaneFishingDB.schema is missing or the wrong type"},
        {"OrvaneFishingDB = { characters = {} }",
         "OrvaneFishingDB.schema is missing or the wrong type"},
        {"OrvaneFishingDB = { schema = 5, characters = \"x\" }",
         "OrvaneFishingDB.characters is missing or the wrong type"},
        {"OrvaneFishingDB = { schema = 5 }",
         "OrvaneFishingDB.characters is missing or the wrong type"},
    };
    // One `Fishing` is reused across all cases, so no state carried between calls may change a
    // result.
    Fishing fishing;
    for (const auto& c : cases) {
        auto document = parse(c.file);
        auto built = fishing.build({&document}, nullptr, {});
        auto summary = fishing.summarize(document, nullptr);
        if (c.error.empty()) {
            EXPECT_TRUE(built.has_value()) << c.file << ": " << built.error();
            EXPECT_TRUE(summary.has_value()) << c.file;
        } else {
            ASSERT_FALSE(built.has_value()) << c.file;
            EXPECT_EQ(built.error(), c.error);
            ASSERT_FALSE(summary.has_value()) << c.file;
            EXPECT_EQ(summary.error(), c.error);
        }
    }
}

// `payloadVersion` is 1 and `client` is fixed. `gameFolder` and `installID` come from the options
// and are null when unset. `addon.version` is the text `addonVersion` or null for a number. Schema
// 6.0 is written as 6. `timezone` is never among the keys, even when set.
TEST(FishingBuild, PayloadKeysAndValues) {
    auto document =
        parse(fishing_file(entry("Player-1-0A", catches({1, 2})), "addonVersion = \"3.0\","));
    BuildOptions options;
    options.timezone = "Europe/Berlin";
    options.game_folder = "_classic_era_";
    options.install_id = "0123456789abcdef0123456789abcdef";
    auto built = Fishing().build({&document}, nullptr, options);
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->payloads.size(), 1u);
    const auto& payload = built->payloads[0];
    EXPECT_EQ(keys_of(payload),
              (std::vector<std::string>{"addon", "characters", "client", "gameFolder", "installID",
                                        "payloadVersion"}));
    EXPECT_EQ(payload["addon"].dump(), R"({"schema":5,"version":"3.0"})");
    EXPECT_EQ(payload["client"].dump(), R"({"app":"orvane-uploader","appVersion":"0.1.0"})");
    EXPECT_EQ(payload["gameFolder"], "_classic_era_");
    EXPECT_EQ(payload["installID"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(payload["payloadVersion"], 1);
    EXPECT_EQ(payload["characters"].size(), 1u);

    auto bare_document =
        parse("OrvaneFishingDB = { schema = 6.0, addonVersion = 3, characters = {" +
              entry("Player-1-0A") + "} }");
    auto bare = Fishing().build({&bare_document}, nullptr, {});
    ASSERT_TRUE(bare.has_value());
    const auto& bare_payload = bare->payloads[0];
    EXPECT_EQ(bare_payload["addon"].dump(), R"({"schema":6,"version":null})");
    EXPECT_TRUE(bare_payload["gameFolder"].is_null());
    EXPECT_TRUE(bare_payload["installID"].is_null());
    EXPECT_FALSE(bare_payload.contains("timezone"));
}

// Summaries list every valid character, excluded or not, and skip 0D, which has no realm. The
// shown name is `fullName` when present. Counts are {kind, total, new}. For 0B, next = 4, so 3 >=
// 2 and only id 3 is new. For 0E, next = 2, so 1 < 9 restarts and all 3 are new. 0A is absent from
// the sync state, so it isn't known to the site.
TEST(FishingBuild, SummaryAndBuildPairCharactersWithExclusions) {
    auto document = parse(fishing_file(
        entry("Player-1-0B", "fullName = \"Ayla Dawn\", nextCatchID = 4, " + catches({1, 2, 3})) +
        entry("Player-1-0A", "game = { interface = 11507 }, " + catches({5, 6})) +
        entry("Player-1-0C", catches({1})) + "[\"Player-1-0D\"] = { name = \"Broken\" }," +
        entry("Player-1-0E", "nextCatchID = 2, " + catches({1, 2, 3}))));
    auto sync = nlohmann::json::parse(R"({"characters": {
        "Player-1-0B": {"lastCatchID": 2}, "Player-1-0C": {"lastCatchID": 1},
        "Player-1-0E": {"lastCatchID": 9}}})");
    std::set<std::string> excluded{"Player-1-0A"};
    BuildOptions options;
    options.excluded = &excluded;
    Fishing fishing;

    auto summaries = fishing.summarize(document, sync);
    ASSERT_TRUE(summaries.has_value()) << summaries.error();
    std::vector<CharacterSummary> expected = {
        {"Player-1-0B", "Ayla Dawn", "Silvermoon", "other", true, {{"catch", 3, 1}}},
        {"Player-1-0A", "Ayla", "Silvermoon", "classic_era", false, {{"catch", 2, 2}}},
        {"Player-1-0C", "Ayla", "Silvermoon", "other", true, {{"catch", 1, 0}}},
        {"Player-1-0E", "Ayla", "Silvermoon", "other", true, {{"catch", 3, 3}}},
    };
    EXPECT_EQ(*summaries, expected);

    // The build drops the excluded 0A but still sends 0C with no new catches. The catch total is 1
    // + 0 + 3 = 4.
    auto built = fishing.build({&document}, sync, options);
    ASSERT_TRUE(built.has_value()) << built.error();
    ASSERT_EQ(built->payloads.size(), 1u);
    const auto& characters = built->payloads[0]["characters"];
    ASSERT_EQ(characters.size(), 3u);
    EXPECT_EQ(characters[0]["guid"], "Player-1-0B");
    EXPECT_EQ(characters[0]["name"], "Ayla");
    EXPECT_EQ(characters[0]["fullName"], "Ayla Dawn");
    EXPECT_EQ(characters[0]["catches"].size(), 1u);
    EXPECT_EQ(characters[1]["guid"], "Player-1-0C");
    EXPECT_EQ(characters[1]["catches"], nlohmann::json::array());  // still sent
    EXPECT_EQ(characters[2]["guid"], "Player-1-0E");
    EXPECT_EQ(characters[2]["catches"].size(), 3u);
    EXPECT_EQ(characters[2]["nextCatchID"], 2);
    EXPECT_EQ(built->characters, 3u);
    EXPECT_EQ(built->counts, (std::map<std::string, std::uint64_t>{{"catch", 4}}));
}

// Across empty, mixed and malformed files and several sync states, the direct counts must match
// what the payloads carry. This covers int64 extremes, bad ids and times, non-sequence catch keys,
// and catches or `nextCatchID` of the wrong type.
TEST(FishingSummary, CountsMatchWhatBuildsSend) {
    const std::string files[] = {
        fishing_file(""),
        fishing_file(
            entry("Player-1-0B",
                  "fullName = \"Ayla Dawn\", nextCatchID = 4, " + catches({1, 2, 3})) +
            entry("Player-1-0A",
                  "fullName = \"Ayla\", game = { interface = 11507 }, " + catches({5, 6})) +
            entry("Player-1-0C", "game = { interface = 16001, project = 2 }, " + catches({1})) +
            "[\"Player-1-0D\"] = { name = \"Broken\" }, [\"Creature-1-0F\"] = {}," +
            entry("Player-1-0E", "nextCatchID = 2, " + catches({1, 2, 3}))),
        fishing_file(entry("Player-2-0A",
                           "nextCatchID = -9223372036854775807, catches = { " + catch_with(0) +
                               catch_with(-4) + catch_with(7) + catch_with(3) +
                               "{ id = 2.0, time = 1, itemID = 1, quantity = 1, mapID = 1 },"
                               "{ id = 9, time = 1.5, itemID = 1, quantity = 1, mapID = 1 },"
                               "{ id = 8, itemID = 1, quantity = 1, mapID = 1 }, 'x', 4 },") +
                     entry("Player-2-0B",
                           "catches = { [3] = " + catch_with(3) + " a = " + catch_with(1) +
                               " [1.5] = " + catch_with(2) + " }, game = { interface = 'x' },") +
                     entry("Player-2-0C", "catches = 'none', nextCatchID = 9.5,")),
    };
    const char* states[] = {
        "null",
        R"({"characters": {}})",
        R"({"characters": {"Player-1-0B": {"lastCatchID": 2}, "Player-1-0C": {"lastCatchID": 1},
            "Player-1-0E": {"lastCatchID": 9}, "Player-2-0A": {"lastCatchID": 3},
            "Player-2-0B": {"lastCatchID": 2}, "Player-2-0C": {"lastCatchID": 1}}})",
        R"({"characters": {"Player-1-0A": {"lastCatchID": 9223372036854775807},
            "Player-2-0A": {"lastCatchID": -9223372036854775807}}})",
    };
    for (const auto& file : files) {
        auto document = parse(file);
        for (const char* state_text : states) {
            auto state = sync_state(nlohmann::json::parse(state_text));
            ASSERT_TRUE(state.has_value()) << state_text;
            auto counted = summarize(document, *state);
            auto expected = testing::summary_from_build(document, *state);
            ASSERT_TRUE(counted.has_value() && expected.has_value()) << file;
            EXPECT_EQ(*counted, *expected) << file << " / " << state_text;
        }
    }
}

// A null sync state makes every catch new and no character known. A non-null state must still be
// valid. Its error comes back even though "Nothing = 1" has no `OrvaneFishingDB`, so the sync
// state is checked before the file.
TEST(FishingBuild, NullSyncStateMakesEverythingNewAndUnknown) {
    auto document = parse(fishing_file(entry("Player-1-0A", catches({1, 2}))));
    auto summaries = Fishing().summarize(document, nullptr);
    ASSERT_TRUE(summaries.has_value());
    ASSERT_EQ(summaries->size(), 1u);
    EXPECT_FALSE((*summaries)[0].known_to_site);
    EXPECT_EQ((*summaries)[0].counts, (std::vector<Count>{{"catch", 2, 2}}));

    auto bad = Fishing().summarize(parse("Nothing = 1"), nlohmann::json::object());
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(),
              "The site's sync state couldn't be read (missing field `characters`). Update the "
              "uploader.");
}

// Documents whose characters are all excluded or invalid add no payload. `characters` is still 0,
// and `counts` still holds "catch" at 0.
TEST(FishingBuild, DocumentsWithNothingToSendMakeNoPayload) {
    auto excluded_only = parse(fishing_file(entry("Player-1-0A", catches({1}))));
    auto invalid_only =
        parse(fishing_file("[\"Creature-1-0A\"] = { name = \"A\", realm = \"R\" },"));
    auto sent = parse(fishing_file(entry("Player-1-0B", catches({1, 2}))));
    std::set<std::string> excluded{"Player-1-0A"};
    BuildOptions options;
    options.excluded = &excluded;
    Fishing fishing;

    auto built = fishing.build({&excluded_only, &invalid_only, &sent}, nullptr, options);
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->payloads.size(), 1u);
    EXPECT_EQ(built->payloads[0]["characters"][0]["guid"], "Player-1-0B");
    EXPECT_EQ(built->counts, (std::map<std::string, std::uint64_t>{{"catch", 2}}));

    auto nothing = fishing.build({&excluded_only, &invalid_only}, nullptr, options);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->payloads.empty());
    EXPECT_EQ(nothing->characters, 0u);
    EXPECT_EQ(nothing->counts, (std::map<std::string, std::uint64_t>{{"catch", 0}}));
}

// One refused document fails the whole build with its message, even after a good one, and no
// partial result is returned.
TEST(FishingBuild, ALaterBadDocumentFailsTheWholeBuild) {
    auto good = parse(fishing_file(entry("Player-1-0A")));
    auto bad = parse("Other = {}");
    auto built = Fishing().build({&good, &bad}, nullptr, {});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(),
              "this file has no OrvaneFishingDB; is it the Orvane Fishing SavedVariables file?");
}

}  // namespace
}  // namespace sources::fishing

/*
 * Tests the Guild source end to end on parsed guild files. The cases cover sync state parsing and
 * its messages, the held-by-site rule in both summaries and builds, which failure wins when both
 * inputs are bad, the payload's keys and values, document order with exclusion, the empty build,
 * and a later bad document. Documents come from the helpers in document.h, so each character is
 * valid unless a test adds fields.
 */
#include "source-guild/guild.h"

#include <gtest/gtest.h>

#include "document.h"
#include "source-guild/sync_state.h"

namespace sources::guild {
namespace {

using testing::entry;
using testing::guild_file;
using testing::parse;

// nlohmann objects iterate in sorted key order, so these lists compare key sets in byte order.
std::vector<std::string> keys_of(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

TEST(GuildSyncState, ShapesReadAndRefused) {
    struct Case {
        const char* json;
        const char* error;  // nullptr: read
    } cases[] = {
        {"null", nullptr},
        {R"({"characters": {}})", nullptr},
        {R"({"characters": {"P": {}}, "other": 1})", nullptr},
        {R"({"characters": {"P": {"updated": null, "more": "x"}}})", nullptr},
        {R"({"characters": {"P": {"updated": 5}}})", nullptr},
        {"5", "invalid type: integer, expected an object"},
        {"[]", "invalid type: array, expected an object"},
        {"{}", "missing field `characters`"},
        {R"({"characters": []})", "invalid type: array, expected an object at characters"},
        {R"({"characters": {"P": 5}})",
         "invalid type: integer, expected an object at characters.P"},
        {R"({"characters": {"P": {"updated": "5"}}})",
         "invalid type: string, expected an integer at characters.P.updated"},
        {R"({"characters": {"P": {"updated": 5.0}}})",
         "invalid type: floating point, expected an integer at characters.P.updated"},
        {R"({"characters": {"P": {"updated": 9223372036854775808}}})",
         "invalid value: integer 9223372036854775808, expected a 64-bit signed integer at "
         "characters.P.updated"},
    };
    // The accepted cases are null, extra keys and a null mark. Each refused case carries its path:
    // the top level, characters, one entry, and updated given as text, as a float, or one past
    // INT64_MAX.
    for (const auto& c : cases) {
        auto state = sync_state(nlohmann::json::parse(c.json));
        if (c.error == nullptr) {
            EXPECT_TRUE(state.has_value()) << c.json << ": " << state.error();
        } else {
            ASSERT_FALSE(state.has_value()) << c.json;
            // Every refusal is wrapped in the same user-facing sentence around the inner message.
            EXPECT_EQ(state.error(), std::string("The site's guild sync state couldn't be read (") +
                                         c.error + "). Update the uploader.");
        }
    }
}

// The site holds a character when it lists it with a mark at least the file's.
TEST(GuildSummary, HeldBySiteBoundary) {
    // Against the site's marks, 01 (150 vs 200) and 02 (guildUpdated 200 vs 200) are held and 03
    // (201) is new. 04 is listed without a mark, so it is known but new, and 05 is not listed at
    // all. Player-1-09 exists only on the site and produces nothing.
    auto document = parse(guild_file(
        entry("Player-1-01", "updated = 150") + entry("Player-1-02", "guildUpdated = 200") +
        entry("Player-1-03", "updated = 201") + entry("Player-1-04", "updated = 1") +
        entry("Player-1-05", "updated = 1")));
    auto sync = nlohmann::json::parse(R"({"characters": {
        "Player-1-01": {"updated": 200}, "Player-1-02": {"updated": 200},
        "Player-1-03": {"updated": 200}, "Player-1-04": {}, "Player-1-09": {"updated": 5}}})");

    Guild guild;
    auto summaries = guild.summarize(document, sync);
    ASSERT_TRUE(summaries.has_value()) << summaries.error();
    struct Expected {
        const char* guid;
        bool known;
        std::uint64_t new_;
    } expected[] = {
        {"Player-1-01", true, 0}, {"Player-1-02", true, 0},  {"Player-1-03", true, 1},
        {"Player-1-04", true, 1}, {"Player-1-05", false, 1},
    };
    // Summaries arrive in GUID order, which matches the file order here.
    ASSERT_EQ(summaries->size(), std::size(expected));
    for (std::size_t i = 0; i < summaries->size(); ++i) {
        const auto& s = (*summaries)[i];
        EXPECT_EQ(s.guid, expected[i].guid);
        EXPECT_EQ(s.known_to_site, expected[i].known) << s.guid;
        EXPECT_EQ(s.counts, (std::vector<Count>{{"profession update", 1, expected[i].new_}}))
            << s.guid;
    }

    // The build sends exactly the three characters the summaries counted as new.
    auto built = guild.build({&document}, sync, {});
    ASSERT_TRUE(built.has_value()) << built.error();
    ASSERT_EQ(built->payloads.size(), 1u);
    std::vector<std::string> sent;
    for (const auto& c : built->payloads[0]["characters"])
        sent.push_back(c["character"]["guid"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"Player-1-03", "Player-1-04", "Player-1-05"}));
    EXPECT_EQ(built->characters, 3u);
    EXPECT_EQ(built->counts, (std::map<std::string, std::uint64_t>{{"profession update", 3}}));
}

TEST(GuildSummary, SummaryCarriesTheEntrysIdentityAndIgnoresExclusion) {
    // fullName wins over firstName "Ayla", and a null sync is an empty state, so the character is
    // unknown and new.
    auto document = parse(guild_file(entry("Player-1-0A", "", "fullName = \"Ayla Dawn\",")));
    auto summaries = Guild().summarize(document, nullptr);
    ASSERT_TRUE(summaries.has_value());
    ASSERT_EQ(summaries->size(), 1u);
    EXPECT_EQ((*summaries)[0], (CharacterSummary{"Player-1-0A",
                                                 "Ayla Dawn",
                                                 "Silvermoon",
                                                 "retail",
                                                 false,
                                                 {{"profession update", 1, 1}}}));
}

TEST(GuildSummary, FailuresComeFromTheSyncStateFirstThenTheFile) {
    // Schema 3 is newer than the supported 1. With both inputs bad, each call reports the sync
    // state first; with a null sync the file's own message appears.
    auto bad_file = parse("OrvaneGuildDB = { schema = 3 }");
    auto bad_sync = nlohmann::json::parse(R"({"characters": []})");
    Guild guild;
    auto summary = guild.summarize(bad_file, bad_sync);
    ASSERT_FALSE(summary.has_value());
    EXPECT_TRUE(summary.error().starts_with("The site's guild sync state")) << summary.error();
    auto built = guild.build({&bad_file}, bad_sync, {});
    ASSERT_FALSE(built.has_value());
    EXPECT_TRUE(built.error().starts_with("The site's guild sync state")) << built.error();

    summary = guild.summarize(bad_file, nullptr);
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error(),
              "this file uses data version 3, which is newer than this uploader; update the "
              "uploader");
}

TEST(GuildBuild, PayloadKeysAndValues) {
    auto document =
        parse(guild_file(entry("Player-1-0A", "updated = 9"), "addonVersion = \"2.1\","));
    BuildOptions options;
    options.timezone = "Europe/Berlin";
    options.game_folder = "_retail_";
    options.install_id = "0123456789abcdef0123456789abcdef";
    auto built = Guild().build({&document}, nullptr, options);
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->payloads.size(), 1u);
    const auto& payload = built->payloads[0];
    EXPECT_EQ(keys_of(payload),
              (std::vector<std::string>{"addonVersion", "characters", "client", "gameFolder",
                                        "installID", "payloadVersion", "timezone"}));
    EXPECT_EQ(payload["addonVersion"], "2.1");
    EXPECT_EQ(payload["client"].dump(), R"({"app":"orvane-uploader","appVersion":"0.1.0"})");
    EXPECT_EQ(payload["gameFolder"], "_retail_");
    EXPECT_EQ(payload["installID"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(payload["payloadVersion"], 1);
    EXPECT_EQ(payload["timezone"], "Europe/Berlin");
    // updated = 9 without guildUpdated gives the mark 9.
    EXPECT_EQ(payload["characters"][0]["updated"], 9);

    // With default options the three optional texts become null, but their keys stay in the
    // payload.
    auto bare = Guild().build({&document}, nullptr, {});
    ASSERT_TRUE(bare.has_value());
    for (const char* key : {"gameFolder", "installID", "timezone"}) {
        EXPECT_TRUE(bare->payloads[0][key].is_null()) << key;
    }
}

TEST(GuildBuild, CharacterObjectKeysInOrder) {
    auto document = parse(guild_file(
        entry("Player-1-0A",
              R"(recipes = { [171] = { [1] = "a" } }, categories = { [171] = { [1] = "A" } },
                          guild = { name = "Dawn" })")));
    // The categories key appears because a category matches a known recipe, and guild is present
    // even with only a name.
    auto built = Guild().build({&document}, nullptr, {});
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(keys_of(built->payloads[0]["characters"][0]),
              (std::vector<std::string>{"categories", "character", "guild", "professions",
                                        "recipes", "updated"}));
}

TEST(GuildBuild, DocumentsInOrderWithExclusionAndTheFirstAddonVersion) {
    // The first document sorts to 0A, 0B and drops 0A as excluded. In the second, 0C is held (5
    // against 5) and 01 is sent. The first document has no addonVersion, so the second's "1.2"
    // wins over the third's.
    auto first = parse(guild_file(entry("Player-1-0B") + entry("Player-1-0A")));
    auto second = parse(guild_file(entry("Player-1-0C", "updated = 5") + entry("Player-1-01"),
                                   "addonVersion = \"1.2\","));
    auto third = parse(guild_file("", "addonVersion = \"9.9\","));
    auto sync = nlohmann::json::parse(R"({"characters": {"Player-1-0C": {"updated": 5}}})");
    std::set<std::string> excluded{"Player-1-0A"};
    BuildOptions options;
    options.excluded = &excluded;

    auto built = Guild().build({&first, &second, &third}, sync, options);
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->payloads.size(), 1u);
    std::vector<std::string> sent;
    for (const auto& c : built->payloads[0]["characters"])
        sent.push_back(c["character"]["guid"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"Player-1-0B", "Player-1-01"}));
    EXPECT_EQ(built->payloads[0]["addonVersion"], "1.2");
    EXPECT_EQ(built->characters, 2u);

    auto summaries = Guild().summarize(first, sync);
    ASSERT_TRUE(summaries.has_value());
    // Exclusion applies only to build, so both 0A and 0B are summarized.
    EXPECT_EQ(summaries->size(), 2u);  // the excluded character is still summarized
}

TEST(GuildBuild, NothingToSendMakesNoPayload) {
    // The only character is excluded, so there is no payload, yet counts still list the label with
    // 0.
    auto document = parse(guild_file(entry("Player-1-0A")));
    std::set<std::string> excluded{"Player-1-0A"};
    BuildOptions options;
    options.excluded = &excluded;
    auto built = Guild().build({&document}, nullptr, options);
    ASSERT_TRUE(built.has_value());
    EXPECT_TRUE(built->payloads.empty());
    EXPECT_EQ(built->characters, 0u);
    EXPECT_EQ(built->counts, (std::map<std::string, std::uint64_t>{{"profession update", 0}}));
}

TEST(GuildBuild, ALaterBadDocumentFailsTheWholeBuild) {
    // The good document is read first, but the bad one fails the whole build with no partial
    // result.
    auto good = parse(guild_file(entry("Player-1-0A")));
    auto bad = parse("Something = {}");
    auto built = Guild().build({&good, &bad}, nullptr, {});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(),
              "this file has no OrvaneGuildDB; is it the account's Orvane Guild SavedVariables "
              "file?");
}

}  // namespace
}  // namespace sources::guild

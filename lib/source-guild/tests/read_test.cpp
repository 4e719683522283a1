/*
 * Tests the guild reader against small SavedVariables texts built with the `entry` and
 * `guild_file` helpers. They cover which top-level tables and data versions are accepted or
 * refused with which message, and which entries are skipped without failing the read. They also
 * check the order and names of the characters read, and that the `Parts::WithoutData` preview
 * yields the same characters as a full read. The rest covers which character keys reach the JSON,
 * the default keys of each character object, and how `int_field` saturates or refuses numbers.
 */
#include "source-guild/read.h"

#include <gtest/gtest.h>

#include "document.h"
#include "source-guild/fields.h"

namespace sources::guild {
namespace {

using testing::entry;
using testing::guild_file;
using testing::parse;

// A refusal must give exactly the expected sentence. In these cases a whole-number float schema
// (1.0) counts as version 1, while 1.5 or the text "1" count as missing. With two assignments to
// the global, the second one (schema 1) is what gets read.
TEST(GuildRead, DataVersionsAcceptedAndRefused) {
    const std::string no_table =
        "this file has no OrvaneGuildDB; is it the account's Orvane Guild SavedVariables file?";
    const std::string missing = "OrvaneGuildDB.schema is missing";
    struct Case {
        const char* file;
        std::string error;  // empty: read as an empty list
    } cases[] = {
        {"Other = {}", no_table},
        {"OrvaneGuildDB = 5", no_table},
        {"OrvaneGuildDB = {}", missing},
        {"OrvaneGuildDB = { schema = 1.5 }", missing},
        {"OrvaneGuildDB = { schema = \"1\" }", missing},
        {"OrvaneGuildDB = { schema = 2 }",
         "this file uses data version 2, which is newer than this uploader; update the uploader"},
        {"OrvaneGuildDB = { schema = 0 }",
         "this file uses data version 0; log in to the game with the current Orvane Guild addon "
         "once to update it"},
        {"OrvaneGuildDB = { schema = 1 }", ""},
        {"OrvaneGuildDB = { schema = 1.0 }", ""},
        {"OrvaneGuildDB = { schema = 1, characters = \"none\" }", ""},
        {"OrvaneGuildDB = { schema = 2 } OrvaneGuildDB = { schema = 1 }", ""},
    };
    for (const auto& c : cases) {
        auto result = read(parse(c.file));
        // ASSERT rather than EXPECT, so that a failed read stops the case before `result->empty()`
        // touches an absent value; the error text is shown with the file.
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << c.file << ": " << result.error();
            EXPECT_TRUE(result->empty()) << c.file;
        } else {
            ASSERT_FALSE(result.has_value()) << c.file;
            EXPECT_EQ(result.error(), c.error) << c.file;
        }
    }
}

// Each faulty entry sits next to one valid entry, "Player-1-AA". Only that valid entry may come
// back, so a faulty entry is skipped without failing the read. The faults cover a key that differs
// from the guid, a guid without exactly three parts or with a lower-case prefix, non-hex or
// non-digit parts, a missing race, a class that isn't text, a missing character table, a non-table
// entry and an integer key.
TEST(GuildRead, EntriesThatBreakARuleAreSkipped) {
    struct Case {
        const char* why;
        std::string entry;
    } cases[] = {
        {"key differs from guid",
         R"(["Player-1-0B"] = { character = { guid = "Player-1-0A", firstName = "A", realm = "R",
            game = "g", class = "c", race = "r", faction = "f" } },)"},
        {"fourth part", entry("Player-1-ABC-1")},
        {"empty part", entry("Player--ABC")},
        {"lower-case prefix", entry("player-1-ABC")},
        {"not hexadecimal", entry("Player-1-XYZ")},
        {"letters in the server part", entry("Player-1x-0A")},
        {"creature", entry("Creature-0-1")},
        {"no race",
         R"(["Player-1-0C"] = { character = { guid = "Player-1-0C", firstName = "A", realm = "R",
            game = "g", class = "c", faction = "f" } },)"},
        {"class not a text", entry("Player-1-0D", "", "class = 4,")},
        {"no character table", R"(["Player-1-0E"] = { updated = 1 },)"},
        {"entry not a table", R"(["Player-1-0F"] = "Ayla",)"},
        {"integer key", R"([1] = { character = { guid = "1" } },)"},
    };
    for (const auto& c : cases) {
        auto result = read(parse(guild_file(c.entry + entry("Player-1-AA"))));
        ASSERT_TRUE(result.has_value()) << c.why;
        ASSERT_EQ(result->size(), 1u) << c.why;
        EXPECT_EQ((*result)[0].guid, "Player-1-AA") << c.why;
    }
}

// The expected order is byte order of the guid text, not numeric: "Player-1-FF" < "Player-10-0A" <
// "Player-2-0A", because '0' sorts before '-' is compared against and '1' before '2'.
TEST(GuildRead, EntriesAreOrderedByGuidWithNameAndUpdatedMark) {
    auto result = read(parse(guild_file(
        entry("Player-2-0A", "updated = 100, guildUpdated = 200", "fullName = \"Ayla the Bold\",") +
        entry("Player-10-0A") + entry("Player-1-FF", "updated = 300.0, guildUpdated = \"x\""))));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 3u);
    EXPECT_EQ((*result)[0].guid, "Player-1-FF");
    EXPECT_EQ((*result)[1].guid, "Player-10-0A");
    EXPECT_EQ((*result)[2].guid, "Player-2-0A");

    // A whole float 300.0 is taken as 300, and the text guildUpdated "x" is ignored.
    EXPECT_EQ((*result)[0].updated, 300);
    // With neither mark present, the mark is 0 both in the field and in the JSON copy.
    EXPECT_EQ((*result)[1].updated, 0);
    EXPECT_EQ((*result)[1].data["updated"], 0);
    // With updated = 100 and guildUpdated = 200, the expected mark is 200, and the JSON "updated"
    // carries the same value.
    EXPECT_EQ((*result)[2].updated, 200);
    EXPECT_EQ((*result)[2].data["updated"], 200);

    // With no fullName the name falls back to firstName; the helper's defaults give "Ayla",
    // "Silvermoon" and "retail".
    EXPECT_EQ((*result)[1].name, "Ayla");
    EXPECT_EQ((*result)[2].name, "Ayla the Bold");
    EXPECT_EQ((*result)[2].realm, "Silvermoon");
    EXPECT_EQ((*result)[2].game, "retail");
}

// The preview reads without the payload data; everything else must be what a build reads.
TEST(GuildRead, WithoutDataReadsTheSameCharacters) {
    // The files include an empty table, a huge and a negative mark, a guild table, entries that
    // are skipped, and a guid appearing twice. Comparing index by index means the preview must
    // also keep the same count and order.
    const std::string files[] = {
        "OrvaneGuildDB = { schema = 1 }",
        guild_file(entry("Player-2-0A", "updated = 100, guildUpdated = 200",
                         "fullName = \"Ayla the Bold\",") +
                   entry("Player-10-0A") +
                   entry("Player-1-FF", "updated = 300.0, guildUpdated = \"x\"") +
                   entry("Player-1-0B", "updated = 1e300, guildUpdated = -5") +
                   entry("Player-1-0C", "guildUpdated = 7, guild = { name = \"G\" }") +
                   entry("Player-1-XYZ") + R"(["Player-1-0E"] = { updated = 1 },)"),
        guild_file(entry("Player-3-0A", "recipes = { [171] = { [1] = \"Potion\" } }") +
                   entry("Player-3-0A", "updated = 2")),
    };
    for (const auto& file : files) {
        auto document = parse(file);
        auto with_data = read(document);
        auto without_data = read(document, Parts::WithoutData);
        ASSERT_TRUE(with_data.has_value() && without_data.has_value()) << file;
        ASSERT_EQ(with_data->size(), without_data->size()) << file;
        for (std::size_t i = 0; i < with_data->size(); ++i) {
            const auto& full = (*with_data)[i];
            const auto& bare = (*without_data)[i];
            EXPECT_EQ(bare.guid, full.guid) << file;
            EXPECT_EQ(bare.name, full.name) << file;
            EXPECT_EQ(bare.realm, full.realm) << file;
            EXPECT_EQ(bare.game, full.game) << file;
            EXPECT_EQ(bare.updated, full.updated) << file;
            EXPECT_TRUE(bare.data.is_null()) << file;
        }
    }
}

// Wrong-typed or unlisted keys (secret, region, projectId, fullName = false) are left out of the
// copy. Level 70.0 dumps as 70, and the key order in the dump is alphabetical, as nlohmann::json's
// default object keeps it.
TEST(GuildRead, CharacterInfoCopiesOnlyKnownKeysOfTheRightType) {
    auto result = read(parse(guild_file(
        entry("Player-1-0A", "",
              R"(surname = "of Dawn", region = 3, level = 70.0, projectId = "1", season = 12,
           secret = "kept out", fullName = false)"))));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].data["character"].dump(),
              R"({"class":"MAGE","faction":"Alliance","firstName":"Ayla","game":"retail",)"
              R"("guid":"Player-1-0A","level":70,"race":"Human","realm":"Silvermoon",)"
              R"("season":12,"surname":"of Dawn"})");

    // Season is kept whether it is an integer or text.
    auto text_season = read(parse(guild_file(entry("Player-1-0A", "", "season = \"S3\","))));
    ASSERT_TRUE(text_season.has_value());
    EXPECT_EQ((*text_season)[0].data["character"]["season"], "S3");
}

// Every character object carries these five keys: guild is null when absent, and professions and
// recipes are empty objects.
TEST(GuildRead, CharacterObjectKeysAndDefaults) {
    auto result = read(parse(guild_file(entry("Player-1-0A"))));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    const auto& data = (*result)[0].data;
    std::vector<std::string> keys;
    for (const auto& item : data.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"character", "guild", "professions", "recipes",
                                              "updated"}));
    EXPECT_TRUE(data["guild"].is_null());
    EXPECT_EQ(data["professions"], nlohmann::json::object());
    EXPECT_EQ(data["recipes"], nlohmann::json::object());
}

// ±1e300 saturate to the int64 limits, but infinity, NaN, a fraction, text or a missing key give
// no value.
TEST(GuildRead, IntegerFieldsSaturate) {
    auto document =
        parse("T = { a = 1e300, b = -1e300, c = 2.5, d = nan, e = \"3\", f = 7, g = inf }");
    const auto& table = *document.get("T")->as_table();
    EXPECT_EQ(int_field(table, "a"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(int_field(table, "b"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(int_field(table, "c"), std::nullopt);
    EXPECT_EQ(int_field(table, "d"), std::nullopt);
    EXPECT_EQ(int_field(table, "e"), std::nullopt);
    EXPECT_EQ(int_field(table, "g"), std::nullopt);
    EXPECT_EQ(int_field(table, "f"), 7);
    EXPECT_EQ(int_field(table, "missing"), std::nullopt);
}

}  // namespace
}  // namespace sources::guild

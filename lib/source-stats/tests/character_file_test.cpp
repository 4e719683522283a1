/*
 * Tests read and read_all on parsed saved-variables text. They cover which fault is reported
 * first, which schema values pass, and that the last assignment of the table wins with the whole
 * table kept as JSON. They also check how the name is chosen and what a player GUID must look
 * like.
 */
#include "source-stats/character_file.h"

#include <gtest/gtest.h>

#include "support.h"

namespace sources::stats {
namespace {

using testing::parse;

// Records a failure when reading unexpectedly succeeds, then returns an empty string so the
// comparison fails as well.
std::string error_of(const std::string& text) {
    auto file = read(parse(text));
    EXPECT_FALSE(file.has_value()) << text;
    return file ? "" : file.error().display();
}

// The expected message for a path under OrvaneStatsCharDB that is absent or not of the needed
// type.
std::string missing(const std::string& path) {
    return "OrvaneStatsCharDB." + path + " is missing or the wrong type";
}

// Each case satisfies every earlier check so only one fault remains. The checks run in this order:
// the table itself, schema, its version, the character table, guid, firstName, realm and game.
TEST(ReadCharacterFile, ReportsTheFirstFaultInOrder) {
    const std::string no_table =
        "this file has no OrvaneStatsCharDB; is it a character's Orvane Stats SavedVariables "
        "file?";
    const std::string identity =
        "guid = \"Player-1329-0A1B2C3D\", firstName = \"Ayla\", realm = \"Silvermoon\", game = "
        "\"retail\"";
    // A non-integer schema such as 2.5 or a string counts as missing, and 1e300 is reported as the
    // signed 64-bit maximum. Any version below 2, negatives included, asks for an in-game update,
    // and a wrong type such as game = 1 reads as missing.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"Other = {}", no_table},
        {"OrvaneStatsCharDB = nil", no_table},
        {"OrvaneStatsCharDB = 5", no_table},
        {"OrvaneStatsCharDB = \"x\"", no_table},
        {"OrvaneStatsCharDB = {}", missing("schema")},
        {"OrvaneStatsCharDB = { schema = 2.5 }", missing("schema")},
        {"OrvaneStatsCharDB = { schema = \"2\" }", missing("schema")},
        {"OrvaneStatsCharDB = { schema = nil }", missing("schema")},
        // The version is tested before the character.
        {"OrvaneStatsCharDB = { schema = 3 }",
         "this file uses data version 3, which is newer than this uploader; update the uploader"},
        {"OrvaneStatsCharDB = { schema = 1e300 }",
         "this file uses data version 9223372036854775807, which is newer than this uploader; "
         "update the uploader"},
        {"OrvaneStatsCharDB = { schema = 1 }",
         "this file uses data version 1; log in to the game with the current Orvane Stats addon "
         "once to update it"},
        {"OrvaneStatsCharDB = { schema = 0 }",
         "this file uses data version 0; log in to the game with the current Orvane Stats addon "
         "once to update it"},
        {"OrvaneStatsCharDB = { schema = -1 }",
         "this file uses data version -1; log in to the game with the current Orvane Stats addon "
         "once to update it"},
        {"OrvaneStatsCharDB = { schema = 2 }", missing("character")},
        {"OrvaneStatsCharDB = { schema = 2, character = \"Ayla\" }", missing("character")},
        {"OrvaneStatsCharDB = { schema = 2, character = {} }", missing("character.guid")},
        {"OrvaneStatsCharDB = { schema = 2, character = { guid = 5 } }", missing("character.guid")},
        {"OrvaneStatsCharDB = { schema = 2, character = { guid = \"Creature-0-1\" } }",
         missing("character.guid")},
        {"OrvaneStatsCharDB = { schema = 2, character = { guid = \"Player-1-0A\" } }",
         missing("character.firstName")},
        {"OrvaneStatsCharDB = { schema = 2, character = { guid = \"Player-1-0A\", fullName = 7 } }",
         missing("character.firstName")},
        {"OrvaneStatsCharDB = { schema = 2, character = { guid = \"Player-1-0A\", firstName = "
         "\"A\" } }",
         missing("character.realm")},
        {"OrvaneStatsCharDB = { schema = 2, character = { guid = \"Player-1-0A\", firstName = "
         "\"A\", realm = \"R\", game = 1 } }",
         missing("character.game")},
    };
    // error_of already flags a read that succeeds, so a wrong success fails twice.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// The first assignment has an old schema but is replaced by the second before any check. A whole
// float 2.0 passes as schema 2. data keeps every member, buffed and extra included, with object
// keys in sorted order and 2.0 still a float.
TEST(ReadCharacterFile, TakesTheLastAssignmentAndKeepsTheWholeTable) {
    auto file = read(
        parse("OrvaneStatsCharDB = { schema = 1 }\n"
              "OrvaneStatsCharDB = { schema = 2.0, character = { guid = \"Player-1329-0A1B2C3D\", "
              "fullName = \"Ayla-Silvermoon\", firstName = \"Ayla\", realm = \"Silvermoon\", "
              "game = \"classic\" }, buffed = { 1 }, extra = { z = 1, a = 2 } }"));
    ASSERT_TRUE(file.has_value()) << file.error().display();
    EXPECT_EQ(file->guid, "Player-1329-0A1B2C3D");
    EXPECT_EQ(file->name, "Ayla-Silvermoon");
    EXPECT_EQ(file->realm, "Silvermoon");
    EXPECT_EQ(file->game, "classic");
    EXPECT_EQ(file->data.dump(),
              R"({"buffed":[1],"character":{"firstName":"Ayla","fullName":"Ayla-Silvermoon",)"
              R"("game":"classic","guid":"Player-1329-0A1B2C3D","realm":"Silvermoon"},)"
              R"("extra":{"a":2,"z":1},"schema":2.0})");
}

// fullName is used whenever it is a string, even an empty one; otherwise firstName is.
TEST(ReadCharacterFile, NameComesFromFullNameWhenItIsText) {
    struct Case {
        std::string fields;
        std::string name;
    } cases[] = {
        {"fullName = \"Ayla-Silvermoon\", firstName = \"Ayla\"", "Ayla-Silvermoon"},
        {"fullName = \"\", firstName = \"Ayla\"", ""},
        {"fullName = 12, firstName = \"Ayla\"", "Ayla"},
        {"firstName = \"Ayla\"", "Ayla"},
    };
    for (const auto& c : cases) {
        auto file =
            read(parse("OrvaneStatsCharDB = { schema = 2, character = { guid = "
                       "\"Player-1-0a\", realm = \"R\", game = \"g\", " +
                       c.fields + " } }"));
        ASSERT_TRUE(file.has_value()) << c.fields;
        EXPECT_EQ(file->name, c.name) << c.fields;
    }
}

// A valid GUID is Player-, a non-empty run of decimal digits, a dash, then a non-empty run of hex
// digits in either case. Nothing may come before, after or between the parts, and the prefix is
// case-sensitive.
TEST(PlayerGuid, HasThreePartsOfTheRightKinds) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"Player-1329-0A1B2C3D", true}, {"Player-1-0a1b", true}, {"Player-1-aF09", true},
        {"Player--0A", false},          {"Player-12-", false},   {"Player-12-0A-7", false},
        {"Player-1x-0A", false},        {"player-1-0A", false},  {"Creature-0-1", false},
        {"Player-1-0G", false},         {"Player-1", false},     {"", false},
        {"Player-1-0A ", false},        {" Player-1-0A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_player_guid(c.text), c.ok) << c.text;
}

// The second file fails for lacking the table; the third, with an unsupported schema, would fail
// too, but its error is never reached.
TEST(ReadAll, StopsAtTheFirstFileThatFails) {
    auto first = parse(testing::stats_text("Player-1-0A"));
    auto second = parse("Other = 1");
    auto third = parse("OrvaneStatsCharDB = { schema = 9 }");
    auto result = read_all({&first, &second, &third});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "this file has no OrvaneStatsCharDB; is it a character's Orvane Stats "
              "SavedVariables file?");
}

}  // namespace
}  // namespace sources::stats

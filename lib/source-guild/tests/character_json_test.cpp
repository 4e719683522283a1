/*
 * Tests the character data object that read builds: profession rank pairs, recipe names, the rules
 * for category texts, category maps and their order, the guild record and the roster hashes. Each
 * case wraps a few Lua fields into one otherwise valid entry with the helpers in document.h and
 * reads back the data object of that single character.
 */
#include "source-guild/character_json.h"

#include <gtest/gtest.h>

#include "document.h"
#include "source-guild/read.h"

namespace sources::guild {
namespace {

using testing::entry;
using testing::guild_file;
using testing::parse;

// The data object of the one character whose entry holds `fields`.
nlohmann::json character_data(std::string_view fields) {
    auto result = read(parse(guild_file(entry("Player-1-0A", fields))));
    // A failed read is reported but still returns an empty json, so the test goes on and shows
    // mismatches rather than crashing.
    EXPECT_TRUE(result.has_value() && result->size() == 1);
    return result && result->size() == 1 ? (*result)[0].data : nlohmann::json();
}

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(GuildCharacter, ProfessionsNeedAPositiveKeyAndBothNumbers) {
    // Only [171] survives: [0] is not positive, [182] lacks max, name is a text key and [333] is
    // not a table; max = 100.0 reads as the integer 100.
    auto data = character_data(R"(professions = {
        [171] = { rank = 75, max = 100.0 }, [0] = { rank = 1, max = 1 },
        [182] = { rank = 5 }, name = { rank = 1, max = 1 }, [333] = "x" })");
    EXPECT_EQ(data["professions"].dump(), R"({"171":{"max":100,"rank":75}})");
}

TEST(GuildCharacter, RecipeNamesAreCutAt128CodePoints) {
    // Two-byte and four-byte characters, so that bytes and code points differ.
    auto long_name = repeat("é", 100) + repeat("🐟", 100);
    // [1002] = true becomes "", [0] and x are not positive integer keys, [164] = {} is empty and
    // [-2] is negative, so only [171] remains with two names.
    auto data = character_data("recipes = { [171] = { [1001] = \"" + long_name +
                               "\", [1002] = true, [0] = \"zero\", x = \"y\" }, [164] = {}, "
                               "[-2] = { [1] = \"a\" } }");
    auto expected = repeat("é", 100) + repeat("🐟", 28);
    EXPECT_EQ(data["recipes"], (nlohmann::json{{"171", {{"1001", expected}, {"1002", ""}}}}));

    // The edge cases are a shorter text, one code point over the limit, and an empty text.
    EXPECT_EQ(first_code_points("abc", 128), "abc");
    EXPECT_EQ(first_code_points(repeat("a", 129), 128), repeat("a", 128));
    EXPECT_EQ(first_code_points("", 128), "");
}

TEST(GuildCharacter, CategoryTextValidity) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"Potions", true},
        {"Potions>Healing", true},
        {repeat("a", 81), true},
        {"Élixirs>Soins", true},
        {"A\u00a0B", true},  // no-break space is printable
        {"", false},
        {">Healing", false},
        {"Potions>", false},
        {"A>B>C", false},
        {"A|B", false},
        {"A>B|C", false},
        {repeat("a", 82), false},
        {"A\tB", false},
        {"A\x7f", false},
        {"A\u0085B", false},
        {"A\u009fB", false},
        {std::string("A\0B", 3), false},
    };
    // The cases cover one and two parts, 81 bytes passing and 82 failing, '|' in either part, C0
    // controls, DEL, C1 controls as C2 85 and C2 9F, and an embedded NUL. The no-break space is C2
    // A0, outside the C1 range, so it passes.
    for (const auto& c : cases)
        EXPECT_EQ(is_category(c.text), c.valid) << c.text;
}

TEST(GuildCharacter, CategoriesKeepKnownRecipesAndTheAddonsOrder) {
    // For 171, [4] has a bad text, [7] is not a known recipe and [0] is not positive. Its order
    // takes Elixirs and Flasks from the addon and drops Nothing, the repeat and 5, then adds
    // Cauldrons and Potions>Healing in byte order. 164 and 333 fall away, and 202 has no order
    // table.
    auto data = character_data(R"(
        recipes = { [171] = { [1] = "a", [2] = "b", [3] = "c", [4] = "d", [5] = "e", [6] = "f" },
                    [164] = { [1] = "a" }, [202] = { [9] = "x" } },
        categories = {
            [171] = { [1] = "Potions>Healing", [2] = "Flasks", [3] = "Potions>Healing",
                      [4] = "Bad|Text", [5] = "Elixirs", [6] = "Cauldrons", [7] = "Unknown",
                      [0] = "Zero" },
            [164] = { [2] = "Not known" },
            [333] = { [1] = "No recipes" },
            [202] = { [9] = "Tools" } },
        categoryOrder = { [171] = { "Elixirs", "Nothing", "Flasks", "Elixirs", 5 } })");
    EXPECT_EQ(data["categories"].dump(),
              R"({"171":{"order":["Elixirs","Flasks","Cauldrons","Potions>Healing"],)"
              R"("recipes":{"1":"Potions>Healing","2":"Flasks","3":"Potions>Healing",)"
              R"("5":"Elixirs","6":"Cauldrons"}},)"
              R"("202":{"order":["Tools"],"recipes":{"9":"Tools"}}})");
}

TEST(GuildCharacter, CategoryOrderThatIsNoSequenceIsIgnored) {
    // A table holding only [2] is not a sequence, so the addon's order is ignored and the list is
    // the sorted A, B.
    auto data = character_data(R"(
        recipes = { [171] = { [1] = "a", [2] = "b" } },
        categories = { [171] = { [1] = "B", [2] = "A" } },
        categoryOrder = { [171] = { [2] = "B" } })");
    EXPECT_EQ(data["categories"]["171"]["order"], (nlohmann::json{"A", "B"}));
}

TEST(GuildCharacter, CategoriesStopAfterAThousandRecipes) {
    std::string known;
    std::string cats;
    // There are 1001 known and categorised recipes over three category names, one more than the
    // limit keeps.
    for (int i = 1; i <= 1001; ++i) {
        known += "[" + std::to_string(i) + "] = \"r\",";
        cats += "[" + std::to_string(i) + "] = \"C" + std::to_string(i % 3) + "\",";
    }
    auto data = character_data("recipes = { [171] = {" + known + "} }, categories = { [171] = {" +
                               cats + "} }");
    const auto& recipes = data["categories"]["171"]["recipes"];
    EXPECT_EQ(recipes.size(), 1000u);
    EXPECT_TRUE(recipes.contains("1000"));
    EXPECT_FALSE(recipes.contains("1001"));
}

TEST(GuildCharacter, CategoriesKeyIsLeftOutWhenEmpty) {
    // Each case lacks a usable map: no fields, categories without recipes, recipes without
    // categories, and a recipe whose only category text is invalid.
    for (const char* fields : {
             "",
             "categories = { [171] = { [1] = \"A\" } }",
             "recipes = { [171] = { [1] = \"a\" } }",
             "recipes = { [171] = { [1] = \"a\" } }, categories = { [171] = { [1] = \"A>B>C\" } }",
         }) {
        EXPECT_FALSE(character_data(fields).contains("categories")) << fields;
    }
}

TEST(GuildCharacter, GuildRecordWritesNullAndFalseForWhatIsMissing) {
    struct Case {
        const char* guild;
        const char* json;
    } cases[] = {
        {"{}", R"({"canEditInfo":false,"code":null,"name":null,"rank":null,"rankIndex":null,)"
               R"("realm":null,"roster":null})"},
        {R"({ name = "Dawn", realm = "Silvermoon", rank = "Officer", code = "ab12",
              rankIndex = 1.0, canEditInfo = true, roster = { t = 50, members = {} } })",
         R"({"canEditInfo":true,"code":"ab12","name":"Dawn","rank":"Officer","rankIndex":1,)"
         R"("realm":"Silvermoon","roster":{"hash":[],"t":50}})"},
        {R"({ name = 5, canEditInfo = 1, rankIndex = 1.5, roster = { members = { "A" } } })",
         R"({"canEditInfo":false,"code":null,"name":null,"rank":null,"rankIndex":null,)"
         R"("realm":null,"roster":null})"},
        {R"({ roster = { t = 1, members = { [2] = "A" } } })",
         R"({"canEditInfo":false,"code":null,"name":null,"rank":null,"rankIndex":null,)"
         R"("realm":null,"roster":null})"},
    };
    // The cases are an empty guild, a full one where rankIndex 1.0 becomes 1 and empty members
    // give an empty hash list, wrong types throughout, and members that are not a sequence.
    for (const auto& c : cases) {
        auto data = character_data(std::string("guild = ") + c.guild);
        EXPECT_EQ(data["guild"].dump(), c.json) << c.guild;
    }
}

TEST(GuildCharacter, RosterMembersGoOutOnlyAsHashes) {
    // The number 5 is skipped while the empty name is still hashed; the second digest equals
    // roster_hash("") checked below.
    auto data =
        character_data(R"(guild = { roster = { t = 7, members = { "Ayla-Silvermoon", 5, "" } } })");
    EXPECT_EQ(
        data["guild"]["roster"],
        (nlohmann::json{{"t", 7},
                        {"hash",
                         {"2385bd4edd70304c247a88156fa8d46a192baedd5cde1d0caaadccabfd61a8e1",
                          "9eba9db9b4f0122a20d9c8b87da7b93a922044bc4cb737bcee1d0d5b9ffca1d1"}}}));
}

TEST(GuildCharacter, RosterHashIsSha256OfThePrefixedName) {
    EXPECT_EQ(roster_hash(""), "9eba9db9b4f0122a20d9c8b87da7b93a922044bc4cb737bcee1d0d5b9ffca1d1");
    // A multi-byte name shows that the hash covers the UTF-8 bytes as given.
    EXPECT_EQ(roster_hash("Zoë"),
              "06ac8f50816947cdb74ef070404550ed480e3f4bb824bcd139bfeaa8a11e16d8");
}

}  // namespace
}  // namespace sources::guild

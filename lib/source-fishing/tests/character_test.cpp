/*
 * Tests how `character` reads one entry of a characters table into a `Character`, and how
 * `to_json`, `game_edition` and `list_field` behave. `read_all` wraps entries in a table named
 * `C`, parses it and runs `character` over each key and value with a `SyncState`, keeping only the
 * entries that give a value. `one` wraps fields into a single valid entry and expects exactly one
 * character back. The cases cover the key and field rules, the `nextCatchID` fallback, trimming
 * against the site's last catch, skipped catches, stable sorting, JSON output and edition rules.
 */
#include "source-fishing/character.h"

#include <limits>

#include <gtest/gtest.h>

#include "document.h"
#include "source-fishing/fields.h"

namespace sources::fishing {
namespace {

using testing::catch_with;
using testing::parse;

// The characters that the entries of `characters` give, in entry order.
std::vector<Character> read_all(std::string_view characters, const SyncState& state = {}) {
    auto document = parse("C = {" + std::string(characters) + "}");
    std::vector<Character> out;
    // A missing `C` or a `C` that isn't a table gives an empty result rather than a crash.
    const auto* table = document.get("C") == nullptr ? nullptr : document.get("C")->as_table();
    if (table == nullptr)
        return out;
    for (const auto& [key, value] : table->iter()) {
        // `character` returns nothing for an entry that breaks a rule, so such entries are dropped
        // and the survivors keep their entry order.
        if (auto c = character(key, value, state))
            out.push_back(std::move(*c));
    }
    return out;
}

// Always uses guid "Player-1-0A" with name "Ayla" and realm "Silvermoon". On a count mismatch it
// returns a default `Character`, so the test reports the failure instead of indexing an empty
// vector.
Character one(std::string_view fields, const SyncState& state = {}) {
    auto all = read_all(testing::entry("Player-1-0A", fields), state);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Character{} : all[0];
}

// The ids in the order the character holds them, so tests can check both filtering and sort order.
std::vector<std::int64_t> catch_ids(const Character& c) {
    std::vector<std::int64_t> ids;
    for (const auto& x : c.catches)
        ids.push_back(x.id);
    return ids;
}

// A key must be text of the form "Player-<digits>-<hex digits>" with exactly three parts and that
// exact capitalisation. The value must be a table with text `name` and `realm`. An empty name
// passes, and lower-case hex like "ff" is accepted.
TEST(FishingCharacter, EntriesThatBreakARuleAreSkipped) {
    auto all = read_all(R"(
        [1] = { name = "A", realm = "R" },
        ["Player-12-"] = { name = "A", realm = "R" },
        ["Player--0A"] = { name = "A", realm = "R" },
        ["Player-12-0A-7"] = { name = "A", realm = "R" },
        ["Player-1x-0A"] = { name = "A", realm = "R" },
        ["player-1-0A"] = { name = "A", realm = "R" },
        ["Creature-0-1"] = { name = "A", realm = "R" },
        ["Player-1-01"] = "Ayla",
        ["Player-1-02"] = { name = "A" },
        ["Player-1-03"] = { name = 5, realm = "R" },
        ["Player-1329-0A1B2C3D"] = { name = "", realm = "R" },
        ["Player-1-ff"] = { name = "B", realm = "R" })");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].guid, "Player-1329-0A1B2C3D");
    EXPECT_EQ(all[0].name, "");
    EXPECT_EQ(all[1].guid, "Player-1-ff");
}

// The list holds three entries but only two valid catches. The fallback of 4 is therefore the raw
// entry count plus one, and the string entry counts too. A whole float such as 5.0 is taken as is,
// 5.5 or text falls back, and 1e300 saturates to the int64 maximum.
TEST(FishingCharacter, NextCatchIdFallsBackToTheListLength) {
    const std::string three = "catches = { " + catch_with(1) + catch_with(2) + " \"bad\" },";
    struct Case {
        std::string next;
        std::int64_t expected;
    } cases[] = {
        {"nextCatchID = 5.0,", 5},
        {"nextCatchID = 5.5,", 4},
        {"nextCatchID = \"5\",", 4},
        {"", 4},
        {"nextCatchID = 1e300,", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(one(three + c.next).next_catch_id, c.expected) << c.next;
}

// With the site's last id at 10, only catches above 10 are kept when `nextCatchID - 1` is at least
// 10. With next = 13, 12 >= 10, so {11, 12} remain, sorted. With next = 10, 9 < 10, so the site's
// mark is ignored and every catch is kept, sorted by id.
TEST(FishingCharacter, SiteThresholdAndCatchIdRestart) {
    SyncState state;
    state.characters["Player-1-0A"] = CharacterSync{10};
    std::string catches = "catches = {";
    for (int id : {12, 3, 10, 11, 7})
        catches += catch_with(id);
    catches += "},";

    struct Case {
        std::string next;
        std::vector<std::int64_t> kept;
    } cases[] = {
        {"nextCatchID = 13", {11, 12}},            // ahead of the site: only what's new
        {"nextCatchID = 11", {11, 12}},            // next - 1 equals the site's last
        {"nextCatchID = 10", {3, 7, 10, 11, 12}},  // next - 1 below the site's last: restart
        {"nextCatchID = 8", {3, 7, 10, 11, 12}},
        {"nextCatchID = -1e300", {3, 7, 10, 11, 12}},  // saturated, no overflow
    };
    for (const auto& c : cases) {
        auto ch = one(catches + c.next, state);
        EXPECT_EQ(catch_ids(ch), c.kept) << c.next;
    }
    // A restart doesn't rewrite `nextCatchID`; it stays at the value read.
    EXPECT_EQ(one(catches + "nextCatchID = 8", state).next_catch_id, 8);
    // Without the site's mark everything is new.
    EXPECT_EQ(catch_ids(one(catches + "nextCatchID = 13")),
              (std::vector<std::int64_t>{3, 7, 10, 11, 12}));
}

// A catch is skipped when its id is not above 0, when `time` is missing or fractional, when
// `quantity` is text, or when it isn't a table. Id 8 shows that -1 and 0 are accepted for time,
// itemID, quantity and mapID. A fractional `sourceID` only makes that optional field absent and
// doesn't drop the catch.
TEST(FishingCharacter, InvalidCatchesAreSkipped) {
    auto c = one("catches = {" + catch_with(0) + catch_with(-3) +
                 "{ id = 4, time = 12.5, itemID = 1, quantity = 1, mapID = 1 }," +
                 "{ id = 5, itemID = 1, quantity = 1, mapID = 1 }," +
                 "{ id = 6, time = 1, itemID = 1, quantity = \"1\", mapID = 1 }," + "7," +
                 "{ id = 8, time = -1, itemID = 0, quantity = 0, mapID = -1 }," +
                 catch_with(9, "sourceID = 2.5") + "}");
    EXPECT_EQ(catch_ids(c), (std::vector<std::int64_t>{8, 9}));
    EXPECT_EQ(c.catches[0].map_id, -1);
    EXPECT_FALSE(c.catches[1].source_id.has_value());
}

// The keys 30, 10, 20 don't form a sequence, so the catches are read in entry order and sorted by
// id. The two id-3 catches keep entry order (time 1, then time 2). With no `nextCatchID`, the next
// id is 3 entries + 1 = 4.
TEST(FishingCharacter, KeyedCatchesAreSortedByIdStably) {
    auto c = one(R"(catches = {
        [30] = { id = 3, time = 1, itemID = 1, quantity = 1, mapID = 1 },
        [10] = { id = 1, time = 1, itemID = 1, quantity = 1, mapID = 1 },
        [20] = { id = 3, time = 2, itemID = 1, quantity = 1, mapID = 1 } })");
    ASSERT_EQ(catch_ids(c), (std::vector<std::int64_t>{1, 3, 3}));
    EXPECT_EQ(c.catches[1].time, 1);
    EXPECT_EQ(c.catches[2].time, 2);
    EXPECT_EQ(c.next_catch_id, 4);
}

// Some keys are always written, as null or as an empty object when absent: casts, castsSince,
// region, achievements, gearCollected, quests, secrets and luresApplied. Others are written only
// when valid. Here `fullName` equals `name` and isn't written, text `region` becomes null, and a
// `game` table without `interface` is left out. An empty `pool` is dropped while an empty
// `subzone` is kept.
TEST(FishingCharacter, AbsentKeysAgainstNullKeys) {
    auto c =
        one("fullName = \"Ayla\", region = \"EU\", game = { version = \"1.15\", build = \"5\" }, "
            "catches = {" +
            catch_with(1, "pool = \"\", subzone = \"\"") + "}");
    auto json = to_json(c);
    EXPECT_EQ(
        json.dump(),
        R"({"achievements":{},"casts":null,"castsSince":null,"catches":[{"id":1,"itemID":6291,)"
        R"("mapID":1429,"quantity":1,"subzone":"","time":1700000000}],"gearCollected":{},)"
        R"("guid":"Player-1-0A","luresApplied":{"byLure":{},"total":0},"name":"Ayla",)"
        R"("nextCatchID":2,"quests":{},"realm":"Silvermoon","region":null,"secrets":{}})");

    // A numeric region is kept, and castsSince 1.0 is written as the integer 1. `game` gets
    // `project` as null when absent. A fractional `luresApplied.total` reads as 0.
    auto full = to_json(one(R"(fullName = "Ayla Dawn", region = 3, casts = 40, castsSince = 1.0,
                               game = { interface = 11507 }, luresApplied = { total = 2.5 })"));
    EXPECT_EQ(full["fullName"], "Ayla Dawn");
    EXPECT_EQ(full["name"], "Ayla");
    EXPECT_EQ(full["region"], 3);
    EXPECT_EQ(full["casts"], 40);
    EXPECT_EQ(full["castsSince"], 1);
    EXPECT_EQ(full["game"].dump(), R"({"interface":11507,"project":null})");
    EXPECT_EQ(full["luresApplied"].dump(), R"({"byLure":{},"total":0})");
}

// Position and facing fields are written as floats even when given as integers, while zoneMapID
// 1429.0 becomes the integer 1429. Unknown keys such as `extra` and `bobberZ` are dropped, and so
// are inf, nan and text for numeric fields. The keys come out sorted.
TEST(FishingCharacter, CatchWritesEveryFieldWithNumbersAsFloats) {
    auto c = one("catches = {" +
                 catch_with(1, R"(sourceID = 3, pool = "Oily Blackmouth School", instanceID = 0,
                    subzone = "The Docks", x = 5, y = 0.25, zoneMapID = 1429.0, zoneX = 1,
                    zoneY = 2, facing = 3.5, bobberX = -1, bobberY = 7, skill = 150, skillMod = 25,
                    hour = 23, extra = "kept out", bobberZ = 1)") +
                 catch_with(2, "x = inf, y = nan, facing = \"north\"") + "}");
    ASSERT_EQ(c.catches.size(), 2u);
    EXPECT_EQ(to_json(c.catches[0]).dump(),
              R"({"bobberX":-1.0,"bobberY":7.0,"facing":3.5,"hour":23,"id":1,"instanceID":0,)"
              R"("itemID":6291,"mapID":1429,"pool":"Oily Blackmouth School","quantity":1,)"
              R"("skill":150,"skillMod":25,"sourceID":3,"subzone":"The Docks",)"
              R"("time":1700000000,"x":5.0,"y":0.25,"zoneMapID":1429,"zoneX":1.0,"zoneY":2.0})");
    EXPECT_EQ(to_json(c.catches[1]).dump(),
              R"({"id":2,"itemID":6291,"mapID":1429,"quantity":1,"time":1700000000})");
}

// Only Int keys with integer values survive: the text key `x` and the value 2.5 are dropped, and
// 2.0 becomes 2. Key 1 and key "1" share the text "1", and only the value 2 remains. A non-table
// `secrets` gives an empty object.
TEST(FishingCharacter, IntegerMapsKeepIntegerValuesByKeyText) {
    auto c = one(R"(achievements = { [101] = 3, x = "a", [7] = 2.0, [8] = 2.5 },
                    quests = { [1] = 1, ["1"] = 2 }, secrets = "none",
                    luresApplied = { total = 4, byLure = { [6532] = 3, [6533] = 1 } })");
    auto json = to_json(c);
    EXPECT_EQ(json["achievements"].dump(), R"({"101":3,"7":2})");
    EXPECT_EQ(json["quests"].dump(), R"({"1":2})");
    EXPECT_EQ(json["secrets"].dump(), "{}");
    EXPECT_EQ(json["luresApplied"].dump(), R"({"byLure":{"6532":3,"6533":1},"total":4})");
}

// Interface 16001 is "forever" with any project, and 110002 is "forever" only with project 18.
// Otherwise 110002 with project 2, or 11000..11999 with no project, is "classic_era". Every other
// pairing, and a character without `game`, is "other".
TEST(FishingCharacter, GameEdition) {
    constexpr std::int64_t kNone = -1;  // no project
    struct Case {
        std::int64_t interface;
        std::int64_t project;
        const char* edition;
    } cases[] = {
        {16001, 2, "forever"},         {16001, kNone, "forever"},     {110002, 18, "forever"},
        {110002, 2, "classic_era"},    {11507, kNone, "classic_era"}, {11000, kNone, "classic_era"},
        {11999, kNone, "classic_era"}, {12000, kNone, "other"},       {10999, kNone, "other"},
        {11507, 5, "other"},           {110002, 1, "other"},
    };
    for (const auto& c : cases) {
        Character ch;
        ch.game = GameInfo{};
        ch.game->interface = c.interface;
        // `kNone` leaves `project` unset, which is different from any number.
        if (c.project != kNone)
            ch.game->project = c.project;
        EXPECT_EQ(game_edition(ch), c.edition) << c.interface << " " << c.project;
    }
    EXPECT_EQ(game_edition(Character{}), "other");
    // A "game" table without an interface gives no GameInfo at all.
    EXPECT_FALSE(one(R"(game = { version = "1.15.5", build = "58000", project = 2 })").game);
}

// `s` has keys 1 and 2 given out of order and is read in key order. `k` (keys 9 and 3) is not a
// sequence and is read in entry order. An empty table, a number or a missing key gives an empty
// list.
TEST(FishingFields, ListTakesSequencesInKeyOrderAndOtherTablesInEntryOrder) {
    auto document = parse(R"(T = { s = { [2] = "b", [1] = "a" }, k = { [9] = "x", [3] = "y" },
                                  e = {}, n = 5 })");
    const auto& table = *document.get("T")->as_table();
    auto texts = [&](std::string_view key) {
        std::vector<std::string> out;
        for (const auto* v : list_field(table, key))
            out.emplace_back(*v->as_str());
        return out;
    };
    EXPECT_EQ(texts("s"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(texts("k"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(texts("e").empty());
    EXPECT_TRUE(texts("n").empty());
    EXPECT_TRUE(texts("missing").empty());
}

}  // namespace
}  // namespace sources::fishing

/*
 * Tests how Stats::build splits characters into payloads under a byte limit, and which top-level
 * fields a payload carries. It also covers how excluded characters and failing inputs are handled,
 * and checks that json_size measures compact JSON text. Characters come from small generated stats
 * files. grouping maps each payload back to character indices by GUID, so a split can be compared
 * as nested lists.
 */
#include "source-stats/payload.h"

#include <gtest/gtest.h>

#include "source-stats/stats.h"
#include "source-stats/trimming.h"
#include "support.h"

namespace sources::stats {
namespace {

using nlohmann::json;
using testing::parse;
using testing::stats_text;

// GUIDs Player-1-10, Player-1-11 and Player-1-12.
std::string guid_of(int i) {
    return "Player-1-" + std::to_string(10 + i);
}

// Three characters of different sizes.
std::vector<savedvars::Document> three_documents() {
    // Character i gets i * 3 + 1 sessions, that is 1, 4 and 7, with start times counting up from
    // 0.
    std::vector<savedvars::Document> documents;
    for (int i = 0; i < 3; ++i) {
        std::string sessions = "sessions = {";
        for (int s = 0; s <= i * 3; ++s)
            sessions += " { startTime = " + std::to_string(s) + " },";
        documents.push_back(parse(stats_text(guid_of(i), sessions + " }")));
    }
    return documents;
}

// The pointers refer into `docs`, which must outlive the result.
std::vector<const savedvars::Document*> pointers(const std::vector<savedvars::Document>& docs) {
    std::vector<const savedvars::Document*> out;
    for (const auto& d : docs)
        out.push_back(&d);
    return out;
}

// Which characters each payload holds, by index.
std::vector<std::vector<int>> grouping(const Built& built) {
    std::vector<std::vector<int>> out;
    for (const auto& payload : built.payloads) {
        // One group per payload, even when no character in it matches a GUID here.
        auto& group = out.emplace_back();
        for (const auto& character : payload["characters"]) {
            for (int i = 0; i < 3; ++i) {
                if (character["character"]["guid"] == guid_of(i))
                    group.push_back(i);
            }
        }
    }
    return out;
}

TEST(StatsBuild, SplitsAtTheByteLimit) {
    auto documents = three_documents();
    std::vector<std::uint64_t> size;
    // The per-character sizes the limits below are built from: the trimmed file with an empty sync
    // state, measured as compact JSON.
    for (const auto& d : documents)
        size.push_back(json_size(trimmed(*read(d), SyncState{})));
    ASSERT_LT(size[0], size[1]);
    ASSERT_LT(size[1], size[2]);

    // A payload takes characters in the given order until the running total would pass the limit;
    // a total equal to the limit still fits, and a character larger than the limit still goes out
    // alone. A limit of 0 puts each character in its own payload.
    struct Case {
        std::vector<int> order;
        std::uint64_t limit;
        std::vector<std::vector<int>> groups;
    } cases[] = {
        {{0, 1, 2}, size[0] + size[1] + size[2], {{0, 1, 2}}},
        {{0, 1, 2}, size[0] + size[1], {{0, 1}, {2}}},  // a running total exactly at the limit
        {{0, 1, 2}, size[0] + size[1] - 1, {{0}, {1}, {2}}},  // one byte less
        {{2, 0, 1}, size[0] + size[1], {{2}, {0, 1}}},        // a first character alone over it
        {{0, 2, 1}, size[2] - 1, {{0}, {2}, {1}}},            // one alone over it between others
        {{0, 1, 2}, 0, {{0}, {1}, {2}}},
        {{0, 1, 2}, UINT64_MAX, {{0, 1, 2}}},
    };
    Stats stats;
    for (const auto& c : cases) {
        std::vector<const savedvars::Document*> ordered;
        for (int i : c.order)
            ordered.push_back(&documents[i]);
        BuildOptions options;
        options.max_payload_bytes = c.limit;
        auto built = stats.build(ordered, nullptr, options);
        ASSERT_TRUE(built.has_value()) << built.error();
        EXPECT_EQ(grouping(*built), c.groups) << "limit " << c.limit;
        // Totals count every character whatever the split: 1 + 4 + 7 sessions and no path
        // segments.
        EXPECT_EQ(built->characters, 3u);
        EXPECT_EQ(built->counts, (std::map<std::string, std::uint64_t>{{"path segment", 0},
                                                                       {"session", 1 + 4 + 7}}));
    }
}

TEST(StatsBuild, PayloadCarriesTheOptionsWithSortedKeys) {
    auto document = parse(stats_text("Player-1-0A", "buffed = 1"));
    Stats stats;
    BuildOptions options;
    options.timezone = "Europe/Berlin";
    options.game_folder = "_retail_";
    options.install_id = "0123456789abcdef0123456789abcdef";
    auto built = stats.build({&document}, nullptr, options);
    ASSERT_TRUE(built.has_value()) << built.error();
    ASSERT_EQ(built->payloads.size(), 1u);
    // Keys appear in sorted order at every level, and the file's `buffed` entry is absent from the
    // character's data.
    EXPECT_EQ(built->payloads[0].dump(),
              R"({"characters":[{"character":{"firstName":"Ayla","game":"retail",)"
              R"("guid":"Player-1-0A","realm":"Silvermoon"},"schema":2,"segments":[],)"
              R"("sessions":[]}],"client":{"app":"orvane-uploader","appVersion":"0.1.0"},)"
              R"("gameFolder":"_retail_","installID":"0123456789abcdef0123456789abcdef",)"
              R"("payloadVersion":1,"timezone":"Europe/Berlin"})");
    EXPECT_EQ(built->characters, 1u);

    // Without them: no "installID" key, null for the others.
    auto bare = stats.build({&document}, nullptr, BuildOptions{});
    ASSERT_TRUE(bare.has_value());
    const json& payload = bare->payloads[0];
    EXPECT_FALSE(payload.contains("installID"));
    EXPECT_TRUE(payload.at("timezone").is_null());
    EXPECT_TRUE(payload.at("gameFolder").is_null());
}

TEST(StatsBuild, ExcludedCharactersReachNoPayload) {
    auto documents = three_documents();
    Stats stats;
    // Excluding the middle character leaves characters 0 and 2 in one payload, and only their 1 +
    // 7 sessions in the counts.
    std::set<std::string> excluded = {guid_of(1)};
    BuildOptions options;
    options.excluded = &excluded;
    auto built = stats.build(pointers(documents), nullptr, options);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(grouping(*built), (std::vector<std::vector<int>>{{0, 2}}));
    EXPECT_EQ(built->characters, 2u);
    EXPECT_EQ(built->counts.at("session"), 1u + 7u);

    std::set<std::string> everyone = {guid_of(0), guid_of(1), guid_of(2)};
    options.excluded = &everyone;
    built = stats.build(pointers(documents), nullptr, options);
    ASSERT_TRUE(built.has_value());
    // With everyone excluded there is no payload, yet counts still lists both kinds at zero.
    EXPECT_TRUE(built->payloads.empty());
    EXPECT_EQ(built->characters, 0u);
    EXPECT_EQ(built->counts,
              (std::map<std::string, std::uint64_t>{{"path segment", 0}, {"session", 0}}));
}

TEST(StatsBuild, FailuresProduceNothing) {
    Stats stats;
    auto good = parse(stats_text("Player-1-0A"));
    auto no_table = parse("Other = 1");
    auto newer = parse("OrvaneStatsCharDB = { schema = 3 }");
    // One bad document fails the whole build; the message is the one for no_table, which comes
    // before `newer` in the list.
    EXPECT_EQ(stats.build({&good, &no_table, &newer}, nullptr, {}).error(),
              "this file has no OrvaneStatsCharDB; is it a character's Orvane Stats "
              "SavedVariables file?");
    // The sync state is read first.
    EXPECT_EQ(stats.build({&no_table}, json::array(), {}).error(),
              "The site's sync state couldn't be read (invalid length 0, expected struct "
              "SyncState with 1 element). Update the uploader.");
    // An empty document list is a success with no payloads.
    auto empty = stats.build({}, nullptr, {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->payloads.empty());
}

TEST(JsonSize, MatchesTheCompactText) {
    // json_size must equal the byte length of dump(), including the UTF-8 bytes of the accented
    // letter and the two-character escape for the newline.
    json value = json::parse(R"({"b":[1,2.5,"t\u00e9xt\n"],"a":{"x":null,"y":true}})");
    EXPECT_EQ(json_size(value), value.dump().size());
}

}  // namespace
}  // namespace sources::stats

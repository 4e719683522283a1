/*
 * Tests the shared source types: when a character summary counts as up to date, the JSON field
 * order of summaries and client info, the site paths and file names of the source identities, and
 * guid exclusion in build options.
 */
#include "source-api/source.h"
#include "source-api/identities.h"

#include <gtest/gtest.h>

namespace sources {
namespace {

TEST(CharacterSummary, UpToDateNeedsTheSiteToKnowTheCharacterAndNothingNew) {
    struct Case {
        bool known;
        std::vector<std::uint64_t> news;
        bool up_to_date;
    } cases[] = {
        {false, {0, 0}, false}, {true, {0, 1}, false}, {true, {}, true},
        {true, {0, 0}, true},   {false, {}, false},
    };
    // A character is up to date only when the site knows it and every count has zero new; a known
    // character with an empty count list qualifies.
    for (const auto& c : cases) {
        CharacterSummary s;
        s.known_to_site = c.known;
        // Each count is labelled "session" with a total of 5 and n new.
        for (auto n : c.news)
            s.counts.push_back({"session", 5, n});
        EXPECT_EQ(s.up_to_date(), c.up_to_date);
    }
}

TEST(CharacterSummary, JsonKeepsFieldOrder) {
    CharacterSummary s{"Player-1-0A", "Ayla", "Silvermoon", "retail", true, {{"session", 3, 1}}};
    EXPECT_EQ(to_json(s).dump(),
              R"({"guid":"Player-1-0A","name":"Ayla","realm":"Silvermoon","game":"retail",)"
              R"("knownToSite":true,"counts":[{"label":"session","total":3,"new":1}]})");
}

TEST(ClientInfo, JsonNamesTheUploader) {
    EXPECT_EQ(to_json(ClientInfo{}).dump(), R"({"app":"orvane-uploader","appVersion":"0.1.0"})");
}

TEST(Identities, AreTheSitePathsAndFiles) {
    EXPECT_EQ(kStats.file_name, "Orvane_Stats.lua");
    EXPECT_EQ(kStats.scope, Scope::PerCharacter);
    EXPECT_EQ(kGuild.sync_state_path, "/guild/sync-state");
    EXPECT_EQ(kFishing.upload_path, "/fishing/uploads");
    EXPECT_EQ(kFishing.scope, kGuild.scope);
}

TEST(BuildOptions, ExcludesOnlyListedGuids) {
    std::set<std::string> excluded{"Player-1-0A"};
    // Default options exclude no guid.
    BuildOptions none;
    BuildOptions some;
    some.excluded = &excluded;
    EXPECT_FALSE(none.is_excluded("Player-1-0A"));
    EXPECT_TRUE(some.is_excluded("Player-1-0A"));
    EXPECT_FALSE(some.is_excluded("Player-1-0B"));
}

}  // namespace
}  // namespace sources

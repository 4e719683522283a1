/*
 * Tests Updater::check against a local release server. Each test builds a fresh updater aimed at
 * one feed path, uses feed to serve a JSON body there, and inspects what check returns: an error
 * text on failure, an empty optional when there is no update, and otherwise the release read from
 * the feed. Members initialize in declaration order, so folder_ must stay above keys_, which is
 * built inside folder_'s path.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/updater.h"
#include "update-test/release_kit.h"

namespace desktop {
namespace {

using nlohmann::json;
using update_test::MinisignKeys;
using update_test::ReleaseServer;
using update_test::TempFolder;

class UpdaterCheck : public testing::Test {
  protected:
    UpdaterCheck() : keys_(folder_.path()) {}

    // Each call builds a new Updater from the server's current URL and the default version 0.3.11,
    // which is why feeds offering 0.4.0 count as updates. ASSERT_TRUE can't return from a function
    // that returns a value, so a failed make is only recorded, along with its error text.
    Updater updater(std::string version = "0.3.11") {
        auto made = Updater::make({.endpoints = {server_.url("/uploader/latest.json")},
                                   .pubkey = keys_.public_key(),
                                   .current_version = std::move(version)});
        EXPECT_TRUE(made) << made.error();
        return std::move(*made);
    }

    // Replaces whatever the feed path served before, so the next check in the same test reads this
    // body.
    void feed(const json& body) { server_.serve("/uploader/latest.json", 200, body.dump()); }

    TempFolder folder_;
    MinisignKeys keys_;
    ReleaseServer server_;
};

TEST_F(UpdaterCheck, ReadsTheTopLevelAndThePlatformsForms) {
    const std::string archive = server_.url("/r.tar.gz");
    // The top-level form gives the release's fields directly, and each one comes back unchanged.
    feed({{"version", "0.4.0"},
          {"notes", "Faster uploads"},
          {"pub_date", "2026-12-01T10:20:30Z"},
          {"url", archive},
          {"signature", "c2ln"}});
    auto found = updater().check();
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
    EXPECT_EQ(to_string((*found)->version), "0.4.0");
    EXPECT_EQ((*found)->notes, "Faster uploads");
    EXPECT_EQ((*found)->pub_date, "2026-12-01T10:20:30Z");
    EXPECT_EQ((*found)->url, archive);
    EXPECT_EQ((*found)->signature, "c2ln");

    // In the platforms form only the linux-x86_64 entry is used: its signature bGludXg= comes
    // back, not the darwin one. Missing notes and pub_date become nullopt, and 0.3.12-rc.1 still
    // counts as greater than 0.3.11.
    feed({{"version", "0.3.12-rc.1"},
          {"platforms",
           {{"darwin-aarch64", {{"url", "https://example.com/mac"}, {"signature", "bWFj"}}},
            {"linux-x86_64", {{"url", archive}, {"signature", "bGludXg="}}}}}});
    found = updater().check();
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
    EXPECT_EQ((*found)->notes, std::nullopt);
    EXPECT_EQ((*found)->pub_date, std::nullopt);
    EXPECT_EQ((*found)->signature, "bGludXg=");
}

TEST_F(UpdaterCheck, OnlyAGreaterVersionIsAnUpdate) {
    // A 204 with an empty body means no update, not a failure.
    server_.serve("/uploader/latest.json", 204, "");
    auto none = updater().check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    // Against 0.3.12, none of these is greater: the same version, the same version with build
    // metadata, lower versions, and a pre-release of 0.3.12, which ranks below 0.3.12 itself.
    for (const char* version : {"0.3.11", "0.3.11+rebuild", "0.3.10", "0.3.12-beta", "0.2.99"}) {
        feed({{"version", version}, {"url", server_.url("/r")}, {"signature", "c2ln"}});
        auto found = updater("0.3.12").check();
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(*found) << version;
    }
}

TEST_F(UpdaterCheck, ReportsWhatIsWrongWithTheFeed) {
    const std::string archive = server_.url("/r");
    struct Case {
        json body;
        std::string error;
    };
    // The field errors name linux-x86_64, the platform key the updater looks up. The fourth case
    // shows that a platforms map without that key fails even when another platform is complete.
    const std::vector<Case> cases = {
        {{{"version", "0.4.0"}, {"signature", "c2ln"}},
         "the update feed has no \"url\" for linux-x86_64"},
        {{{"version", "0.4.0"}, {"url", archive}},
         "the update feed has no \"signature\" for linux-x86_64"},
        {{{"version", "0.4.0"}, {"platforms", {{"linux-x86_64", {{"url", archive}}}}}},
         "the update feed has no \"signature\" for linux-x86_64"},
        {{{"version", "0.4.0"},
          {"platforms", {{"windows-x86_64", {{"url", archive}, {"signature", "c2ln"}}}}}},
         "the update feed has no release for linux-x86_64"},
        {{{"version", "v0.4"}, {"url", archive}, {"signature", "c2ln"}},
         "the update feed's version \"v0.4\" isn't a semantic version."},
        {{{"url", archive}, {"signature", "c2ln"}}, "the update feed has no \"version\""},
        {{{"version", "0.4.0"}, {"notes", 3}, {"url", archive}, {"signature", "c2ln"}},
         "the update feed's \"notes\" isn't text"},
        {{{"version", "0.4.0"}, {"pub_date", "yesterday"}, {"url", archive}, {"signature", "c2ln"}},
         "the update feed's \"pub_date\" isn't an RFC 3339 date and time"},
        {{{"version", "0.4.0"}, {"url", "http://example.com/r"}, {"signature", "c2ln"}},
         "the update feed's download address \"http://example.com/r\" isn't an https address"},
        {json::array(), "the update feed isn't a JSON object"},
    };
    for (const Case& c : cases) {
        feed(c.body);
        auto found = updater().check();
        ASSERT_FALSE(found) << c.body.dump();
        EXPECT_EQ(found.error(), c.error) << c.body.dump();
    }

    // A valid feed followed by a NUL and more text is not one JSON value.
    const json newer = {{"version", "0.4.0"}, {"url", archive}, {"signature", "c2ln"}};
    // The whole body must parse as a single JSON value, so trailing bytes after a valid object
    // give the same error as a body that isn't an object.
    server_.serve("/uploader/latest.json", 200, newer.dump() + std::string(1, '\0') + "{");
    auto trailing = updater().check();
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error(), "the update feed isn't a JSON object");

    // A non-success status is reported with its number, and the body is not read as a feed.
    server_.serve("/uploader/latest.json", 500, "down");
    auto failed = updater().check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the update feed answered with status 500");

    // 2 MiB of spaces is over the 1 MiB limit, and the error names the full feed address.
    server_.serve("/uploader/latest.json", 200, std::string(2 * 1024 * 1024, ' '));
    failed = updater().check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "the answer from " + server_.url("/uploader/latest.json") + " is larger than 1 MiB");
}

TEST_F(UpdaterCheck, AnUnreachableFeedIsAFailure) {
    auto made = Updater::make({.endpoints = {"http://127.0.0.1:1/uploader/latest.json"},
                               .pubkey = keys_.public_key(),
                               .current_version = "0.3.11"});
    ASSERT_TRUE(made) << made.error();
    auto found = made->check();
    ASSERT_FALSE(found);
    // Only the prefix is compared, because the rest is the connection error text.
    EXPECT_TRUE(
        found.error().starts_with("couldn't reach http://127.0.0.1:1/uploader/latest.json: "))
        << found.error();
}

TEST_F(UpdaterCheck, RefusesSettingsItCantUse) {
    const std::string feed_url = server_.url("/uploader/latest.json");
    // No endpoints, a remote http feed, a key that isn't a key, and a two-part version are each
    // refused by make itself, before any check.
    EXPECT_EQ(Updater::make({.pubkey = keys_.public_key(), .current_version = "0.3.11"}).error(),
              "no update feed is configured");
    EXPECT_EQ(Updater::make({.endpoints = {"http://example.com/uploader/latest.json"},
                             .pubkey = keys_.public_key(),
                             .current_version = "0.3.11"})
                  .error(),
              "the update feed \"http://example.com/uploader/latest.json\" isn't an https address");
    EXPECT_FALSE(Updater::make(
        {.endpoints = {feed_url}, .pubkey = "not a key", .current_version = "0.3.11"}));
    EXPECT_FALSE(Updater::make(
        {.endpoints = {feed_url}, .pubkey = keys_.public_key(), .current_version = "0.3"}));
}

}  // namespace
}  // namespace desktop

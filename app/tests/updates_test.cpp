// The two update commands on a real application state, against a feed and release archives
// served on 127.0.0.1 and signed with the minisign tool.
#include <gtest/gtest.h>

#include <future>

#include "app/updates.h"
#include "app_fixture.h"
#include "update-test/release_kit.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using update_test::Entry;
using Kind = Entry::Kind;

// The release that most tests serve. After it installs, its program file reads "new program".
const std::vector<Entry> kRelease = update_test::release_tree("new program");

class Updates : public testing::Test {
  protected:
    // settings() writes the old install and assigns prefix_ and app_folder_. Members start in
    // declaration order, so folder_, server_ and keys_ exist before this call, and prefix_ and
    // app_folder_ are already built and are not reset afterwards.
    Updates() : pending_(settings()) {}

    // The release installed into a user's ~/.local, beside the user's own files.
    desktop::UpdaterSettings settings() {
        prefix_ = folder_.path() / "home" / ".local";
        app_folder_ = prefix_ / update_test::kAppFolder;
        // The old release and two unrelated user files are written first, so tests can check that
        // an install replaces only the release.
        update_test::write_tree(prefix_, update_test::release_tree("old program"));
        update_test::write_file(prefix_ / "share" / "keyrings" / "login.keyring", "secrets");
        update_test::write_file(prefix_ / "bin" / "other-tool", "another program");
        // The current version is 0.3.11, so feeds of 0.4.0 are newer, while 0.3.11 and 0.3.0 are
        // not.
        return {.endpoints = {server_.url("/uploader/latest.json")},
                .pubkey = keys_.public_key(),
                .current_version = "0.3.11",
                .app_folder = app_folder_};
    }

    fs::path program() const { return app_folder_ / "orvane-uploader"; }

    // Everything in the prefix but the install lock, which stays once an install took it.
    std::map<std::string, std::string> prefix_tree() const {
        auto tree = update_test::snapshot(prefix_);
        tree.erase("lib/.orvane-uploader.update-lock");
        return tree;
    }

    // A feed with a top-level url and signature. signature_ is whatever the last publish produced.
    json feed(const std::string& version) {
        return {{"version", version},
                {"url", server_.url("/release.tar.gz")},
                {"signature", signature_}};
    }

    // Serves `entries` as the release archive, signed with the configured key.
    void publish(const std::vector<Entry>& entries) {
        const fs::path archive = folder_.path() / "release.tar.gz";
        update_test::write_archive(archive, entries);
        publish_file(archive);
    }

    void publish_file(const fs::path& archive) {
        // The signature covers the exact bytes served, so a feed has to be built after publish to
        // carry the matching signature.
        signature_ = keys_.sign(archive);
        server_.serve("/release.tar.gz", 200, update_test::read_file(archive));
    }

    void serve_feed(const json& body) { server_.serve("/uploader/latest.json", 200, body.dump()); }

    desktop::CommandResult check() {
        return check_for_update_command(*app_.state, pending_, json::object());
    }
    desktop::CommandResult install() {
        return install_update_command(*app_.state, pending_, json::object());
    }

    update_test::TempFolder folder_;
    update_test::ReleaseServer server_;
    update_test::MinisignKeys keys_{make_keys_folder()};
    // The value feeds carry before any publish, which lets a check succeed with no archive
    // published.
    std::string signature_ = "c2ln";
    fs::path prefix_;
    fs::path app_folder_;
    // A default fixture; its recorded desktop collects the restarts that installs ask for.
    AppFixture app_;
    PendingUpdate pending_;

  private:
    // Called from keys_'s initializer. folder_ is declared earlier, so it already exists.
    fs::path make_keys_folder() {
        fs::create_directories(folder_.path() / "keys");
        return folder_.path() / "keys";
    }
};

TEST_F(Updates, ACheckAnswersTheNewerReleaseOrNull) {
    serve_feed(feed("0.4.0"));
    auto found = check();
    ASSERT_TRUE(found) << found.error();
    // A feed without notes still produces a notes key, set to null.
    EXPECT_EQ(found->dump(), R"({"version":"0.4.0","notes":null})");

    json with_notes = feed("0.4.0-beta.2");
    with_notes["notes"] = "Faster uploads";
    serve_feed(with_notes);
    EXPECT_EQ(check()->dump(), R"({"version":"0.4.0-beta.2","notes":"Faster uploads"})");

    // A version equal to ours is no update, and the one found before is forgotten.
    serve_feed(feed("0.3.11"));
    // An equal version answers null and drops the pending release, so install refuses afterwards.
    EXPECT_EQ(*check(), nullptr);
    EXPECT_EQ(install().error(), "There's no update to install.");

    serve_feed(feed("0.4.0"));
    ASSERT_TRUE(check());
    // A 204 with an empty body also means no update, and it likewise clears the pending release.
    server_.serve("/uploader/latest.json", 204, "");
    EXPECT_EQ(*check(), nullptr);
    EXPECT_EQ(install().error(), "There's no update to install.");
}

TEST_F(Updates, AFailedCheckKeepsTheReleaseFoundBefore) {
    publish(kRelease);
    serve_feed(feed("0.4.0"));
    ASSERT_TRUE(check());

    const std::string platforms = server_.url("/r");
    // Each feed fails in a different way: no url, a platforms entry without a signature, and a
    // version that isn't semantic. Each fails the check with its own message.
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"version", "0.5.0"}, {"signature", "c2ln"}},
         "Couldn't check for updates: the update feed has no \"url\" for linux-x86_64"},
        {{{"version", "0.5.0"}, {"platforms", {{"linux-x86_64", {{"url", platforms}}}}}},
         "Couldn't check for updates: the update feed has no \"signature\" for linux-x86_64"},
        {{{"version", "five"}, {"url", platforms}, {"signature", "c2ln"}},
         "Couldn't check for updates: the update feed's version \"five\" isn't a semantic "
         "version."},
    };
    for (const auto& [body, message] : cases) {
        serve_feed(body);
        auto failed = check();
        ASSERT_FALSE(failed) << body.dump();
        EXPECT_EQ(failed.error(), message);
    }
    // An error status fails the check, and the message names the status code.
    server_.serve("/uploader/latest.json", 503, "");
    EXPECT_EQ(check().error(),
              "Couldn't check for updates: the update feed answered with status 503");

    // None of the failed checks dropped the 0.4.0 release found first, so it still installs and
    // the new program is restarted.
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(update_test::read_file(program()), "new program");
    EXPECT_EQ(app_.desktop.restarts, std::vector<fs::path>{program()});
}

TEST_F(Updates, TheReleaseCanComeFromThePlatformsObject) {
    publish(kRelease);
    serve_feed({{"version", "1.0.0"},
                {"notes", "Big one"},
                {"pub_date", "2026-12-16T20:00:00+01:00"},
                {"platforms",
                 {{"linux-x86_64",
                   {{"url", server_.url("/release.tar.gz")}, {"signature", signature_}}}}}});
    EXPECT_EQ(check()->dump(), R"({"version":"1.0.0","notes":"Big one"})");
    ASSERT_TRUE(install());
    EXPECT_EQ(update_test::read_file(program()), "new program");
}

TEST_F(Updates, InstallRefusesBeforeAnyCheckAndWhileAnUploadRuns) {
    EXPECT_EQ(install().error(), "There's no update to install.");

    publish(kRelease);
    serve_feed(feed("0.4.0"));
    ASSERT_TRUE(check());
    // A file marked as uploading makes install refuse before it downloads anything; the zero
    // request count checks that.
    app_.state->uploading.lock()->insert("/games/WTF/Account/A/SavedVariables/OrvaneStats.lua");
    EXPECT_EQ(install().error(), "Wait for the upload to finish, then update.");
    EXPECT_EQ(server_.requests("/release.tar.gz"), 0);

    // The upload test comes first, whatever is pending.
    serve_feed(feed("0.3.0"));
    // 0.3.0 is older than 0.3.11, so nothing is pending now, yet install still answers with the
    // upload message.
    ASSERT_TRUE(check());
    EXPECT_EQ(install().error(), "Wait for the upload to finish, then update.");
}

TEST_F(Updates, ARefusedInstallKeepsTheReleaseAndTheApplication) {
    publish(kRelease);
    serve_feed(feed("0.4.0"));
    ASSERT_TRUE(check());
    // The same URL now serves bytes that don't match the signature the check found.
    server_.serve("/release.tar.gz", 200, "not the signed archive");
    const auto before = prefix_tree();

    auto refused = install();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Couldn't install the update: the signature doesn't match the downloaded update");
    // Verification fails before anything in the prefix changes, and no restart is asked for.
    EXPECT_EQ(prefix_tree(), before);
    EXPECT_TRUE(app_.desktop.restarts.empty());

    // Still pending: once the signed archive is served the same release installs. It is the
    // archive written before, not a new one: gzip stamps the current second into its header,
    // so a rewrite a second later no longer matches the signature the check found.
    server_.serve("/release.tar.gz", 200,
                  update_test::read_file(folder_.path() / "release.tar.gz"));
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(update_test::read_file(program()), "new program");
}

TEST_F(Updates, OneInstallAtATime) {
    publish(kRelease);
    serve_feed(feed("0.4.0"));
    ASSERT_TRUE(check());
    // The server keeps the archive request open, so the first install stays stuck mid-download
    // while the second is tried.
    server_.hold("/release.tar.gz");
    auto first = std::async(std::launch::async, [&] { return install(); });
    // Once the request has reached the server, the first install has already started, so the
    // second one is certain to find it running.
    server_.wait_until_held();
    const auto before = prefix_tree();
    EXPECT_EQ(install().error(), "Couldn't install the update: another update is being installed");
    EXPECT_EQ(prefix_tree(), before);
    server_.release_held();
    ASSERT_TRUE(first.get());
    // Only the first install ran, so there is exactly one restart.
    EXPECT_EQ(app_.desktop.restarts.size(), 1u);
}

TEST_F(Updates, ARestartThatFailsIsReported) {
    publish(kRelease);
    serve_feed(feed("0.4.0"));
    ASSERT_TRUE(check());
    // The files are installed; the error reports that and the restart failure together.
    app_.desktop.restart_error = "the application couldn't start again: no such file";
    EXPECT_EQ(install().error(),
              "Couldn't install the update: it is installed, but the application couldn't start "
              "again: no such file");
}

// A release of the program this build made, in the layout releases have, installed over an
// older one: the restart starts the new program, and the user's files beside it stay.
TEST_F(Updates, InstallsAReleaseOfTheBuiltProgram) {
    // UPLOADER_EXECUTABLE_FILE names the program this build produced; its bytes replace the
    // program entry of the release.
    const std::string built = update_test::read_file(UPLOADER_EXECUTABLE_FILE);
    std::vector<Entry> release = update_test::release_tree("new program");
    for (Entry& entry : release) {
        if (entry.name == "lib/orvane-uploader/orvane-uploader") {
            // Only the program entry changes; every other entry keeps release_tree's contents.
            entry.data = built;
        }
    }
    publish(release);
    serve_feed(feed("0.4.0"));
    ASSERT_TRUE(check());

    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(update_test::read_file(program()), built);
    // The program under bin also ends up as the built program, not only the copy in the app
    // folder.
    EXPECT_EQ(update_test::read_file(prefix_ / "bin" / "orvane-uploader"), built);
    EXPECT_EQ(update_test::read_file(prefix_ / "share" / "keyrings" / "login.keyring"), "secrets");
    EXPECT_EQ(update_test::read_file(prefix_ / "bin" / "other-tool"), "another program");
    // The restart is asked for with the program in the app folder.
    EXPECT_EQ(app_.desktop.restarts, std::vector<fs::path>{program()});
}

TEST(UpdateInfo, WritesItsKeysInOrderWithNullNotes) {
    // version is written before notes, and a missing notes is written as null rather than left
    // out.
    EXPECT_EQ(to_json(UpdateInfo{"1.2.3", std::nullopt}).dump(),
              R"({"version":"1.2.3","notes":null})");
    EXPECT_EQ(to_json(UpdateInfo{"1.2.3", "x"}).dump(), R"({"version":"1.2.3","notes":"x"})");
}

}  // namespace
}  // namespace app::test

/*
 * Tests the uploader core against an in-process FakeSite: the source registry lookup, build_upload
 * handing its fixed and caller-given options to a source, summarize_file reading a file before
 * summarizing it, and upload_and_wait posting payloads one at a time and polling status addresses.
 * The UploadSteps fixture swaps the sleep in core::Waits for a recorder, so polling pauses are
 * checked without real waiting. The fake site keeps every request for its whole life, so tests
 * either count requests relative to an earlier snapshot or count them from the start of a fresh
 * fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "fake-site/fake_site.h"
#include "savedvars/parser.h"
#include "source-api/identities.h"
#include "uploader-core/sources.h"
#include "uploader-core/sync.h"

namespace {

using namespace std::chrono_literals;
using core::Client;
using fake::FakeSite;
using fake::Reply;

TEST(SourceRegistry, ListsTheThreeSourcesAndFindsById) {
    const sources::SourceList list = sources::all();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->id(), "stats");
    EXPECT_EQ(list[1]->id(), "guild");
    EXPECT_EQ(list[2]->id(), "fishing");
    EXPECT_EQ(sources::find(list, "stats"), list[0].get());
    EXPECT_EQ(sources::find(list, "fishing"), list[2].get());
    // Lookups are exact: a different case, an empty id and a trailing space each give nullptr.
    for (const char* id : {"Stats", "", "stats "}) {
        EXPECT_EQ(sources::find(list, id), nullptr) << id;
    }
    // An empty list finds nothing rather than failing.
    EXPECT_EQ(sources::find({}, "stats"), nullptr);
}

// Records what `build` was given and answers with a message or one payload per document.
class RecordingSource final : public sources::SourceWithIdentity {
  public:
    // Borrows the identity sources::kFishing describes, so it stands in wherever a real source is
    // expected.
    RecordingSource() : SourceWithIdentity(sources::kFishing) {}

    std::expected<std::vector<sources::CharacterSummary>, std::string> summarize(
        const savedvars::Document& document, const nlohmann::json&) const override {
        // A non-empty message makes summarize fail with that exact text, which is how the tests
        // reach the error path.
        if (!message.empty()) {
            return std::unexpected(message);
        }
        sources::CharacterSummary summary;
        // Reads the top-level Guid string; SummarizeFile writes one into its file before calling
        // this.
        summary.guid = *document.get("Guid")->as_str();
        return std::vector<sources::CharacterSummary>{summary};
    }

    std::expected<sources::Built, std::string> build(
        const std::vector<const savedvars::Document*>& documents, const nlohmann::json& state,
        const sources::BuildOptions& options) const override {
        // The inputs are recorded before the message check, so they are captured even when build
        // then fails.
        seen_state = state;
        seen_options = options;
        // Absent optional inputs are recorded as empty containers, so the tests compare values
        // without checking for null.
        seen_excluded = options.excluded ? *options.excluded : std::set<std::string>{};
        seen_logs = options.combat_logs ? *options.combat_logs : std::vector<std::string>{};
        if (!message.empty()) {
            return std::unexpected(message);
        }
        sources::Built built;
        // One payload per document, each holding its index, so the payload count equals the
        // document count.
        for (std::size_t i = 0; i < documents.size(); ++i) {
            built.payloads.push_back({{"n", i}});
        }
        return built;
    }

    std::string message;
    // Mutable because summarize and build are const overrides but must still record what they were
    // given.
    mutable nlohmann::json seen_state;
    mutable sources::BuildOptions seen_options;
    mutable std::set<std::string> seen_excluded;
    mutable std::vector<std::string> seen_logs;
};

// build_upload supplies the client name and version, the system time zone and an 8,388,608-byte
// limit (8 × 1,048,576) itself, and forwards state, folder, install id, excluded set and log paths
// unchanged.
TEST(BuildUpload, PassesTheUploadersOptionsAndTheSourcesMessage) {
    RecordingSource source;
    const auto document = savedvars::parse("X = 1").value();
    const std::set<std::string> excluded{"G1", "G2"};
    const std::vector<std::string> logs{"/w/Logs/WoWCombatLog.txt"};
    // The same document passed twice counts as two documents, giving two payloads.
    auto built = core::build_upload(source, {&document, &document}, {{"k", 1}}, "_retail_",
                                    "0123456789abcdef0123456789abcdef", excluded, logs);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->payloads.size(), 2u);
    EXPECT_EQ(source.seen_state, (nlohmann::json{{"k", 1}}));
    EXPECT_EQ(source.seen_options.client.app, "orvane-uploader");
    EXPECT_EQ(source.seen_options.client.app_version, "0.1.0");
    EXPECT_EQ(source.seen_options.timezone, core::system_time_zone());
    EXPECT_EQ(source.seen_options.game_folder, "_retail_");
    EXPECT_EQ(source.seen_options.install_id, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(source.seen_options.max_payload_bytes, 8'388'608u);
    EXPECT_EQ(source.seen_excluded, excluded);
    EXPECT_EQ(source.seen_logs, logs);

    source.message = "This file was written by an old version of Orvane Fishing.";
    // A null state and no folder or install id are accepted; the failure comes only from the
    // source.
    auto failed = core::build_upload(source, {&document}, nullptr, std::nullopt, std::nullopt,
                                     excluded, logs);
    ASSERT_FALSE(failed);
    // The source's text reaches display() word for word, with no prefix added.
    EXPECT_EQ(failed.error().display(), source.message);
}

TEST(SummarizeFile, ReadsThenSummarizes) {
    RecordingSource source;
    // The process id in the name keeps parallel test processes from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("site-summarize-" + std::to_string(::getpid()) + ".lua");
    std::ofstream(path) << "Guid = \"Player-1\"\n";
    auto summaries = core::summarize_file(source, path.string(), nullptr);
    ASSERT_TRUE(summaries) << summaries.error().display();
    EXPECT_EQ(summaries->at(0).guid, "Player-1");

    source.message = "This isn't an Orvane Fishing file.";
    EXPECT_EQ(core::summarize_file(source, path.string(), nullptr).error().display(),
              source.message);
    // After removal the read fails before the source is asked, and the text carries the system's
    // message for a missing file.
    std::filesystem::remove(path);
    EXPECT_EQ(core::summarize_file(source, path.string(), nullptr).error().display(),
              "Couldn't read the file: No such file or directory");
}

class UploadSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every pause upload_and_wait asks for is appended to pauses_ instead of being slept.
        waits_.sleep = [this](std::chrono::milliseconds d) { pauses_.push_back(d); };
    }
    const sources::Source& fishing() { return *sources::find(list_, "fishing"); }
    Client client() { return Client(site_.base(), site_.token()); }
    // Payloads are numbered from 1, and equal calls give equal JSON, so results compare directly
    // with what the site stored.
    std::vector<nlohmann::json> payloads(int n) {
        std::vector<nlohmann::json> out;
        for (int i = 1; i <= n; ++i) {
            out.push_back({{"payloadVersion", 1}, {"n", i}});
        }
        return out;
    }

    FakeSite site_;
    sources::SourceList list_ = sources::all();
    core::Waits waits_;
    std::vector<std::chrono::milliseconds> pauses_;
};

// Each case gives how many pending answers the site hands out, the polls expected and the final
// status; with 31, polling stops after 30 two-second pauses, the status stays pending and the call
// still succeeds.
TEST_F(UploadSteps, PollsWhilePendingAtMostThirtyTimes) {
    const struct {
        int pending_answers;
        std::size_t polls;
        std::string final_status;
    } cases[] = {
        {0, 0, "processed"}, {3, 3, "processed"}, {31, 30, "pending"}, {40, 30, "pending"}};
    for (const auto& c : cases) {
        pauses_.clear();
        // Counted from a snapshot because the site keeps the requests of earlier cases.
        const auto before = site_.requests().size();
        site_.set_pending_answers(c.pending_answers);
        auto statuses = core::upload_and_wait(client(), fishing(), payloads(1), waits_);
        ASSERT_TRUE(statuses) << statuses.error().display();
        ASSERT_EQ(statuses->size(), 1u);
        EXPECT_EQ(statuses->front().status, c.final_status) << c.pending_answers;
        EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(c.polls, 2000ms));
        // One upload POST plus one GET per poll.
        EXPECT_EQ(site_.requests().size() - before, 1 + c.polls) << c.pending_answers;
    }
}

// With three pending answers the POST reply and the replies to polls 1 and 2 say pending, and poll
// 3 gets processed; each reply names status/N+1, and the uploader follows that address rather than
// building its own.
TEST_F(UploadSteps, FollowsEachNewStatusAddress) {
    site_.set_pending_answers(3);
    auto statuses = core::upload_and_wait(client(), fishing(), payloads(2), waits_);
    ASSERT_TRUE(statuses) << statuses.error().display();
    ASSERT_EQ(statuses->size(), 2u);
    EXPECT_EQ((*statuses)[0].id, "u1");
    EXPECT_EQ((*statuses)[1].id, "u2");
    std::vector<std::string> paths;
    for (const auto& request : site_.requests()) {
        paths.push_back(request.method + " " + request.path);
    }
    // The second payload is posted only after the first upload is processed.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "POST /api/fishing/uploads", "GET /api/uploads/u1/status/1",
                         "GET /api/uploads/u1/status/2", "GET /api/uploads/u1/status/3",
                         "POST /api/fishing/uploads", "GET /api/uploads/u2/status/1",
                         "GET /api/uploads/u2/status/2", "GET /api/uploads/u2/status/3"}));
    // The site stores uploads under their path without the /api prefix.
    EXPECT_EQ(site_.uploads("/fishing/uploads"), payloads(2));
}

TEST_F(UploadSteps, OnlyTheExactWordPendingIsPolled) {
    site_.override_route("POST", "/api/fishing/uploads", [&](const fake::Recorded&, int) {
        // A status that is pending apart from its capital letter.
        return Reply::json(200, {{"id", "x"}, {"status", "Pending"}, {"url", site_.base() + "/s"}});
    });
    auto statuses = core::upload_and_wait(client(), fishing(), payloads(1), waits_);
    ASSERT_TRUE(statuses);
    EXPECT_EQ(statuses->front().status, "Pending");
    // The comparison is case-sensitive, so this status is returned as final with no poll.
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(UploadSteps, AFailingPayloadEndsTheUpload) {
    site_.override_route("POST", "/api/fishing/uploads",
                         [](const fake::Recorded&, int nth) -> std::optional<Reply> {
                             // nth counts calls to this method and path from 1, so only the second
                             // upload is rejected.
                             if (nth == 2) {
                                 return Reply::json(422, {{"message", "Too old."}});
                             }
                             // Returning nullopt lets the site's default reply answer.
                             return std::nullopt;
                         });
    auto statuses = core::upload_and_wait(client(), fishing(), payloads(3), waits_);
    ASSERT_FALSE(statuses);
    EXPECT_EQ(statuses.error().display(), "Too old.");
    // The site's message becomes the error, and the remaining payload is never posted.
    EXPECT_EQ(site_.requests_to("/api/fishing/uploads").size(), 2u) << "the third is never sent";

    // An empty payload list succeeds with no statuses and sends no request.
    auto none = core::upload_and_wait(client(), fishing(), {}, waits_);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Still only the two POSTs from the failed upload; the first was processed at once, so it was
    // never polled.
    EXPECT_EQ(site_.requests().size(), 2u);
}

TEST_F(UploadSteps, StatusAddressesOffTheSiteAreRefused) {
    FakeSite elsewhere;
    std::string status_url;
    site_.override_route("POST", "/api/fishing/uploads", [&](const fake::Recorded&, int) {
        // status_url is captured by reference, so each loop pass serves the address set just
        // before the call.
        return Reply::json(200, {{"id", "x"}, {"status", "pending"}, {"url", status_url}});
    });
    // Another port, https to the same host and a string that is not an address are each refused
    // before any status request.
    for (const std::string& url :
         {elsewhere.base() + "/api/uploads/x/status/1",
          "https://127.0.0.1:" + std::to_string(site_.port()) + "/api/uploads/x/status/1",
          std::string("not an address")}) {
        status_url = url;
        auto statuses = core::upload_and_wait(client(), fishing(), payloads(1), waits_);
        ASSERT_FALSE(statuses) << url;
        EXPECT_TRUE(statuses.error().display().starts_with("Couldn't reach the site: ")) << url;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    // Three POSTs, one per address tried, and no status GETs.
    EXPECT_EQ(site_.requests().size(), 3u) << "only the uploads themselves";
}

TEST_F(UploadSteps, PlainHttpHostsAreRefused) {
    // A non-loopback plain HTTP address is refused by both sync_state and upload_and_wait before
    // anything is sent.
    const Client remote("http://orvane.example", "token");
    auto state = core::sync_state(remote, fishing());
    ASSERT_FALSE(state);
    EXPECT_NE(state.error().display().find("plain HTTP is only allowed to this computer"),
              std::string::npos);
    auto statuses = core::upload_and_wait(remote, fishing(), payloads(1), waits_);
    ASSERT_FALSE(statuses);
    EXPECT_NE(statuses.error().display().find("plain HTTP is only allowed to this computer"),
              std::string::npos);
}

TEST_F(UploadSteps, SyncStateAndSignedOut) {
    site_.set_sync_state("/fishing/sync-state", {{"accounts", {{"A", 1}}}});
    EXPECT_EQ(core::sync_state(client(), fishing()).value(),
              (nlohmann::json{{"accounts", {{"A", 1}}}}));
    // With nothing set for the stats source, its state comes back null rather than failing.
    EXPECT_EQ(core::sync_state(client(), *list_[0]).value(), nullptr);

    // A client without a token fails both calls with the same sign-in text and sends no request,
    // as the unchanged count shows.
    const Client signed_out(site_.base(), std::nullopt);
    const auto before = site_.requests().size();
    const std::string text = "The uploader is signed out. Sign in again.";
    EXPECT_EQ(core::sync_state(signed_out, fishing()).error().display(), text);
    EXPECT_EQ(core::upload_and_wait(signed_out, fishing(), payloads(2), waits_).error().display(),
              text);
    EXPECT_EQ(site_.requests().size(), before);
}

}  // namespace

// Automatic upload on a real application state: a temporary game folder, the fake site, the
// session's keychain, a clock the tests move by hand and, where the watcher runs, real
// folders.
#include "app/auto_upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/app_state.h"
#include "app_fixture.h"
#include "fake-site/fake_site.h"
#include "game_files.h"
#include "site_app.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Instant = core::AutoQueue::Instant;

// Events as the page would get them; sent from any thread.
class PageEvents final : public EventSink {
  public:
    // Appends under the lock and wakes every waiter so that wait_for rechecks its count.
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), payload);
        changed_.notify_all();
    }

    // Returns copies of the matching payloads in the order they were emitted.
    std::vector<nlohmann::ordered_json> named(std::string_view event) const {
        std::lock_guard lock(mutex_);
        std::vector<nlohmann::ordered_json> found;
        for (const auto& [name, payload] : events_)
            if (name == event)
                found.push_back(payload);
        return found;
    }

    // Waits until `count` events of that name have come.
    bool wait_for(std::string_view event, std::size_t count = 1,
                  std::chrono::milliseconds patience = 20s) {
        std::unique_lock lock(mutex_);
        // Counts every event of that name seen so far, not just new ones; gives false if
        // `patience` runs out first.
        return changed_.wait_for(lock, patience, [&] {
            return std::count_if(events_.begin(), events_.end(), [&](const auto& e) {
                       return e.first == event;
                   }) >= static_cast<std::ptrdiff_t>(count);
        });
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

  private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

// A monotonic clock moved by the test; each reading is a nanosecond later than the last,
// as two readings of a real clock are.
class HandClock {
  public:
    // Each call adds one nanosecond through ticks_, so two readings with no advance in between
    // still differ; both counters are atomic because the watcher and loop threads may read the
    // clock while the test moves it.
    Instant now() { return start_ + std::chrono::nanoseconds(ticks_++) + offset(); }
    void advance(std::chrono::nanoseconds by) { offset_ns_ += by.count(); }

  private:
    std::chrono::nanoseconds offset() const { return std::chrono::nanoseconds(offset_ns_.load()); }
    // Readings start 1000 hours past the clock's zero point and only grow from there.
    const Instant start_ = Instant{} + 1000h;
    std::atomic<std::int64_t> ticks_ = 0;
    std::atomic<std::int64_t> offset_ns_ = 0;
};

// Builds a full AppState over the fake site, a temporary config and game folder, with events going
// to page_ and the desktop services recorded.
class AutoUpload : public ::testing::Test {
  protected:
    // With the clock moved by hand, unless the test brings timings of its own. The watcher
    // and the loop run only where a test starts them.
    void start(bool auto_upload, std::optional<Timings> own_timings = std::nullopt) {
        // Settings are saved and then loaded back from disk, so the state starts from what the
        // file holds.
        core::Settings settings;
        settings.server_url = site_.base();
        settings.extra_folders = {game_.root().string()};
        settings.auto_upload = auto_upload;
        ASSERT_TRUE(settings.save(settings_path()));
        Timings timings = own_timings.value_or(quick_timings());
        // Only the default timings use the hand clock; the watching tests below pass their own and
        // so run on the real clock.
        if (!own_timings)
            timings.queue_clock = [this] { return clock_.now(); };
        // The one game folder is given as an extra folder, so the files written through game_ are
        // the ones found.
        state_ = std::make_unique<AppState>(settings_path(), sources::all(),
                                            core::Settings::load(settings_path()),
                                            Services{.events = page_,
                                                     .shell = desktop_,
                                                     .opener = desktop_,
                                                     .login_item = desktop_,
                                                     .keychain = keychain_,
                                                     .restarter = desktop_},
                                            timings);
        // The token is stored after the state exists; a failed ASSERT here returns from start
        // only, and the test body would still run.
        ASSERT_TRUE(keychain_.store(site_.base(), site_.token()));
    }

    void TearDown() override {
        // The state goes first; the token is then taken out of the session keychain so it doesn't
        // outlive the test.
        state_.reset();
        (void)keychain_.remove(site_.base());
    }

    fs::path settings_path() const { return config_.path() / "settings.json"; }

    // The fishing file of one account, with one catch; written at once.
    std::string fishing_file(std::string_view account, int catch_id = 1) {
        // The character's GUID is "Player-1-0" followed by the account, as checked for "A" in
        // ARewrittenFileIsUploadedByItself.
        return game_.fishing("_retail_", account,
                             fishing_text("Player-1-0" + std::string(account), {catch_id}));
    }

    // A batch as the watcher hands it over.
    void changed(const WatchedFiles& watched, std::vector<std::string> paths) {
        // Every path is reported as settled, as if its debounce had already passed.
        std::vector<desktop::FolderChange> changes;
        for (auto& path : paths)
            changes.push_back({std::move(path), desktop::ChangeKind::Settled});
        on_files_changed(*state_, watched, changes);
    }

    std::vector<std::string> queued() {
        // Copies the pending list while holding the queue's lock, so the test never keeps it
        // locked.
        auto queue = state_->auto_queue.lock();
        return {queue->pending().begin(), queue->pending().end()};
    }

    fake::FakeSite site_;
    TempDir config_;
    TempDir game_folder_;
    GameFiles game_{game_folder_.path()};
    PageEvents page_;
    RecordedDesktop desktop_;
    SecretKeychain keychain_;
    HandClock clock_;
    std::unique_ptr<AppState> state_;
};

// Changes to unwatched files and a watcher error leave the queue and the page untouched; a watched
// file named twice in one batch is queued once, with a single queued event.
TEST_F(AutoUpload, QueuesOnlyWatchedFilesAndSaysWhenTheyAreDue) {
    start(true);
    const std::string a = fishing_file("A");
    const std::string other = (fs::path(a).parent_path() / "Other.lua").string();
    const WatchedFiles watched{a};

    changed(watched, {other, other + ".tmp"});
    on_files_changed(*state_, watched, std::unexpected(std::vector<desktop::WatchError>{{"lost"}}));
    EXPECT_EQ(page_.size(), 0u);
    EXPECT_TRUE(queued().empty());

    changed(watched, {a, other, a});
    EXPECT_EQ(page_.named("auto-upload-queued"), std::vector<nlohmann::ordered_json>{179});
    EXPECT_EQ(queued(), std::vector<std::string>{a});
}

// The second batch comes 901 seconds after the first change, past the 900-second mark.
TEST_F(AutoUpload, ABatchAfterTheLongestWaitSaysZero) {
    start(true);
    const std::string a = fishing_file("A");
    changed({a}, {a});
    clock_.advance(901s);
    changed({a}, {a});
    EXPECT_EQ(page_.named("auto-upload-queued"), (std::vector<nlohmann::ordered_json>{179, 0}));
}

// The file changes every 60 seconds, so it never stays quiet for the quiet time, yet the tick at
// minute 15 (900 seconds after the first change) uploads it, once, and empties the queue.
TEST_F(AutoUpload, AFileChangedEveryMinuteIsUploadedAtFifteenMinutes) {
    start(true);
    const std::string a = fishing_file("A");
    for (int minute = 0; minute <= 15; ++minute) {
        changed({a}, {a});
        run_auto_upload_tick(*state_);
        EXPECT_EQ(page_.named("auto-upload").size(), minute == 15 ? 1u : 0u) << minute;
        clock_.advance(60s);
    }
    ASSERT_EQ(page_.named("auto-upload").size(), 1u);
    EXPECT_EQ(page_.named("auto-upload")[0]["paths"], nlohmann::ordered_json::array({a}));
    EXPECT_TRUE(queued().empty());
}

// b being uploaded holds back every due file, a included; once b is free, one upload takes both,
// in queue order.
TEST_F(AutoUpload, DueFilesWaitWhileOneOfThemIsBeingUploaded) {
    start(true);
    const std::string a = fishing_file("A");
    const std::string b = fishing_file("B");
    changed({a, b}, {a, b});
    clock_.advance(180s);

    // Marking b as uploading by hand stands for an upload already under way.
    state_->uploading.lock()->insert(b);
    run_auto_upload_tick(*state_);
    EXPECT_EQ(page_.named("auto-upload").size(), 0u);
    EXPECT_EQ(queued(), (std::vector<std::string>{a, b}));

    state_->uploading.lock()->erase(b);
    run_auto_upload_tick(*state_);
    ASSERT_EQ(page_.named("auto-upload").size(), 1u);
    EXPECT_EQ(page_.named("auto-upload")[0]["paths"], nlohmann::ordered_json::array({a, b}));
}

// A due file deleted before the tick is left out of the upload; when every due file is gone, no
// upload happens and the queue is still emptied.
TEST_F(AutoUpload, DueFilesThatAreGoneAreLeftOut) {
    start(true);
    const std::string a = fishing_file("A");
    const std::string b = fishing_file("B");
    changed({a, b}, {a, b});
    clock_.advance(180s);
    fs::remove(a);
    run_auto_upload_tick(*state_);
    ASSERT_EQ(page_.named("auto-upload").size(), 1u);
    EXPECT_EQ(page_.named("auto-upload")[0]["paths"], nlohmann::ordered_json::array({b}));

    changed({a, b}, {a, b});
    clock_.advance(180s);
    fs::remove(b);
    run_auto_upload_tick(*state_);
    EXPECT_EQ(page_.named("auto-upload").size(), 1u);
    EXPECT_TRUE(queued().empty());
    // Only the first round reached the site.
    EXPECT_EQ(site_.uploads("/fishing/uploads").size(), 1u);
}

// The tray switch clears the queue, stops the watcher, tells the page and saves the setting in one
// step; a tick 900 seconds later then finds nothing to send.
TEST_F(AutoUpload, SwitchingOffEmptiesTheQueueAtOnce) {
    start(true);
    const std::string a = fishing_file("A");
    changed({a}, {a});

    auto_upload_from_tray(*state_, false);
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(state_->watcher.lock()->running);
    EXPECT_EQ(page_.named("auto-upload-changed"), std::vector<nlohmann::ordered_json>{false});
    EXPECT_FALSE(core::Settings::load(settings_path()).auto_upload);

    clock_.advance(900s);
    run_auto_upload_tick(*state_);
    EXPECT_EQ(page_.named("auto-upload").size(), 0u);
    EXPECT_TRUE(site_.uploads("/fishing/uploads").empty());
}

// Due files taken by a tick while the setting is off are dropped rather than uploaded.
TEST_F(AutoUpload, FilesTakenAfterSwitchingOffAreDropped) {
    start(true);
    const std::string a = fishing_file("A");
    changed({a}, {a});
    clock_.advance(180s);
    // Off in memory only, as after a failed save: the queue is still full.
    state_->current_settings.lock()->auto_upload = false;
    run_auto_upload_tick(*state_);
    EXPECT_EQ(page_.named("auto-upload").size(), 0u);
    EXPECT_TRUE(queued().empty());
}

// Saving fails while the settings folder is a plain file, yet the page still hears the change and
// the in-memory setting follows; the watcher starts only once a save works.
TEST_F(AutoUpload, TheTrayToggleTellsThePageEvenWhenTheSettingCantBeSaved) {
    start(false);
    // A file where the settings' folder should be: no save can work, whoever runs it.
    fs::remove_all(config_.path());
    // An empty file at the config path, so settings.json can't be created under it.
    write_file(config_.path(), "");

    auto_upload_from_tray(*state_, true);
    EXPECT_EQ(page_.named("auto-upload-changed"), std::vector<nlohmann::ordered_json>{true});
    EXPECT_TRUE(state_->settings().auto_upload);
    EXPECT_FALSE(state_->watcher.lock()->running);  // not restarted

    // Putting the folder back lets the second toggle save and start the watcher.
    fs::remove(config_.path());
    fs::create_directory(config_.path());
    auto_upload_from_tray(*state_, true);
    EXPECT_TRUE(state_->watcher.lock()->running);
    EXPECT_TRUE(core::Settings::load(settings_path()).auto_upload);
    EXPECT_EQ(page_.named("auto-upload-changed"),
              (std::vector<nlohmann::ordered_json>{true, true}));
}

// The file is rewritten and reported during its own upload, so it is queued again and sent a
// second time only once a full quiet period has passed after that change.
TEST_F(AutoUpload, AFileChangedWhileItsUploadRunsIsUploadedAgainAfterTheQuietTime) {
    start(true);
    const std::string a = fishing_file("A");
    site_.override_route("POST", "/api/fishing/uploads",
                         [&](const fake::Recorded&, int nth) -> std::optional<fake::Reply> {
                             // Only the first POST rewrites the file with a second catch; the
                             // route gives no reply of its own.
                             if (nth == 1) {
                                 fishing_file("A", 2);
                                 changed({a}, {a});
                             }
                             return std::nullopt;
                         });
    changed({a}, {a});
    clock_.advance(180s);
    run_auto_upload_tick(*state_);
    ASSERT_EQ(page_.named("auto-upload").size(), 1u);
    // The change made during the upload leaves a back in the queue after that upload ends.
    EXPECT_EQ(queued(), std::vector<std::string>{a});

    // 179 seconds after the change is still one second short of the quiet time seen in these
    // tests, so no second upload yet.
    clock_.advance(179s);
    run_auto_upload_tick(*state_);
    EXPECT_EQ(page_.named("auto-upload").size(), 1u);
    clock_.advance(1s);
    run_auto_upload_tick(*state_);
    ASSERT_EQ(page_.named("auto-upload").size(), 2u);
    EXPECT_EQ(site_.uploads("/fishing/uploads").size(), 2u);
}

// The watcher on the game folder and the real clock, with the waits shortened.
class AutoUploadWatching : public AutoUpload {
  protected:
    // A 2-second quiet time, 100 ms debounce and 50 ms tick keep the real-clock tests short.
    static Timings quick() {
        Timings timings = quick_timings();
        timings.watcher_debounce = 100ms;
        timings.auto_upload_tick = 50ms;
        timings.auto_upload_quiet = 2s;
        return timings;
    }
};

// The files are written before start so that the scan lists them and the watcher watches them.
TEST_F(AutoUploadWatching, RestartingWatchesTheFoundFilesAndKeepsTheQueueUntilSwitchedOff) {
    const std::string a = fishing_file("A");
    const std::string b = fishing_file("B");
    start(true, quick());
    restart_watcher(*state_);
    ASSERT_TRUE(state_->watcher.lock()->running);

    // A file the scan didn't list, beside a watched one: not queued.
    write_file(fs::path(a).parent_path() / "Notes.lua", "x");
    fishing_file("A", 2);
    ASSERT_TRUE(page_.wait_for("auto-upload-queued"));
    EXPECT_EQ(queued(), std::vector<std::string>{a});

    // Restarting with auto upload on keeps what was already queued.
    restart_watcher(*state_);
    EXPECT_EQ(queued(), std::vector<std::string>{a});
    fishing_file("B", 2);
    ASSERT_TRUE(page_.wait_for("auto-upload-queued", 2));
    EXPECT_EQ(queued(), (std::vector<std::string>{a, b}));

    // Off in memory only; a restart then stops the watcher and empties the queue.
    state_->current_settings.lock()->auto_upload = false;
    restart_watcher(*state_);
    EXPECT_FALSE(state_->watcher.lock()->running);
    EXPECT_TRUE(queued().empty());
}

// The watcher, the real clock and the upload loop run together, with no hand ticks.
TEST_F(AutoUploadWatching, ARewrittenFileIsUploadedByItself) {
    const std::string a = fishing_file("A");
    start(true, quick());
    restart_watcher(*state_);
    start_auto_uploads(*state_);

    // As the game saves: a new file written beside it, then renamed over it.
    write_file(a + ".tmp", fishing_text("Player-1-0A", {2}));
    fs::rename(a + ".tmp", a);

    ASSERT_TRUE(page_.wait_for("auto-upload"));
    const auto queued_events = page_.named("auto-upload-queued");
    ASSERT_EQ(queued_events.size(), 1u);
    EXPECT_EQ(queued_events[0], 1);

    const auto event = page_.named("auto-upload")[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : event.items())
        keys.push_back(key);
    // The event's keys must come in this exact order; result is the UploadResult's JSON.
    EXPECT_EQ(keys, (std::vector<std::string>{"paths", "result", "error"}));
    EXPECT_EQ(event["paths"], nlohmann::ordered_json::array({a}));
    EXPECT_TRUE(event["error"].is_null()) << event["error"];
    EXPECT_EQ(event["result"]["paths"], nlohmann::ordered_json::array({a}));

    const auto uploads = site_.uploads("/fishing/uploads");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["characters"][0]["guid"], "Player-1-0A");
    // A successful upload records the file in the saved settings' last_uploaded.
    EXPECT_NE(core::Settings::load(settings_path()).last_uploaded.count(a), 0u);
}

}  // namespace
}  // namespace app::test

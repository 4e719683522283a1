// The watcher on real folders in a scratch directory.
#include "desktop/folder_watcher.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A short debounce keeps the tests quick; one test runs with the real 3 s.
constexpr auto kDebounce = 200ms;
// Long enough for a loaded machine to have handed over anything that was coming.
constexpr auto kPatience = 5s;

struct Delivery {
    Clock::time_point at;
    WatchBatch batch;
};

// Collects every batch the watcher hands over on its own thread and lets the test thread block
// until a path shows up. All three fields are guarded by mutex_: each public method takes it, and
// holds() expects it already held.
class Recorder {
  public:
    // The lambda captures this, so the Recorder must outlive the watcher. The fixture declares
    // recorder_ before watcher_, so watcher_ is destroyed first, and TearDown drops it even
    // earlier.
    FolderWatcher::Handler handler() {
        return [this](WatchBatch batch) {
            std::lock_guard lock(mutex_);
            deliveries_.push_back({Clock::now(), std::move(batch)});
            // Wakes any wait_for so it rechecks holds() under the lock.
            changed_.notify_all();
        };
    }

    // Waits until some batch holds `path`; false after the patience ran out.
    bool wait_for(const std::string& path, Clock::duration patience = kPatience) {
        std::unique_lock lock(mutex_);
        // The predicate form survives spurious wakeups and is checked before sleeping, so a batch
        // that arrived before the call counts at once.
        return changed_.wait_for(lock, patience, [&] { return holds(path); });
    }

    // A copy taken under the lock, so callers can look at it while later batches keep arriving.
    std::vector<Delivery> deliveries() {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }

    // Batches that carry an error are skipped; only paths from successful batches are gathered,
    // with duplicates merged by the set.
    std::set<std::string> paths() {
        std::lock_guard lock(mutex_);
        std::set<std::string> all;
        for (const auto& delivery : deliveries_)
            if (delivery.batch)
                for (const auto& change : *delivery.batch)
                    all.insert(change.path);
        return all;
    }

  private:
    // Called only from wait_for's predicate, with mutex_ already held.
    bool holds(const std::string& path) const {
        for (const auto& delivery : deliveries_)
            if (delivery.batch)
                for (const auto& change : *delivery.batch)
                    if (change.path == path)
                        return true;
        return false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Delivery> deliveries_;
};

class FolderWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named by process id and test name so parallel runs and tests never share a root. The
        // remove_all clears what an interrupted earlier run left. "saved" is the watched folder,
        // "sub" a subfolder inside it and "other" a sibling.
        root_ = fs::temp_directory_path() /
                ("folder-watcher-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "saved");
        fs::create_directories(root_ / "other");
        fs::create_directories(root_ / "saved" / "sub");
    }

    void TearDown() override {
        if (watcher_) {
            // The future is taken before the reset, since afterwards there is no watcher to ask.
            // The folder is removed only once the watcher has ended, so these deletions can't
            // reach the recorder.
            auto ended = watcher_->ended();
            watcher_.reset();
            EXPECT_EQ(ended.wait_for(kPatience), std::future_status::ready);
        }
        fs::remove_all(root_);
    }

    void start(std::chrono::milliseconds debounce = kDebounce) {
        // Only the "saved" folder is watched, so files written before start() are not expected to
        // be reported.
        auto made = make_folder_watcher(debounce, recorder_.handler());
        ASSERT_TRUE(made) << made.error();
        watcher_ = std::move(*made);
        ASSERT_TRUE(watcher_->watch(folder()));
    }

    std::string folder() const { return (root_ / "saved").string(); }
    std::string path(const std::string& name) const { return (root_ / "saved" / name).string(); }

    static void write(const fs::path& file, const std::string& text, bool append = false) {
        // With append the existing text is kept, which is how the in-place write is made. The file
        // is closed when out leaves scope, before write returns.
        std::ofstream out(file, append ? std::ios::app : std::ios::trunc);
        out << text;
    }

    fs::path root_;
    Recorder recorder_;
    std::unique_ptr<FolderWatcher> watcher_;
};

// The files exist before start() so their creation isn't part of what is checked; each way of
// saving must still give a batch holding that path.
TEST_F(FolderWatcherTest, NoticesEveryWayAFileIsWritten) {
    write(path("in-place.lua"), "old");
    write(path("renamed.lua"), "old");
    write(path("recreated.lua"), "old");
    start();

    // In place: the same file opened and written again.
    write(path("in-place.lua"), "new", true);
    // Written under another name, then renamed over the file.
    write(path("renamed.lua.tmp"), "new");
    fs::rename(path("renamed.lua.tmp"), path("renamed.lua"));
    // Deleted, then created again.
    fs::remove(path("recreated.lua"));
    write(path("recreated.lua"), "new");

    for (const char* name : {"in-place.lua", "renamed.lua", "recreated.lua"})
        EXPECT_TRUE(recorder_.wait_for(path(name))) << name;
}

TEST_F(FolderWatcherTest, ABurstOfWritesIsOneBatchThreeSecondsAfterTheLastWrite) {
    write(path("burst.lua"), "");
    start(3000ms);
    Clock::time_point last_write;
    // Eight writes 150 ms apart span about 1.05 s, each gap far under the 3 s debounce. The
    // expected single batch therefore comes at least 3000 ms after the last write.
    for (int i = 0; i < 8; ++i) {
        write(path("burst.lua"), "line\n", true);
        last_write = Clock::now();
        std::this_thread::sleep_for(150ms);
    }
    ASSERT_TRUE(recorder_.wait_for(path("burst.lua"), 3000ms + kPatience));
    // Gives a stray second batch time to arrive before the count is checked.
    std::this_thread::sleep_for(1s);

    auto deliveries = recorder_.deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    ASSERT_TRUE(deliveries[0].batch);
    EXPECT_EQ(*deliveries[0].batch,
              (std::vector<FolderChange>{{path("burst.lua"), ChangeKind::Settled}}));
    EXPECT_GE(deliveries[0].at - last_write, 3000ms);
}

// Whether two files come in one batch depends on where the watcher's looks fall between
// them; the debounce rule's own tests pin the batching down.
TEST_F(FolderWatcherTest, EachChangedFileIsHandedOverOnceWhenSettled) {
    start();
    write(path("b.lua"), "b");
    write(path("a.lua"), "a");
    ASSERT_TRUE(recorder_.wait_for(path("a.lua")));
    ASSERT_TRUE(recorder_.wait_for(path("b.lua")));
    // Waits past two debounce periods so a duplicate handover would arrive before counting.
    std::this_thread::sleep_for(kDebounce * 2);

    std::vector<FolderChange> all;
    for (const auto& delivery : recorder_.deliveries()) {
        ASSERT_TRUE(delivery.batch);
        all.insert(all.end(), delivery.batch->begin(), delivery.batch->end());
    }
    // Sorted by path because the order across batches isn't fixed.
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
    EXPECT_EQ(all, (std::vector<FolderChange>{{path("a.lua"), ChangeKind::Settled},
                                              {path("b.lua"), ChangeKind::Settled}}));
}

// The subfolder write, the sibling write and the new directory must all go unreported. seen.lua is
// written last as a marker, then twice the debounce is allowed for stragglers.
TEST_F(FolderWatcherTest, ReportsNeitherSubfoldersNorOtherFolders) {
    start();
    write(root_ / "saved" / "sub" / "deep.lua", "x");
    write(root_ / "other" / "elsewhere.lua", "x");
    fs::create_directory(root_ / "saved" / "new-folder");
    write(path("seen.lua"), "x");

    ASSERT_TRUE(recorder_.wait_for(path("seen.lua")));
    std::this_thread::sleep_for(kDebounce * 2);
    EXPECT_EQ(recorder_.paths(), std::set<std::string>{path("seen.lua")});
}

TEST_F(FolderWatcherTest, GoesOnWhenAWatchedFolderIsRemoved) {
    start();
    ASSERT_TRUE(watcher_->watch((root_ / "other").string()));
    write(path("gone.lua"), "x");
    ASSERT_TRUE(recorder_.wait_for(path("gone.lua")));

    // After the watched "saved" folder vanishes, "other" must still deliver, and no delivery may
    // be an error batch; a failure prints the first error's message.
    fs::remove_all(root_ / "saved");
    write(root_ / "other" / "still.lua", "x");
    EXPECT_TRUE(recorder_.wait_for((root_ / "other" / "still.lua").string()));
    for (const auto& delivery : recorder_.deliveries())
        EXPECT_TRUE(delivery.batch) << delivery.batch.error().front().message;
}

TEST_F(FolderWatcherTest, AFolderThatCantBeWatchedFailsAndLeavesTheOthersWatched) {
    start();
    // The message must name the folder and go on after "Couldn't watch <path>: ".
    auto missing = watcher_->watch((root_ / "missing").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("Couldn't watch " + (root_ / "missing").string() + ": "),
              std::string::npos);

    write(path("file.lua"), "x");
    EXPECT_FALSE(watcher_->watch(path("file.lua")));
    // Both refused watch() calls must have left the existing watch on "saved" working.
    EXPECT_TRUE(recorder_.wait_for(path("file.lua")));
}

TEST_F(FolderWatcherTest, DroppingNeverWaitsForABatchBeingHandled) {
    std::mutex held_by_dropper;
    std::promise<void> entered;
    std::atomic<int> batches = 0;
    // The handler blocks on held_by_dropper for as long as the test thread holds it.
    auto made = make_folder_watcher(kDebounce, [&](WatchBatch) {
        // Only the first call fulfils entered; a second set_value on the promise would throw.
        if (batches++ == 0)
            entered.set_value();
        std::lock_guard lock(held_by_dropper);
    });
    ASSERT_TRUE(made);
    ASSERT_TRUE((*made)->watch(folder()));
    auto ended = (*made)->ended();

    {
        std::lock_guard lock(held_by_dropper);
        write(path("a.lua"), "x");
        ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);
        // The handler now waits for the lock this thread holds; dropping must not wait for it.
        made->reset();
        // A zero wait polls: the handler is still blocked, so the watcher can't have ended, yet
        // reset() has returned.
        EXPECT_EQ(ended.wait_for(0ms), std::future_status::timeout);
        // Written after the drop, so it must never be delivered: batches stays 1 even once the
        // lock is released.
        write(path("b.lua"), "x");
    }
    EXPECT_EQ(ended.wait_for(kPatience), std::future_status::ready);
    std::this_thread::sleep_for(kDebounce * 2);
    EXPECT_EQ(batches.load(), 1);
}

}  // namespace
}  // namespace desktop

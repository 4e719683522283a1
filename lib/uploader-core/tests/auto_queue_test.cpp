/*
 * Tests AutoQueue, which gathers changed file paths and hands them out together once a quiet
 * period has passed since the latest change, but never later than a longest wait after the first
 * change. Each test feeds `add` a batch of paths with a time, then reads `due_at` or calls
 * `take_due` with the current time and a predicate that says whether a path is busy. The defaults
 * these cases show are 180 s of quiet and 900 s of longest wait; the two-argument constructor sets
 * both.
 */
#include "uploader-core/auto_queue.h"

#include <gtest/gtest.h>

namespace core {
namespace {

using namespace std::chrono_literals;
using Instant = AutoQueue::Instant;

const Instant t0{std::chrono::hours(1000)};
// Reports no path as busy, so only time decides what `take_due` returns.
const auto nobody_busy = [](const std::string&) { return false; };

// Worked cases: a change at 100 s moves the due time to 100 + 180 = 280 s; changes every 170 s
// would push it to 850 + 180 = 1030 s, but the cap from the first change holds it at 900 s; with
// changes at 0 and 720 s both limits give 900 s.
TEST(AutoQueue, DueTimeIsTheQuietPeriodCappedByTheLongestWait) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> changes;  // after t0
        std::optional<std::chrono::milliseconds> due;    // after t0
    } cases[] = {
        {"nothing added", {}, std::nullopt},
        {"one change", {0ms}, 180s},
        {"a second change postpones", {0ms, 100s}, 280s},
        {"changes every 170 s stop at 900 s", {0s, 170s, 340s, 510s, 680s, 850s}, 900s},
        {"a change after 900 s is due at once", {0s, 170s, 340s, 510s, 680s, 850s, 1000s}, 900s},
        {"both limits at the same instant", {0s, 720s}, 900s},
    };
    for (const auto& c : cases) {
        AutoQueue queue;
        for (auto at : c.changes)
            queue.add({"/w/a.lua"}, t0 + at);
        // No change at all means no due time; otherwise the expected offset is measured from t0.
        auto expected = c.due ? std::optional<Instant>(t0 + *c.due) : std::nullopt;
        EXPECT_EQ(queue.due_at(), expected) << c.name;
    }
}

TEST(AutoQueue, IsDueExactlyAtTheBoundary) {
    AutoQueue queue;
    queue.add({"/w/b.lua", "/w/a.lua"}, t0);
    // One nanosecond before 180 s is still too early, so the boundary is inclusive at exactly
    // quiet-period end.
    EXPECT_TRUE(queue.take_due(t0 + 179'999ms, nobody_busy).empty());
    EXPECT_TRUE(queue.take_due(t0 + 180s - 1ns, nobody_busy).empty());
    // Both paths come out at once, sorted, and the queue is left empty with no due time.
    EXPECT_EQ(queue.take_due(t0 + 180s, nobody_busy),
              (std::vector<std::string>{"/w/a.lua", "/w/b.lua"}));
    EXPECT_EQ(queue.due_at(), std::nullopt);
    EXPECT_TRUE(queue.take_due(t0 + 1h, nobody_busy).empty());
}

TEST(AutoQueue, EmptyBatchChangesNothing) {
    AutoQueue queue;
    queue.add({}, t0);
    EXPECT_EQ(queue.due_at(), std::nullopt);
    queue.add({"/w/a.lua"}, t0);
    queue.add({}, t0 + 100s);
    EXPECT_EQ(queue.due_at(), t0 + 180s);
}

// "/w//a.lua" counts as the same path as "/w/a.lua", yet its arrival at 60 s still moves the due
// time to 60 + 180 = 240 s.
TEST(AutoQueue, RepeatedPathStaysOnceButPostpones) {
    AutoQueue queue;
    queue.add({"/w/a.lua"}, t0);
    queue.add({"/w/a.lua", "/w//a.lua"}, t0 + 60s);
    EXPECT_EQ(queue.pending().size(), 1u);
    EXPECT_EQ(queue.due_at(), t0 + 240s);
    EXPECT_EQ(queue.take_due(t0 + 240s, nobody_busy), std::vector<std::string>{"/w/a.lua"});
}

TEST(AutoQueue, BusyFileHoldsBackTheWholeQueue) {
    AutoQueue queue;
    queue.add({"/w/a.lua", "/w/b.lua", "/w/c.lua"}, t0);
    std::vector<std::string> asked;
    auto b_busy = [&](const std::string& path) {
        asked.push_back(path);
        return path == "/w/b.lua";
    };
    // The predicate is asked in path order and the search stops at the first busy path; nothing is
    // handed out or removed, and the due time stays where it was.
    EXPECT_TRUE(queue.take_due(t0 + 200s, b_busy).empty());
    EXPECT_EQ(asked, (std::vector<std::string>{"/w/a.lua", "/w/b.lua"}));  // stops at the first
    EXPECT_EQ(queue.due_at(), t0 + 180s);
    EXPECT_EQ(queue.pending().size(), 3u);
    EXPECT_EQ(queue.take_due(t0 + 210s, nobody_busy).size(), 3u);
}

// Order is by path component, not by raw string: "Argent" sorts before "Argent-Dawn" although '-'
// sorts before '/' byte-wise, and arrival time plays no part.
TEST(AutoQueue, HandsOutFilesInPathOrder) {
    AutoQueue queue;
    queue.add({"/w/c.lua"}, t0);
    queue.add({"/w/Argent-Dawn/x.lua"}, t0 + 1s);
    queue.add({"/w/a.lua", "/w/Argent/x.lua"}, t0 + 2s);
    EXPECT_EQ(queue.take_due(t0 + 1h, nobody_busy),
              (std::vector<std::string>{"/w/Argent/x.lua", "/w/Argent-Dawn/x.lua", "/w/a.lua",
                                        "/w/c.lua"}));
}

TEST(AutoQueue, ClearForgetsWaitingAndDueFiles) {
    // Clearing is checked both before the due time and well after it.
    for (auto now : {t0 + 10s, t0 + 1h}) {
        AutoQueue queue;
        queue.add({"/w/a.lua"}, t0);
        queue.clear();
        EXPECT_EQ(queue.due_at(), std::nullopt);
        EXPECT_TRUE(queue.take_due(now, nobody_busy).empty());
    }
}

TEST(AutoQueue, DurationsCanBeShortened) {
    // With 2 s of quiet and 5 s of longest wait, a change at 4 s would be due at 6 s, but the cap
    // from t0 brings it back to 5 s.
    AutoQueue queue(2s, 5s);
    queue.add({"/w/a.lua"}, t0);
    queue.add({"/w/a.lua"}, t0 + 4s);
    EXPECT_EQ(queue.due_at(), t0 + 5s);
}

}  // namespace
}  // namespace core

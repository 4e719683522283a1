/*
 * Drives ChangeDebouncer with a 3-second debounce time through timed notes and takes. The tests
 * check which paths are handed over and whether each is Ongoing or Settled.
 */
#include "change_debouncer.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

using namespace std::chrono_literals;
using Clock = ChangeDebouncer::Clock;

// Only offsets from this zero time point matter.
const Clock::time_point t0{};

struct Step {
    Clock::duration at;
    std::vector<std::string> noted;      // changed at `at`
    std::vector<FolderChange> expected;  // then taken at `at`
};

void play(const std::vector<Step>& steps) {
    ChangeDebouncer debouncer(3s);
    for (const Step& step : steps) {
        // Each step notes its paths and then takes at the same instant.
        for (const auto& path : step.noted)
            debouncer.note(path, t0 + step.at);
        EXPECT_EQ(debouncer.take(t0 + step.at), step.expected)
            << "at " << std::chrono::duration<double>(step.at).count() << " s";
    }
}

constexpr auto kSettled = ChangeKind::Settled;
constexpr auto kOngoing = ChangeKind::Ongoing;

TEST(ChangeDebouncer, ABurstShorterThanTheDebounceTimeIsHandedOverOnceWhenQuiet) {
    // The last note is at 1000ms, so the path falls due at 1000 + 3000 = 4000ms. At 3999ms it has
    // been quiet for less than 3s.
    play({{0ms, {"/f/a"}, {}},
          {500ms, {"/f/a"}, {}},
          {1000ms, {"/f/a"}, {}},
          {3000ms, {}, {}},
          {3999ms, {}, {}},
          {4000ms, {}, {{"/f/a", kSettled}}},
          {9000ms, {}, {}}});
}

TEST(ChangeDebouncer, ChangesThatGoOnAreHandedOverEveryDebounceTimeAndOnceSettled) {
    std::vector<Step> steps;
    // Notes come every 500ms up to 7500ms. The path is handed over as Ongoing at 3000ms and
    // 6000ms, then as Settled at 7500 + 3000 = 10500ms.
    for (auto at = 0ms; at <= 7500ms; at += 500ms) {
        std::vector<FolderChange> expected;
        if (at == 3000ms || at == 6000ms)
            expected = {{"/f/a", kOngoing}};
        steps.push_back({at, {"/f/a"}, expected});
    }
    steps.push_back({10499ms, {}, {}});
    steps.push_back({10500ms, {}, {{"/f/a", kSettled}}});
    play(steps);
}

TEST(ChangeDebouncer, ALateLookHandsAnOngoingPathOverOnce) {
    ChangeDebouncer debouncer(3s);
    for (auto at = 0ms; at <= 10s; at += 1s)
        debouncer.note("/f/a", t0 + at);
    // A late take at 10s hands the path over once, not once per missed interval. The next Ongoing
    // comes at 12s, on the 3s schedule counted from the first note, not 3s after the late take.
    EXPECT_EQ(debouncer.take(t0 + 10s), (std::vector<FolderChange>{{"/f/a", kOngoing}}));
    debouncer.note("/f/a", t0 + 11s);
    EXPECT_EQ(debouncer.take(t0 + 11s), std::vector<FolderChange>{});
    debouncer.note("/f/a", t0 + 12s);
    EXPECT_EQ(debouncer.take(t0 + 12s), (std::vector<FolderChange>{{"/f/a", kOngoing}}));
}

TEST(ChangeDebouncer, PathsDueAtOneLookComeTogetherInPathOrderEachOnce) {
    // /f/a is noted twice but listed once, and all three paths come out sorted. Noted again at
    // 5001ms, /f/a starts over and falls due at 8001ms.
    play({{0ms, {"/f/c", "/f/a"}, {}},
          {100ms, {"/f/b", "/f/a"}, {}},
          {5000ms, {}, {{"/f/a", kSettled}, {"/f/b", kSettled}, {"/f/c", kSettled}}},
          {5001ms, {"/f/a"}, {}},
          {8001ms, {}, {{"/f/a", kSettled}}}});
}

}  // namespace
}  // namespace desktop

/*
 * Tests how a build attaches combat-log positions to sessions as `instancePath`. Each test writes
 * a synthetic log into a TempDir with one cast line a second. It then runs Stats::build over a
 * one-character stats file, passing the log list and a sync state from Build, and inspects the
 * sessions of the first payload's first character. The cases cover which sessions get a window,
 * the inclusive window bounds, the point cap, when an existing path is replaced, which logs are
 * skipped by modification time, and inputs that give no path.
 */
#include "source-stats/instance_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "source-stats/stats.h"
#include "support.h"

namespace sources::stats {
namespace {

using nlohmann::json;
using testing::cast_line;
using testing::parse;
using testing::stats_text;
using testing::TempDir;

const std::string kGuid = "Player-1329-0A1B2C3D";

// A timestamp of the first day of 1970 for small Unix times.
std::string stamp(std::int64_t t) {
    // Hours, minutes and seconds of `t` after midnight, with no zero padding; 1000 gives "1/1/1970
    // 0:16:40.000".
    return "1/1/1970 " + std::to_string(t / 3600) + ":" + std::to_string(t / 60 % 60) + ":" +
           std::to_string(t % 60) + ".000";
}

// One point a second from `from` to `to`, each 3 apart so that none is thinned away.
std::string log_of(std::int64_t from, std::int64_t to, const std::string& guid = kGuid) {
    std::string out;
    for (std::int64_t t = from; t <= to; ++t) {
        // x grows by 3 a second from 0 and y stays 1.25; cast_line takes x before y but writes y
        // first in the line.
        out += cast_line(stamp(t), guid, std::to_string((t - from) * 3), "1.25") + "\n";
    }
    return out;
}

// Sets both access and modification time to `seconds` whole seconds; a failed assertion here
// returns from this helper only, not from the calling test.
void set_modified(const std::string& path, std::int64_t seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Inputs to one build: the combat-log paths and the site's sync state as JSON text, where "null"
// means there is no state.
struct Build {
    std::vector<std::string> logs;
    std::string state = "null";
};

// Builds a stats file holding these sessions and returns the sessions of the first payload's first
// character, or null when the build fails or yields no payloads; the options keep a pointer to
// how.logs, which lives through the call.
json sessions_after_build(const std::string& sessions, const Build& how,
                          const std::string& guid = kGuid) {
    auto document = parse(stats_text(guid, "sessions = {" + sessions + "}"));
    BuildOptions options;
    options.combat_logs = &how.logs;
    auto built = Stats{}.build({&document}, json::parse(how.state), options);
    EXPECT_TRUE(built.has_value());
    if (!built || built->payloads.empty())
        return nullptr;
    return built->payloads[0]["characters"][0]["sessions"];
}

// A window needs combatLog to be exactly boolean true and both times to be integers that fit in
// int64; a reversed start and end still counts, while 1000.0, a missing end or 2^63 do not.
TEST(SessionWindow, OnlyCombatLoggedSessionsWithIntegerTimes) {
    struct Case {
        const char* session;
        bool has_window;
    } cases[] = {
        {R"({"combatLog":true,"startTime":1000,"endTime":1100})", true},
        {R"({"combatLog":true,"startTime":1100,"endTime":1000})", true},
        {R"({"combatLog":false,"startTime":1000,"endTime":1100})", false},
        {R"({"combatLog":1,"startTime":1000,"endTime":1100})", false},
        {R"({"combatLog":"true","startTime":1000,"endTime":1100})", false},
        {R"({"startTime":1000,"endTime":1100})", false},
        {R"({"combatLog":true,"startTime":1000.0,"endTime":1100})", false},
        {R"({"combatLog":true,"startTime":1000})", false},
        {R"({"combatLog":true,"startTime":1000,"endTime":9223372036854775808})", false},
        {R"([true,1000,1100])", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session_window(json::parse(c.session)).has_value(), c.has_window) << c.session;
    }
}

TEST(InstancePaths, TakesThePointsInsideTheWindowInclusive) {
    TempDir dir;
    Build how{{dir.write("WoWCombatLog.txt", log_of(990, 1110))}};
    json sessions = sessions_after_build(
        "{ combatLog = true, startTime = 1000, endTime = 1100 },"
        " { combatLog = false, startTime = 1000, endTime = 1100 },"
        " { combatLog = 1, startTime = 1000, endTime = 1100 },"
        " { combatLog = \"true\", startTime = 1000, endTime = 1100 }",
        how);
    const json& path = sessions[0]["instancePath"];
    // Points at 1000 through 1100 inclusive make 101 of the log's 121 seconds.
    ASSERT_EQ(path.size(), 101u);
    // Time, the instance from the target's creature GUID, then x and y: x is (1000 - 990) * 3 =
    // 30, and y 1.25 appears as 1.3.
    EXPECT_EQ(path.front().dump(), "[1000,2549,30.0,1.3]");
    EXPECT_EQ(path.back()[0], 1100);
    // Sessions whose combatLog is false, 1 or a string get no path.
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(sessions[i].contains("instancePath")) << i;
}

TEST(InstancePaths, AtMostTwentyThousandPointsTheFirstByTime) {
    TempDir dir;
    Build how{{dir.write("WoWCombatLog.txt", log_of(0, 24999))}};
    json sessions =
        sessions_after_build("{ combatLog = true, startTime = 0, endTime = 100000 }", how);
    const json& path = sessions[0]["instancePath"];
    // 25000 seconds lie in the window; the first kMaxPathPoints by time are kept, so the last kept
    // point is at 19999.
    ASSERT_EQ(path.size(), kMaxPathPoints);
    EXPECT_EQ(path.front()[0], 0);
    EXPECT_EQ(path.back()[0], 19999);
}

TEST(InstancePaths, ReplacesAnOwnPathOnlyWhenThereArePoints) {
    TempDir dir;
    Build how{{dir.write("WoWCombatLog.txt", log_of(1000, 1002))}};
    json sessions = sessions_after_build(
        "{ combatLog = true, startTime = 1000, endTime = 1100, instancePath = { 1 } },"
        " { combatLog = true, startTime = 5000, endTime = 5100, instancePath = { 2 } }",
        how);
    // The first window holds the log's three points, which replace the session's own one-entry
    // path; the second window holds none, so its own path stays as written.
    EXPECT_EQ(sessions[0]["instancePath"].size(), 3u);
    EXPECT_EQ(sessions[1]["instancePath"].dump(), "[2]");
}

TEST(InstancePaths, LogsModifiedMoreThanAMinuteBeforeTheEarliestSessionAreNotRead) {
    TempDir dir;
    std::string log = dir.write("WoWCombatLog.txt", log_of(100000, 100002));
    const std::string session = "{ combatLog = true, startTime = 100000, endTime = 100010 }";
    struct Case {
        std::int64_t modified;
        bool read;
    } cases[] = {{100000 - 60, true}, {100000 - 61, false}, {100000 + 5000, true}};
    for (const auto& c : cases) {
        set_modified(log, c.modified);
        json sessions = sessions_after_build(session, Build{{log}});
        EXPECT_EQ(sessions[0].contains("instancePath"), c.read) << c.modified;
    }
    // A log whose time lies before 1970 counts as unreadable and is read.
    set_modified(log, -5);
    EXPECT_TRUE(sessions_after_build(session, Build{{log}})[0].contains("instancePath"));

    // A session the site already holds neither gets a path nor moves the earliest start.
    set_modified(log, 100000 - 61);
    // lastSessionStart 0 marks the session starting at 0 as held, so it is trimmed away; the
    // earliest start stays 100000, and the log at 100000 - 61 is again skipped.
    json sessions = sessions_after_build(
        "{ combatLog = true, startTime = 0, endTime = 200000 }," + session,
        Build{{log}, R"({"characters":{")" + kGuid + R"(":{"lastSessionStart":0}}})"});
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sessions[0].contains("instancePath"));
}

TEST(InstancePaths, NothingToReadLeavesThePayloadAlone) {
    // No logs at all, a log path that doesn't exist, and a non-finite coordinate.
    TempDir dir;
    const std::string session = "{ combatLog = true, startTime = 1000, endTime = 1100 }";
    // No log paths at all.
    EXPECT_FALSE(sessions_after_build(session, Build{})[0].contains("instancePath"));
    EXPECT_FALSE(
        sessions_after_build(session, Build{{dir.write("x", "") + ".missing"}})[0].contains(
            "instancePath"));
    std::string log =
        dir.write("WoWCombatLog.txt", cast_line(stamp(1000), kGuid, "inf", "2") + "\n");
    EXPECT_EQ(sessions_after_build(session, Build{{log}})[0]["instancePath"].dump(),
              "[[1000,2549,null,2.0]]");
}

}  // namespace
}  // namespace sources::stats

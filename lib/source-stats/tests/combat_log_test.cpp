/*
 * Tests the combat log reader from its parts up: timestamp and number parsing, calendar days and
 * rounding to one decimal. It also covers the field rules that turn a line into a Point for a
 * wanted GUID, the thinning of points, and reading whole files. File reading includes non-regular
 * files and very long lines. Most line tests go through points_of, which feeds lines to one
 * LineReader and returns the points of the first wanted GUID.
 */
#include "source-stats/combat_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "../src/number_text.h"
#include "support.h"

namespace sources::stats::combat_log {
namespace {

using testing::cast_line;
using testing::join;
using testing::TempDir;

const std::string kGuid = "Player-1329-0A1B2C3D";
// 16 minutes and 40 seconds after the epoch in UTC, the time the expected points below carry.
const std::string kStamp = "1/1/1970 00:16:40.000";  // 1000

// start_file is called before any line, so the reader begins without an instance; at throws if the
// first wanted GUID has no entry.
std::vector<Point> points_of(const std::vector<std::string>& lines,
                             const std::vector<std::string>& wanted = {kGuid}) {
    LineReader reader(wanted);
    reader.start_file();
    for (const auto& line : lines)
        reader.line(line);
    return reader.points().at(wanted.front());
}

// Times are seconds since the epoch in UTC. An offset after the seconds is in hours and is
// subtracted, so 20:15:03 at -4 is 00:15:03 of the next day, and +5.5 shifts by five and a half
// hours. Fractions of a second are dropped, Unicode space around the text is trimmed, and any
// overflow gives no time.
TEST(Timestamp, Table) {
    const std::int64_t day = 86400;
    // days_from_civil counts days from the epoch; times 86400 this is that day's midnight in
    // seconds.
    const std::int64_t april22 = *days_from_civil(2024, 4, 22) * day;
    struct Case {
        const char* text;
        std::optional<std::int64_t> time;
    } cases[] = {
        {"4/21/2024 20:15:03.789-4", 1713744903},
        {"4/21/2024 20:15:03.789-4", april22 + 15 * 60 + 3},
        {"4/22/2024 00:15:03.789", april22 + 15 * 60 + 3},
        {"4/22/2024 05:45:03+5.5", april22 + 15 * 60 + 3},
        {"4/22/2024 00:15:03+0", april22 + 15 * 60 + 3},
        {"4/21/2024 23:45:03-0.5", april22 + 15 * 60 + 3},
        {"  4/22/2024 00:15:03.999 ", april22 + 15 * 60 + 3},
        {"\xC2\xA0"
         "4/22/2024 00:15:03",
         april22 + 15 * 60 + 3},
        {"1/1/1970 0:0:0", 0},
        {"1/1/1970 0:0:59.999", 59},          // seconds are rounded down
        {"1/1/1970 0:0:-0.5", std::nullopt},  // the '-' begins an offset
        {"1/1/1970 -1:0:0", -3600},           // a sign first in the clock is no offset
        {"13/1/1970 0:0:0", 365 * day},       // ranges are not checked
        {"1/1/1970 0:75:0", 75 * 60},
        {"1/1/1970/extra 0:0:0", 0},  // text after a third '/' is ignored
        {"1/1/1970 0:0:0:99", 0},     // so are further clock parts
        {"+1/+1/+1970 0:0:0", 0},
        {"1/1/1970 0:0:1e1", 10},
        {"4/21 20:15:03.123", std::nullopt},  // no year
        {"4/21/2024", std::nullopt},          // no clock
        {"4/21/2024 20:15", std::nullopt},
        {"4/21/2024 20:15:xx", std::nullopt},
        {"4/21/2024 20:15:03 -4", std::nullopt},
        {"4/21/2024 20:15:03-x", std::nullopt},
        {"4/21/2024 20:15:03-inf", std::nullopt},  // an offset that isn't finite
        {"4/21/2024 20:15:03-nan", std::nullopt},
        {"4/21/2024 20:15:inf", std::nullopt},  // seconds that aren't finite
        {"4/21/2024 20:15:nan", std::nullopt},
        {"4/ 21/2024 20:15:03", std::nullopt},
        {"", std::nullopt},
        // Overflow anywhere is unreadable.
        {"1/1/9223372036854775807 0:0:0", std::nullopt},
        {"1/1/-9223372036854775808 0:0:0", std::nullopt},
        {"1/9223372036854775807/1970 0:0:0", std::nullopt},
        {"9223372036854775807/1/1970 0:0:0", std::nullopt},
        {"1/1/1970 9223372036854775807:0:0", std::nullopt},
        {"1/1/1970 0:9223372036854775807:0", std::nullopt},
        {"1/1/1970 0:0:1e30", std::nullopt},
        {"1/1/1970 0:0:9223372036854775807", std::nullopt},  // rounds to 2^63 as a float
        {"1/1/1970 0:0:0-1e300", std::nullopt},   // saturated offset, then the sum overflows
        {"1/1/1970 0:0:0+1e300", INT64_MIN + 1},  // saturated at the top, subtracted
        {"1/1/1970 0:0:0+9999999999999999999999", INT64_MIN + 1},
        {"1/1/99999999999999 0:0:0", std::nullopt},
    };
    // Each row is checked on its own, with the text shown on failure.
    for (const auto& c : cases)
        EXPECT_EQ(time(c.text), c.time) << c.text;
}

// Days count from the epoch, negative before it and also for negative years. Any input whose
// arithmetic would overflow, in year, month or day, gives nullopt.
TEST(DaysFromCivil, KnownDatesAndOverflow) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
    EXPECT_EQ(days_from_civil(-4713, 11, 24), -2440588);
    EXPECT_EQ(days_from_civil(INT64_MIN, 1, 1), std::nullopt);
    EXPECT_EQ(days_from_civil(2024, INT64_MAX, 1), std::nullopt);
    EXPECT_EQ(days_from_civil(2024, 3, INT64_MIN), std::nullopt);
    EXPECT_EQ(days_from_civil(INT64_MAX, 12, 1), std::nullopt);
}

// integer_text takes an optional sign and decimal digits, leading zeros allowed, within the signed
// 64-bit range, and nothing else. float_text also takes a point with digits on either side, an
// exponent, and infinity or NaN names such as INF and -Infinity. Magnitudes beyond double become
// infinity or zero, while hex forms, spaces and partial names fail.
TEST(NumberTexts, IntegersAndFloats) {
    EXPECT_EQ(integer_text("0"), 0);
    EXPECT_EQ(integer_text("+0"), 0);
    EXPECT_EQ(integer_text("-0"), 0);
    EXPECT_EQ(integer_text("007"), 7);
    EXPECT_EQ(integer_text("-9223372036854775808"), INT64_MIN);
    for (const char* bad :
         {"", "+", "-", "0.0", " 0", "0 ", "+-1", "1e3", "9223372036854775808", "0x10"}) {
        EXPECT_EQ(integer_text(bad), std::nullopt) << bad;
    }
    struct Case {
        const char* text;
        double value;
    } floats[] = {
        {"1", 1},
        {"-1.5", -1.5},
        {"+.5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1E-2", 0.01},
        {"2.5e+1", 25},
        {"1e400", INFINITY},
        {"-1e400", -INFINITY},
        {"1e-400", 0},
        {"0e999999999999", 0},
        {"INF", INFINITY},
        {"-Infinity", -INFINITY},
    };
    for (const auto& c : floats)
        EXPECT_EQ(float_text(c.text), c.value) << c.text;
    // NaN never equals itself, so it is tested apart from the table.
    EXPECT_TRUE(std::isnan(*float_text("NaN")));
    for (const char* bad :
         {"", ".", "e5", "1e", "1e+", " 1", "1 ", "0x1p3", "nan(1)", "infin", "1.2.3", "--1"}) {
        EXPECT_EQ(float_text(bad), std::nullopt) << bad;
    }
}

// Rounds to one decimal with halves away from zero, so 12.35 gives 12.4 and -12.35 gives -12.4;
// infinity passes through.
TEST(Round1, HalvesAwayFromZero) {
    EXPECT_EQ(round1(12.34), 12.3);
    EXPECT_EQ(round1(12.35), 12.4);
    EXPECT_EQ(round1(-12.35), -12.4);
    EXPECT_EQ(round1(0.05), 0.1);
    EXPECT_TRUE(std::isinf(round1(INFINITY)));
}

TEST(PositionRule, FieldPositions) {
    // Exactly 20 fields with the GUID as field 1: y in 15, x in 16, field 17 the zero.
    std::vector<std::string> twenty(20, "0");
    twenty[0] = "Creature-0-1-77-1";
    twenty[1] = kGuid;
    twenty[2] = "0000000000000000";
    twenty[15] = "2.04";
    twenty[16] = "-7.25";
    auto line = [&](const std::vector<std::string>& fields) {
        return kStamp + "  " + join(fields);
    };
    // Time 1000, instance 77 from the creature GUID in field 0 of the same line, -7.25 rounded to
    // -7.3 and 2.04 rounded to 2.0.
    EXPECT_EQ(points_of({line(twenty)}), (std::vector<Point>{{1000, 77, -7.3, 2.0}}));

    // A copy of the twenty fields with one replaced, as a whole line.
    auto changed = [&](std::size_t at, std::string value) {
        auto fields = twenty;
        fields[at] = std::move(value);
        return line(fields);
    };
    auto nineteen = twenty;
    nineteen.pop_back();
    auto shifted = twenty;  // the GUID as field 0 is never matched
    shifted.erase(shifted.begin());
    shifted.push_back(twenty[0]);
    // Each variant must give no point: a wrong field count, the GUID out of place, a bare name as
    // field 2, a field 17 other than an integer zero, or a coordinate that isn't a number.
    for (const auto& text :
         {line(nineteen), line(shifted), changed(2, "Ayla"), changed(17, "0.0"), changed(17, ""),
          changed(17, " 0"), changed(17, "1"), changed(15, "x"), changed(16, "")}) {
        EXPECT_TRUE(points_of({text}).empty()) << text;
    }
    // Field 17 may be zero with either sign.
    for (const auto& zero : {"0", "+0", "-0"}) {
        EXPECT_EQ(points_of({changed(17, zero)}).size(), 1u) << zero;
    }
    // Field 2 may be any of these type-prefixed texts, even Vehicle- with nothing after it.
    for (const auto& owner : {"Player-1-2", "Creature-0", "Pet-1", "Vehicle-", "GameObject-9"}) {
        EXPECT_EQ(points_of({changed(2, owner)}).size(), 1u) << owner;
    }
    // Only the first match counts, even when a later one would give a point.
    auto twice = changed(17, "1");
    // Appends a second copy of the GUID and the fields after it, so a later match would qualify.
    twice += "," + join(std::vector<std::string>(twenty.begin() + 1, twenty.end()));
    EXPECT_TRUE(points_of({twice}).empty());
}

// The instance comes from a Creature or Vehicle GUID on an earlier line, quotes removed, whose
// fourth dash-separated part is an integer; without one the position gives no point. The trailing
// Creature GUID with a non-integer fourth part does not cancel an instance found before it.
TEST(InstanceRule, CreatureOrVehicleWithAnIntegerFourthPart) {
    struct Case {
        std::string instance_field;
        std::optional<std::int64_t> instance;
    } cases[] = {
        {"Creature-0-1-77-5", 77},          {"Vehicle-0-1-78", 78},
        {"\"Creature-0-1-79-5\"", 79},      {"Creature-0-1", std::nullopt},
        {"Creature-0-1-x-5", std::nullopt}, {"Creature-0-1--5", std::nullopt},
        {"creature-0-1-7", std::nullopt},   {"Pet-0-1-7", std::nullopt},
    };
    for (const auto& c : cases) {
        // The instance field comes on a line of its own before the position.
        std::vector<std::string> position(20, "0");
        // MOVE in field 0 keeps the position line from supplying an instance of its own.
        position[0] = "MOVE";
        position[1] = kGuid;
        position[2] = "0000000000000000";
        auto points = points_of({kStamp + "  EVENT," + c.instance_field + ",Creature-0-1-x-1",
                                 kStamp + "  " + join(position)});
        if (c.instance) {
            ASSERT_EQ(points.size(), 1u) << c.instance_field;
            EXPECT_EQ(points[0].instance, *c.instance);
        } else {
            EXPECT_TRUE(points.empty()) << c.instance_field;
        }
    }
}

// Trailing carriage returns are dropped, and any invalid UTF-8 (a stray byte, a surrogate, an
// overlong form) discards the line. The timestamp ends at two spaces, and one space alone leaves
// no timestamp. A quoted GUID matches once its quotes are removed, but the comparison is
// case-sensitive.
TEST(LineReader, QuotesCrLfAndInvalidUtf8) {
    struct Case {
        std::string line;
        std::size_t points;
    } cases[] = {
        {cast_line(kStamp, kGuid, "1", "2"), 1},
        {cast_line(kStamp, kGuid, "1", "2") + "\r", 1},
        {cast_line(kStamp, kGuid, "1", "2") + "\r\r", 1},
        {cast_line(kStamp, kGuid, "1", "2") + "\xFF", 0},
        {cast_line(kStamp, kGuid, "1", "2") + ",\"Na\xC3\xAFve\"", 1},
        {cast_line(kStamp, kGuid, "1", "2") + ",\"\xED\xA0\x80\"", 0},  // a surrogate
        {cast_line(kStamp, kGuid, "1", "2") + ",\"\xC0\xAF\"", 0},      // overlong
        {cast_line("1/1/1970 00:16:40.000 ", kGuid, "1", "2"), 1},      // a third space is event
        {cast_line("1/1/1970 00:16:40.000", kGuid, "1", "2").replace(21, 2, " "), 0},
        {cast_line("4/21 20:15:03.123", kGuid, "1", "2"), 0},
        {cast_line(kStamp, "\"" + kGuid + "\"", "1", "2"), 1},  // quotes are dropped
        {cast_line(kStamp, "\"Player-1329-0A1B2C3D,x\"", "1", "2"), 0},
        {cast_line(kStamp, "Player-1329-0a1b2c3d", "1", "2"), 0},  // case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(points_of({c.line}).size(), c.points) << c.line;

    // A quoted comma keeps the field whole; without the quotes the fields shift.
    std::vector<std::string> fields(20, "0");
    fields[0] = "Creature-0-1-5-1";
    fields[1] = kGuid;
    fields[2] = "0000000000000000";
    fields[5] = "\"a,b\"";
    fields[15] = "2.5";
    fields[16] = "3.5";
    EXPECT_EQ(points_of({kStamp + "  " + join(fields)}).size(), 1u);
    // Unquoted, the comma splits field 5 in two, giving 21 fields, so no point is read.
    fields[5] = "a,b";
    EXPECT_TRUE(points_of({kStamp + "  " + join(fields)}).empty());
    // An invalid line doesn't set the instance either.
    EXPECT_TRUE(points_of({"x  Creature-0-1-5-1,\xFF", kStamp + "  " +
                                                           [] {
                                                               // This position line has twenty fields and no
                                                               // creature of its own, so it could only use the
                                                               // rejected line's instance.
                                                               std::vector<std::string> f(20, "0");
                                                               f[1] = kGuid;
                                                               f[2] = "0000000000000000";
                                                               return join(f);
                                                           }()})
                    .empty());
}

// A point is dropped when it comes under 15 seconds after the last kept point of the same instance
// and under 2.0 away from it. A NaN distance counts as near and an infinite one as far.
TEST(Thin, Thresholds) {
    struct Case {
        Point second;
        bool kept;
    } cases[] = {
        {{10, 1, 1.5, 0}, false},                         // 10 s and 1.5 apart
        {{10, 1, 2.0, 0}, true},                          // 2.0 apart
        {{15, 1, 0, 0}, true},                            // 15 s later
        {{14, 1, 0, 0}, false},   {{10, 2, 0, 0}, true},  // another instance
        {{10, 1, NAN, 0}, false}, {{10, 1, INFINITY, 0}, true},
    };
    for (const auto& c : cases) {
        std::vector<Point> points = {{0, 1, 0, 0}, c.second};
        thin(points);
        EXPECT_EQ(points.size(), c.kept ? 2u : 1u) << c.second.time << " " << c.second.x;
    }
    // Comparison is with the last point kept, after a stable sort by time.
    std::vector<Point> points = {
        {20, 1, 0, 0}, {0, 1, 0, 0}, {10, 1, 1, 0}, {10, 1, 5, 0}, {16, 1, 4, 0}};
    // Sorted, the times are 0, 10, 10, 16 and 20. The 10 that is one away from 0 is dropped and
    // the 10 that is five away is kept. 16 is six seconds and one away from that kept point, so it
    // is dropped. 20 is ten seconds and five away, so it is kept.
    thin(points);
    EXPECT_EQ(points, (std::vector<Point>{{0, 1, 0, 0}, {10, 1, 5, 0}, {20, 1, 0, 0}}));
    // Times at the two extremes stay far apart; the gap is not brought close by a wrapping
    // difference.
    points = {{INT64_MIN, 1, 0, 0}, {INT64_MAX, 1, 0, 0}};
    thin(points);
    EXPECT_EQ(points.size(), 2u);
}

// Three GUIDs are wanted, one twice, giving two entries, one of them empty, and the missing path
// is passed over. The first file's creature gives instance 9 to the point at 1001. The second
// file's first position has no instance because the file starts fresh. Its next line carries
// Vehicle instance 8 after its position fields, giving the point at 1010.
TEST(ReadFiles, EachFileStartsWithoutAnInstance) {
    TempDir dir;
    std::vector<std::string> position(20, "0");
    position[1] = kGuid;
    position[2] = "0000000000000000";
    position[16] = "4";
    std::string first = dir.write(
        "WoWCombatLog-1.txt", "1/1/1970 00:16:40  EVENT,Creature-0-1-9-1\r\n1/1/1970 00:16:41  " +
                                  join(position) + "\r\n");
    // No line feed at the end, and no instance before the position in this file.
    std::string second = dir.write("WoWCombatLog-2.txt", "1/1/1970 00:16:00  " + join(position) +
                                                             "\n1/1/1970 00:16:50  " +
                                                             join(position) + ",Vehicle-0-1-8-1");
    Points points =
        read({dir.write("x", "") + "-missing", first, second}, {kGuid, "Player-1-0B", kGuid});
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(points.at("Player-1-0B").empty());
    EXPECT_EQ(points.at(kGuid), (std::vector<Point>{{1001, 9, 4, 0}, {1010, 8, 4, 0}}));
}

// A named pipe without a writer, a link to a device that never ends and a folder are
// passed over like missing files, at once.
TEST(ReadFiles, OnlyRegularFilesAreRead) {
    using namespace std::chrono_literals;
    TempDir dir;
    const std::string log =
        dir.write("WoWCombatLog-1.txt", "1/1/1970 00:16:40  EVENT,Creature-0-1-6-1\n" +
                                            cast_line(kStamp, kGuid, "3", "4", "0", "12") + "\n");
    const std::filesystem::path folder = std::filesystem::path(log).parent_path();
    const std::filesystem::path fifo = folder / "WoWCombatLog-2.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path zeros = folder / "WoWCombatLog-3.txt";
    std::filesystem::create_symlink("/dev/zero", zeros);
    const std::filesystem::path sub = folder / "WoWCombatLog-4.txt";
    std::filesystem::create_directory(sub);

    // read runs on a detached thread so a hang fails the test after ten seconds instead of
    // stalling it; the thread holds its own copy of the shared promise.
    auto result = std::make_shared<std::promise<Points>>();
    std::future<Points> done = result->get_future();
    std::thread([=] {
        result->set_value(read({fifo.string(), zeros.string(), sub.string(), log}, {kGuid}));
    }).detach();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "reading didn't end";
    EXPECT_EQ(done.get().at(kGuid), (std::vector<Point>{{1000, 12, 3, 4}}));
}

// The creature line spans more than one read, yet its instance 6 still applies to the next
// position. Many lines for an unwanted player come before the final point at 1020 seconds.
TEST(ReadFiles, LongLinesAcrossBufferBoundaries) {
    TempDir dir;
    std::string padding(3 << 20, 'a');  // longer than one read
    std::vector<std::string> position(20, "0");
    position[1] = kGuid;
    position[2] = "0000000000000000";
    position[16] = "4";
    std::string text = "1/1/1970 00:16:40  EVENT," + padding + ",Creature-0-1-6-1\n" + kStamp +
                       "  " + join(position) + "\n";
    // These lines match no wanted GUID and only fill buffers.
    for (int i = 0; i < 20000; ++i)
        text += cast_line(kStamp, "Player-9-9", "1", "2") + "\n";
    text += cast_line("1/1/1970 00:17:00", kGuid, "3", "4", "0", "12") + "\n";
    Points points = read({dir.write("WoWCombatLog.txt", text)}, {kGuid});
    EXPECT_EQ(points.at(kGuid), (std::vector<Point>{{1000, 6, 4, 0}, {1020, 12, 3, 4}}));
}

// 65 MiB is over the limit, so the creature line is skipped whole. The same oversized text also
// ends the file without a line feed and adds nothing.
TEST(ReadFiles, ALineOverSixtyFourMebibytesIsPassedOver) {
    TempDir dir;
    std::vector<std::string> position(20, "0");
    position[1] = kGuid;
    position[2] = "0000000000000000";
    std::string huge = "1/1/1970 00:16:40  EVENT,Creature-0-1-6-1," + std::string(65 << 20, 'a');
    std::string text = huge + "\n" + kStamp + "  " + join(position) + "\n" +
                       cast_line(kStamp, kGuid, "3", "4", "0", "12") + "\n" + huge;
    Points points = read({dir.write("WoWCombatLog.txt", text)}, {kGuid});
    // The creature of the long line set no instance; the lines after it are read.
    EXPECT_EQ(points.at(kGuid), (std::vector<Point>{{1000, 12, 3, 4}}));
}

}  // namespace
}  // namespace sources::stats::combat_log

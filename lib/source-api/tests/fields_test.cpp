/*
 * Table-driven tests of the field checks. saturate is checked for truncation and the range ends,
 * and as_int for each value kind. int_field and string_field run on a parsed table, and
 * is_player_guid on well- and ill-formed texts.
 */
#include "source-api/fields.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "savedvars/parser.h"

namespace sources {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// 2^63 saturates to kMax because int64 stops at 2^63-1, while the double just below it converts
// exactly.
TEST(Saturate, TruncatesAndHoldsToTheRangeEnds) {
    struct Case {
        double in;
        std::int64_t out;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {9007199254740992.0, 9007199254740992},
        {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
        {9223372036854775808.0, kMax},
        {-9223372036854775808.0, kMin},
        {1e300, kMax},
        {-1e300, kMin},
        {INFINITY, kMax},
        {-INFINITY, kMin},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saturate(c.in), c.out) << c.in;
}

// 7.0 and -0.0 are whole, so they convert; 1e300 is whole and finite and saturates; infinity is
// refused before saturate is reached.
TEST(AsInt, TakesIntsAndFiniteWholeFloatsOnly) {
    struct Case {
        savedvars::Value value;
        std::optional<std::int64_t> out;
    } cases[] = {
        {savedvars::Value::of_int(kMin), kMin},
        {savedvars::Value::of_int(-7), -7},
        {savedvars::Value::of_float(7.0), 7},
        {savedvars::Value::of_float(-0.0), 0},
        {savedvars::Value::of_float(1e300), kMax},
        {savedvars::Value::of_float(-1e300), kMin},
        {savedvars::Value::of_float(7.5), std::nullopt},
        {savedvars::Value::of_float(INFINITY), std::nullopt},
        {savedvars::Value::of_float(NAN), std::nullopt},
        {savedvars::Value::of_str("7"), std::nullopt},
        {savedvars::Value::of_bool(true), std::nullopt},
        {savedvars::Value(), std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(as_int(cases[i].value), cases[i].out) << "case " << i;
}

// w = 7.0 is a whole Float, so int_field gives 7; the string key "1" finds "one", never the int
// key [1]; t is a table, so both lookups give nothing.
TEST(Fields, ReadTheValueUnderAStringKeyWhenItHasTheKind) {
    auto document = savedvars::parse(
        R"(T = { n = 7, w = 7.0, h = 7.5, s = "x", e = "", t = {}, [1] = 9, ["1"] = "one" })");
    ASSERT_TRUE(document.has_value());
    const auto& table = *document->get("T")->as_table();
    struct Case {
        std::string_view key;
        std::optional<std::int64_t> number;
        std::optional<std::string> text;
    } cases[] = {
        {"n", 7, std::nullopt},
        {"w", 7, std::nullopt},
        {"h", std::nullopt, std::nullopt},
        {"s", std::nullopt, "x"},
        {"e", std::nullopt, ""},
        {"t", std::nullopt, std::nullopt},
        {"1", std::nullopt, "one"},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int_field(table, c.key), c.number) << c.key;
        EXPECT_EQ(string_field(table, c.key), c.text) << c.key;
    }
}

// Cases cover an empty part, a missing or extra hyphen, a letter among the digits, a G outside
// hex, and the prefix compared case-sensitively.
TEST(IsPlayerGuid, NeedsThePlayerPrefixDigitsAndHex) {
    struct Case {
        std::string_view text;
        bool ok;
    } cases[] = {
        {"Player-1-0A", true},   {"Player-1084-0ABCdef9", true},
        {"Player-1-", false},    {"Player--0A", false},
        {"Player-1", false},     {"Player-1-0A-2", false},
        {"Player-1a-0A", false}, {"Player-1-0G", false},
        {"player-1-0A", false},  {"Creature-1-0A", false},
        {"-1-0A", false},        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_player_guid(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace sources
